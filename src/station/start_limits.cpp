/*
 * Two start-up refusals: a network-drive check that is made only when the setting asks for it, and
 * a message for a hub walk that found more ports than kMaxPorts.
 */
#include "station/start_limits.h"

#include <cstdio>

#include "model/port_limits.h"
#include "platform/platform.h"

namespace kv {

bool RefusesNetworkStart(const SettingsBlock& settings, const std::string& programFolder) {
    // The platform is asked about the folder only when the setting is nonzero.
    return settings.EnCheckToolOnRemoteDisk != 0 &&
           platform::Current().IsOnNetworkDrive(programFolder);
}

std::optional<OperatorMessage> PortLimitMessage(int portsFound) {
    if (portsFound <= kMaxPorts)
        return std::nullopt;
    // 128 bytes hold the fixed text and both numbers, and snprintf would truncate anything longer.
    char text[128];
    std::snprintf(text, sizeof text,
                  "Up to the limitation of total port number(%d), Please remove the usb hub! (%d)",
                  kMaxPorts, portsFound);
    return OperatorMessage{text, kMessageCaption, OperatorIcon::None};
}

}  // namespace kv
