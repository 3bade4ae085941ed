/*
 * Runs the Disk Format item against the port's device path. Vendor-mode entry is optional and runs
 * first, then partitioning, then a poll for the new volume's drive letter, then the FAT32 format.
 * The outcome is reset on entry, so any early failure leaves it empty; a failed format still
 * leaves the found letter recorded.
 */
#include "disk/disk_format.h"

#include <string>

#include "device/port_device.h"
#include "disk/drive_letter.h"
#include "disk/fat32_format.h"
#include "disk/mbr_partition.h"
#include "platform/platform.h"

namespace kv::disk {

bool DiskFormat(PortDrive& port, std::uint8_t* buffer, const char* label,
                EnterVendorModeFn enterVendorMode, DiskFormatOutcome& outcome) {
    // Reset first so a caller never sees a letter or a formatted flag left over from a previous
    // run on this record.
    outcome = DiskFormatOutcome{};
    if (enterVendorMode != nullptr && !enterVendorMode(port, buffer)) {
        return false;
    }
    const std::string path = port.Device().DevicePath;
    if (path.empty()) {
        return false;
    }
    const bool partitioned = IsWindows2000(port.context())
                                 ? WriteMbrAndPartition(port.context(), path)
                                 : CreateSinglePartition(path, port);
    if (!partitioned) {
        return false;
    }
    platform::Clock& clock = port.clock();
    // Each attempt sleeps before it looks, so the first lookup comes one second after
    // partitioning. If all 101 lookups miss, the function returns false and the outcome stays
    // empty.
    for (int attempt = 0; attempt < kVolumeWaitAttempts; ++attempt) {
        clock.SleepMs(kVolumeWaitMs);
        char letter = 0;
        if (FindDriveLetter(port.context(), path, letter)) {
            outcome.driveLetter = letter;
            outcome.formatted = FormatFat32(path, label, port);
            return outcome.formatted;
        }
    }
    return false;
}

}  // namespace kv::disk
