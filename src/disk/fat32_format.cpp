/*
 * Lays an empty FAT32 file system on the partition at LBA 63 of the disk at `path`. The disk is
 * opened exclusively, with retries, only to read geometry, partition info and layout, then closed;
 * every write goes by path through WriteSectorsByPath. Cluster and FAT sizes come from the port's
 * capacity, while the cluster count comes from the partition length the layout gives. Most
 * out-of-range sizes are only traced. The system sectors are zeroed, then the boot and FSInfo
 * sectors with their backups, the first sector of each FAT and the label entry are written.
 */
#include "disk/fat32_format.h"

#include <cstdint>
#include <memory>

#include "device/ata_procedures.h"
#include "device/debug_log.h"
#include "device/transport.h"
#include "disk/fat32_layout.h"
#include "disk/format_output.h"
#include "disk/mbr_partition.h"
#include "disk/present_ports.h"
#include "disk/volume_label.h"
#include "disk/zero_sectors.h"
#include "platform/disk_access.h"
#include "platform/platform.h"

namespace kv::disk {

namespace {

constexpr platform::DiskOpenMode kExclusiveUnbuffered{true, true, false, true, false};
constexpr std::int64_t kOpenRetryMs = 1000;

// A warning goes to the debug log only.
void Trace(const DeviceContext& context, const std::string& text) {
    OutputDbgMsg(context, "%s", text.c_str());
}

// The size report goes both to the debug log and to the format output.
void Report(const DeviceContext& context, const std::string& text) {
    OutputDbgMsg(context, "%s", text.c_str());
    CurrentFormatOutput().Console(text);
}

std::unique_ptr<platform::DiskHandle> OpenWithRetries(platform::DiskAccess& disks,
                                                      const std::string& path, PortDrive& port) {
    // A count of zero or less returns null without any open. Each failed open sleeps a second, the
    // last one included, so N failures cost N seconds.
    const int attempts = FormatOpenAttempts(port.context());
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::uint32_t error = 0;
        std::unique_ptr<platform::DiskHandle> disk =
            disks.OpenDisk(path, kExclusiveUnbuffered, error);
        if (disk != nullptr) {
            return disk;
        }
        port.clock().SleepMs(kOpenRetryMs);
    }
    return nullptr;
}

// The partition the layout gives at LBA 63, in sectors; 0 when there is none.
std::uint64_t PartitionSectors(const platform::DriveLayout& layout, std::uint32_t bytesPerSector) {
    for (const platform::PartitionInfo& entry : layout.entries) {
        // Matches on a non-zero type and a start of exactly 63 sectors, which is 32,256 bytes at
        // 512 bytes per sector. The length is truncated to whole sectors, so 1,000,000,000 bytes
        // gives 1,953,125.
        if (entry.partitionType != 0 &&
            entry.startingOffset ==
                static_cast<std::uint64_t>(kPartitionStartLba) * bytesPerSector) {
            return entry.length / bytesPerSector;
        }
    }
    return 0;
}

bool WriteSector(const DeviceContext& context, const std::string& path, const Sector& sector,
                 std::uint32_t lba) {
    return WriteSectorsByPath(context, path, sector.data(), lba,
                              static_cast<std::uint32_t>(sector.size())) == 1;
}

}  // namespace

