// The refusals of program start after the settings are loaded: a station run
// from a network drive while "EnCheckToolOnRemoteDisk" asks for the check, and
// a fixture with more hub ports than the station has slots.
#pragma once

#include <optional>
#include <string>

#include "config/settings_block.h"
#include "model/operator_message.h"

namespace kv {

// True when the start must end, silently: the check is on and the program's
// folder lies on a network drive.
bool RefusesNetworkStart(const SettingsBlock& settings, const std::string& programFolder);

// "Up to the limitation of total port number(50), Please remove the usb hub!
// (N)" when the hub walk found more than 50 ports; nothing otherwise.
std::optional<OperatorMessage> PortLimitMessage(int portsFound);

}  // namespace kv
