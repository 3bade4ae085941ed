/*
 * Builds one summary per slot from the discovery session's port records, adding the bus path and
 * loader state only for slots with a present drive, and maps a bus to its display text.
 */
#include "station/port_summary.h"

#include <utility>

#include "device/discovery_text.h"
#include "device/port_device.h"

namespace kv {

std::vector<PortSummary> SummarisePorts(const DiscoverySession& session) {
    std::vector<PortSummary> summary;
    for (int i = 0; i < session.portCount(); ++i) {
        const PortRecord& r = session.ports[i];
        PortSummary s;
        s.port = i;
        s.attached = r.Attached != 0;
        s.present = r.Present != 0;
        s.bridgeType = r.BridgeType;
        // Without a present drive, bus stays None and loaderMode stays false, so PortBusText gives
        // an empty string for that slot.
        if (s.present) {
            s.bus =
                PortDeviceTable().GetBusPath(i) == BusPath::SataPath ? PortBus::Sata : PortBus::Usb;
            s.loaderMode = session.loaderMode[i];
        }
        s.capacityMb = r.CapacityMb;
        s.devicePath = std::string(FieldText(r.DevicePath));
        summary.push_back(std::move(s));
    }
    return summary;
}

const char* PortBusText(PortBus bus) {
    switch (bus) {
        case PortBus::Sata:
            return "SATA";
        case PortBus::Usb:
            return "USB";
        case PortBus::None:
            break;
    }
    // Reached for None and for any value outside the three enumerators.
    return "";
}

}  // namespace kv
