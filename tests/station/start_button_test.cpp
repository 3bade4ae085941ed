/*
 * Runs a START press through all its ticks against a fake host and checks the repetitions, batch
 * rounds, final batch panel, auto quit and window controls it leaves behind. Each test sets the
 * Station's enabled items and settings, then calls Press. Press ticks a StartPress to its end and
 * keeps the StartState it returns. The test then reads what the fake host and the recording front
 * end were told. SetUp marks ports 0 and 1 present, so every press has two drives for the scripted
 * procedures.
 */
#include "station/start_button.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "firmware/firmware_messages.h"
#include "platform/paths.h"
#include "support/run_ticks.h"
#include "support/scripted_worker.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"

namespace kv {
namespace {

using test::PassingTables;
using test::RecordingHooks;
using test::ScriptedProcedures;

// Keeps the text of each message box in the order shown, while the answer still comes from
// SilentUi.
class RecordingUi : public SilentUi {
  public:
    std::vector<std::string> texts;
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override {
        texts.push_back(text);
        return SilentUi::ShowMessage(text, caption, icon, buttons);
    }
};

// Every drive query on this host reports nothing, and the calls a test checks are recorded into
// public fields.
class FakeStartHost : public StartHost {
  public:
    std::array<ScriptedProcedures, kMaxPorts> procedures;
    RecordingHooks panel;
    PassingTables tables;
    std::vector<std::string> rounds;
    BatchPanel finalPanel = BatchPanel::Hidden;
    bool controlsEnabled = true;
    bool startEnabled = true;
    // Counts ResetAndRescan calls across presses. It is never cleared, so a second press continues
    // the count.
    int runs = 0;

    void ShowWaitPanel(bool) override {}
    void ShowElapsedTime(const std::string&) override {}
    void ShowMessage(const OperatorMessage&) override {}
    bool TakeStopRequest() override { return false; }
    void ResetAndRescan() override { ++runs; }
    bool ReadDriveSerial(int, std::string&) override { return false; }
    void PrepareRun(int) override {}
    WorkerProcedures& Procedures(int port) override { return procedures[port]; }
    TableDrive& TableTransfers(int) override { return tables; }
    WorkerHooks& Panel() override { return panel; }
    bool IsSataPath(int) override { return true; }
    bool ReadSmartSector(int, std::uint8_t (&)[512]) override { return false; }
    void CloseApplication() override {}
    void CaptureScreen(const std::string&) override {}
    bool IsLoaderMode(int) override { return false; }
    bool ReadFirstSector(int, std::uint8_t (&)[512]) override { return false; }
    bool ReadIdentify(int, std::uint8_t (&)[512]) override { return false; }
    void EnableRunControls(bool enabled) override { controlsEnabled = enabled; }
    void EnableStart(bool enabled) override { startEnabled = enabled; }
    void ShowBatchRound(const std::string& text, BatchPanel) override { rounds.push_back(text); }
    void ShowBatchPanel(BatchPanel shown) override { finalPanel = shown; }
    int FlashCapacityGb() override { return 64; }
    int FlashPagesPerBlock() override { return 256; }
    const FlashConfig* Flash() override { return nullptr; }
    void SetSataSpeed(int, std::uint8_t) override {}
    // Records how many ResetAndRescan calls had happened when Terminate came, which shows which
    // run it followed.
    void Terminate() override { terminatedAfterRun.push_back(runs); }
    std::vector<int> terminatedAfterRun;
};

class StartButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetStationFolder(folder.path() + "/");
        station.logFolder = folder.path() + "/";
        station.currentSettingsFile = "REVODEDE.ini";
        log.logDir = station.logFolder;
        log.date = platform::Current().Now();
        // Two present and attached ports; every other port keeps the Station's defaults.
        for (int i = 0; i < 2; ++i)
            station.ports[i].Present = station.ports[i].Attached = 1;
    }
    void Press(const RunControls& controls) {
        StartPress press(station, controls, host, log, errors);
        // Ticks the press until it ends and keeps the end state, so tests read the result of the
        // whole press.
        state = test::TickToEnd(press);
    }
    void CheckItems(std::initializer_list<int> items) {
        std::uint8_t enables[kItemCount] = {};
        for (int item : items)
            enables[item] = 1;
        // Items left out stay 0 in the enable table, so CheckItems({}) builds a list with nothing
        // enabled.
        station.controls.checkList = BuildCheckList(enables, false);
    }

    test::TempFolder folder;
    RecordingUi ui;
    Station station{ui};
    FakeStartHost host;
    DailyLog log;
    PortErrorBuffer errors;
    StartState state;
};

