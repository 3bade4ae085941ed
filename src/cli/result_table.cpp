/*
 * Builds the run's standard-output table as one string: a fixed header, one tab-separated line per
 * row with the port counted from 1, then the yield line.
 */
#include "cli/result_table.h"

namespace kv::cli {

std::string ResultTable(const std::vector<PortResultRow>& rows, const std::string& yieldText) {
    std::string table = "Port\tSerialNumber\tWwn\tResult\tErrorCode\n";
    for (const PortResultRow& row : rows) {
        table += std::to_string(row.port + 1) + "\t" + row.serialNumber + "\t" + row.wwn + "\t" +
                 (row.passed ? "Pass" : "Fail") + "\t" + row.errorCode + "\n";
    }
    table += "Yield\t" + yieldText + "\n";
    return table;
}

}  // namespace kv::cli
