/*
 * Tests AvailabilityOf, which says whether a station control is available or which ControlBlock
 * stops it. The answer depends on the settings lock, the "EnableGetPutTable" and "EnBatchMode"
 * settings, whether a run is in progress, and the station's special and God modes. Each table case
 * sets these inputs on a fresh station, then checks the block and that available() is true exactly
 * when the block is None. Two further tests enter special mode with its gesture, press the God
 * mode hot keys, and toggle the settings that show the start forms.
 */
#include "station/control_availability.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "device/debug_dump.h"
#include "platform/paths.h"
#include "station/access_levels.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

// The inputs a case sets on the station before asking; the defaults mean an open lock, both
// optional pages hidden and no run.
struct Setup {
    bool lockOpen = true;
    bool getPutTable = false;  // "EnableGetPutTable"
    bool batchMode = false;    // "EnBatchMode"
    bool runInProgress = false;
};

struct Case {
    const char* name;
    Setup setup;
    StationControl control;
    ControlBlock expected;
};

// Aggregate order is lockOpen, getPutTable, batchMode, runInProgress, so kRdShownLocked is a
// closed lock with the "RD" page enabled, and kBatchRunning is an open lock, batch mode on and a
// run in progress.
constexpr Setup kOpen{};
constexpr Setup kLocked{false};
constexpr Setup kRdShown{true, true};
constexpr Setup kRdShownLocked{false, true};
constexpr Setup kBatch{true, false, true};
constexpr Setup kBatchLocked{false, false, true};
constexpr Setup kBatchRunning{true, false, true, true};

// A hidden page reports PageHidden even with the lock closed ("rd hidden and locked"); with the
// lock closed, the God mode keys still report None; the case named "pages during a run" asks about
// SaveIni.
const Case kCases[] = {
    {"pages open", kOpen, StationControl::SettingsPages, ControlBlock::None},
    {"pages locked", kLocked, StationControl::SettingsPages, ControlBlock::SettingsLocked},
    {"save ini locked", kLocked, StationControl::SaveIni, ControlBlock::SettingsLocked},
    {"pages during a run",
     {true, false, false, true},
     StationControl::SaveIni,
     ControlBlock::RunInProgress},
    {"rd hidden", kOpen, StationControl::RdPage, ControlBlock::PageHidden},
    {"rd hidden and locked", kLocked, StationControl::RdPage, ControlBlock::PageHidden},
    {"rd shown", kRdShown, StationControl::RdPage, ControlBlock::None},
    {"rd shown, locked", kRdShownLocked, StationControl::RdPage, ControlBlock::SettingsLocked},
    {"repeat hidden", kOpen, StationControl::BatchRepeatTimes, ControlBlock::PageHidden},
    {"repeat", kBatch, StationControl::BatchRepeatTimes, ControlBlock::None},
    {"repeat locked", kBatchLocked, StationControl::BatchRepeatTimes, ControlBlock::SettingsLocked},
    {"ignore error hidden", kOpen, StationControl::BatchIgnoreError, ControlBlock::PageHidden},
    {"ignore error locked", kBatchLocked, StationControl::BatchIgnoreError,
     ControlBlock::SettingsLocked},
    {"ignore error during a run", kBatchRunning, StationControl::BatchIgnoreError,
     ControlBlock::RunInProgress},
    {"gesture open", kOpen, StationControl::SpecialModeGesture, ControlBlock::None},
    {"gesture locked", kLocked, StationControl::SpecialModeGesture, ControlBlock::SettingsLocked},
    {"god keys locked", kLocked, StationControl::GodModeKeys, ControlBlock::None},
};

class ControlAvailabilityTest : public ::testing::TestWithParam<Case> {
  protected:
    SilentUi ui;
    // A station built from the UI alone; the table test sets only the fields that AvailabilityOf
    // reads.
    Station station{ui};
};

TEST_P(ControlAvailabilityTest, PageLockAndRunDecide) {
    const Case& c = GetParam();
    station.settingsLockOpen = c.setup.lockOpen;
    // The settings are stored as integers, so the booleans become 1 or 0.
    station.settings.block.EnableGetPutTable = c.setup.getPutTable ? 1 : 0;
    station.settings.process.EnBatchMode = c.setup.batchMode ? 1 : 0;
    const ControlAvailability a = AvailabilityOf(station, c.control, c.setup.runInProgress);
    EXPECT_EQ(a.block, c.expected);
    EXPECT_EQ(a.available(), c.expected == ControlBlock::None);
}

// Builds each test name from the case name, with every character that is not a letter or digit
// turned into '_', because gtest parameter names allow only those; "rd shown, locked" becomes
// "rd_shown__locked".
INSTANTIATE_TEST_SUITE_P(Table, ControlAvailabilityTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

// Special mode shows the "RD" page; the gesture that enters it needs the
// lock open, and God mode ends the hot keys' part.
TEST(ControlAvailability, TheModesChangeWhatIsAvailable) {
    test::TempFolder folder{"kv_availability"};
    SilentUi ui;
    // Special mode starts off, so the "RD" page is hidden until the gesture succeeds.
    Station station(ui, platform::HostPlatform(), folder.path());
    ASSERT_EQ(AvailabilityOf(station, StationControl::RdPage).block, ControlBlock::PageHidden);

    station.settingsLockOpen = false;
    station.EnterSpecialModeGesture(true);
    EXPECT_EQ(station.ap.SpecialMode, 0) << "a locked page takes no gesture";
    station.settingsLockOpen = true;
    station.EnterSpecialModeGesture(true);
    EXPECT_EQ(station.ap.SpecialMode, 1);
    EXPECT_TRUE(AvailabilityOf(station, StationControl::RdPage).available());
    // "EnableGetPutTable" set back by a load: special mode still shows the page.
    station.settings.block.EnableGetPutTable = 0;
    EXPECT_TRUE(AvailabilityOf(station, StationControl::RdPage).available());

    // Key1 and then Key2 are pressed while the keys are still available; Key3 turns God mode on,
    // after which the keys report AlreadyOn, and a further Key1 leaves the state on.
    for (const int key : {kGodModeKey1, kGodModeKey2}) {
        EXPECT_TRUE(AvailabilityOf(station, StationControl::GodModeKeys).available());
        station.GodModeHotKey(key);
    }
    station.GodModeHotKey(kGodModeKey3);
    EXPECT_EQ(station.godModeState, kGodModeOn);
    EXPECT_EQ(AvailabilityOf(station, StationControl::GodModeKeys).block, ControlBlock::AlreadyOn);
    station.GodModeHotKey(kGodModeKey1);
    EXPECT_EQ(station.godModeState, kGodModeOn);
}

// The forms of program start follow their own settings; the settings lock
// and special mode do not hide or show them.
TEST(ControlAvailability, TheStartFormsFollowTheirSettings) {
    SilentUi ui;
    Station station{ui};
    station.settingsLockOpen = false;
    // The first pass has ShowTitle 0 and EnableWorkOrder 1, the second the reverse; the title form
    // is available only when ShowTitle is 1, and the work order form is hidden only when
    // EnableWorkOrder is 0, with the lock closed throughout.
    for (const int shown : {0, 1}) {
        station.settings.block.ShowTitle = shown;
        station.settings.process.EnableWorkOrder = 1 - shown;
        EXPECT_EQ(AvailabilityOf(station, StationControl::TitleForm).available(), shown == 1);
        EXPECT_EQ(AvailabilityOf(station, StationControl::WorkOrderForm).block,
                  shown == 1 ? ControlBlock::PageHidden : ControlBlock::None);
    }
}

}  // namespace
}  // namespace kv
