/*
 * Judges a START press over the present ports and turns each present port's record into a result
 * row, with strings taken from fixed-size record fields and the caption from the matching view.
 */
#include "station/run_result.h"

#include <algorithm>
#include <cstring>

#include "run/test_item_catalogue.h"

namespace kv {
namespace {

template <std::size_t N>
std::string Field(const char (&field)[N]) {
    // strnlen bounds the read to N, so a full field without a terminating zero is taken whole; a
    // full 16-byte field gives 16 characters.
    return std::string(field, strnlen(field, N));
}

}  // namespace

RunVerdict JudgeRun(const StartState& state, const PortRecord (&ports)[kMaxPorts], int portCount) {
    // A result other than 1 counts as refused, so a press with no repetition or a refused last run
    // is NotStarted, whatever the ports hold.
    if (state.repetitions == 0 || state.lastResult != 1)
        return RunVerdict::NotStarted;
    // The clamp keeps the loop inside the arrays: a negative count gives no iterations, and a
    // count above kMaxPorts is cut to it.
    const int count = std::clamp(portCount, 0, kMaxPorts);
    for (int i = 0; i < count; ++i) {
        // Absent ports are ignored; one present port with a result other than 1 fails the whole
        // run.
        if (ports[i].Present != 0 && ports[i].Result != 1)
            return RunVerdict::SomeFailed;
    }
    return RunVerdict::AllPassed;
}

std::vector<PortResultRow> PortResultRows(const PortRecord (&ports)[kMaxPorts],
                                          const PortView (&views)[kMaxPorts], int portCount) {
    std::vector<PortResultRow> rows;
    const int count = std::clamp(portCount, 0, kMaxPorts);
    for (int i = 0; i < count; ++i) {
        const PortRecord& p = ports[i];
        if (p.Present == 0)
            continue;
        PortResultRow row;
        row.port = i;
        row.serialNumber = Field(p.SerialNumber);
        row.wwn = Field(p.Wwn);
        row.passed = p.Result == 1;
        row.errorCode =
            row.passed ? std::string("-") : Field(LookupTestItem(p.ReportedFailCode).ErrorCode);
        row.caption = views[i].caption;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kv
