#include <cstdio>

#include "cli/cli_station.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "station/station.h"
#include "station/yield_button.h"

namespace kv::cli {

// reset-yield: starts as the station starts, presses the yield's "Reset",
// prints the new yield text and closes as the station closes.
int RunResetYield(const CommandLine& /*line*/) {
    CliStation cli;
    if (!cli.Start())
        return kExitRefusedStart;
    Station& station = cli.station();
    const YieldResetOutcome reset = PressYieldReset(station);
    int status = kExitDone;
    if (reset.saved) {
        std::printf("%s\n", reset.yieldText.c_str());
    } else {
        std::fprintf(stderr, "reset-yield: cannot write %s\n", reset.file.c_str());
        status = kExitRefusedAction;
    }
    station.Close();
    return status;
}

}  // namespace kv::cli
