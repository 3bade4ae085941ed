/*
 * Lays down one primary FAT32 partition at byte 0x7E00 through the platform's disk access calls,
 * in two ways. Both open the disk shared for read and write, read its geometry and current layout,
 * and fill entry 0 the same way. CreateSinglePartition starts an empty MBR disk, sizes the entry
 * to the whole cylinders within the port's capacity, and asks for the layout to be re-read.
 * WriteMbrAndPartition writes the station's MBR template to sector 0 and sizes the entry from the
 * geometry's cylinder count.
 */
#include "disk/mbr_partition.h"

#include <cstdint>
#include <memory>

#include "device/ata_procedures.h"
#include "disk/mbr_boot_code.h"
#include "platform/disk_access.h"
#include "platform/platform.h"

namespace kv::disk {

namespace {

using platform::DiskAccess;
using platform::DiskHandle;

constexpr platform::DiskOpenMode kReadWriteShared{true, true, true, false, false};

// The first entry as both layout calls set it.
void FillEntry(platform::PartitionInfo& entry, std::uint64_t length) {
    // 0x7E00 bytes is 63 × 512, so the partition starts at LBA 63.
    entry.startingOffset = kPartitionStartOffset;
    entry.length = length;
    entry.hiddenSectors = 0;
    entry.partitionNumber = 1;
    entry.rewritePartition = true;
    entry.partitionType = static_cast<std::uint8_t>(kFat32PartitionType);
    entry.bootIndicator = false;
    entry.recognizedPartition = true;
}

// The length from the first byte to the end of the last whole cylinder; 0
// when the drive does not reach past the first byte.
std::uint64_t LengthToCylinder(std::uint64_t cylinders, const platform::DriveGeometry& g) {
    // For example, 255 tracks × 63 sectors × 512 bytes is 8,225,280 bytes a cylinder. 100
    // cylinders end at 822,528,000, so the length is 822,528,000 − 32,256 = 822,495,744.
    const std::uint64_t end =
        cylinders * g.tracksPerCylinder * g.sectorsPerTrack * g.bytesPerSector;
    // Avoids an unsigned wrap when the cylinders end at or before the start offset.
    return end > kPartitionStartOffset ? end - kPartitionStartOffset : 0;
}

}  // namespace

bool CreateSinglePartition(const std::string& path, PortDrive& port) {
    DiskAccess* disks = port.context().backend().diskAccess();
    if (disks == nullptr) {
        return false;
    }
    std::uint32_t error = 0;
    std::unique_ptr<DiskHandle> disk = disks->OpenDisk(path, kReadWriteShared, error);
    if (disk == nullptr) {
        return false;
    }
    platform::DriveGeometry g;
    if (!disks->GetDriveGeometry(*disk, g) || !disks->CreateDisk(*disk, 0)) {
        return false;
    }
    platform::DriveLayout layout;
    if (!disks->GetDriveLayout(*disk, layout)) {
        return false;
    }
    // Sectors per cylinder; a zero from the geometry yields length 0 and a false result instead of
    // a division by zero.
    const std::uint64_t trackSectors =
        static_cast<std::uint64_t>(g.tracksPerCylinder) * g.sectorsPerTrack;
    const std::uint64_t capacity = GetDeviceCapacity(port);
    // Capacity in sectors over sectors per cylinder gives the whole cylinders; for example,
    // 15,000,000 sectors at 16,065 per cylinder give 933.
    const std::uint64_t length =
        trackSectors == 0 ? 0 : LengthToCylinder(capacity / trackSectors, g);
    if (length == 0) {
        return false;
    }
    layout.mbrStyle = true;
    FillEntry(layout.entries[0], length);
    // The && chain stops at the first call that fails, but the disk is still closed below.
    const bool ok = disks->SetDriveLayout(*disk, layout) && disks->UpdateProperties(*disk) &&
                    disks->UpdateProperties(*disk);
    // Close is called before ok is tested, so the handle is released whatever the result.
    return disks->Close(std::move(disk)) && ok;
}

bool WriteMbrAndPartition(const DeviceContext& context, const std::string& path) {
    DiskAccess* disks = context.backend().diskAccess();
    if (disks == nullptr) {
        return false;
    }
    std::uint32_t error = 0;
    std::unique_ptr<DiskHandle> disk = disks->OpenDisk(path, kReadWriteShared, error);
    if (disk == nullptr) {
        return false;
    }
    platform::DriveGeometry g;
    if (!disks->GetDriveGeometry(*disk, g)) {
        return false;
    }
    // The template goes to sector 0 before the layout is read, and entry 0 is then set over the
    // layout read after it.
    const std::array<std::uint8_t, 512> mbr = MbrTemplate();
    std::uint32_t written = 0;
    if (!disks->WriteAt(*disk, 0, mbr.data(), static_cast<std::uint32_t>(mbr.size()), written) ||
        written != mbr.size()) {
        return false;
    }
    platform::DriveLayout layout;
    if (!disks->GetDriveLayout(*disk, layout)) {
        return false;
    }
    // Uses every cylinder the geometry reports, not the port's capacity.
    const std::uint64_t length = LengthToCylinder(g.cylinders, g);
    if (length == 0) {
        return false;
    }
    FillEntry(layout.entries[0], length);
    const bool ok = disks->SetDriveLayout(*disk, layout);
    return disks->Close(std::move(disk)) && ok;
}

bool IsWindows2000(const DeviceContext& context) {
    DiskAccess* disks = context.backend().diskAccess();
    return disks != nullptr && disks->IsWindows2000();
}

}  // namespace kv::disk
