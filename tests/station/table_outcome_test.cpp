#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "device/debug_dump.h"
#include "station/sample_station_test.h"
#include "station/station_run.h"
#include "support/run_ticks.h"

namespace kv {
namespace {

// Table mode on the first drive of a sample line: the run says how the
// transfer ended as a value, whatever the messages read.
class TableOutcomeTest : public test::SampleStationTest {
  protected:
    void TearDown() override {
        SetDumpDebugFile(false);  // special mode turns the process's dumps on
        test::SampleStationTest::TearDown();
    }
    std::optional<TableModeOutcome> Transfer(const RdPageChoice& choice) {
        SelectRunFirmware(*station);
        RunView view;
        StationRun run(*station, ports->session(), view);
        EXPECT_FALSE(run.tableOutcome());
        RunControls controls;
        controls.rdPage = choice;
        test::PressStart(run, controls);
        return run.tableOutcome();
    }
    template <std::size_t N>
    static void Put(char (&field)[N], const char* text) {
        std::snprintf(field, N, "%s", text);
    }
};

TEST_F(TableOutcomeTest, EachTransferEndsAsAValue) {
    Load(1);
    ASSERT_TRUE(ports->Start());
    station->EnterSpecialModeGesture(true);
    Put(station->settings.block.TableIn, "def.txt");
    Put(station->settings.block.TableOut, "missing.txt");

    const auto got = Transfer({true, false, true, false, false, false});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result, TableModeResult::Ok);
    EXPECT_FALSE(got->failed);
    EXPECT_TRUE(std::filesystem::exists(stationFolder + "/def.txt"));

    // Putting a file that is not there fails that transfer alone.
    const auto put = Transfer({true, false, true, true, false, false});
    ASSERT_TRUE(put);
    EXPECT_EQ(put->result, TableModeResult::TransferFail);
    EXPECT_EQ(put->failed, TableTransfer::PutDefect);
    ASSERT_EQ(put->transfers.size(), 2u);
    EXPECT_TRUE(put->transfers[0].ok);
}

// Outside special mode the flash module must match before anything moves.
TEST_F(TableOutcomeTest, AWrongFlashModuleEndsItBeforeAnyTransfer) {
    Load(1, [&] { AddDriveKey(1, "Fault", "id-mismatch:0.0"); });
    ASSERT_TRUE(ports->Start());
    Put(station->settings.block.TableIn, "def.txt");
    const auto outcome = Transfer({true, false, true, false, false, false});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, TableModeResult::FlashModuleFail);
    EXPECT_TRUE(outcome->transfers.empty());
    EXPECT_EQ(ui.lastText, "Check Flash Module Fail. Please choose a correct flash module");
    EXPECT_FALSE(std::filesystem::exists(stationFolder + "/def.txt"));
}

}  // namespace
}  // namespace kv
