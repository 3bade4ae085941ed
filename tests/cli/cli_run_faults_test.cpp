#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <string>

#include "cli/cli_station_folder.h"
#include "run/run_journal.h"

namespace kv {
namespace {

using CliRunFaults = test::CliStationFolder;

// Each fault hits the first of three drives; the other two pass, and the
// failing port's result, its log row and the yield show what the fault
// leads to.
struct FaultCase {
    const char* fault;
    const char* errorCode;   // the result line's code of port 1
    const char* failedItem;  // the log column of the item that was running
    const char* itemCell;    // what that column says
    const char* yield;       // the yield line: a port cut off is not counted
};

const FaultCase kFaults[] = {
    // The pre-format scan never ends: the watchdog cuts the port off in the
    // middle of Preformat, whose column stays empty.
    {"busy:program3", "T00", "P_F", "", "2 / 2"},
    // The drive stops answering in the middle of its pre-format: every command
    // runs into its time-out and Preformat fails with its own code.
    {"hang:program3", "C00", "P_F", "Fail", "2 / 3"},
    // The drive leaves its port at the first sector write of the R/W test.
    {"unplug:write", "E00", "R/W", "Fail", "2 / 3"},
};

class CliRunFault : public CliRunFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CliRunFault, TheFailingPortEndsWithItsCodeAndTheOthersPass) {
    const FaultCase& c = GetParam();
    Init(3);
    InjectFault(1, c.fault);
    const test::CliResult produced = RunIn("run");
    EXPECT_EQ(produced.status, 1) << produced.err;
    EXPECT_EQ(produced.out, std::string("Port\tSerialNumber\tWwn\tResult\tErrorCode\n"
                                        "1\tKV5100000001\t000000001\tFail\t") +
                                c.errorCode +
                                "\n"
                                "2\tKV5100000002\t000000002\tPass\t-\n"
                                "3\tKV5100000003\t000000003\tPass\t-\n"
                                "Yield\t" +
                                c.yield + "\n")
        << produced.err;
    const auto failed = LogRow(1);
    ASSERT_FALSE(failed.empty()) << DailyLog();
    EXPECT_EQ(failed.at("Module"), "Pass");
    EXPECT_EQ(failed.at(c.failedItem), c.itemCell);
    EXPECT_EQ(failed.at("Result"), c.errorCode);
    for (int port : {2, 3}) {
        const auto passed = LogRow(port);
        ASSERT_FALSE(passed.empty()) << port;
        EXPECT_EQ(passed.at("Result"), "Pass") << port;
        EXPECT_EQ(passed.at("CheckTemper"), "Pass") << port;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CliRunFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& tested) {
                             std::string name;
                             for (const char* p = tested.param.fault; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The daily log cannot be created (its name is taken by a folder): the
// station says so, the drives are still produced and reported, the yield
// still counts them, and the exit status says the rows were not recorded.
TEST_F(CliRunFaults, ADailyLogThatCannotBeWrittenIsReportedAndNothingElseIsLost) {
    Init(2);
    // Both today's and tomorrow's name, in case the run starts at midnight.
    for (int day = 0; day < 2; ++day) {
        const std::time_t when = std::time(nullptr) + day * 86400;
        std::tm local{};
        localtime_r(&when, &local);
        char name[32];
        std::strftime(name, sizeof name, "log/%Y%m%d_000.txt", &local);
        std::filesystem::create_directories(StationFile(name));
    }
    SetKey("Setting", "EnOutputDbgMsg", "1");
    const test::CliResult produced = RunIn("run");
    EXPECT_EQ(produced.status, 4) << produced.err;
    EXPECT_NE(produced.err.find("[Error] Fail to open/create log file!"), std::string::npos)
        << produced.err;
    // The debug log names the file that could not be opened.
    const std::string debug = test::ReadWholeFile(StationFile("DbgMsg.txt"));
    EXPECT_NE(debug.find("Fail to open/create log file! " + Station() + "/log/"), std::string::npos)
        << debug;
    EXPECT_EQ(produced.out,
              "Port\tSerialNumber\tWwn\tResult\tErrorCode\n"
              "1\tKV5100000001\t000000001\tPass\t-\n"
              "2\tKV5100000002\t000000002\tPass\t-\n"
              "Yield\t2 / 2\n");
    const std::string yield = test::ReadWholeFile(StationFile("log/ZOVID.log"));
    EXPECT_NE(yield.find("TotalTestCount=2"), std::string::npos) << yield;
}

// A result file that cannot be written (here the single-run file, its name
// taken by a folder) gives one message naming it, and the exit status says
// the results were not all recorded, even though a drive failed as well.
TEST_F(CliRunFaults, AResultFileThatCannotBeWrittenWinsOverAFailedDrive) {
    Init(2);
    InjectFault(1, "unplug:write");
    std::filesystem::create_directories(StationFile("log/SingleExecuteResult.log"));
    const test::CliResult produced = RunIn("run SingleExecuteResult");
    EXPECT_EQ(produced.status, 4) << produced.err;
    const std::string message = "[Error] The results of this run were not all recorded.";
    const std::size_t at = produced.err.find(message);
    ASSERT_NE(at, std::string::npos) << produced.err;
    EXPECT_EQ(produced.err.find(message, at + 1), std::string::npos) << "one message per run";
    EXPECT_NE(produced.err.find(StationFile("log/SingleExecuteResult.log") + ": Is a directory"),
              std::string::npos)
        << produced.err;
    // The daily log has both rows and the yield counts both drives.
    EXPECT_EQ(LogRow(1).at("Result"), "E00");
    EXPECT_EQ(LogRow(2).at("Result"), "Pass");
    EXPECT_NE(test::ReadWholeFile(StationFile("log/ZOVID.log")).find("TotalTestCount=2"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(StationFile("log/RunJournal.jnl")));
}

// A run a killed station left half on record (its journal still there) is
// completed when the next station starts, before its own run: the rows reach
// the daily log they were meant for and the yield counts them, so the new
// run's numbers follow on.
TEST_F(CliRunFaults, AnInterruptedRunIsCompletedAtTheNextStart) {
    Init(1);
    ASSERT_EQ(RunIn("reset-yield").status, 0);
    RunJournal journal;
    journal.logPath = StationFile("log/29991231_000.txt");
    journal.offset = 0;
    journal.chunk = "  No.\t Result\t\r\n000001\tPass\t\r\n";
    journal.before = {0, 0};
    journal.after = {1, 1};
    std::string error;
    ASSERT_TRUE(WriteRunJournal(StationFile("log/"), journal, error)) << error;

    const test::CliResult produced = RunIn("run");
    EXPECT_EQ(produced.status, 0) << produced.err;
    EXPECT_EQ(test::ReadWholeFile(journal.logPath), journal.chunk);
    EXPECT_NE(produced.out.find("Yield\t2 / 2\n"), std::string::npos) << produced.out;
    EXPECT_EQ(LogRow(1).at("No."), "000002");
    EXPECT_FALSE(std::filesystem::exists(RunJournalPath(StationFile("log/"))));

    // A journal whose log cannot be written stops the start, naming the file.
    journal.logPath = StationFile("log/taken");
    std::filesystem::create_directories(journal.logPath);
    ASSERT_TRUE(WriteRunJournal(StationFile("log/"), journal, error)) << error;
    const test::CliResult refused = RunIn("run");
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_NE(refused.err.find("[Error] The results of the last run cannot be put on record: " +
                               journal.logPath + ": is a folder"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(std::filesystem::exists(RunJournalPath(StationFile("log/"))));
}

// A sector the drive cannot read fails the R/W test; the debug log says why,
// after the transport's own lines: the drive's sense, decoded.
TEST_F(CliRunFaults, AnUnreadableSectorShowsTheDrivesSenseInTheDebugLog) {
    Init(2);
    SetKey("Setting", "EnOutputDbgMsg", "1");
    InjectFault(1, "read-error:5000");
    const test::CliResult produced = RunIn("run");
    EXPECT_EQ(produced.status, 1) << produced.err;
    EXPECT_NE(produced.out.find("1\tKV5100000001\t000000001\tFail\t"), std::string::npos)
        << produced.out;
    EXPECT_NE(produced.out.find("2\tKV5100000002\t000000002\tPass\t-\n"), std::string::npos)
        << produced.out;
    EXPECT_EQ(LogRow(1).at("R/W"), "Fail");
    const std::string debugLog = test::ReadWholeFile(StationFile("DbgMsg.txt"));
    EXPECT_NE(
        debugLog.find("Sense: key 3h ASC 11h ASCQ 00h (MEDIUM ERROR, UNRECOVERED READ ERROR)\r\n"),
        std::string::npos)
        << debugLog;
}

}  // namespace
}  // namespace kv
