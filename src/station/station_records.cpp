// The result records at start: the interrupted run's journal is completed
// before the daily log of this process is chosen, and that log's cut row, if
// a crash left one, is ended.
#include "device/debug_log.h"
#include "run/port_status.h"
#include "run/run_journal.h"
#include "station/station.h"

namespace kv {

bool Station::CompleteRunRecords() {
    const RunRecovery recovery = RecoverInterruptedRun(logFolder);
    if (recovery.found && recovery.completed) {
        settings.block.Yield = recovery.yield;
        ui_.ShowYieldText(ShowYield(settings.block.Yield));
        OutputDbgMsg(device, "The interrupted run is on record: %s%s\r\n",
                     recovery.rowsAdded ? "rows completed " : "",
                     recovery.yieldSaved ? "yield saved" : "");
    } else if (recovery.damaged) {
        ui_.ShowMessage(recovery.error, "Warning", MessageIcon::Warning);
    } else if (recovery.found) {
        ui_.ShowMessage("The results of the last run cannot be put on record: " + recovery.error,
                        "Error", MessageIcon::Error);
        return false;
    }
    dailyLog = ChooseDailyLog(logFolder, device.backend().Now());
    std::string error;
    if (!EndCutRow(dailyLog.Path(), error))
        OutputDbgMsg(device, "FAILED(EndCutRow) %s\r\n", error.c_str());
    return true;
}

}  // namespace kv
