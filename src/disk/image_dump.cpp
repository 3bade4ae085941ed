/*
 * Dumps the first present drive into an image file with no prompt or message, using the port table
 * and sector commands directly. It reads the boot sector at LBA 0, or at LBA 63 when LBA 0 does
 * not start with 0xEB. It then adds the FAT-derived size to the mounted volume's used MB and hands
 * the total to ReadGhostImg. Failures return early with ok false and the fields set so far.
 */
#include "disk/image_dump.h"

#include <cstring>
#include <memory>

#include "device/port_device.h"
#include "device/transport.h"
#include "disk/drive_letter.h"
#include "disk/ghost_image.h"
#include "disk/volume_access.h"

namespace kv::disk {

namespace {

std::uint32_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

std::uint32_t Le32(const std::uint8_t* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}

}  // namespace

GenImageResult DumpFirstPresentDrive(const std::string& file,
                                     std::span<const std::int32_t> present) {
    GenImageResult result;
    for (std::size_t i = 0; i < present.size() && i < static_cast<std::size_t>(kPortDeviceCount);
         ++i) {
        if (present[i] != 0) {
            result.port = static_cast<int>(i);
            break;
        }
    }
    if (result.port < 0) {
        return result;
    }
    const std::string path = PortDeviceTable().Get(result.port).DevicePath;
    std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kImagePieceBytes]());
    bool read = ReadSectorsByPath(path, piece.get(), 0, kImagePieceBytes) == 1;
    if (read && piece[0] != 0xEB) {
        read = ReadSectorsByPath(path, piece.get(), 63, kImagePieceBytes) == 1;
    }
    if (!read) {
        return result;
    }
    // The FAT size: exFAT keeps it at 88, FAT32 (a 32-bit count) at 36.
    const std::uint64_t fatSectors = std::memcmp(piece.get() + 3, "EXFAT", 5) == 0
                                         ? Le16(piece.get() + 88)
                                         : Le32(piece.get() + 36);

    FindDriveLetter(path, result.driveLetter);
    result.usedMb = UsedSpaceMB(result.driveLetter);
    // For example, a FAT of 1,000 sectors and 300 MB used give ((2,000 + 95) >> 11) + 300 = 1 +
    // 300 = 301 MB.
    result.dumpMb = ((2 * fatSectors + 95) >> 11) + result.usedMb;
    result.ok = ReadGhostImg(path, file, result.dumpMb);
    return result;
}

}  // namespace kv::disk
