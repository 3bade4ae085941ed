// What the controller images are filled from: the flash configuration, the
// settings and the values the station keeps per port.
#pragma once

#include <cstdint>

#include "config/settings_block.h"
#include "procedure/flash_config.h"
#include "procedure/port_image_state.h"

namespace kv {

// Read-only inputs shared by every image of a run.
struct ImageContext {
    const FlashConfig& flash;
    const SettingsBlock& settings;
    const ProcessSettings& process;
};

}  // namespace kv
