// CDB building of the standard commands and their per-path routing.
#include "device/ata_commands.h"

#include "device/port_device.h"
#include "device/rw_error_record.h"
#include "device/transport.h"
#include "device/vendor_channel.h"

namespace kv {
namespace {

// Every command below routes on this one test. The pass-through builders return early when it is
// true; the SCSI INQUIRY and READ CAPACITY builders return early when it is false.
bool OnUsbPath(PortDrive& port) {
    return port.Bus() == BusPath::UsbPath;
}

// One command through SendPortCommand: 1 when carried out with GOOD status.
int Send(PortDrive& port, bool isRead, const std::uint8_t* cdb, int cdbLength, void* buffer,
         std::uint32_t byteCount) {
    std::uint8_t status = kScsiStatusGood;
    const int result = SendPortCommand(port, isRead, cdb, cdbLength, buffer, byteCount, &status);
    // The transport's return and the SCSI status must both be good. A request the driver completed
    // but the drive answered with another status maps to kCommandFailed.
    return result == kPortCommandOk && status == kScsiStatusGood ? kCommandOk : kCommandFailed;
}

// N comes from the array type, so the 12-byte and 16-byte CDBs each pass their own length. No
// buffer is given and zero bytes are moved.
template <std::size_t N>
int SendNonData(PortDrive& port, const std::uint8_t (&cdb)[N]) {
    return Send(port, false, cdb, static_cast<int>(N), nullptr, 0);
}

// Index 0 is the least significant byte: Byte(0x1234, 1) is 0x12 and Byte(0x1234, 0) is 0x34.
std::uint8_t Byte(std::uint64_t value, int index) {
    return static_cast<std::uint8_t>(value >> (8 * index));
}

// Shared builder for READ LOG EXT and WRITE LOG EXT in a 16-byte CDB. On a UsbPath port it reports
// success without sending anything.
int LogExt(PortDrive& port, bool isRead, void* buffer, std::uint16_t sectors,
           std::uint8_t logAddress, std::uint16_t page, bool useDma) {
    if (OnUsbPath(port)) {
        return kCommandOk;
    }
    // Byte 1 and the command byte 14 are both picked from the direction and the DMA flag. The four
    // combinations give the opcodes 2F, 47, 3F and 57.
    const std::uint8_t protocol = isRead ? (useDma ? 0x15 : 0x09) : (useDma ? 0x17 : 0x0B);
    const std::uint8_t command = isRead ? (useDma ? 0x47 : 0x2F) : (useDma ? 0x57 : 0x3F);
    // The 16-bit sector count goes high byte first into bytes 5-6, the log address into byte 8 and
    // the page high byte first into bytes 9-10. Page 0x0102 gives 0x01, then 0x02.
    const std::uint8_t cdb[16] = {0x85,
                                  protocol,
                                  static_cast<std::uint8_t>(isRead ? 0x0B : 0x03),
                                  0x00,
                                  0x00,
                                  Byte(sectors, 1),
                                  Byte(sectors, 0),
                                  0x00,
                                  logAddress,
                                  Byte(page, 1),
                                  Byte(page, 0),
                                  0x00,
                                  0x00,
                                  0xE0,
                                  command,
                                  0x00};
    // The count is widened before multiplying. The largest count, 65,535 sectors, asks for
    // 33,553,920 bytes, which fits 32 bits.
    return Send(port, isRead, cdb, sizeof(cdb), buffer,
                static_cast<std::uint32_t>(sectors) * kSectorSize);
}

// Common path for READ(10) and WRITE(10). Opcode 28 or 2A goes in byte 0, the 32-bit LBA
// big-endian in bytes 2-5 and the count in bytes 7-8.
int SectorCommand(PortDrive& port, bool isRead, void* buffer, std::uint32_t sectors,
                  std::uint32_t lba) {
    int result = kCommandFailed;
    // A count above 65,535 does not fit the two count bytes, so nothing is sent and result stays
    // failed.
    if (sectors <= kMaxSectorsPerCommand) {
        const std::uint8_t cdb[12] = {static_cast<std::uint8_t>(isRead ? 0x28 : 0x2A),
                                      0x00,
                                      Byte(lba, 3),
                                      Byte(lba, 2),
                                      Byte(lba, 1),
                                      Byte(lba, 0),
                                      0x00,
                                      Byte(sectors, 1),
                                      Byte(sectors, 0),
                                      0x00,
                                      0x00,
                                      0x00};
        // Sectors is at most 0xFFFF here, so the mask changes nothing; 8 sectors give 4,096 bytes.
        const std::uint32_t byteCount = (sectors & 0xFFFFFF) * kSectorSize;
        std::uint8_t status = kScsiStatusGood;
        // Sector data goes without the vendor time-outs on SataPath ports.
        const int sent =
            OnUsbPath(port)
                ? SendPortCommand(port, isRead, cdb, sizeof(cdb), buffer, byteCount, &status)
                : SendRawPortCommand(port, isRead, cdb, sizeof(cdb), buffer, byteCount, &status);
        result = sent == kPortCommandOk && status == kScsiStatusGood ? kCommandOk : kCommandFailed;
    }
    // This runs for a refused count as well as for a failed transfer. On a write it overwrites the
    // start of the caller's outgoing data with the record.
    if (result != kCommandOk && buffer != nullptr) {
        // The record holds the direction and the starting LBA; a failed read at LBA 2048 records
        // the read kind and 2048.
        RwErrorRecord record;
        record.Kind = isRead ? kRwReadFailed : kRwWriteFailed;
        record.Lba = lba;
        StoreRwErrorRecord(static_cast<std::uint8_t*>(buffer), record, 2);
    }
    return result;
}

}  // namespace

// On UsbPath this reports failure rather than success, so the buffer must not be taken as holding
// identify data; the capacity lookup routes by bus before calling it.
int ATA_Identify(PortDrive& port, void* buffer, std::uint32_t sectors) {
    if (OnUsbPath(port)) {
        return kCommandFailed;
    }
    // Opcode EC sits in byte 9 and the device byte 0xE0 in byte 8, the layout the other 12-byte
    // pass-through builders share.
    const std::uint8_t cdb[12] = {0xA1, 0x08, 0x0B, 0x00, Byte(sectors, 0), 0x00, 0x00, 0x00,
                                  0xE0, 0xEC, 0x00, 0x00};
    return Send(port, true, cdb, sizeof(cdb), buffer, sectors * kSectorSize);
}

int ATA_SetFeatures(PortDrive& port, std::uint8_t feature, std::uint32_t value) {
    if (OnUsbPath(port)) {
        return kCommandOk;
    }
    // The 32-bit value is spread least significant first over bytes 4-7; a value of 3 puts 0x03 in
    // byte 4 and zeros in bytes 5-7.
    const std::uint8_t cdb[12] = {0xA1,           0x06,           0x00,           feature,
                                  Byte(value, 0), Byte(value, 1), Byte(value, 2), Byte(value, 3),
                                  0xE0,           0xEF,           0x00,           0x00};
    return SendNonData(port, cdb);
}

int ATA_SmartReadData(PortDrive& port, void* buffer, std::uint32_t sectors) {
    if (OnUsbPath(port)) {
        return kCommandFailed;
    }
    // The D0 subcommand sits in byte 3 and B0 in byte 9. Bytes 6-7 carry 4F and C2, the fixed LBA
    // Mid/High values the ATA standard sets for SMART commands.
    const std::uint8_t cdb[12] = {0xA1, 0x08, 0x0B, 0xD0, Byte(sectors, 0), 0x00, 0x4F, 0xC2,
                                  0x00, 0xB0, 0x00, 0x00};
    return Send(port, true, cdb, sizeof(cdb), buffer, sectors * kSectorSize);
}

// FLUSH CACHE, STANDBY and the two READ NATIVE MAX forms are non-data commands that differ only in
// their CDB bytes. On UsbPath each reports success unsent.
int ATA_FlushCache(PortDrive& port) {
    if (OnUsbPath(port)) {
        return kCommandOk;
    }
    const std::uint8_t cdb[12] = {0xA1, 0x06, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0xE0, 0x00, 0xE7, 0x00, 0x00};
    return SendNonData(port, cdb);
}

int ATA_Standby(PortDrive& port) {
    if (OnUsbPath(port)) {
        return kCommandOk;
    }
    const std::uint8_t cdb[12] = {0xA1, 0x06, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0xE0, 0x00, 0xE2, 0x00, 0x00};
    return SendNonData(port, cdb);
}

int ATA_ReadNativeMax(PortDrive& port) {
    if (OnUsbPath(port)) {
        return kCommandOk;
    }
    const std::uint8_t cdb[12] = {0xA1, 0x06, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0xF8, 0x00, 0x00};
    return SendNonData(port, cdb);
}

int ATA_ReadNativeMaxExt(PortDrive& port) {
    if (OnUsbPath(port)) {
        return kCommandOk;
    }
    // The EXT form uses the 16-byte CDB, with opcode 27 in byte 14.
    const std::uint8_t cdb[16] = {0x85, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x00};
    return SendNonData(port, cdb);
}

int ATA_SetMaxAddress(PortDrive& port, std::uint32_t lba28) {
    if (OnUsbPath(port)) {
        return kCommandOk;
    }
    // Bits 24-27 of the LBA go into the low nibble of the device byte and higher bits are masked
    // off. For lba28 = 0x0ABCDEF1 the device byte is 0xEA and bytes 5-7 are F1, DE, BC.
    const std::uint8_t device = static_cast<std::uint8_t>(0xE0 | ((lba28 >> 24) & 0x0F));
    const std::uint8_t cdb[12] = {0xA1,   0x06,           0x00,           0x00,
                                  0x01,   Byte(lba28, 0), Byte(lba28, 1), Byte(lba28, 2),
                                  device, 0xF9,           0x00,           0x00};
    return SendNonData(port, cdb);
}

int ATA_SetMaxAddressExt(PortDrive& port, std::uint32_t lbaLow, std::uint16_t lbaHigh) {
    if (OnUsbPath(port)) {
        return kCommandOk;
    }
    // Joins the two halves into one 48-bit value; lbaHigh 0x0001 with lbaLow 0 gives 0x100000000.
    const std::uint64_t lba = (static_cast<std::uint64_t>(lbaHigh) << 32) | lbaLow;
    // Each register pair takes its upper byte first. Bytes 7-8 hold LBA bytes 3 and 0, bytes 9-10
    // hold bytes 4 and 1, and bytes 11-12 hold bytes 5 and 2.
    const std::uint8_t cdb[16] = {0x85,         0x07,         0x00,         0x00,
                                  0x00,         0x00,         0x01,         Byte(lba, 3),
                                  Byte(lba, 0), Byte(lba, 4), Byte(lba, 1), Byte(lba, 5),
                                  Byte(lba, 2), 0xE0,         0x37,         0x00};
    return SendNonData(port, cdb);
}

int ATA_ReadLogExt(PortDrive& port, void* buffer, std::uint16_t sectors, std::uint8_t logAddress,
                   std::uint16_t page, bool useDma) {
    return LogExt(port, true, buffer, sectors, logAddress, page, useDma);
}

int ATA_WriteLogExt(PortDrive& port, const void* buffer, std::uint16_t sectors,
                    std::uint8_t logAddress, std::uint16_t page, bool useDma) {
    // Data-out: the transport only reads the buffer.
    return LogExt(port, false, const_cast<void*>(buffer), sectors, logAddress, page, useDma);
}

// The test is inverted here: a SataPath port gets 1 and the caller's buffer is not written.
int SCSI_Inquiry(PortDrive& port, void* buffer) {
    if (!OnUsbPath(port)) {
        return kCommandOk;
    }
    // Byte 4 is the allocation length, 0x28 = 40, matching kInquiryLength passed as the transfer
    // size.
    const std::uint8_t cdb[12] = {0x12, 0x00, 0x00, 0x00, 0x28, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return Send(port, true, cdb, sizeof(cdb), buffer, kInquiryLength);
}

int SCSI_ReadCapacity(PortDrive& port, void* buffer, std::uint32_t sectors) {
    if (!OnUsbPath(port)) {
        return kCommandFailed;
    }
    // Only the opcode is set; aggregate initialisation zeroes the remaining eleven bytes.
    const std::uint8_t cdb[12] = {0x25};
    // The transfer size follows the caller's sector count, so one sector asks for 512 bytes.
    return Send(port, true, cdb, sizeof(cdb), buffer, sectors * kSectorSize);
}

// Thin wrappers that fix the direction; the error record on failure comes from SectorCommand.
int ATA_ReadSectors(PortDrive& port, void* buffer, std::uint32_t sectors, std::uint32_t lba) {
    return SectorCommand(port, true, buffer, sectors, lba);
}

int ATA_WriteSectors(PortDrive& port, void* buffer, std::uint32_t sectors, std::uint32_t lba) {
    return SectorCommand(port, false, buffer, sectors, lba);
}

}  // namespace kv