TEST_F(StartButtonTest, BatchRunsEveryRepetitionWhenErrorsAreIgnored) {
    CheckItems({kRWTest});
    station.settings.process.EnBatchMode = 1;
    // Only port 1's RWTest fails and port 0 passes, yet that one failure is enough to end the
    // batch red.
    host.procedures[1].fails["RWTest"] = true;
    RunControls controls;
    controls.repeatTimes = 3;
    controls.ignoreError = true;
    Press(controls);
    EXPECT_EQ(state.repetitions, 3);
    EXPECT_EQ(host.rounds, (std::vector<std::string>{"Batch Mode Round 1", "Batch Mode Round 2",
                                                     "Batch Mode Round 3"}));
    EXPECT_EQ(host.finalPanel, BatchPanel::Red);
    EXPECT_TRUE(host.startEnabled);
    EXPECT_TRUE(host.controlsEnabled);
    EXPECT_FALSE(state.runInProgress);
}

TEST_F(StartButtonTest, BatchStopsAfterAFailingRepetitionWhenErrorsCount) {
    CheckItems({kRWTest});
    station.settings.process.EnBatchMode = 1;
    host.procedures[1].fails["RWTest"] = true;
    RunControls controls;
    controls.repeatTimes = 3;
    controls.ignoreError = false;
    Press(controls);
    // With errors counting, the failure in the first repetition ends the batch after 1 of the 3
    // repetitions asked for.
    EXPECT_EQ(state.repetitions, 1);
    EXPECT_EQ(host.finalPanel, BatchPanel::Red);
}

TEST_F(StartButtonTest, PassingBatchEndsGreen) {
    CheckItems({kRWTest});
    station.settings.process.EnBatchMode = 1;
    RunControls controls;
    controls.repeatTimes = 2;
    Press(controls);
    EXPECT_EQ(state.repetitions, 2);
    EXPECT_EQ(host.finalPanel, BatchPanel::Green);
}

TEST_F(StartButtonTest, AutoExecuteQuitEndsTheStationAfterTheLastRepetitionOnly) {
    CheckItems({kRWTest});
    station.ap.AutoExecuteQuit = true;
    RunControls controls;
    controls.repeatTimes = 3;
    Press(controls);
    EXPECT_EQ(host.terminatedAfterRun, (std::vector<int>{1}));  // no batch: one run
    host.terminatedAfterRun.clear();
    station.settings.process.EnBatchMode = 1;
    Press(controls);
    // The first press left runs at 1 and the batch press adds three more. Terminate seen at 4
    // therefore came only after the third repetition, not after each one.
    EXPECT_EQ(host.terminatedAfterRun, (std::vector<int>{4}));
}

TEST_F(StartButtonTest, NothingEnabledReEnablesTheWindowWithoutWorkers) {
    CheckItems({});
    Press(RunControls{});
    EXPECT_EQ(state.repetitions, 0);
    EXPECT_EQ(host.runs, 0);
    EXPECT_TRUE(host.controlsEnabled);
    EXPECT_FALSE(host.startEnabled);  // stays off until the next device refresh
    EXPECT_TRUE(host.procedures[0].calls.empty());
}

TEST_F(StartButtonTest, FailedCheckShowsItsMessageAndEndsStart) {
    CheckItems({kRWTest});
    // Two ports share one barcode serial and EnBarCode turns the uniqueness check on. The check's
    // single message ends the press before any repetition.
    std::strcpy(station.ap.BarcodeSn[0], "SAME");
    std::strcpy(station.ap.BarcodeSn[1], "SAME");
    station.settings.block.EnBarCode = 1;
    Press(RunControls{});
    ASSERT_EQ(ui.texts.size(), 1u);
    EXPECT_EQ(ui.texts[0], kSerialNotUniqueText);
    EXPECT_EQ(state.repetitions, 0);
    EXPECT_TRUE(host.controlsEnabled);
}

// A station folder without a sound "GDP.bin": the check clears the
// window-ready flag, and a press of START (the automation timer presses it
// after its retries regardless) starts nothing until the image is sound.
TEST_F(StartButtonTest, WithoutASoundProgramImageStartDoesNothing) {
    CheckItems({kRWTest});
    const std::string image = folder.path() + "/GDP.bin";
    // With no image in the folder the check fails and clears windowReady; the expected texts name
    // the same missing path twice.
    EXPECT_FALSE(station.CheckProgramImages());
    EXPECT_FALSE(station.windowReady());
    EXPECT_EQ(ui.texts,
              (std::vector<std::string>{kCantFindFilePrefix + image, kCantFindFilePrefix + image}));
    Press(RunControls{});
    EXPECT_EQ(state.repetitions, 0);
    EXPECT_EQ(host.runs, 0);
    EXPECT_FALSE(host.startEnabled);
    EXPECT_TRUE(host.procedures[0].calls.empty());

    // A 0x400-byte image with six characters at offset 0x304 is accepted by the check. After that
    // the next press runs its one repetition and leaves START enabled.
    std::string sound(0x400, '\0');
    sound.replace(0x304, 6, "112233");
    test::WriteWholeFile(image, sound);
    EXPECT_TRUE(station.CheckProgramImages());
    Press(RunControls{});
    EXPECT_EQ(state.repetitions, 1);
    EXPECT_TRUE(host.startEnabled);
}

}  // namespace
}  // namespace kv
