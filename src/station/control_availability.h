// Which of the station's gated controls an operator can use now, and what
// holds a control back. Both front ends ask here: the window enables and
// shows its widgets by it, the command line refuses an option by it.
#pragma once

#include "station/station.h"

namespace kv {

enum class StationControl {
    SettingsPages,       // every page of the settings area
    SaveIni,             // "Save INI"
    RdPage,              // the "RD" page: table transfers and claim new
    BatchRepeatTimes,    // "Repeat Times" of the "Batch Mode" page
    BatchIgnoreError,    // "Ignore Error" of the "Batch Mode" page
    SpecialModeGesture,  // the hidden shapes of the "F/W Setting" page
    GodModeKeys,         // the three God-mode hot keys
    TitleForm,           // the Title form of program start ("ShowTitle")
    WorkOrderForm,       // the Work Order form of program start ("EnableWorkOrder")
};

// What holds a control back, in the order it is judged.
enum class ControlBlock {
    None,            // available
    PageHidden,      // its page or form is not shown: "EnableGetPutTable" (or special mode),
                     // "EnBatchMode", "ShowTitle", "EnableWorkOrder"
    SettingsLocked,  // the settings lock is closed; the password opens it
    RunInProgress,   // the pages and "Save INI" are disabled while a run goes on
    AlreadyOn,       // God mode is on: the hot keys do nothing more
};

struct ControlAvailability {
    ControlBlock block = ControlBlock::None;
    bool available() const { return block == ControlBlock::None; }
};

ControlAvailability AvailabilityOf(const Station& station, StationControl control,
                                   bool runInProgress = false);

}  // namespace kv
