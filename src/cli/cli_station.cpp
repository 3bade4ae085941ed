#include "cli/cli_station.h"

#include <cstdio>

namespace kv::cli {

bool CliStation::Start() {
    if (!station_.Start()) {
        if (station_.refusedAsSecondInstance()) {
            std::fprintf(stderr, "Another station is running on this machine.\n");
        }
        return false;
    }
    return ports_.Start();
}

}  // namespace kv::cli
