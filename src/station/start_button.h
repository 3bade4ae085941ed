// The START button: its repetitions in batch mode, the checks of the set-up
// and of the drives, the run mode, the firmware files, and one run controller
// per repetition, with the settings saved after each run. A press is advanced
// by the front end's timer like the run controller it drives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "run/run_checks.h"
#include "run/run_controller.h"
#include "station/station.h"

namespace kv {

// The window's controls START reads that no setting holds. The pre-format
// boxes "Erase Search" (EraseChk) and "Factory + New BB" (LaterChk) are choices
// of the option page and come from the station's control state.
struct RunControls {
    RdPageChoice rdPage;
    bool rebuildClose = false;  // RebuildCloseChk
    bool repairUsed = false;    // RepairUsedChkBox: no control shows it, so it stays unchecked
    int repeatTimes = 0;        // LabeledEditRepeatTimes
    bool ignoreError = true;    // RadioGroupIgnoreError: "Enable"
};

// Everything of the station START drives beyond its own state.
class StartHost : public RunHost, public StartDriveProbe {
  public:
    // Panel7, the pages, StyleScrollBox and BottomPanel; START itself.
    virtual void EnableRunControls(bool enabled) = 0;
    virtual void EnableStart(bool enabled) = 0;
    virtual void ShowBatchRound(const std::string& text, BatchPanel panel) = 0;
    virtual void ShowBatchPanel(BatchPanel panel) = 0;
    // The flash configuration of the settings: capacity (GB), pages per block.
    virtual int FlashCapacityGb() = 0;
    virtual int FlashPagesPerBlock() = 0;
    virtual const FlashConfig* Flash() = 0;
    // The SATA speed byte of the port's device entry.
    virtual void SetSataSpeed(int port, std::uint8_t speed) = 0;
    virtual void Terminate() = 0;  // "AutoExecuteQuit"
    // The firmware files START listed for this repetition's Download.
    virtual void UseFirmwareFiles(const std::vector<FirmwareFileEntry>& /*files*/) {}
};

struct StartState {
    bool runInProgress = false;
    int lastResult = 0;   // of the last run controller
    int repetitions = 0;  // repetitions that reached the controller
    // A repetition of this press did not get all its results on record.
    bool recordsIncomplete = false;
};

// One press of START, advanced by Tick() from the front end's thread. The
// station, the host, the daily log and the error buffers must outlive it.
class StartPress {
  public:
    StartPress(Station& station, const RunControls& controls, StartHost& host, DailyLog& dailyLog,
               PortErrorBuffer& errors);
    ~StartPress();
    StartPress(const StartPress&) = delete;
    StartPress& operator=(const StartPress&) = delete;

    // One step: a repetition's checks and the start of its run, one tick of
    // the running repetition, or its end. True while the press goes on;
    // never blocks on the workers.
    bool Tick();
    const StartState& state() const { return state_; }
    // True while a repetition's workers run (see RunController).
    bool WorkersRunning() const { return run_ != nullptr && run_->WorkersRunning(); }

  private:
    bool NextRepetition();
    void EndRepetition(bool started);

    Station& station_;
    const RunControls controls_;
    StartHost& host_;
    DailyLog& dailyLog_;
    PortErrorBuffer& errors_;
    BatchState batch_;
    StartState state_;
    RunContext context_;
    RunChoices choices_;
    std::unique_ptr<RunController> run_;
    bool ended_ = false;
};

}  // namespace kv
