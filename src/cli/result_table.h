// The result of a run as the command line prints it on standard output: one
// tab-separated line per present port under a header, then the yield.
#pragma once

#include <string>

#include "model/port_record.h"
#include "model/yield_counters.h"

namespace kv::cli {

// "Port\tSerialNumber\tWwn\tResult\tErrorCode", one line per present port of
// [0, portCount) with "Pass" and "-" or "Fail" and the three-character code,
// then "Yield\t" and the yield text.
std::string ResultTable(const PortRecord (&ports)[kMaxPorts], int portCount,
                        const YieldCounters& yield);

}  // namespace kv::cli
