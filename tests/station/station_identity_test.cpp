// The station's identity record against its own settings file: the record is
// compared with what the station folder's "REVODEDE.ini" holds, whichever
// other file the operator loads or saves, and a record that holds the
// numbers already is not written again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "station/station.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"
#include "tools/sample_station.h"

namespace kv {
namespace {

class SaveAsUi : public SilentUi {
  public:
    std::optional<std::string> ChooseFile(const FileChoice&) override { return answer; }
    std::optional<std::string> answer;
};

class StationIdentity : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetStationFolder(folder.path());
        platform::SetMachineFilePath(folder.File("pc.ini"));
        test::WriteWholeFile(folder.File("Flash.ini"), tools::SampleFlashList());
        test::WriteWholeFile(folder.File("REVODEDE.ini"),
                             "[DeviceSetting]\r\nSerialNum=KV0000000001\r\nUID=000000001\r\n");
    }
    void TearDown() override { platform::SetMachineFilePath(""); }

    static void Numbers(Station& station, const char* serial, const char* uid) {
        SettingsBlock& b = station.settings.block;
        std::snprintf(b.SerialNum, sizeof b.SerialNum, "%s", serial);
        std::snprintf(b.UID, sizeof b.UID, "%s", uid);
    }

    test::TempFolder folder{"kv_identity"};
    test::ScopedLockFolder locks;
    SaveAsUi ui;
};

// A run's end could not save "REVODEDE.ini"; the operator then saves the
// settings to another file and runs again, and the station is killed. The
// next start still continues after the last run's numbers: the copy the
// operator saved is not the file the next start reads.
TEST_F(StationIdentity, ASaveToAnotherFileDoesNotStandForTheStationsFile) {
    {
        Station station(ui);
        ASSERT_TRUE(station.Start());
        Numbers(station, "KV0000000004", "000000004");  // after a first run of three drives
        ASSERT_EQ(station.RecordIdentityNumbers(), std::nullopt);
        ui.answer = folder.File("copy.ini");
        station.SaveIniClick();
        Numbers(station, "KV0000000007", "000000007");  // after a second run
        ASSERT_EQ(station.RecordIdentityNumbers(), std::nullopt);
        // Killed here: no save of "REVODEDE.ini" since the start.
    }
    EXPECT_NE(test::ReadWholeFile(folder.File("REVODEDE.ini")).find("SerialNum=KV0000000001"),
              std::string::npos);
    Station next(ui);
    ASSERT_TRUE(next.Start());
    EXPECT_STREQ(next.settings.block.SerialNum, "KV0000000007");
    EXPECT_STREQ(next.settings.block.UID, "000000007");
}

// A record that already holds the numbers is not written again (a run that
// numbers no drive costs no file write); a changed number is.
TEST_F(StationIdentity, TheRecordIsWrittenOnlyWhenItsNumbersChange) {
    Station station(ui);
    ASSERT_TRUE(station.Start());
    ASSERT_EQ(station.RecordIdentityNumbers(), std::nullopt);
    platform::CountFileCalls();
    ASSERT_EQ(station.RecordIdentityNumbers(), std::nullopt);
    EXPECT_EQ(platform::FileCallCount(platform::FileCall::kRename), 0);
    Numbers(station, "KV0000000002", "000000002");
    ASSERT_EQ(station.RecordIdentityNumbers(), std::nullopt);
    EXPECT_EQ(platform::FileCallCount(platform::FileCall::kRename), 1);

    // A failed write is the message naming the file, and is tried again.
    platform::ArmFileFault(platform::FileCall::kWrite, 1, platform::FileFaultAction::kFail, ENOSPC);
    Numbers(station, "KV0000000003", "000000003");
    const std::optional<OperatorMessage> refused = station.RecordIdentityNumbers();
    platform::DisarmFileFaults();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->text,
              "The serial numbers cannot be recorded: " + station.IdentityRecordPath() +
                  ".tmp: " + std::strerror(ENOSPC) + ".\n");
    EXPECT_EQ(refused->caption, "Error");
    ASSERT_EQ(station.RecordIdentityNumbers(), std::nullopt);
    EXPECT_NE(test::ReadWholeFile(station.IdentityRecordPath()).find("SerialNum=KV0000000003\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kv
