/*
 * Starts the station and, only once it has started, its ports; DrivesReachable asks whether the
 * current platform offers discovery.
 */
#include "cli/cli_station.h"

#include <cstdio>

#include "platform/platform.h"

namespace kv::cli {

bool CliStation::Start() {
    if (!station_.Start()) {
        // Other refusals print nothing here.
        if (station_.refusedAsSecondInstance()) {
            std::fprintf(stderr, "Another station is running on this machine.\n");
        }
        return false;
    }
    return ports_.Start();
}

bool CliStation::DrivesReachable() {
    if (platform::Current().discovery() != nullptr)
        return true;
    std::fprintf(stderr,
                 "no virtual fixture and no supported device backend was found: name a "
                 "fixture with --fixture FILE or place Fixture.ini in the station folder\n");
    return false;
}

}  // namespace kv::cli
