// The "RD" page as a front end fills it: which table transfer is ticked and
// the file field that goes with it, and how a run of table mode ended.
#pragma once

#include <optional>
#include <string>

#include "run/run_checks.h"
#include "run/table_mode.h"
#include "station/station.h"

namespace kv {

// Shows the "RD" page as the active page and ticks `transfer` with `file` in
// its own box ("TableIn", "TableOut", "LaterTableIn", "LaterTableOut"; cut to
// the box's size). The caller has checked that the page is available.
void ChooseTableTransfer(Station& station, RdPageChoice& page, TableTransfer transfer,
                         const std::string& file);

// True when table mode ran and every chosen transfer reported O.K.
bool TableTransfersPassed(const std::optional<TableModeOutcome>& outcome);

}  // namespace kv