bool FormatFat32(const std::string& path, const char* label, PortDrive& port) {
    const DeviceContext& context = port.context();
    platform::DiskAccess* disks = context.backend().diskAccess();
    // Without a disk-access backend, nothing is opened or written.
    if (disks == nullptr) {
        return false;
    }
    Fat32Layout layout;
    layout.label = PadLabel(label);
    // Taken from the backend's current time; the size report prints it as two 16-bit halves.
    layout.volumeId = VolumeIdFrom(context.backend().Now());

    std::unique_ptr<platform::DiskHandle> disk = OpenWithRetries(*disks, path, port);
    if (disk == nullptr) {
        return false;
    }
    platform::DriveGeometry geometry;
    if (!disks->GetDriveGeometry(*disk, geometry)) {
        DbgTrace(context, "Failed to get device geometry");
        return false;
    }
    platform::PartitionInfo partitionInfo;
    if (!disks->GetPartitionInfo(*disk, partitionInfo)) {
        DbgTrace(context, "Failed to get parition info");
        return false;
    }
    // The file system covers the partition the table gives it, not the disk.
    platform::DriveLayout driveLayout;
    const bool haveLayout = disks->GetDriveLayout(*disk, driveLayout);
    // Closed before any write; the writes below go by path, not through this handle.
    disks->Close(std::move(disk));
    if (!haveLayout) {
        DbgTrace(context, "Failed to get drive layout");
        return false;
    }

    // Capacity comes from the port, not from geometry. It sets the cluster size and the FAT size,
    // while the cluster count below uses the partition length.
    const std::uint64_t size = GetCapacityBytes(port);
    const std::uint32_t bytesPerSector = geometry.bytesPerSector;
    // These checks only trace, and the format carries on; for example, a 4,096-byte-sector disk is
    // still formatted.
    if (bytesPerSector != 512) {
        Trace(context,
              "This version of fat32format only supports hard disks with 512 bytes per sector.\n");
    }
    const std::uint64_t totalSectors =
        CheckedDivide(size, bytesPerSector, "Format_direct qTotalSectors");
    if (totalSectors < 65536) {
        Trace(context, "This drive is too small for FAT32 - there must be at least 64K clusters\n");
    }
    if (totalSectors >= 0xFFFFFFFFull) {
        Trace(context, "This drive is too big for FAT32 - max 2TB supported\n");
    }
    layout.bytesPerSector = bytesPerSector;
    layout.sectorsPerTrack = geometry.sectorsPerTrack;
    layout.tracksPerCylinder = geometry.tracksPerCylinder;
    // Capacity in whole MiB; for example, 32,000,000,000 bytes gives 30,517.
    layout.sectorsPerCluster = SectorsPerCluster(size / 1048576, bytesPerSector);
    layout.fatSectors = FatSizeSectors(totalSectors, layout.sectorsPerCluster, bytesPerSector);

    // A zero sector size skips the layout search, so partition is 0 and the check below rejects
    // the drive.
    const std::uint64_t partition =
        bytesPerSector == 0 ? 0 : PartitionSectors(driveLayout, bytesPerSector);
    const std::uint64_t system =
        kReservedSectors + static_cast<std::uint64_t>(kFatCount) * layout.fatSectors;
    // A drive of no capacity, or one whose partition cannot hold the reserved
    // sectors, both FATs and at least the root cluster, gets no file system.
    if (totalSectors == 0 || layout.sectorsPerCluster == 0 || partition > 0xFFFFFFFFull ||
        partition < system + layout.sectorsPerCluster) {
        Trace(context, "This drive is too small to hold the file system\n");
        return false;
    }
    layout.partitionSectors = static_cast<std::uint32_t>(partition);
    // Leftover sectors that do not fill a whole cluster stay unused.
    layout.clusters = static_cast<std::uint32_t>(
        CheckedDivide(partition - system, layout.sectorsPerCluster, "Format_direct TotalSectors"));

    if (layout.clusters > 0x0FFFFFFF) {
        Trace(context,
              "This drive has more than 2^28 clusters, try to specify a larger cluster size\n");
    }
    // Four bytes per entry, rounded up. For example, 1,000,000 clusters need 4,000,000 bytes,
    // which is 7,813 sectors of 512.
    const std::uint64_t fatNeeded = CheckedDivide(4ull * layout.clusters + bytesPerSector - 1,
                                                  bytesPerSector, "format_direct FatNeeded");
    if (fatNeeded > layout.fatSectors) {
        Trace(context,
              "This drive is too big for this version of fat32format, check for an upgrade\n");
    }

    Report(context,
           FormatText("Size : %gGB %d sectors\n", static_cast<double>(size / 1000000000ull),
                      static_cast<int>(totalSectors)));
    Report(context, FormatText("%d Bytes Per Sector, Cluster size %d bytes\n",
                               static_cast<int>(bytesPerSector),
                               static_cast<int>(layout.sectorsPerCluster * bytesPerSector)));
    Report(context,
           FormatText("Volume ID is %x:%x\n", layout.volumeId >> 16, layout.volumeId & 0xFFFF));
    Report(context, FormatText("%d Reserved Sectors, %d Sectors per FAT, %d fats\n",
                               static_cast<int>(kReservedSectors),
                               static_cast<int>(layout.fatSectors), static_cast<int>(kFatCount)));
    Report(context, FormatText("%d Total clusters\n", static_cast<int>(layout.clusters)));
    Report(context, FormatText("%d Free Clusters\n", static_cast<int>(layout.freeClusters())));
    Report(context, "Formatting drive ...\n");

    const std::uint32_t clear = layout.SystemSectors();
    CurrentFormatOutput().Console(
        FormatText("Clearing out %d sectors for Reserved sectors, fats and root cluster...\n",
                   static_cast<int>(clear)));
    // Zeroing comes first so that only the few sectors written below need content, and the rest of
    // both FATs and the root cluster read as empty.
    if (!ZeroSectors(context, path, kPartitionStartLba, bytesPerSector, clear)) {
        return false;
    }

    CurrentFormatOutput().Console("Initialising reserved sectors and FATs...\n");
    const Sector boot = BuildBootSector(layout);
    const Sector info = BuildFsInfoSector(layout);
    const Sector fat = BuildFirstFatSector();
    // The && stops at the first failed write, which leaves the earlier sectors written. FSInfo
    // follows each boot sector at the next LBA, and the backups start kBackupBootSector sectors
    // into the partition.
    const bool written =
        WriteSector(context, path, boot, kPartitionStartLba) &&
        WriteSector(context, path, info, kPartitionStartLba + 1) &&
        WriteSector(context, path, boot, kPartitionStartLba + kBackupBootSector) &&
        WriteSector(context, path, info, kPartitionStartLba + kBackupBootSector + 1) &&
        WriteSector(context, path, fat, layout.FatLba(0)) &&
        WriteSector(context, path, fat, layout.FatLba(1));
    if (!written) {
        return false;
    }
    // A label entry that could not be written fails the format: the buyer
    // would find the volume without its label.
    return WriteVolumeLabelEntry(context, path, label, layout.RootLba());
}

}  // namespace kv::disk
