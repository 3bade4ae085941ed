/*
 * Runs the destructive pattern test of a drive and checks the boot sector an image copy left.
 * RWTest walks sampled GiB of the drive and, in each, the fixed runs of kRuns through
 * SectorPatternTest. That function writes the pattern from FillSectorPattern, flushes, reads back
 * and compares; the first failing step ends the whole test. Every step shares the caller's buffer,
 * which after a compare failure carries the error record. CheckImgPattern reads through a device
 * path, not a port.
 */
#include "run/rw_test.h"

#include <cstring>
#include <memory>

#include "device/ata_commands.h"
#include "device/device_context.h"
#include "device/rw_error_record.h"
#include "device/transport.h"
#include "platform/platform.h"

namespace kv {

namespace {

constexpr std::uint32_t kWordsPerSector = kSectorSize / 2;
// 2,097,152 sectors of 512 bytes make one GiB; g times this is the first LBA of a sampled GiB.
constexpr std::uint32_t kSectorsPerGiB = 2097152;
constexpr std::int64_t kSettleMs = 10;
constexpr int kAtaOk = 1;

// The (count, offset) runs of every sampled GiB, in order.
struct Run {
    std::uint32_t count;
    std::uint32_t offset;
};
constexpr Run kRuns[] = {
    {128, 0},   {128, 0},     {128, 128},   {128, 128}, {128, 256},   {128, 256},   {1, 150},
    {1, 150},   {1, 180000},  {5, 100033},  {4, 80058}, {26, 5000},   {5, 100033},  {1, 180000},
    {26, 5000}, {126, 15000}, {33, 154900}, {4, 80058}, {126, 15000}, {33, 154900},
};

std::uint16_t Word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool IsFatBootSector(const std::uint8_t* s) {
    return s[0] == 0xEB && s[2] == 0x90 && s[66] == 0x29 && s[510] == 0x55 && s[511] == 0xAA;
}

}  // namespace

void FillSectorPattern(std::uint8_t* buffer, std::uint32_t lba, std::uint32_t words) {
    // The start value keeps only 16 bits: lba 3 starts at 768 (bytes 00 03), and lba 300 at 76800
    // mod 65536 = 11264.
    std::uint16_t value = static_cast<std::uint16_t>(lba * kWordsPerSector);
    for (std::uint32_t i = 0; i < words; ++i, ++value) {
        buffer[2 * i] = static_cast<std::uint8_t>(value);
        buffer[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
}

bool SectorPatternTest(PortDrive& port, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t lba) {
    // 128 sectors is all the 64 KiB buffer holds.
    if (buffer == nullptr || count == 0 || count > kRwTestBufferSectors) {
        return false;
    }
    const std::uint32_t words = count * kWordsPerSector;
    FillSectorPattern(buffer, lba, words);
    if (ATA_WriteSectors(port, buffer, count, lba) != kAtaOk) {
        return false;
    }
    // Cleared so that a read that leaves the buffer untouched cannot pass on the pattern just
    // written.
    std::memset(buffer, 0, static_cast<std::size_t>(count) * kSectorSize);
    if (ATA_FlushCache(port) != kAtaOk) {
        return false;
    }
    port.clock().SleepMs(kSettleMs);
    if (ATA_ReadSectors(port, buffer, count, lba) != kAtaOk) {
        return false;
    }
    std::uint16_t expected = static_cast<std::uint16_t>(lba * kWordsPerSector);
    for (std::uint32_t i = 0; i < words; ++i, ++expected) {
        const std::uint16_t got = Word(buffer + 2 * i);
        if (got != expected) {
            RwErrorRecord record;
            record.Kind = kRwCompareFailed;
            record.Lba = lba;
            record.Expected = expected;
            record.Received = got;
            record.WordOffset = i;
            // The record goes into the buffer's start, where the caller reads what failed.
            StoreRwErrorRecord(buffer, record);
            return false;
        }
    }
    return true;
}

bool RWTest(PortDrive& port, std::uint8_t* buffer, EnterVendorModeFn enterVendorMode) {
    if (buffer == nullptr) {
        return false;
    }
    if (enterVendorMode != nullptr) {
        enterVendorMode(port, buffer);
    }
    const std::uint32_t gib = GetCapacityMB(port) >> 10;
    // Example: 100 GiB gives step 7, so GiB 0, 7, …, 98 are sampled (15 of them); below 16 GiB the
    // step is 1 and every GiB is tested.
    const std::uint32_t step = gib / 16 + 1;
    for (std::uint32_t g = 0; g < gib; g += step) {
        const std::uint32_t base = g * kSectorsPerGiB;
        for (const Run& run : kRuns) {
            if (!SectorPatternTest(port, buffer, run.count, base + run.offset)) {
                return false;
            }
        }
    }
    // A drive that reports no sectors has no last sector to test.
    const std::uint32_t sectors = GetDeviceCapacity(port);
    if (sectors == kRwTestRefusedSectors || sectors == 0) {
        return false;
    }
    // Sector 0 is overwritten with 0xFF bytes before the last sector is tested; a failed write
    // ends the test.
    std::memset(buffer, 0xFF, kSectorSize);
    if (ATA_WriteSectors(port, buffer, 1, 0) != kAtaOk) {
        return false;
    }
    if (!SectorPatternTest(port, buffer, 1, sectors - 1)) {
        return false;
    }
    return ATA_FlushCache(port) == kAtaOk;
}

bool CheckImgPattern(const DeviceContext& context, const std::string& path) {
    constexpr std::uint32_t kBytes = 65536;
    // Zero-filled, so a failed first read leaves buffer[0] at 0 and the read from LBA 63 is tried.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBytes]());
    bool lastRead = ReadSectorsByPath(context, path, buffer.get(), 0, kBytes) == 1;
    if (buffer[0] != 0xEB) {
        lastRead = ReadSectorsByPath(context, path, buffer.get(), 63, kBytes) == 1;
    }
    const bool signed55AA = buffer[510] == 0x55 && buffer[511] == 0xAA;
    // The FAT check looks only at the buffer, so it can pass even when the last read failed.
    return (lastRead && signed55AA) || IsFatBootSector(buffer.get());
}

}  // namespace kv
