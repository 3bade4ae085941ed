// The settings lock, special mode and God mode of the station.
#include "station/access_levels.h"

#include <cstdio>

#include "device/debug_dump.h"
#include "device/debug_log.h"
#include "station/control_availability.h"
#include "station/station.h"

namespace kv {

// Only the exact key sequence 1, 2, 3 reaches kGodModeOn, through states 0, 1, 3. Once on, the
// state never leaves it. Any other key, including a repeated key 1 in state 1, resets to 0; for
// example, keys 1, 2, 2 give 1, 3, 0.
int NextGodModeState(int state, int id) {
    if (state == kGodModeOn)
        return state;
    switch (id) {
        case kGodModeKey1:
            return state == 0 ? 1 : 0;
        case kGodModeKey2:
            return state == 1 ? 3 : 0;
        case kGodModeKey3:
            return state == 3 ? kGodModeOn : 0;
        default:
            return 0;  // any key out of order starts the sequence again
    }
}

// The lock state alone decides the view: the pages and the settings save are enabled only while
// the lock is open, and the button shows pressed while it is closed.
LockView Station::ApplySettingsLock() const {
    LockView view;
    view.pagesEnabled = settingsLockOpen;
    view.saveIniEnabled = settingsLockOpen;
    view.lockButtonDown = !settingsLockOpen;
    return view;
}

// Closing the lock needs no password; opening it needs an exact match.
LockView Station::LockButtonClick() {
    if (settingsLockOpen) {
        settingsLockOpen = false;
    } else {
        const std::optional<std::string> password =
            ui_.AskText("Please Input the Password", "Password", "", true);
        // A wrong or empty password, or a cancelled prompt, changes nothing.
        if (password && *password == kSettingsPassword)
            settingsLockOpen = true;
    }
    return ApplySettingsLock();
}

// The operator is asked about the default firmware name first. Answering Cancel only leaves
// useDefaultSysName as it was, and the rest is enabled either way: firmware options, special mode,
// table get/put and debug dumping.
void Station::EnterSpecialMode() {
    ui_.ShowMessage("Enter Special mode", "Information", MessageIcon::Information);
    const MessageAnswer answer = ui_.ShowMessage(
        "Are you change the file name of system firmware to default file name.(SYS_S.bin)",
        "Warning", MessageIcon::Warning, MessageButtons::OkCancel);
    if (answer == MessageAnswer::Ok)
        useDefaultSysName = true;
    firmwareOptionsEnabled = true;
    ap.SpecialMode = 1;
    settings.block.EnableGetPutTable = 1;
    settings.process.DumpDebugFile = 1;
    SetDumpDebugFile(true);
}

void Station::EnterSpecialModeGesture(bool modifierHeld) {
    // The gesture lies on a page the closed lock disables.
    if (!modifierHeld || !AvailabilityOf(*this, StationControl::SpecialModeGesture).available())
        return;
    EnterSpecialMode();
}

// Each accepted key logs the new state. Once God mode is on, every further accepted key sets the
// panel text and runs EnterSpecialMode again, prompts included.
void Station::GodModeHotKey(int id) {
    if (!AvailabilityOf(*this, StationControl::GodModeKeys).available())
        return;
    godModeState = NextGodModeState(godModeState, id);
    OutputDbgMsg("######### - %d", godModeState);
    if (godModeState != kGodModeOn)
        return;
    controls.productPanel = "God Mode";
    EnterSpecialMode();
    settings.process.EnGodMode = 1;
}

}  // namespace kv
