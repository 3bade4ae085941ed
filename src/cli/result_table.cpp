#include "cli/result_table.h"

#include <algorithm>
#include <cstring>

#include "run/port_status.h"
#include "run/test_item_catalogue.h"

namespace kv::cli {
namespace {

template <std::size_t N>
std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

std::string ResultTable(const PortRecord (&ports)[kMaxPorts], int portCount,
                        const YieldCounters& yield) {
    std::string table = "Port\tSerialNumber\tWwn\tResult\tErrorCode\n";
    const int count = std::clamp(portCount, 0, kMaxPorts);
    for (int i = 0; i < count; ++i) {
        const PortRecord& p = ports[i];
        if (p.Present == 0)
            continue;
        const bool passed = p.Result == 1;
        table += std::to_string(i + 1) + "\t" + Field(p.SerialNumber) + "\t" + Field(p.Wwn) + "\t" +
                 (passed ? "Pass" : "Fail") + "\t" +
                 (passed ? std::string("-")
                         : std::string(LookupTestItem(p.ReportedFailCode).ErrorCode)) +
                 "\n";
    }
    table += "Yield\t" + ShowYield(yield) + "\n";
    return table;
}

}  // namespace kv::cli
