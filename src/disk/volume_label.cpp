/*
 * Writes a volume label into the first directory entry of a sector by read-modify-write, so the
 * other entries in that sector keep their bytes.
 */
#include "disk/volume_label.h"

#include <cstring>

#include "device/transport.h"
#include "disk/fat32_layout.h"

namespace kv::disk {

namespace {
constexpr std::uint8_t kVolumeLabelAttribute = 0x08;
}

bool WriteVolumeLabelEntry(const DeviceContext& context, const std::string& path, const char* label,
                           std::uint32_t lba) {
    std::uint8_t sector[kSectorSize] = {};
    if (ReadSectorsByPath(context, path, sector, lba, kSectorSize) != 1) {
        return false;
    }
    const std::array<char, kLabelLength> padded = PadLabel(label);
    std::memcpy(sector, padded.data(), kLabelLength);
    // The byte right after the 11 label characters is the entry's attribute.
    sector[kLabelLength] = kVolumeLabelAttribute;
    return WriteSectorsByPath(context, path, sector, lba, kSectorSize) == 1;
}

}  // namespace kv::disk
