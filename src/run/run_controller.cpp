/*
 * Drives one repetition of a run as a three-phase state machine that the front end steps with
 * Tick. The first tick checks the connection count, then either runs table mode or assigns and
 * records serial numbers and starts one worker per present port on a WorkerPool. Later ticks
 * deliver worker events, handle watchdog cut-offs and the stop request, and show the elapsed time.
 * Once every worker has returned, AfterRun feeds the batch state and writes the run logs, error
 * files, yield file and reuse list, gathering every failed file into one message. RunController
 * forwards to Impl, which exists only when the context carries its required state.
 */
#include "run/run_controller.h"

#include <algorithm>
#include <cstring>

#include "run/elapsed_time.h"
#include "run/error_files.h"
#include "run/run_journal.h"
#include "run/serial_assignment.h"
#include "run/test_item_catalogue.h"
#include "run/worker_pool.h"
#include "run/yield_file.h"

namespace kv {

namespace {

// size must be at least 1. At most size - 1 bytes are copied and the field is always terminated:
// size 4 with "ABCDEF" gives "ABC".
void CopyBounded(char* field, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

// Each failed file goes on its own line after the heading.
OperatorMessage UnrecordedResultsMessage(const std::vector<std::string>& failedFiles) {
    std::string text = "The results of this run were not all recorded. Files not written:";
    for (const std::string& failed : failedFiles)
        text += "\n" + failed;
    return OperatorMessage{text, kErrorCaption, OperatorIcon::Error};
}

class RunController::Impl {
  public:
    Impl(RunContext& c, const RunChoices& choices, RunHost& host)
        : c_(c), choices_(choices), host_(host), ports_(*c.ports) {
        // Clamped so a negative count covers no ports and a larger one never exceeds the fixed
        // port array.
        portCount_ = std::clamp(c.portCount, 0, kMaxPorts);
    }

    // The front end calls this repeatedly while it returns true. NotStarted moves to Running only
    // when Begin started workers; otherwise it goes straight to Ended.
    bool Tick() {
        switch (phase_) {
            case Phase::NotStarted:
                phase_ = Begin() ? Phase::Running : Phase::Ended;
                break;
            case Phase::Running:
                LookAfterWorkers();
                // The records are read as a whole only after every worker has returned. Events
                // still queued reach the panel before the wait panel goes and AfterRun writes the
                // results.
                if (pool_->AllReturned()) {
                    pool_->Drain();
                    pool_->DeliverEvents();
                    host_.ShowWaitPanel(false);
                    AfterRun();
                    // result 1 marks a repetition that ran to its end, whatever the ports' own
                    // results; table mode sets it too.
                    outcome_.result = 1;
                    phase_ = Phase::Ended;
                }
                break;
            case Phase::Ended:
                break;
        }
        return phase_ != Phase::Ended;
    }
    bool Ended() const { return phase_ == Phase::Ended; }
    bool WorkersRunning() const { return phase_ == Phase::Running; }
    const RunOutcome& outcome() const { return outcome_; }

  private:
    enum class Phase { NotStarted, Running, Ended };

    // Everything before the workers run; false when the repetition ended
    // already (a refused start, a table transfer).
    bool Begin() {
        platform::Platform& os = *c_.platform;
        // start_ is both the elapsed-time origin and the date given to numbering.
        start_ = os.Now();
        // The wait panel goes up on the count before the rescan; the refusal check uses the count
        // after it.
        if (ConnectedCount() > 0)
            host_.ShowWaitPanel(true);
        // Drive serials are read into the port records before the reset and rescan.
        if (c_.settings->block.EnUpdateFirmwareMode)
            ReadDriveSerials();
        host_.ResetAndRescan();
        const int connected = ConnectedCount();
        if (auto message = CheckConnectionCount(connected, c_.settings->block.ConnectDevNum)) {
            host_.ShowMessage(*message);
            host_.ShowWaitPanel(false);
            return false;
        }
        host_.PrepareRun(connected);
        if (choices_.modes.TableMode) {
            // Table transfers use only the first present port. Every message they return is shown,
            // and the repetition ends without workers.
            const int first = FirstPresentPort();
            if (first >= 0) {
                for (const OperatorMessage& m : RunTableMode(
                         first, choices_.rdPage, c_.settings->block, choices_.specialMode,
                         c_.programFolder, choices_.formatCode, host_.TableTransfers(first))) {
                    host_.ShowMessage(m);
                }
                host_.ShowWaitPanel(false);
                outcome_.result = 1;
                return false;
            }
        }
        outcome_.downloadOnly =
            DownloadOnlyRun(choices_.specialMode, c_.settings->block.ItemEnabled);
        RunNumbering numbering;
        numbering.claimNewMode = choices_.modes.ClaimNewMode;
        numbering.today = start_;
        SettingsBlock& block = c_.settings->block;
        // Snapshots are taken before numbering so that a failed record can put SerialNum, UID and
        // the reuse list back.
        const SettingsBlock before = block;
        const ReuseSnList reuseBefore = c_.ap->ReuseSn;
        numbers_ = AssignRunNumbers(*c_.settings, *c_.ap, std::span<PortRecord>(ports_, portCount_),
                                    numbering);
        if (numbers_.message) {
            host_.ShowMessage(*numbers_.message);
            host_.ShowWaitPanel(false);
            return false;
        }
        // The numbers are on record before any drive receives one, so no
        // later run hands them out again; when that cannot be recorded they
        // go back and no worker starts.
        if (c_.recordNumbers) {
            if (auto message = c_.recordNumbers()) {
                std::memcpy(block.SerialNum, before.SerialNum, sizeof block.SerialNum);
                std::memcpy(block.UID, before.UID, sizeof block.UID);
                c_.ap->ReuseSn = reuseBefore;
                // The note is appended to whatever text recordNumbers returned.
                message->text += "No drive was started.\n";
                host_.ShowMessage(*message);
                host_.ShowWaitPanel(false);
                return false;
            }
        }
        StartWorkers();
        return true;
    }

    bool Present(int port) const { return ports_[port].Present != 0; }
    int ConnectedCount() const {
        int n = 0;
        for (int i = 0; i < portCount_; ++i)
            n += Present(i) ? 1 : 0;
        return n;
    }
    int FirstPresentPort() const {
        for (int i = 0; i < portCount_; ++i) {
            if (Present(i))
                return i;
        }
        return -1;
    }

    // Only present ports with a successful read are overwritten; a serial longer than the field is
    // cut to fit.
    void ReadDriveSerials() {
        for (int i = 0; i < portCount_; ++i) {
            std::string serial;
            if (Present(i) && host_.ReadDriveSerial(i, serial)) {
                CopyBounded(ports_[i].SerialNumber, sizeof ports_[i].SerialNumber, serial);
            }
        }
    }

    std::string Elapsed() { return ElapsedTimeText(ElapsedSeconds(start_, c_.platform->Now())); }

    void RefreshPanels() {
        UpdateDrawPanel(ports_, portCount_, *c_.views, c_.settings->block.Yield);
    }

    // One port's redraw, shown on its panel as a worker's changes are.
    void RefreshPort(int port) {
        // Recomputes the view from the record, then pushes only its colour and caption to the
        // panel.
        PortView& view = (*c_.views)[port];
        UpdateDrawPort(ports_[port], view, c_.settings->block.Yield);
        host_.Panel().SetColour(port, view.colour);
        host_.Panel().SetCaption(port, view.caption);
    }

    void StartWorkers() {
        pool_ = std::make_unique<WorkerPool>(host_.Panel(), *c_.platform,
                                             [this] { host_.WorkerActivity(); });
        // One worker per present port, in index order. Each gets a pointer to its own record,
        // which the worker writes until it returns or is cut off.
        for (int i = 0; i < portCount_; ++i) {
            if (!Present(i))
                continue;
            WorkerParam param;
            param.port = i;
            param.claimNewMode = choices_.modes.ClaimNewMode;
            param.settings = c_.settings->block;
            param.checks = choices_.checks;
            param.logFolder = c_.logFolder;
            param.formatCode = choices_.formatCode;
            param.record = &ports_[i];
            param.errors = c_.errors;
            param.procedures = &host_.Procedures(i);
            pool_->Start(param);
        }
    }

    // One look at the workers from the front end's thread.
    void LookAfterWorkers() {
        // An expired port is cut off at once and its panel redrawn: its worker
        // writes nothing more, so its record can be read now, while the other
        // ports' workers go on writing theirs. The events a worker queued
        // before its cut-off reach the panel before the redraw.
        const std::vector<int> timedOut = pool_->TakeWatchdogCutOffs();
        pool_->DeliverEvents();
        for (int port : timedOut) {
            host_.Panel().StopWatchdog(port);
            RefreshPort(port);
        }
        // A stop request is polled once per tick and cuts off every worker still running.
        if (host_.TakeStopRequest())
            Stop(*pool_);
        host_.ShowElapsedTime(Elapsed());
    }

    void Stop(WorkerPool& pool) {
        for (int port : pool.RunningPorts()) {
            host_.Panel().StopWatchdog(port);
            // A cut-off port is marked failed in Preformat with Result -1, so a stopped drive
            // counts as failed in the logs.
            pool.CutOff(port, [&] {
                PortRecord& r = ports_[port];
                r.ItemStatus[kPreformat] = kItemFailed;
                r.FailCode = kPreformat;
                r.ReportedFailCode = kPreformat;
                r.Result = -1;
            });
        }
        // stopped_ keeps AfterRun from feeding per-port results to the batch, since StopPressed
        // already marked it failed.
        stopped_ = true;
        if (choices_.batch != nullptr && choices_.batch->batchMode() &&
            choices_.batch->continueFlag()) {
            choices_.batch->StopPressed();
        }
    }

    void AfterRun() {
        const RunNumbers& numbers = numbers_;
        const platform::LocalTime end = c_.platform->Now();
        if (choices_.batch != nullptr && choices_.batch->batchMode() && !stopped_) {
            for (int i = 0; i < portCount_; ++i) {
                if (Present(i))
                    choices_.batch->PortEnded(ports_[i].Result == -1, choices_.ignoreError);
            }
        }
        RunLogInput in = MakeRunLogInput(c_.settings->block, c_.settings->process, *c_.ap);
        in.ports = std::span<const PortRecord>(ports_, portCount_);
        in.checkList = c_.checkList;
        // Taken before YieldAfterRefresh computes the new counters, so the log input holds both
        // the old and the new yield.
        in.yieldBefore = c_.settings->block.Yield;
        in.batchRound = choices_.batch != nullptr ? choices_.batch->Round() : 1;
        in.start = start_;
        in.end = end;
        for (int i = 0; i < portCount_; ++i)
            in.sataPath[i] = Present(i) && host_.IsSataPath(i);
        in.readSmart = [this](int port, std::uint8_t(&sector)[512]) {
            return host_.ReadSmartSector(port, sector);
        };
        in.yieldAfter = YieldAfterRefresh(in.ports, in.yieldBefore);
        RunLogResult logs = WriteRunLogs(in, *c_.dailyLog);
        if (logs.message) {
            host_.LogNote(std::string(kLogFileFailText) + " " + logs.failedLogReason + "\r\n");
            host_.ShowMessage(*logs.message);
        }
        host_.ShowElapsedTime(Elapsed());
        // Error files are written only after a successful log write. Each one that fails is added
        // to the log result and reported with the rest.
        if (logs.written && c_.flash != nullptr) {
            for (std::string& failed : WriteErrorFiles(std::span<PortRecord>(ports_, portCount_),
                                                       *c_.errors, *c_.flash, c_.logFolder, end))
                logs.Failed(failed);
        }
        RefreshPanels();
        SaveRunRecord(logs);
        // The reuse list is rebuilt and recorded only with SNErrReuse; a failed record only shows
        // its message.
        if (c_.settings->block.SNErrReuse) {
            RebuildReuseAfterRun(numbers, std::span<const PortRecord>(ports_, portCount_),
                                 c_.ap->ReuseSn);
            // Not recorded, the failed drives' numbers are only lost for
            // reuse: none is ever given twice.
            if (c_.recordNumbers) {
                if (auto message = c_.recordNumbers())
                    host_.ShowMessage(*message);
            }
        }
        // The application is asked to close after the message, once the records are saved.
        if (auto message =
                RebuildCloseMessage(choices_.modes.ClaimNewMode, choices_.checks.rebuildClose,
                                    std::span<const PortRecord>(ports_, portCount_))) {
            host_.ShowMessage(*message);
            host_.CloseApplication();
        }
        // The screen image is named by the run's end time under the log folder.
        if (c_.ap->CaptureAppImage)
            host_.CaptureScreen(ScreenImagePath(c_.logFolder, end));
    }

    // The yield file takes the run's counters at once, and the run journal
    // is removed once the log and the yield file both hold the run. A journal
    // whose rows did not reach the log stays for the next start (or the next
    // run) to complete. Every file that failed goes into one message.
    void SaveRunRecord(RunLogResult& logs) {
        // The journal is removed only when the yield file, the log and the journal were all
        // written. In any other case it stays for the next start or run.
        if (!WriteYieldFile(c_.logFolder, c_.settings->block.Yield)) {
            logs.Failed(YieldFilePath(c_.logFolder) + ": cannot be written");
        } else if (logs.written && logs.journalWritten) {
            std::string error;
            if (!RemoveRunJournal(c_.dailyLog->logDir, error))
                logs.Failed(error);
        }
        // Set when the log itself failed or any file was added to the failed list.
        outcome_.recordsIncomplete = logs.message.has_value() || !logs.failedFiles.empty();
        if (!logs.failedFiles.empty()) {
            for (const std::string& failed : logs.failedFiles)
                host_.LogNote("FAILED(result file) " + failed + "\r\n");
            host_.ShowMessage(UnrecordedResultsMessage(logs.failedFiles));
        }
    }

    RunContext& c_;
    const RunChoices& choices_;
    RunHost& host_;
    // Refers to the context's port array; only the first portCount_ entries are used.
    PortRecord (&ports_)[kMaxPorts];
    int portCount_ = 0;
    platform::LocalTime start_;
    bool stopped_ = false;
    Phase phase_ = Phase::NotStarted;
    RunOutcome outcome_;
    RunNumbers numbers_;
    std::unique_ptr<WorkerPool> pool_;
};

// flash and recordNumbers may be absent: each is tested before use, so neither is required here.
RunController::RunController(RunContext& context, const RunChoices& choices, RunHost& host) {
    // A context without its state cannot run: the repetition ends at once.
    if (context.settings != nullptr && context.ap != nullptr && context.ports != nullptr &&
        context.views != nullptr && context.errors != nullptr && context.dailyLog != nullptr) {
        impl_ = std::make_unique<Impl>(context, choices, host);
    }
}

RunController::~RunController() = default;

// Without Impl, Tick returns false at once and Ended reports true.
bool RunController::Tick() {
    return impl_ != nullptr && impl_->Tick();
}

bool RunController::Ended() const {
    return impl_ == nullptr || impl_->Ended();
}

bool RunController::WorkersRunning() const {
    return impl_ != nullptr && impl_->WorkersRunning();
}

const RunOutcome& RunController::outcome() const {
    // A default RunOutcome shared by every controller that has no Impl.
    static const RunOutcome kNotRun;
    return impl_ != nullptr ? impl_->outcome() : kNotRun;
}

}  // namespace kv
