// What discovery recorded of each slot, as a front end lists it: attached and
// present, the bridge, the bus path, the capacity, the loader state and the
// device path. Read from the port records, the port device entries and the
// last re-scan's answers; nothing is sent to a drive.
#pragma once

#include <string>
#include <vector>

#include "device/discovery_session.h"

namespace kv {

enum class PortBus { None, Sata, Usb };  // None: no drive present

struct PortSummary {
    int port = 0;  // 0-based slot
    bool attached = false;
    bool present = false;
    int bridgeType = 0;
    PortBus bus = PortBus::None;
    int capacityMb = 0;
    bool loaderMode = false;  // as the last EnumUSBDevice found it
    std::string devicePath;
};

// One entry per slot below the port count of the last scan, in slot order.
std::vector<PortSummary> SummarisePorts(const DiscoverySession& session);

// "SATA", "USB", or "" for a slot without a present drive.
const char* PortBusText(PortBus bus);

}  // namespace kv
