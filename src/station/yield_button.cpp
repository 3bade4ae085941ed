/*
 * Connects the yield panel to the station. YieldText formats the counters in the settings block.
 * PressYieldReset resets them through ResetYieldBtnClick, shows the new text and reports whether
 * the save reached the yield file.
 */
#include "station/yield_button.h"

#include "run/port_status.h"
#include "run/yield_file.h"

namespace kv {

std::string YieldText(const Station& station) {
    return ShowYield(station.settings.block.Yield);
}

YieldResetOutcome PressYieldReset(Station& station) {
    const YieldReset reset = ResetYieldBtnClick(station.settings.block.Yield, station.logFolder);
    station.ui().ShowYieldText(reset.yieldText);
    YieldResetOutcome outcome;
    outcome.yieldText = reset.yieldText;
    outcome.saved = reset.saved;
    outcome.file = YieldFilePath(station.logFolder);
    return outcome;
}

}  // namespace kv
