/*
 * Connects drive discovery to the station. The DiscoverySession built in the constructor gets this
 * object as its window and calls its hooks, which write into the station's port views, yield text,
 * messages and the START and Safe Remove states. Start() must come first: it counts hub ports and
 * stops on too many before any re-scan. Rescan() and SafeRemove() then hand the work to the
 * session.
 */
#include "station/station_ports.h"

#include <memory>

#include "device/enum_usb_device.h"
#include "device/port_scan.h"
#include "platform/platform.h"
#include "run/port_status.h"
#include "station/start_limits.h"

namespace kv {

StationPorts::StationPorts(Station& station)
    : station_(station), session_(station.device, station.ports, station.settings, *this) {}

bool StationPorts::Start() {
    // The ports as construction enumerates them: more hub ports than slots
    // end the start before anything is asked of a drive.
    const auto ports = std::make_unique<PortScan>();
    ScanPorts(station_.device.backend().discovery(), *ports);
    // A limit message means more hub ports than slots; the start ends here and no drive is asked
    // anything.
    if (const auto message = PortLimitMessage(ports->TotalPorts)) {
        station_.ui().ShowMessage(message->text, message->caption, MessageIconOf(message->icon));
        return false;
    }
    Rescan();
    return true;
}

bool StationPorts::Rescan() {
    return EnumUSBDevice(session_);
}

SafeRemoveOutcome StationPorts::SafeRemove() {
    return SafeRmBtnClick(session_);
}

bool StationPorts::InputPromptOpen() {
    return input.SnPending || input.WwnPending || input.PpidPending;
}

void StationPorts::BlankPortPanel(int port) {
    // Ports outside 0..kMaxPorts-1 are ignored instead of indexing past the station's views.
    if (port < 0 || port >= kMaxPorts)
        return;
    PortView& view = station_.views[port];
    view.caption.clear();
    view.serialText.clear();
    view.wwnText.clear();
    view.gauge = 0;
}

void StationPorts::RedrawPanels(int portCount) {
    const std::string yield =
        UpdateDrawPanel(station_.ports, portCount, station_.views, station_.settings.block.Yield);
    station_.ui().ShowYieldText(yield);
}

void StationPorts::AskRefreshInputs(int portCount) {
    // The prompts log through the station's device, so the pointer is set before every prompt
    // round.
    input.log = &station_.device;
    kv::AskRefreshInputs(station_.ports, portCount, station_.settings.block, station_.ap, input,
                         station_.ui());
}

void StationPorts::ShowWarning(const std::string& text, const std::string& caption) {
    station_.ui().ShowMessage(text, caption, MessageIcon::Warning);
}

}  // namespace kv
