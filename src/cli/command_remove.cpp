#include <cstdio>

#include "cli/cli_station.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/scan_table.h"
#include "station/port_summary.h"
#include "station/station.h"

namespace kv::cli {

// remove: the Safe Remove button after the start's re-scan. Prints the port
// table of the re-scan that follows the removal; a drive that stays present
// shows the warning and ends with status 2.
int RunRemove(const CommandLine& /*line*/) {
    if (!CliStation::DrivesReachable())
        return kExitRefusedStart;
    CliStation cli;
    if (!cli.Start())
        return kExitRefusedStart;
    Station& station = cli.station();
    const SafeRemoveOutcome outcome = cli.ports().SafeRemove();
    const std::string table = ScanTable(SummarisePorts(cli.ports().session()));
    std::fwrite(table.data(), 1, table.size(), stdout);
    station.Close();
    return outcome == SafeRemoveOutcome::SomeRemain ? kExitRefusedAction : kExitDone;
}

}  // namespace kv::cli
