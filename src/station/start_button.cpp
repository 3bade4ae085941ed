/*
 * Drives one press of START as a step machine that the front end advances with Tick. Each
 * repetition first runs the set-up and drive checks in NextRepetition. If they allow a run, the
 * press owns a RunController, and Tick advances it until it finishes. After each finished run, the
 * controls go back into the settings and the settings file is saved. EndRepetition then re-enables
 * the controls and advances the batch state. The press ends when the batch has no repetition left
 * or a check ends START, while StartState gathers the last result, the repetition count and
 * whether any run left records incomplete.
 */
#include "station/start_button.h"

#include <cstdlib>

#include "platform/paths.h"

namespace kv {

// The controls are held as a copy, and the batch state takes batch mode from EnBatchMode with
// repeatTimes as its repetition count.
StartPress::StartPress(Station& station, const RunControls& controls, StartHost& host,
                       DailyLog& dailyLog, PortErrorBuffer& errors)
    : station_(station),
      controls_(controls),
      host_(host),
      dailyLog_(dailyLog),
      errors_(errors),
      batch_(station.settings.process.EnBatchMode != 0, controls.repeatTimes) {}

StartPress::~StartPress() = default;

bool StartPress::Tick() {
    // Once ended, every later tick returns false without touching the host.
    if (ended_)
        return false;
    if (run_ != nullptr) {
        if (run_->Tick())
            return true;
        // The outcome is read before run_ is reset, because it belongs to the controller;
        // recordsIncomplete stays true once any repetition set it.
        state_.lastResult = run_->outcome().result;
        state_.recordsIncomplete = state_.recordsIncomplete || run_->outcome().recordsIncomplete;
        ++state_.repetitions;
        run_.reset();
        // The settings are saved after every finished run, before EndRepetition advances the
        // batch.
        ControlsToSettings(station_.controls, station_.settings);
        station_.SaveSettingsFile(station_.currentSettingsFile);
        EndRepetition(true);
        return true;
    }
    if (!batch_.MoreRepetitions()) {
        // The final batch panel is shown only in batch mode.
        if (batch_.batchMode())
            host_.ShowBatchPanel(batch_.FinalPanel());
        ended_ = true;
        return false;
    }
    // True means a run started or a repetition ended without one; in both cases the next tick
    // carries on.
    if (!NextRepetition())
        ended_ = true;
    return !ended_;
}

// The checks of one repetition and the start of its run; false when START
// ends here.
bool StartPress::NextRepetition() {
    // START is disabled while the program image is unusable: a press (the
    // automation timer presses it after its retries regardless) does nothing.
    if (!station_.windowReady()) {
        host_.EnableStart(false);
        return false;
    }
    config::Settings& settings = station_.settings;
    auto show = [&](const OperatorMessage& m) {
        station_.ui().ShowMessage(m.text, m.caption, MessageIconOf(m.icon));
    };
    if (auto round = batch_.RoundLabel())
        host_.ShowBatchRound(*round, batch_.RunningPanel());
    host_.EnableRunControls(false);
    host_.EnableStart(false);
    state_.runInProgress = true;
    // Reset so that a repetition refused by the checks does not keep an earlier pass, which would
    // re-enable START.
    state_.lastResult = 0;
    // The controls and the check list go into the settings before the checks read them.
    ControlsToSettings(station_.controls, settings);
    CopyCheckListToEnables(station_.controls.checkList, settings.block.ItemEnabled);

    StartCheckInput input;
    input.settings = &settings;
    input.specialMode = station_.ap.SpecialMode != 0;
    input.sataBin = station_.controls.sataImage;
    input.usbBin = station_.controls.usbImage;
    input.flashCapacityGb = host_.FlashCapacityGb();
    input.ap = &station_.ap;
    input.checkList = &station_.controls.checkList;
    FirmwareChoice firmware;
    firmware.programFolder = station_.folder();
    firmware.sataName = station_.ap.SataBinName;
    firmware.usbName = station_.ap.UsbBinName;
    firmware.pagesPerBlock = host_.FlashPagesPerBlock();
    const StartDecision decision = ExecuteChecks(
        input, std::span<PortRecord>(station_.ports, kMaxPorts), host_, controls_.rdPage, firmware);
    // The firmware files and SATA speeds are handed over before the outcome is looked at, so they
    // are applied even when the repetition does not run.
    host_.UseFirmwareFiles(decision.files.Files);
    for (int i = 0; i < kMaxPorts; ++i) {
        if (decision.sataSpeed[i])
            host_.SetSataSpeed(i, *decision.sataSpeed[i]);
    }
    // StartEnds re-enables the run controls but leaves START disabled and does not advance the
    // batch; the whole press ends here.
    if (decision.outcome == StartOutcome::StartEnds) {
        if (decision.message)
            show(*decision.message);
        state_.runInProgress = false;
        host_.EnableRunControls(true);
        return false;
    }
    if (decision.outcome == StartOutcome::RunEnds && decision.message)
        show(*decision.message);
    // Any other non-Run outcome ends this repetition with START left disabled, and the batch moves
    // on to the next one.
    if (decision.outcome != StartOutcome::Run) {
        EndRepetition(false);
        return true;
    }
    context_ = RunContext{};
    context_.platform = &station_.device.backend();
    context_.settings = &settings;
    context_.ap = &station_.ap;
    context_.ports = &station_.ports;
    context_.views = &station_.views;
    context_.portCount = kMaxPorts;
    context_.errors = &errors_;
    context_.flash = host_.Flash();
    context_.checkList = station_.controls.checkList;
    context_.dailyLog = &dailyLog_;
    context_.logFolder = station_.logFolder;
    context_.programFolder = station_.folder();
    // The lambda captures this, so the identity numbers are recorded at call time, not now.
    context_.recordNumbers = [this] { return station_.RecordIdentityNumbers(); };
    choices_ = RunChoices{};
    choices_.modes = decision.modes;
    choices_.rdPage = controls_.rdPage;
    choices_.checks.rebuildClose = controls_.rebuildClose;
    choices_.checks.erase = EraseSearchChosen(station_.controls);
    choices_.checks.later = FactoryNewBBChosen(station_.controls);
    choices_.checks.repairUsed = controls_.repairUsed;
    for (const CheckListLine& line : station_.controls.checkList) {
        choices_.checks.checkedLines += line.checked ? 1 : 0;
    }
    choices_.specialMode = input.specialMode;
    choices_.ignoreError = controls_.ignoreError;
    // atoi yields 0 for text that does not start with a number.
    choices_.formatCode = std::atoi(station_.ap.FormatCodeText);
    choices_.batch = &batch_;
    run_ = std::make_unique<RunController>(context_, choices_, host_);
    return true;
}

// The end of a repetition (without the focus, which is the window's). With
// "AutoExecuteQuit" the station quits once the batch has no repetition left,
// not after the first of several.
void StartPress::EndRepetition(bool started) {
    state_.runInProgress = false;
    host_.EnableRunControls(true);
    // START comes back only after a repetition that ran and whose last result was 1.
    host_.EnableStart(started && state_.lastResult == 1);
    batch_.EndRepetition();
    // The quit waits until the batch has no repetition left.
    if (station_.ap.AutoExecuteQuit && !batch_.MoreRepetitions())
        host_.Terminate();
}

}  // namespace kv
