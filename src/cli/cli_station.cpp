#include "cli/cli_station.h"

#include <cstdio>
#include <memory>

#include "device/enum_usb_device.h"
#include "device/port_scan.h"
#include "platform/platform.h"
#include "station/start_limits.h"

namespace kv::cli {

bool CliStation::Start() {
    if (!station_.Start()) {
        if (station_.refusedAsSecondInstance()) {
            std::fprintf(stderr, "Another station is running on this machine.\n");
        }
        return false;
    }
    // The ports as construction enumerates them: a fixture with more hub ports
    // than the station has slots is refused before anything is asked.
    const auto ports = std::make_unique<PortScan>();
    ScanPorts(station_.device.backend().discovery(), *ports);
    if (const auto message = PortLimitMessage(ports->TotalPorts)) {
        station_.ui().ShowMessage(message->text, message->caption, MessageIconOf(message->icon));
        return false;
    }
    EnumUSBDevice(session_);
    return true;
}

}  // namespace kv::cli
