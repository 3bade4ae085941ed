// The context every flash and firmware procedure works in besides its port:
// the working flash configuration, the settings copy of the run and the
// station folder, and the size its work buffer must have.
#pragma once

#include <cstddef>
#include <string>

#include "config/settings_block.h"
#include "procedure/flash_config.h"

namespace kv {

// What a flash procedure reads besides the port: the working flash
// configuration, the settings copy of the run and the station folder.
struct ProcedureContext {
    const FlashConfig& flash;
    const SettingsBlock& settings;
    const ProcessSettings& process;
    // Folder of "GDP.bin", with its trailing separator; empty means the
    // working directory.
    std::string programFolder;
};

// The work buffer of a procedure must hold at least the 2,048-byte result
// report the diagnostic program leaves.
inline constexpr std::size_t kScanReportSize = 2048;

}  // namespace kv
