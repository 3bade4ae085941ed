#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "device/debug_dump.h"
#include "station/rd_page.h"
#include "station/sample_station_test.h"
#include "station/station_run.h"
#include "support/run_ticks.h"

namespace kv {
namespace {

// Table mode on the first drive of a sample line: the run says how the
// transfer ended as a value, whatever the messages read.
class TableOutcomeTest : public test::SampleStationTest {
  protected:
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
    RdPageChoice page;
    ChooseTableTransfer(*station, page, TableTransfer::GetDefect, "def.txt");
    EXPECT_TRUE(page.rdPageActive && page.getDefTable && !page.putDefTable);

    const auto got = Transfer(page);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result, TableModeResult::Ok);
    EXPECT_TRUE(TableTransfersPassed(got));
    EXPECT_FALSE(got->failed);
    EXPECT_TRUE(std::filesystem::exists(stationFolder + "/def.txt"));

    // Putting a file that is not there fails that transfer alone.
    ChooseTableTransfer(*station, page, TableTransfer::PutDefect, "missing.txt");
    EXPECT_STREQ(station->settings.block.TableOut, "missing.txt");
    const auto put = Transfer(page);
    ASSERT_TRUE(put);
    EXPECT_FALSE(TableTransfersPassed(put));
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

// Each transfer has its own file box; a name longer than the box is cut to it.
// A run that never reached table mode has no outcome and did not pass.
TEST(RdPage, EachTransferFillsItsOwnBox) {
    SilentUi ui;
    Station station{ui};
    RdPageChoice page;
    const std::string longName(400, 'n');
    ChooseTableTransfer(station, page, TableTransfer::GetLater, longName);
    ChooseTableTransfer(station, page, TableTransfer::PutLater, "later.txt");
    EXPECT_TRUE(page.getLaterTable && page.putLaterTable);
    EXPECT_FALSE(page.getDefTable || page.putDefTable);
    const SettingsBlock& block = station.settings.block;
    EXPECT_EQ(std::string(block.LaterTableIn), longName.substr(0, sizeof block.LaterTableIn - 1));
    EXPECT_STREQ(block.LaterTableOut, "later.txt");
    EXPECT_STREQ(block.TableIn, "");
    EXPECT_FALSE(TableTransfersPassed(std::nullopt));
}

}  // namespace
}  // namespace kv
