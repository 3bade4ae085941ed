// The identity record on the command line: the numbers a run hands out are
// on record before any drive receives one, a later run continues after them
// whatever became of the settings file, and a record the station cannot
// write or read stops it with a message naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_station_folder.h"

namespace kv {
namespace {

using CliIdentityRecord = test::CliStationFolder;

const char kFirstRun[] =
    "Port\tSerialNumber\tWwn\tResult\tErrorCode\n"
    "1\tKV5100000001\t000000001\tPass\t-\n"
    "2\tKV5100000002\t000000002\tPass\t-\n"
    "Yield\t2 / 2\n";

// The run's save of the settings file never came (killed after the run, a
// full disk): the next run still continues after the numbers the first one
// handed out, and so does the next `settings` listing.
TEST_F(CliIdentityRecord, ALostSettingsSaveNeverHandsTheNumbersOutAgain) {
    Init(2);
    const std::string before = test::ReadWholeFile(StationFile("REVODEDE.ini"));
    const test::CliResult first = RunIn("run");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, kFirstRun);
    const std::string record = test::ReadWholeFile(StationFile("IdentityRecord.txt"));
    EXPECT_NE(record.find("\r\nSerialNum=KV5100000003\r\nUID=000000003\r\n"), std::string::npos)
        << record;

    test::WriteWholeFile(StationFile("REVODEDE.ini"), before);
    const test::CliResult second = RunIn("run");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out,
              "Port\tSerialNumber\tWwn\tResult\tErrorCode\n"
              "1\tKV5100000003\t000000003\tPass\t-\n"
              "2\tKV5100000004\t000000004\tPass\t-\n"
              "Yield\t4 / 4\n");

    // An operator's new serial number in the file wins over the record.
    SetKey("DeviceSetting", "SerialNum", "KV5200000001");
    const test::CliResult listing = RunIn("settings");
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("\nSerialNum=KV5200000001\n"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("\nUID=000000005\n"), std::string::npos) << listing.out;
}

// The record cannot be written (its temporary file's name is taken by a
// folder that holds a file): START stops before any drive is touched, with
// the file named, and no number is used up.
TEST_F(CliIdentityRecord, ARecordThatCannotBeWrittenStopsTheStartWithStatusTwo) {
    Init(2);
    const std::string blocker = StationFile("IdentityRecord.txt.tmp");
    std::filesystem::create_directories(blocker + "/inside");
    const std::string settings = test::ReadWholeFile(StationFile("REVODEDE.ini"));
    const test::CliResult refused = RunIn("run");
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("The serial numbers cannot be recorded: " + blocker),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("No drive was started."), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(LogRow(1).empty()) << DailyLog();
    const std::string after = test::ReadWholeFile(StationFile("REVODEDE.ini"));
    EXPECT_NE(after.find("SerialNum=KV5100000001\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("UID=000000001\r\n"), std::string::npos) << after;

    std::filesystem::remove_all(blocker);
    const test::CliResult produced = RunIn("run");
    EXPECT_EQ(produced.status, 0) << produced.err;
    EXPECT_EQ(produced.out, kFirstRun);
}

// A record that exists but cannot be used ends the start (status 3) with the
// file named; neither it nor the settings file is changed.
TEST_F(CliIdentityRecord, ARecordThatCannotBeUsedEndsTheStart) {
    Init(2);
    ASSERT_EQ(RunIn("run").status, 0);
    const std::string path = StationFile("IdentityRecord.txt");
    std::string record = test::ReadWholeFile(path);
    record.replace(record.find("SerialNum=KV5100000003"), 22, "SerialNum=KV5100000001");
    test::WriteWholeFile(path, record);
    const std::string settings = test::ReadWholeFile(StationFile("REVODEDE.ini"));
    const test::CliResult refused = RunIn("run");
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_NE(refused.err.find("The identity record " + path +
                               " cannot be used: line 6: the check does not match the record"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(test::ReadWholeFile(path), record);
    EXPECT_EQ(test::ReadWholeFile(StationFile("REVODEDE.ini")), settings);

    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(RunIn("run").status, 3);
}

// "SNErrReuse": the number of a drive whose Download failed goes to the next
// run's first drive, also when that run is another process.
TEST_F(CliIdentityRecord, AFailedDownloadsNumberIsReusedByTheNextRun) {
    Init(3);
    SetKey("DeviceSetting", "SNErrReuse", "1");
    const std::string fixture = test::ReadWholeFile(StationFile("Fixture.ini"));
    InjectFault(2, "unplug:0x8A");
    const test::CliResult first = RunIn("run");
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_EQ(LogRow(2).at("Down"), "Fail") << DailyLog();
    EXPECT_NE(first.out.find("2\tKV5100000002\t000000002\tFail\t"), std::string::npos) << first.out;

    test::WriteWholeFile(StationFile("Fixture.ini"), fixture);
    const test::CliResult second = RunIn("run");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out,
              "Port\tSerialNumber\tWwn\tResult\tErrorCode\n"
              "1\tKV5100000002\t000000004\tPass\t-\n"
              "2\tKV5100000004\t000000005\tPass\t-\n"
              "3\tKV5100000005\t000000006\tPass\t-\n"
              "Yield\t5 / 6\n");
}

}  // namespace
}  // namespace kv
