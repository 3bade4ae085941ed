#include <cstdio>
#include <string>

#include "cli/cli_run_view.h"
#include "cli/cli_station.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/result_table.h"
#include "cli/run_options.h"
#include "device/enum_usb_device.h"
#include "disk/format_output.h"
#include "platform/platform.h"
#include "platform/stop_signal.h"
#include "platform/terminal.h"
#include "run/automation_timer.h"
#include "run/table_mode.h"
#include "station/automation_switches.h"
#include "station/station.h"
#include "station/station_run.h"
#include "station/title_form.h"

namespace kv::cli {

namespace {

// The formatter's progress report goes to standard error with the captions,
// so that standard output carries the result table alone.
class FormatReportToStderr final : public disk::FormatOutput {
  public:
    void Console(const std::string& text) override { cli::Console::Stderr().Write(text); }
};

void Refuse(const std::string& text) {
    Console::Stderr().Line("run: " + text);
}

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// The Title form and the Work Order form of program start, filled by the
// options. False when the Work Order form ends the start.
bool ApplyStartForms(Station& station, const RunOptions& options) {
    SettingsBlock& block = station.settings.block;
    if (options.title) {
        if (block.ShowTitle != 0) {
            // The form's "Auto Increase" box starts unticked.
            ApplyTitleResult(*options.title, false, block);
        } else {
            Refuse("--title ignored: no Title form (\"ShowTitle\" is 0)");
        }
    }
    const std::string workOrder = options.workOrder.value_or("");
    const std::string partNumber = options.partNumber.value_or("");
    const std::string weekCode = options.weekCode.value_or("");
    if (station.settings.process.EnableWorkOrder != 0) {
        if (const auto message = WorkorderStartClick(workOrder, partNumber, weekCode, station.ap)) {
            station.ui().ShowMessage(message->text, message->caption, MessageIconOf(message->icon));
            Refuse("the Work Order form needs --work-order, --part-number and --week-code");
            return false;
        }
        return true;
    }
    // Without the form the texts still fill the log columns.
    CopyText(station.ap.WorkOrder, workOrder);
    CopyText(station.ap.PartNumber, partNumber);
    CopyText(station.ap.WeekCode, weekCode);
    return true;
}

// The settings lock, special mode and the controls of the "RD" and "Batch
// Mode" pages. False (with a message) when the station refuses one of them.
bool ApplyControls(Station& station, const RunOptions& options, RunControls& controls) {
    if (options.answers.password && !station.settingsLockOpen)
        station.LockButtonClick();
    if (options.specialMode) {
        if (!station.settingsLockOpen) {
            Refuse("--special-mode refused: the settings lock is closed (--password opens it)");
            return false;
        }
        station.EnterSpecialModeGesture(true);
    }
    SettingsBlock& block = station.settings.block;
    if (options.table || options.claimNew) {
        const char* option = options.table ? "--table" : "--claim-new";
        if (block.EnableGetPutTable == 0) {
            Refuse(std::string(option) +
                   " refused: the \"RD\" page is hidden (\"EnableGetPutTable\" is 0; special "
                   "mode shows it)");
            return false;
        }
        if (!station.settingsLockOpen) {
            Refuse(std::string(option) +
                   " refused: the settings lock is closed (--password opens it)");
            return false;
        }
        controls.rdPage.rdPageActive = true;
        controls.rdPage.claimNew = options.claimNew;
    }
    if (options.table) {
        switch (*options.table) {
            case TableTransfer::GetDefect:
                controls.rdPage.getDefTable = true;
                CopyText(block.TableIn, options.tableFile);
                break;
            case TableTransfer::PutDefect:
                controls.rdPage.putDefTable = true;
                CopyText(block.TableOut, options.tableFile);
                break;
            case TableTransfer::GetLater:
                controls.rdPage.getLaterTable = true;
                CopyText(block.LaterTableIn, options.tableFile);
                break;
            case TableTransfer::PutLater:
                controls.rdPage.putLaterTable = true;
                CopyText(block.LaterTableOut, options.tableFile);
                break;
        }
    }
    if ((options.repeat || options.ignoreError) && station.settings.process.EnBatchMode == 0) {
        Refuse(std::string(options.repeat ? "--repeat" : "--ignore-error") +
               " refused: batch mode is off (\"EnBatchMode\" is 0)");
        return false;
    }
    if (options.repeat)
        controls.repeatTimes = *options.repeat;
    if (options.ignoreError)
        controls.ignoreError = *options.ignoreError;
    return true;
}

// Waits as the automation timer does: START is pressed once discovery has
// enabled it, or after 8 retries in vain regardless. Between the retries the
// ports are refreshed, as the device-change timer would when drives arrive.
// False when a stop signal came first.
bool WaitForStart(CliStation& cli) {
    platform::Clock& clock = platform::Current().clock();
    AutomationTimer timer;
    timer.Start(clock.NowMs());
    while (timer.running()) {
        if (platform::StopSignalPending())
            return false;
        clock.SleepMs(kAutoTestIntervalMs);
        const int retries = timer.retries();
        if (timer.Poll(clock.NowMs(), cli.window().startEnabled, true) ==
            AutoTestAction::PressStart) {
            return true;
        }
        if (timer.retries() != retries)
            EnumUSBDevice(cli.session());
    }
    return true;
}

// Table mode ends with its messages: 0 when the transfer reported O.K.
int TableModeStatus(const std::vector<std::string>& messages, std::size_t first) {
    bool ok = false;
    for (std::size_t i = first; i < messages.size(); ++i) {
        // A failed put may carry a second line naming the refused text.
        const std::string m = messages[i].substr(0, messages[i].find('\n'));
        if (m == kGetDefTableOkText || m == kPutDefTableOkText || m == kGetLaterTableOkText ||
            m == kPutLaterTableOkText) {
            ok = true;
        } else if (m == kGetDefTableFailText || m == kPutDefTableFailText ||
                   m == kGetLaterTableFailText || m == kPutLaterTableFailText ||
                   m == kCheckFlashModuleFailText || m == kGetBlockFailText) {
            return kExitDriveFailed;
        }
    }
    return ok ? kExitDone : kExitDriveFailed;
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
    CliStation cli;
    Station& station = cli.station();
    cli.ui().SetAnswers(options.answers);
    ReadAutomationSwitches(line.whole, station.ap);
    platform::InstallStopSignals();
    if (!cli.Start())
        return kExitRefusedStart;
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
    FormatReportToStderr formatReport;
    disk::SetFormatOutput(&formatReport);
    const std::size_t firstMessage = cli.ui().messages().size();
    StationRun run(station, cli.session(), view);
    const StartState state = run.Start(controls);
    view.Finish();
    disk::SetFormatOutput(nullptr);

    int status = kExitRefusedAction;
    if (state.repetitions > 0 && state.lastResult == 1) {
        if (options.table) {
            status = TableModeStatus(cli.ui().messages(), firstMessage);
        } else {
            const std::string table =
                ResultTable(station.ports, cli.session().portCount(), station.settings.block.Yield);
            std::fwrite(table.data(), 1, table.size(), stdout);
            std::fflush(stdout);
            bool allPassed = true;
            for (int i = 0; i < cli.session().portCount(); ++i) {
                if (station.ports[i].Present != 0 && station.ports[i].Result != 1)
                    allPassed = false;
            }
            status = allPassed ? kExitDone : kExitDriveFailed;
        }
    }
    station.Close();
    return status;
}

}  // namespace kv::cli
