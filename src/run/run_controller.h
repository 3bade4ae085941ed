// One repetition of START after its checks: the run controller. It prepares
// the ports, runs a table transfer or starts one worker per present port, and
// is then advanced by the front end's timer: each tick cuts off ports whose
// watchdog ran out or that the stop button ended, shows the elapsed time and
// hands the workers' panel events to the front end. Once every worker has
// returned it writes the logs and error files, refreshes the panels and keeps
// the serial-number reuse list. No call blocks the front end while the
// workers run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/settings_keys.h"
#include "model/app_state.h"
#include "model/operator_message.h"
#include "model/port_error_buffer.h"
#include "model/port_record.h"
#include "platform/platform.h"
#include "procedure/flash_config.h"
#include "run/check_list.h"
#include "run/port_status.h"
#include "run/port_worker.h"
#include "run/result_log.h"
#include "run/run_checks.h"
#include "run/table_mode.h"

namespace kv {

// The rest of the station as the controller uses it.
class RunHost {
  public:
    virtual ~RunHost() = default;
    virtual void ShowWaitPanel(bool shown) = 0;
    virtual void ShowElapsedTime(const std::string& text) = 0;
    virtual void ShowMessage(const OperatorMessage& message) = 0;
    // True once when the stop button was pressed since the last call.
    virtual bool TakeStopRequest() = 0;
    // Every present drive prepared for vendor commands, the disk matching
    // repeated until all are matched (bounded retries).
    virtual void ResetAndRescan() = 0;
    // The serial number in the drive's IDENTIFY data; false when unreadable.
    virtual bool ReadDriveSerial(int port, std::string& serial) = 0;
    // The retry budget of the disk formatter, the flash parameters and the
    // check list, derived again from the settings before the workers start.
    virtual void PrepareRun(int connectedDrives) = 0;
    virtual WorkerProcedures& Procedures(int port) = 0;
    virtual TableDrive& TableTransfers(int port) = 0;
    // Receives the workers' captions, colours, gauges and progress lines, on
    // the thread that ticks the run.
    virtual WorkerHooks& Panel() = 0;
    // Called from a worker's thread when it queued a panel event or returned:
    // a front end waiting for its next tick may wake and tick at once.
    virtual void WorkerActivity() {}
    // Whether the port's drive is on the SATA path (PPID and SMART columns).
    virtual bool IsSataPath(int port) = 0;
    // Reads a port's SMART sector for the log; false: no SMART columns.
    virtual bool ReadSmartSector(int port, std::uint8_t (&sector)[512]) = 0;
    // A line for the debug log (paths and reasons the operator's message
    // leaves out).
    virtual void LogNote(const std::string& /*text*/) {}
    // The main window closes (claim-new mode with RebuildCloseChk).
    virtual void CloseApplication() = 0;
    virtual void CaptureScreen(const std::string& path) = 0;
};

// The station's state a run works on.
struct RunContext {
    // The station's platform backend: its clocks time the run and the watchdogs.
    platform::Platform* platform = nullptr;
    config::Settings* settings = nullptr;
    AP_GOLBAL* ap = nullptr;
    PortRecord (*ports)[kMaxPorts] = nullptr;
    PortView (*views)[kMaxPorts] = nullptr;
    int portCount = 0;  // ports the station shows
    PortErrorBuffer* errors = nullptr;
    const FlashConfig* flash = nullptr;
    std::vector<CheckListLine> checkList;  // as at START
    DailyLog* dailyLog = nullptr;
    std::string logFolder;      // with a trailing separator
    std::string programFolder;  // with a trailing separator
    // Durably records the numbers held now ("SerialNum", "UID", the reuse
    // list); called after the run's numbers are assigned, before any worker
    // starts (a message stops the run there), and after the reuse list was
    // rebuilt. Empty: the controller keeps no record (tested on its own).
    std::function<std::optional<OperatorMessage>()> recordNumbers;
};

// What START decided for this repetition.
struct RunChoices {
    RunModes modes;
    RdPageChoice rdPage;
    WorkerChecks checks;
    bool specialMode = false;
    bool ignoreError = true;  // RadioGroupIgnoreError is "Enable"
    int formatCode = 0;
    BatchState* batch = nullptr;  // the START's batch; may be null
};

struct RunOutcome {
    int result = 0;  // 1: the run took place (or a table transfer ended); 0: stopped before
    bool downloadOnly = false;
    // Some of the run's results did not reach their files (daily log,
    // single-run file, marker or error files, yield file, run journal).
    bool recordsIncomplete = false;
};

// The one message of a run whose records are incomplete, naming every file
// that failed with its reason.
OperatorMessage UnrecordedResultsMessage(const std::vector<std::string>& failedFiles);

// One repetition, advanced by Tick() from the front end's thread. The context,
// the choices and the host must outlive it. Messages go to the host.
class RunController {
  public:
    RunController(RunContext& context, const RunChoices& choices, RunHost& host);
    ~RunController();  // waits for cut-off workers that have not returned
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    // The first tick prepares the run and starts the workers (a table
    // transfer or a refused start ends it there); later ticks look after the
    // workers, and the tick after the last worker returned does the post-run
    // work. True while the repetition goes on; never blocks on the workers.
    bool Tick();
    bool Ended() const;
    // True while its workers run: a tick then has work only when a worker
    // queued an event or returned, or a watchdog or the stop button is due.
    bool WorkersRunning() const;
    // Valid once Tick() returned false.
    const RunOutcome& outcome() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv
