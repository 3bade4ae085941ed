// The yield panel of the station: the text "Pass/Total" shows and its "Reset"
// button.
#pragma once

#include <string>

#include "station/station.h"

namespace kv {

// What the yield panel shows for the station's counters now.
std::string YieldText(const Station& station);

struct YieldResetOutcome {
    std::string yieldText;  // shown on the panel ("0 / 0")
    bool saved = false;     // the zeros reached the yield file
    std::string file;       // the yield file, for a message when they did not
};

// The "Reset" button: both counters become 0, the panel shows them and the
// zeros are written to the yield file of the station's log folder.
YieldResetOutcome PressYieldReset(Station& station);

}  // namespace kv
