// The port table the scan and remove commands print.
#pragma once

#include <string>
#include <vector>

#include "station/port_summary.h"

namespace kv::cli {

// "Port\tAttached\tPresent\tBridge\tBus\tCapacityMB\tLoader\tDevicePath",
// then one line per slot of the summary: the port number from 1, the attached
// and present flags, the bridge type, "SATA" or "USB" (empty when not
// present), the capacity in MB, loader mode 0/1 and the device path.
std::string ScanTable(const std::vector<PortSummary>& ports);

}  // namespace kv::cli
