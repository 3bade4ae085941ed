/*
 * Moves images between a file and a drive through sector commands on the device path.
 * FlushGhostImg peeks at the file's first record to choose a writer. The sparse writer places each
 * record at its own LBA and locks the drive's mounted volume around the writes. The plain writer
 * streams the file from LBA 0 in 64 KiB pieces. ReadGhostImg goes the other way, copying whole
 * pieces from LBA 0 into a new file; it and the plain writer refuse runs whose addresses pass 32
 * bits.
 */
#include "disk/ghost_image.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "device/transport.h"
#include "disk/drive_letter.h"
#include "disk/volume_access.h"
#include "platform/disk_access.h"
#include "platform/platform.h"

namespace kv::disk {

namespace {

constexpr std::uint32_t kPieceSectors = kImagePieceBytes / kSectorSize;
// 2^32 sectors, one past the last address a 32-bit LBA can hold.
constexpr std::uint64_t kLbaLimit = 0x100000000ull;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForReading(const std::string& name) {
    return File(std::fopen(name.c_str(), "rb"));
}

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t FileSize(const std::string& name) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(name, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// One 64 KiB piece buffer per call.
std::unique_ptr<std::uint8_t[]> PieceBuffer() {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kImagePieceBytes]);
}

bool FlushPlain(const DeviceContext& context, const std::string& path, std::FILE* file,
                std::uint64_t size) {
    // Rounds up, so for example a 100,000-byte file takes 2 pieces, the second partly zero.
    const std::uint64_t pieces = (size + kImagePieceBytes - 1) / kImagePieceBytes;
    // At 128 sectors a piece, this allows at most 33,554,432 pieces (2 TiB).
    if (pieces * kPieceSectors > kLbaLimit) {
        return false;  // beyond what 32-bit LBAs address
    }
    std::unique_ptr<std::uint8_t[]> piece = PieceBuffer();
    for (std::uint64_t i = 0; i < pieces; ++i) {
        const std::size_t got = std::fread(piece.get(), 1, kImagePieceBytes, file);
        if (got < kImagePieceBytes) {
            // The tail of a short last read is zeroed so bytes from the previous piece are not
            // written again.
            std::memset(piece.get() + got, 0, kImagePieceBytes - got);
        }
        if (WriteSectorsByPath(context, path, piece.get(),
                               static_cast<std::uint32_t>(i * kPieceSectors),
                               kImagePieceBytes) != 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsSparseRecord(const std::uint8_t* firstRecord) {
    // The mark sits just after the 4-byte LBA at 16,384; callers pass a zero-filled buffer, so a
    // short file reads as unmarked.
    return firstRecord[16390] == 'N' && firstRecord[16391] == 'T';
}

bool FlushGhostImg(const DeviceContext& context, const std::string& path,
                   const std::string& imageFile) {
    File file = OpenForReading(imageFile);
    if (!file) {
        return false;
    }
    // Zero-filled so a file shorter than one record has zeros, not leftover bytes, where the mark
    // is checked.
    std::unique_ptr<std::uint8_t[]> first(new std::uint8_t[kSparseRecordBytes]());
    const std::size_t got = std::fread(first.get(), 1, kSparseRecordBytes, file.get());
    if (IsSparseRecord(first.get())) {
        // Closed first; the sparse writer reopens the same file by name.
        file.reset();
        return FlushGhostNTFSImg(context, path, imageFile);
    }
    const std::uint64_t size = FileSize(imageFile);
    if (got == 0 || size == 0) {
        return false;
    }
    // The first record has already been read, so the plain copy must start again from byte 0.
    std::rewind(file.get());
    return FlushPlain(context, path, file.get(), size);
}

bool FlushGhostNTFSImg(const DeviceContext& context, const std::string& path,
                       const std::string& imageFile) {
    File file = OpenForReading(imageFile);
    if (!file) {
        return false;
    }
    // Integer division drops a trailing partial record.
    const std::uint64_t records = FileSize(imageFile) / kSparseRecordBytes;
    char letter = 0;
    FindDriveLetter(context, path, letter);

    platform::DiskAccess* disks = context.backend().diskAccess();
    std::unique_ptr<platform::DiskHandle> volume;
    // With no drive letter the records go straight to the disk, with no volume lock.
    if (letter != 0) {
        volume = OpenVolumeByLetter(context, letter);
        if (volume == nullptr || disks == nullptr) {
            return false;
        }
        if (!disks->LockVolume(*volume)) {
            disks->Close(std::move(volume));
            return false;
        }
    }

    bool written = true;
    std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[kSparseRecordBytes]);
    // Stops at the first short read or failed write; `written` carries the result past the unlock
    // below.
    for (std::uint64_t r = 0; r < records && written; ++r) {
        if (std::fread(record.get(), 1, kSparseRecordBytes, file.get()) != kSparseRecordBytes) {
            written = false;
            break;
        }
        // The record's 16,384 data bytes (32 sectors) go to the LBA stored right after them.
        const std::uint32_t lba = Le32(record.get() + kSparseDataBytes);
        written = WriteSectorsByPath(context, path, record.get(), lba, kSparseDataBytes) == 1;
    }

    if (volume == nullptr) {
        return written;
    }
    // Reached even after a failed write, so a locked volume is always unlocked and closed before
    // returning.
    if (!disks->UnlockVolume(*volume)) {
        disks->Close(std::move(volume));
        return false;
    }
    return disks->Close(std::move(volume)) && written;
}

bool ReadGhostImg(const DeviceContext& context, const std::string& path,
                  const std::string& imageFile, std::uint64_t sizeMb) {
    File file(std::fopen(imageFile.c_str(), "wb"));
    if (!file) {
        return false;
    }
    const std::uint64_t bytes = sizeMb * 1048576ull;
    const std::uint64_t pieces = (bytes + kImagePieceBytes - 1) / kImagePieceBytes;
    // Capping sizeMb at 2^40 keeps sizeMb × 1,048,576 well inside 64 bits.
    if (sizeMb > (std::uint64_t{1} << 40) || pieces * kPieceSectors > kLbaLimit) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> piece = PieceBuffer();
    for (std::uint64_t i = 0; i < pieces; ++i) {
        std::memset(piece.get(), 0, kImagePieceBytes);
        if (ReadSectorsByPath(context, path, piece.get(),
                              static_cast<std::uint32_t>(i * kPieceSectors),
                              kImagePieceBytes) != 1) {
            return false;
        }
        if (std::fwrite(piece.get(), 1, kImagePieceBytes, file.get()) != kImagePieceBytes) {
            return false;
        }
    }
    // Success requires the buffered bytes to reach the file; File's deleter closes it on every
    // return.
    return std::fflush(file.get()) == 0;
}

}  // namespace kv::disk
