// What a run ended with, for any front end to show: the verdict over the
// present ports and one result row per present port, with the caption its
// panel shows after the run.
#pragma once

#include <string>
#include <vector>

#include "model/port_record.h"
#include "run/port_status.h"
#include "station/start_button.h"

namespace kv {

enum class RunVerdict {
    NotStarted,  // no repetition reached its workers, or the last one was refused
    AllPassed,   // every present port passed
    SomeFailed,  // at least one present port failed
};

struct PortResultRow {
    int port = 0;  // 0-based
    std::string serialNumber;
    std::string wwn;
    bool passed = false;
    std::string errorCode;  // "-" when passed, else the three-character code reported
    std::string caption;    // the panel's caption: "Pass", "Fail (T00)(- -)", ...
};

// The verdict of the last press of START over ports [0, portCount).
RunVerdict JudgeRun(const StartState& state, const PortRecord (&ports)[kMaxPorts], int portCount);

// One row per present port of [0, portCount), in port order; the captions are
// the views' after the run's refresh.
std::vector<PortResultRow> PortResultRows(const PortRecord (&ports)[kMaxPorts],
                                          const PortView (&views)[kMaxPorts], int portCount);

}  // namespace kv
