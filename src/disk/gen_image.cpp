/*
 * Runs the GenImage button's dump through the station UI. It asks for the image path, picks the
 * first present port and reads that drive's boot sector. It then sizes the dump from the FAT size
 * and the used space of the drive's mounted volume, and writes the image with ReadGhostImg. Every
 * failure shows the same "Dump Image Fail" message and returns ok false.
 */
#include "disk/gen_image.h"

#include <cstring>
#include <memory>
#include <optional>

#include "device/port_device.h"
#include "device/transport.h"
#include "disk/drive_letter.h"
#include "disk/format_output.h"
#include "disk/ghost_image.h"
#include "disk/volume_access.h"

namespace kv::disk {

namespace {

constexpr const char* kDumpFailed = "Dump Image Fail";

std::uint32_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

std::uint32_t Le32(const std::uint8_t* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}

// The port, letter and sizes already set stay in the result, so the caller still sees how far the
// dump got.
GenImageResult Fail(StationUi& ui, GenImageResult result) {
    ui.ShowMessage(kDumpFailed, "", MessageIcon::None);
    result.ok = false;
    return result;
}

}  // namespace

GenImageResult GenImageBnClick(const DeviceContext& context, StationUi& ui,
                               std::span<const std::int32_t> present) {
    GenImageResult result;
    const std::optional<std::string> file =
        ui.AskText("Image Path", "Please Input Path of Dump Image", "c:\\ZOVID.img", false);
    if (!file) {
        return Fail(ui, result);
    }
    // The scan stops at the shorter of the flag list and the port table; with no flag set the port
    // stays -1.
    for (std::size_t i = 0; i < present.size() && i < static_cast<std::size_t>(kPortDeviceCount);
         ++i) {
        if (present[i] != 0) {
            result.port = static_cast<int>(i);
            break;
        }
    }
    if (result.port < 0) {
        return Fail(ui, result);
    }
    const std::string path = context.devices().Get(result.port).DevicePath;
    std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kImagePieceBytes]());
    bool read = ReadSectorsByPath(context, path, piece.get(), 0, kImagePieceBytes) == 1;
    // A first byte other than 0xEB at LBA 0 is taken as not being a boot sector, so the
    // partition's boot sector at LBA 63 is read instead.
    if (read && piece[0] != 0xEB) {
        read = ReadSectorsByPath(context, path, piece.get(), 63, kImagePieceBytes) == 1;
    }
    if (!read) {
        return Fail(ui, result);
    }
    // The FAT size: exFAT keeps it at 88, FAT32 (a 32-bit count) at 36.
    const std::uint64_t fatSectors = std::memcmp(piece.get() + 3, "EXFAT", 5) == 0
                                         ? Le16(piece.get() + 88)
                                         : Le32(piece.get() + 36);

    FindDriveLetter(context, path, result.driveLetter);
    result.usedMb = UsedSpaceMB(context, result.driveLetter);
    // Two FAT copies plus 95 sectors, turned into MB by >> 11 (2,048 sectors of 512 bytes per MB).
    // For example, a FAT of 7,600 sectors gives (15,200 + 95) >> 11 = 7 MB, which is added to the
    // used space.
    result.dumpMb = ((2 * fatSectors + 95) >> 11) + result.usedMb;
    if (!ReadGhostImg(context, path, *file, result.dumpMb)) {
        return Fail(ui, result);
    }
    result.ok = true;
    ui.ShowMessage(FormatText("Dump %dMB image to %s successfully", static_cast<int>(result.usedMb),
                              file->c_str()),
                   "", MessageIcon::None);
    return result;
}

}  // namespace kv::disk
