/*
 * Opens a drive's mounted volume by letter, with access chosen by drive type, and reports how many
 * megabytes the volume has in use, both through the platform's disk access backend.
 */
#include "disk/volume_access.h"

#include <limits>

#include "platform/platform.h"

namespace kv::disk {

std::unique_ptr<platform::DiskHandle> OpenVolumeByLetter(const DeviceContext& context,
                                                         char letter) {
    platform::DiskAccess* disks = context.backend().diskAccess();
    if (disks == nullptr || letter == 0) {
        return nullptr;
    }
    platform::DiskOpenMode mode;
    // Writable only for removable and fixed drives; CD-ROMs open read-only and every other type is
    // refused.
    switch (disks->GetDriveType(letter)) {
        case platform::DriveType::Removable:
        case platform::DriveType::Fixed:
            mode.write = true;
            break;
        case platform::DriveType::CdRom:
            mode.write = false;
            break;
        default:
            return nullptr;
    }
    mode.read = true;
    mode.shared = true;
    std::uint32_t error = 0;
    return disks->OpenVolume(letter, mode, error);
}

std::uint32_t UsedSpaceMB(const DeviceContext& context, char letter) {
    platform::DiskAccess* disks = context.backend().diskAccess();
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    if (letter == 0 || disks == nullptr || !disks->GetDiskFreeSpace(letter, total, free) ||
        free > total) {
        // Also 1 when free space exceeds total, so the result is never 0.
        return 1;
    }
    // Rounds down to MB and adds one; for example, 1,572,864 bytes used (1.5 MB) gives 1 + 1 = 2.
    const std::uint64_t used = ((total - free) >> 20) + 1;
    return used > std::numeric_limits<std::uint32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(used);
}

}  // namespace kv::disk
