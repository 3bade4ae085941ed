// The result of a run as the command line prints it on standard output: one
// tab-separated line per present port under a header, then the yield.
#pragma once

#include <string>
#include <vector>

#include "station/run_result.h"

namespace kv::cli {

// "Port\tSerialNumber\tWwn\tResult\tErrorCode", one line per row with "Pass"
// and "-" or "Fail" and the three-character code, then "Yield\t" and the
// yield text.
std::string ResultTable(const std::vector<PortResultRow>& rows, const std::string& yieldText);

}  // namespace kv::cli
