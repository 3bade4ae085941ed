#include "station/control_availability.h"

#include "station/access_levels.h"

namespace kv {
namespace {

// A control on a page of the settings area: usable when its page is shown,
// the settings lock is open and no run holds the pages.
ControlAvailability OnSettingsPage(const Station& station, bool pageShown, bool runInProgress) {
    if (!pageShown)
        return {ControlBlock::PageHidden};
    if (!station.settingsLockOpen)
        return {ControlBlock::SettingsLocked};
    if (runInProgress)
        return {ControlBlock::RunInProgress};
    return {};
}

}  // namespace

ControlAvailability AvailabilityOf(const Station& station, StationControl control,
                                   bool runInProgress) {
    switch (control) {
        case StationControl::SettingsPages:
        case StationControl::SaveIni:
        case StationControl::SpecialModeGesture:
            return OnSettingsPage(station, true, runInProgress);
        case StationControl::RdPage:
            // Special mode switches "EnableGetPutTable" on and shows the page.
            return OnSettingsPage(
                station,
                station.settings.block.EnableGetPutTable != 0 || station.ap.SpecialMode != 0,
                runInProgress);
        case StationControl::BatchRepeatTimes:
        case StationControl::BatchIgnoreError:
            return OnSettingsPage(station, station.settings.process.EnBatchMode != 0,
                                  runInProgress);
        case StationControl::GodModeKeys:
            if (station.godModeState == kGodModeOn)
                return {ControlBlock::AlreadyOn};
            return {};
        case StationControl::TitleForm:
            // The forms of program start follow their settings only.
            if (station.settings.block.ShowTitle == 0)
                return {ControlBlock::PageHidden};
            return {};
        case StationControl::WorkOrderForm:
            if (station.settings.process.EnableWorkOrder == 0)
                return {ControlBlock::PageHidden};
            return {};
    }
    return {};
}

}  // namespace kv
