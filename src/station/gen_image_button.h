// The GenImage button: asks for the image file, dumps the first present
// drive into it and tells the operator how it went.
#pragma once

#include <cstdint>
#include <span>

#include "disk/image_dump.h"
#include "station/station_ui.h"

namespace kv {

// Asks for the file ("Image Path"); ends with "Dump %dMB image to %s
// successfully" (the used MB) or, when cancelled or the dump fails, "Dump
// Image Fail".
disk::GenImageResult GenImageBnClick(StationUi& ui, std::span<const std::int32_t> present);

}  // namespace kv
