// Capacity, Set Max LBA, Check Temperature and the NTFS probe.
#include "device/ata_procedures.h"

#include <utility>

#include "device/ata_commands.h"
#include "device/loader_mode.h"
#include "device/port_device.h"
#include "device/transport.h"
#include "device/vendor_channel.h"

namespace kv {
namespace {

// Identify words 60-61 hold this value when the drive is too large for 28-bit addressing. That
// sends the lookup on to the 48-bit words.
constexpr std::uint32_t kCapacityWordsUnused = 0x0FFFFFFF;  // words 60-61 of a large drive
constexpr std::uint32_t kCapacityUnreadable = 0xFFFFFFFF;
// At this 28-bit limit SetMaxLba switches to the EXT commands; kLba48Limit is the largest count it
// accepts.
constexpr std::uint64_t kLba28Limit = 0x0FFFFFFF;
constexpr std::uint64_t kLba48Limit = 1ULL << 48;

// SMART data: 30 attribute entries of 12 bytes from byte 2.
constexpr std::size_t kSmartFirstEntry = 2;
// Entry n starts at byte 2 + 12n, so the last entry (n = 29) spans bytes 350-361, well inside one
// 512-byte sector.
constexpr std::size_t kSmartEntrySize = 12;
constexpr std::size_t kSmartEntryCount = 30;
// Offset within an entry of the raw value's least significant byte, which is read as the
// temperature.
constexpr std::size_t kSmartRawLowByte = 5;

// Partition table of sector 0.
constexpr std::size_t kPartitionTypeOffsets[] = {450, 466, 482, 498};
// Type byte checked in each of the four sector-0 partition slots, which lie 16 bytes apart.
constexpr std::uint8_t kNtfsPartitionType = 0x07;
// Bytes 510-511 are read little-endian, so the on-disk bytes 55 AA give 0xAA55.
constexpr std::size_t kBootSignatureOffset = 510;
constexpr std::uint16_t kBootSignature = 0xAA55;

// Little-endian, for identify words; bytes 01 00 00 00 give 1.
std::uint32_t Le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Big-endian, for the READ CAPACITY answer; bytes 00 00 00 01 give 1.
std::uint32_t Be32(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) |
           (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace

// Routes by bus: UsbPath uses READ CAPACITY and SataPath uses IDENTIFY. Every failure gives 0, so
// callers cannot tell a zero answer from an error.
std::uint32_t GetDeviceCapacity(PortDrive& port) {
    std::uint8_t sector[kSectorSize] = {};
    if (port.Bus() == BusPath::UsbPath) {
        if (SCSI_ReadCapacity(port, sector, 1) != kCommandOk) {
            return 0;
        }
        // The first four bytes of the answer, read big-endian, are returned as they are.
        return Be32(sector);
    }
    if (ATA_Identify(port, sector, 1) != kCommandOk) {
        return 0;
    }
    const std::uint32_t sectors28 = Le32(sector + kIdentifySectors28Offset);
    // Any value other than 0x0FFFFFFF is taken as the sector count. Only that marker leads to the
    // 48-bit field, and only its low 32 bits are read.
    if (sectors28 != kCapacityWordsUnused) {
        return sectors28;
    }
    const std::uint32_t sectors48Low = Le32(sector + kIdentifySectors48Offset);
    return sectors48Low == kCapacityUnreadable ? 0 : sectors48Low;
}

std::uint64_t GetCapacityBytes(PortDrive& port) {
    // Widened before multiplying, so a count near 2^32 does not overflow 32 bits.
    return static_cast<std::uint64_t>(GetDeviceCapacity(port)) * kSectorSize;
}

std::uint32_t GetCapacityMB(PortDrive& port) {
    // Shifting by 11 divides by 2,048 sectors of 512 bytes, one MiB; 4,194,304 sectors give 2,048.
    return GetDeviceCapacity(port) >> 11;
}

bool SetMaxLba(PortDrive& port, std::uint8_t* buffer, std::uint64_t value,
               EnterVendorModeFn enterVendorMode) {
    // Zero and counts above 2^48 are refused before any command is sent; 2^48 itself is accepted.
    if (value == 0 || value > kLba48Limit) {
        return false;
    }
    if (enterVendorMode != nullptr) {
        enterVendorMode(port, buffer);  // its answer does not decide the item
    }
    // Value is a sector count while SET MAX takes the last addressable LBA, hence the minus one;
    // value 1000 sets max 999.
    const std::uint64_t max = value - 1;
    // READ NATIVE MAX has to come directly before SET MAX ADDRESS.
    if ((value >> 32) != 0 || static_cast<std::uint32_t>(value) >= kLba28Limit) {
        return ATA_ReadNativeMaxExt(port) == kCommandOk &&
               ATA_SetMaxAddressExt(port, static_cast<std::uint32_t>(max),
                                    static_cast<std::uint16_t>(max >> 32)) == kCommandOk;
    }
    return ATA_ReadNativeMax(port) == kCommandOk &&
           ATA_SetMaxAddress(port, static_cast<std::uint32_t>(max) & 0x0FFFFFFF) == kCommandOk;
}

bool CheckTemperature(PortDrive& port, std::uint8_t* buffer, std::uint8_t limit,
                      std::uint8_t& temperature, EnterVendorModeFn enterVendorMode) {
    if (enterVendorMode != nullptr) {
        enterVendorMode(port, buffer);
    }
    // Reset first, so every return leaves 0, including a failed read, unless an attribute is
    // found.
    temperature = 0;
    if (ATA_SmartReadData(port, buffer, 1) != kCommandOk) {
        // Nothing is sent on a UsbPath port, so there is nothing to judge.
        return port.Bus() == BusPath::UsbPath;
    }
    // The first entry whose ID equals kSmartTemperatureId decides; when none does, the result is
    // true with temperature 0.
    for (std::size_t entry = 0; entry < kSmartEntryCount; ++entry) {
        const std::uint8_t* attribute = buffer + kSmartFirstEntry + entry * kSmartEntrySize;
        if (attribute[0] == kSmartTemperatureId) {
            temperature = attribute[kSmartRawLowByte];
            // A temperature equal to the limit passes; limit 45 with a reading of 46 fails.
            return limit >= temperature;
        }
    }
    return true;
}

// Convenience overloads that pass EnterVendorMode as the vendor-mode step.
bool SetMaxLba(PortDrive& port, std::uint8_t* buffer, std::uint64_t value) {
    return SetMaxLba(port, buffer, value, &EnterVendorMode);
}

bool CheckTemperature(PortDrive& port, std::uint8_t* buffer, std::uint8_t limit,
                      std::uint8_t& temperature) {
    return CheckTemperature(port, buffer, limit, temperature, &EnterVendorMode);
}

bool HasNtfsPartition(PortDrive& port) {
    std::uint8_t sector[kSectorSize] = {};
    // A failed read also writes an error record into this local sector; the answer is false either
    // way.
    if (ATA_ReadSectors(port, sector, 1, 0) != kCommandOk) {
        return false;
    }
    const std::uint16_t signature = static_cast<std::uint16_t>(
        sector[kBootSignatureOffset] | (sector[kBootSignatureOffset + 1] << 8));
    if (signature != kBootSignature) {
        return false;
    }
    // Any of the four primary slots holding type 0x07 counts; no other partition table is read.
    for (const std::size_t offset : kPartitionTypeOffsets) {
        if (sector[offset] == kNtfsPartitionType) {
            return true;
        }
    }
    return false;
}

// Swaps each byte pair in place. An odd length leaves the last byte as it is and null is ignored;
// "bAdc" becomes "Abcd".
void SwapIdentifyString(std::uint8_t* buffer, std::size_t length) {
    if (buffer == nullptr) {
        return;
    }
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        std::swap(buffer[i], buffer[i + 1]);
    }
}

}  // namespace kv
