/*
 * Finds the volume that lies on a given physical disk by comparing storage device numbers. The
 * disk's device type and number are read once. Each listed logical drive is then opened query-only
 * and compared on both fields, and the first match wins.
 */
#include "disk/drive_letter.h"

#include <memory>

#include "platform/disk_access.h"
#include "platform/platform.h"

namespace kv::disk {

namespace {
constexpr platform::DiskOpenMode kQueryOnly{false, false, true, false, true};
}

bool FindDriveLetter(const DeviceContext& context, const std::string& path, char& letter) {
    letter = 0;
    platform::DiskAccess* disks = context.backend().diskAccess();
    if (disks == nullptr) {
        return false;
    }
    std::uint32_t error = 0;
    platform::StorageDeviceNumber disk;
    {
        // The disk handle lives only in this block, so it is released before any volume is opened.
        // Open or query failure ends the search with letter 0.
        std::unique_ptr<platform::DiskHandle> handle = disks->OpenDisk(path, kQueryOnly, error);
        if (handle == nullptr || !disks->GetDeviceNumber(*handle, disk)) {
            return false;
        }
    }
    // The system's letter is skipped even when its volume would match the disk.
    const char system = disks->SystemDriveLetter();
    for (const char candidate : disks->LogicalDrives()) {
        // Any volume name the platform lists; a fixture with more drives than
        // letters names the later volumes with other characters.
        if (candidate <= ' ' || candidate > '~' || candidate == system) {
            continue;
        }
        std::unique_ptr<platform::DiskHandle> volume =
            disks->OpenVolume(candidate, kQueryOnly, error);
        platform::StorageDeviceNumber number;
        if (volume != nullptr && disks->GetDeviceNumber(*volume, number) &&
            number.deviceType == disk.deviceType && number.deviceNumber == disk.deviceNumber) {
            letter = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace kv::disk
