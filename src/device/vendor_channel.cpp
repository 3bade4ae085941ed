// The direct USB route and the two-phase SATA carrier of vendor blocks.
#include "device/vendor_channel.h"

#include <cstring>
#include <limits>

#include "device/debug_log.h"
#include "device/port_drive.h"
#include "device/transport.h"

namespace kv {

int UsbVendorRoute::SendCdb(bool isRead, const std::uint8_t* cdb, int cdbLength, void* buffer,
                            std::uint32_t byteCount, std::uint8_t* scsiStatus) {
    // Hands the CDB unchanged to the drive's transport and gives back its return code.
    return SendPortCommand(drive_, isRead, cdb, cdbLength, buffer, byteCount, scsiStatus);
}

bool UsbVendorRoute::SendVendor(bool isRead, const VendorBlock& block, void* buffer,
                                std::uint32_t sectors) {
    // Refuses counts whose byte total would not fit 32 bits before sectors * kSectorSize is
    // formed.
    if (sectors > std::numeric_limits<std::uint32_t>::max() / kSectorSize) {
        return false;
    }
    // Only the first kUsbVendorCdbLength bytes of the block go out as the CDB; true only on
    // kPortCommandOk.
    return SendCdb(isRead, block.bytes, kUsbVendorCdbLength, buffer, sectors * kSectorSize) ==
           kPortCommandOk;
}

// A carrier command: SAT ATA PASS-THROUGH (12) to LBA 0x12 0x34 lbaLow.
int SataVendorCarrier::Carrier(bool isRead, void* buffer, std::uint32_t sectors,
                               std::uint8_t lbaLow) {
    // Starts as a failure so an oversized count logs and fails without anything being sent.
    int sent = kPortRequestFailed;
    if (sectors <= kMaxCarrierSectors) {
        const CarrierOpcodes opcodes = CarrierOpcodesFor(VendorBusMode(drive_));
        // Byte 4 is the sector count, bytes 5-7 the LBA as lbaLow, 0x34, 0x12, and byte 9 the ATA
        // command taken from the current station bus mode.
        const std::uint8_t cdb[12] = {0xA1,
                                      isRead ? opcodes.readProtocol : opcodes.writeProtocol,
                                      static_cast<std::uint8_t>(isRead ? 0x0B : 0x03),
                                      0x00,
                                      static_cast<std::uint8_t>(sectors),
                                      lbaLow,
                                      0x34,
                                      0x12,
                                      0xE0,
                                      isRead ? opcodes.readCommand : opcodes.writeCommand,
                                      0x00,
                                      0x00};
        // Sent through the route below, with the byte count sectors * kSectorSize.
        sent = below_.SendCdb(isRead, cdb, sizeof(cdb), buffer, sectors * kSectorSize);
    }
    if (sent != kPortCommandOk) {
        OutputDbgMsg(drive_,
                     isRead ? "FAILED(VC_SATA_ReadCmd)\r\n" : "FAILED(VC_SATA_WriteCmd)\r\n");
        return kCommandFailed;
    }
    return kCommandOk;
}

bool SataVendorCarrier::SendVendor(bool isRead, const VendorBlock& block, void* buffer,
                                   std::uint32_t sectors) {
    // A data phase the carrier cannot count is refused before the command
    // phase, so the controller is never left waiting for it.
    if (sectors > kMaxCarrierSectors) {
        OutputDbgMsg(drive_,
                     isRead ? "FAILED(VC_SATA_ReadCmd)\r\n" : "FAILED(VC_SATA_WriteCmd)\r\n");
        return false;
    }
    // The block is copied into a zero-filled sector, so bytes past the block's 17 are 0 when
    // written to kCommandSectorLba.
    std::uint8_t commandSector[kSectorSize] = {};
    std::memcpy(commandSector, block.bytes, sizeof(block.bytes));
    int last = Carrier(false, commandSector, 1, kCommandSectorLba);
    // A count of zero sends the command phase only; the data phase uses the block's sub-code as
    // its LBA low byte.
    if (last == kCommandOk && sectors > 0) {
        last = Carrier(isRead, buffer, sectors, block.SubCode());
    }
    return last == kCommandOk;
}

int VC_SATA_WriteCmd(PortDrive& port, const void* buffer, std::uint32_t sectors,
                     std::uint8_t lbaLow) {
    // Data-out: the transport only reads the buffer.
    return port.sataCarrier().Carrier(false, const_cast<void*>(buffer), sectors, lbaLow);
}

int VC_SATA_ReadCmd(PortDrive& port, void* buffer, std::uint32_t sectors, std::uint8_t lbaLow) {
    // Read direction: the carrier fills `buffer` with the data-in phase.
    return port.sataCarrier().Carrier(true, buffer, sectors, lbaLow);
}

bool VC_SendCmd(PortDrive& port, bool isRead, const VendorBlock& block, void* buffer,
                std::uint32_t sectors) {
    // Dispatches to whichever vendor route the drive supplies, the direct USB route or the SATA
    // carrier.
    return port.vendor().SendVendor(isRead, block, buffer, sectors);
}

}  // namespace kv
