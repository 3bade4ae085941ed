/*
 * Formats port summaries as a tab-separated table, one line per slot after the header.
 */
#include "cli/scan_table.h"

#include <cstdio>

namespace kv::cli {

std::string ScanTable(const std::vector<PortSummary>& ports) {
    std::string out = "Port\tAttached\tPresent\tBridge\tBus\tCapacityMB\tLoader\tDevicePath\n";
    for (const PortSummary& p : ports) {
        // snprintf cuts the numeric fields at the buffer size rather than overrunning it; the
        // device path, of any length, is appended separately so it is never cut.
        char line[64];
        std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%s\t%d\t%d\t", p.port + 1,
                      p.attached ? 1 : 0, p.present ? 1 : 0, p.bridgeType, PortBusText(p.bus),
                      p.capacityMb, p.loaderMode ? 1 : 0);
        out += line;
        out += p.devicePath;
        out += '\n';
    }
    return out;
}

}  // namespace kv::cli
