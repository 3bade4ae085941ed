#include <cstdio>
#include <string>

#include "cli/cli_run_view.h"
#include "cli/cli_station.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/result_table.h"
#include "cli/run_options.h"
#include "platform/platform.h"
#include "platform/stop_signal.h"
#include "platform/terminal.h"
#include "station/auto_start.h"
#include "station/automation_switches.h"
#include "station/control_availability.h"
#include "station/rd_page.h"
#include "station/run_result.h"
#include "station/station.h"
#include "station/station_run.h"
#include "station/title_form.h"
#include "station/yield_button.h"

namespace kv::cli {

namespace {

// How long the loop that ticks the run waits for a worker at most, in real
// time: the elapsed time, the watchdogs and the stop signal are looked at
// this often even when no worker reports anything.
constexpr int kTickWaitMs = 20;

void Refuse(const std::string& text) {
    Console::Stderr().Line("run: " + text);
}

// The Title form and the Work Order form of program start, filled by the
// options. False when the Work Order form ends the start.
bool ApplyStartForms(Station& station, const RunOptions& options) {
    if (options.title) {
        if (AvailabilityOf(station, StationControl::TitleForm).available()) {
            // The form's "Auto Increase" box starts unticked.
            ApplyTitleResult(*options.title, false, station.settings.block);
        } else {
            Refuse("--title ignored: no Title form (\"ShowTitle\" is 0)");
        }
    }
    const std::string workOrder = options.workOrder.value_or("");
    const std::string partNumber = options.partNumber.value_or("");
    const std::string weekCode = options.weekCode.value_or("");
    if (AvailabilityOf(station, StationControl::WorkOrderForm).available()) {
        if (const auto message = WorkorderStartClick(workOrder, partNumber, weekCode, station.ap)) {
            station.ui().ShowMessage(message->text, message->caption, MessageIconOf(message->icon));
            Refuse("the Work Order form needs --work-order, --part-number and --week-code");
            return false;
        }
        return true;
    }
    if (const auto message = FillLogColumns(workOrder, partNumber, weekCode, station.ap)) {
        station.ui().ShowMessage(message->text, message->caption, MessageIconOf(message->icon));
        return false;
    }
    return true;
}

// True when the station offers the option's control now; else the refusal
// says what holds it back.
bool Allowed(const Station& station, StationControl control, const std::string& option,
             const char* hiddenText) {
    const ControlAvailability availability = AvailabilityOf(station, control);
    switch (availability.block) {
        case ControlBlock::None:
            return true;
        case ControlBlock::PageHidden:
            Refuse(option + " refused: " + hiddenText);
            break;
        case ControlBlock::SettingsLocked:
            Refuse(option + " refused: the settings lock is closed (--password opens it)");
            break;
        case ControlBlock::RunInProgress:
        case ControlBlock::AlreadyOn:
            Refuse(option + " refused: not available now");
            break;
    }
    return false;
}

// The settings lock, special mode and the controls of the "RD" and "Batch
// Mode" pages. False (with a message) when the station holds one of them back.
bool ApplyControls(Station& station, const RunOptions& options, RunControls& controls) {
    if (options.answers.password && !station.settingsLockOpen)
        station.LockButtonClick();
    if (options.specialMode) {
        if (!Allowed(station, StationControl::SpecialModeGesture, "--special-mode", ""))
            return false;
        station.EnterSpecialModeGesture(true);
    }
    if (options.table || options.claimNew) {
        if (!Allowed(station, StationControl::RdPage, options.table ? "--table" : "--claim-new",
                     "the \"RD\" page is hidden (\"EnableGetPutTable\" is 0; special mode shows "
                     "it)"))
            return false;
        controls.rdPage.rdPageActive = true;
        controls.rdPage.claimNew = options.claimNew;
    }
    if (options.table)
        ChooseTableTransfer(station, controls.rdPage, *options.table, options.tableFile);
    const char* const batchHidden = "batch mode is off (\"EnBatchMode\" is 0)";
    if (options.repeat &&
        !Allowed(station, StationControl::BatchRepeatTimes, "--repeat", batchHidden))
        return false;
    if (options.ignoreError &&
        !Allowed(station, StationControl::BatchIgnoreError, "--ignore-error", batchHidden))
        return false;
    if (options.repeat)
        controls.repeatTimes = *options.repeat;
    if (options.ignoreError)
        controls.ignoreError = *options.ignoreError;
    return true;
}

// Waits as the automation timer does (the station re-scans between its
// retries); the stop signal ends the wait. False when it came first.
bool WaitForStart(CliStation& cli) {
    platform::Clock& clock = cli.station().device.backend().clock();
    AutoStart autoStart(cli.ports());
    autoStart.Begin(clock.NowMs(), true);
    while (autoStart.waiting()) {
        if (platform::StopSignalPending())
            return false;
        clock.SleepMs(AutoStart::kIntervalMs);
        if (autoStart.Tick(clock.NowMs()) == AutoTestAction::PressStart)
            return true;
    }
    return true;
}

}  // namespace

// run: starts as the station starts, fills what the window's controls and
// dialogs would from the options, waits for START as the automation timer
// does, presses it (every repetition of a batch) and prints one line per
// present port and the yield.
int RunProduction(const CommandLine& line) {
    RunOptions options;
    std::string error;
    if (!ParseRunOptions(line.args, options, error)) {
        std::fprintf(stderr, "run: %s\n", error.c_str());
        return kExitRefusedAction;
    }
    if (!CliStation::DrivesReachable())
        return kExitRefusedStart;
    CliStation cli;
    Station& station = cli.station();
    cli.ui().SetAnswers(options.answers);
    ReadAutomationSwitches(line.whole, station.ap);
    platform::InstallStopSignals();
    if (!cli.Start())
        return kExitRefusedStart;
    if (!station.windowReady()) {
        // The program image's message has been shown; START stays disabled.
        Refuse("START stays disabled until the program image is sound");
        station.Close();
        return kExitRefusedAction;
    }
    if (!ApplyStartForms(station, options)) {
        station.Close();
        return kExitRefusedStart;
    }
    RunControls controls;
    if (!ApplyControls(station, options, controls)) {
        station.Close();
        return kExitRefusedAction;
    }
    SelectRunFirmware(station);
    if (!WaitForStart(cli)) {
        Refuse("stopped before START");
        station.Close();
        return kExitRefusedAction;
    }

    CliRunView view(Console::Stderr(), platform::IsTerminal(platform::StandardStream::Error));
    StationRun run(station, cli.ports().session(), view);
    run.Begin(controls);
    while (run.Tick()) {
        view.Refresh();
        run.WaitForActivity(kTickWaitMs);
    }
    view.Finish();

    int status = kExitRefusedAction;
    const int portCount = cli.ports().portCount();
    const RunVerdict verdict = JudgeRun(run.state(), station.ports, portCount);
    if (verdict != RunVerdict::NotStarted) {
        if (options.table) {
            status = TableTransfersPassed(run.tableOutcome()) ? kExitDone : kExitDriveFailed;
        } else {
            const std::vector<PortResultRow> rows =
                PortResultRows(station.ports, station.views, portCount);
            // The captions the port panels show after the run.
            for (const PortResultRow& row : rows) {
                Console::Stderr().Line("Port " + std::to_string(row.port + 1) +
                                       " result: " + row.caption);
            }
            const std::string table = ResultTable(rows, YieldText(station));
            std::fwrite(table.data(), 1, table.size(), stdout);
            std::fflush(stdout);
            status = verdict == RunVerdict::AllPassed ? kExitDone : kExitDriveFailed;
        }
    }
    station.Close();
    return status;
}

}  // namespace kv::cli
