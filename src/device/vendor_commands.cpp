// Block building and answer rules of the vendor commands.
#include "device/vendor_commands.h"

#include <cstring>

#include "device/port_device.h"
#include "device/transport.h"

namespace kv {
namespace {

// Every block in this file starts here. The port's bus path and the sub-code go to
// MakeVendorBlock, and each command then adds its own parameter bytes.
VendorBlock BlockFor(PortDrive& port, std::uint8_t subCode) {
    return MakeVendorBlock(port.Bus(), subCode);
}

// Folds VC_SendCmd's bool into the 1/2 answer codes that every public function returns.
int DataIn(PortDrive& port, const VendorBlock& block, void* buffer, std::uint32_t sectors) {
    return VC_SendCmd(port, true, block, buffer, sectors) ? kCommandOk : kCommandFailed;
}

// Data-out: the channel only reads the buffer.
int DataOut(PortDrive& port, const VendorBlock& block, const void* buffer, std::uint32_t sectors) {
    // VC_SendCmd takes one non-const pointer for both directions, so the const buffer has to be
    // cast here.
    return VC_SendCmd(port, false, block, const_cast<void*>(buffer), sectors) ? kCommandOk
                                                                              : kCommandFailed;
}

// Zero sectors and a null buffer, so only the block phase travels.
int NonData(PortDrive& port, const VendorBlock& block) {
    return VC_SendCmd(port, false, block, nullptr, 0) ? kCommandOk : kCommandFailed;
}

// A one-byte answer in a zeroed sector: byte 0 on UsbPath; on SataPath byte 1
// behind the signature byte 0xE5, and 3 without it.
int ReadStatusByte(PortDrive& port, const VendorBlock& block, std::uint8_t& value) {
    // The sector starts zeroed, so an answer that fills only part of it leaves zeros in bytes 0
    // and 1.
    std::uint8_t sector[kSectorSize] = {};
    if (DataIn(port, block, sector, 1) != kCommandOk) {
        return kCommandFailed;
    }
    // UsbPath has no signature check. For example, an answer beginning AA gives value 0xAA on
    // UsbPath. On SataPath, E5 AA gives 0xAA, while 00 AA gives 3.
    if (port.Bus() == BusPath::UsbPath) {
        value = sector[0];
        return kCommandOk;
    }
    // On answer 2 or 3, `value` is left as the caller passed it.
    if (sector[0] != kAnswerSignature) {
        return kCommandNoSignature;
    }
    value = sector[1];
    return kCommandOk;
}

// The flash address fills bytes 3-15, so callers add only fields beyond those, as
// VC_FLH_WritePages does with byte 16.
VendorBlock FlashBlock(PortDrive& port, std::uint8_t subCode, const FlashAddress& address) {
    VendorBlock block = BlockFor(port, subCode);
    PutFlashAddress(block, address);
    return block;
}

// Byte 3 and a 32-bit address in bytes 4-7.
VendorBlock AddressBlock(PortDrive& port, std::uint8_t subCode, std::uint8_t byte3,
                         std::uint32_t address) {
    // Shared by the test-buffer and memory reads and writes. For example, sub-code 0x86 with
    // selector 2 puts 0x02 in byte 3 and the address in bytes 4-7.
    VendorBlock block = BlockFor(port, subCode);
    block.PutByte(3, byte3);
    block.PutBe32(4, address);
    return block;
}

}  // namespace

// Sub-code 0x00 with no extra bytes and one sector in. The caller must call again while the status
// reads 0xAA, because this call neither waits nor retries.
int VC_ST_GetReturn(PortDrive& port, std::uint8_t& status) {
    return ReadStatusByte(port, BlockFor(port, 0x00), status);
}

int VC_GDP_ReadBadBlockInfo(PortDrive& port, std::uint8_t channel, std::uint8_t index,
                            std::uint32_t value, void* buffer, std::uint32_t sectors) {
    // Same sub-code 0x00 as VC_ST_GetReturn. Only the filled bytes 3, 4 and 12-15 and the caller's
    // sector count set it apart.
    VendorBlock block = BlockFor(port, 0x00);
    block.PutByte(3, channel);
    block.PutByte(4, index);
    block.PutBe32(12, value);
    return DataIn(port, block, buffer, sectors);
}

int VC_GDP_Exec(PortDrive& port, std::uint8_t programType, std::uint8_t parameter) {
    // The program type is sent as the sub-code, so a value outside 1-4 would issue a different
    // command. For example, 5 would send GetFlashInfo's sub-code with no data phase. The check
    // returns 2 before any I/O.
    if (programType < 1 || programType > 4) {
        return kCommandFailed;
    }
    // Type 4 sends sub-code 0x04, the same as VC_GDP_ReadSysArea, but with no data phase.
    VendorBlock block = BlockFor(port, programType);
    block.PutByte(3, parameter);
    return NonData(port, block);
}

int VC_GDP_ReadSysArea(PortDrive& port, std::uint8_t selector, std::uint16_t word5,
                       std::uint16_t word7, std::uint8_t byte9, std::uint8_t byte10,
                       std::uint32_t bufferOffset, void* buffer, std::uint32_t sectors) {
    VendorBlock block = BlockFor(port, 0x04);
    // Byte 3 is fixed at 0xFF here, while VC_GDP_Exec type 4 puts its parameter in the same byte.
    block.PutByte(3, 0xFF);
    block.PutByte(4, selector);
    block.PutBe16(5, word5);
    block.PutBe16(7, word7);
    block.PutByte(9, byte9);
    block.PutByte(10, byte10);
    block.PutBe32(12, bufferOffset);
    return DataIn(port, block, buffer, sectors);
}

int VC_GDP_GetFlashInfo(PortDrive& port, void* buffer, std::uint32_t sectors) {
    return DataIn(port, BlockFor(port, 0x05), buffer, sectors);
}

int VC_GDP_GetResult(PortDrive& port, void* buffer) {
    // The sector count is fixed at kGdpResultSectors, so `buffer` must hold 4 × 512 = 2,048 bytes.
    return DataIn(port, BlockFor(port, 0x06), buffer, kGdpResultSectors);
}

int VC_GDP_GetSysBlocks(PortDrive& port, void* buffer, std::uint32_t sectors) {
    return DataIn(port, BlockFor(port, 0x07), buffer, sectors);
}

int VC_GDP_WriteEraseCount(PortDrive& port, std::uint8_t byte3, std::uint8_t byte4,
                           const void* buffer, std::uint32_t sectors) {
    VendorBlock block = BlockFor(port, 0x08);
    block.PutByte(3, byte3);
    block.PutByte(4, byte4);
    return DataOut(port, block, buffer, sectors);
}

int VC_GDP_WriteSmartInfo(PortDrive& port, const void* buffer, std::uint32_t sectors) {
    return DataOut(port, BlockFor(port, 0x0E), buffer, sectors);
}

int VC_SYS_ReadEraseCount(PortDrive& port, std::uint8_t byte3, std::uint8_t byte4,
                          std::uint32_t value, void* buffer, std::uint32_t sectors) {
    // Sub-code 0x01 is also VC_GDP_Exec's type 1. This form carries a data-in phase and bytes
    // 12-15.
    VendorBlock block = BlockFor(port, 0x01);
    block.PutByte(3, byte3);
    block.PutByte(4, byte4);
    block.PutBe32(12, value);
    return DataIn(port, block, buffer, sectors);
}

int VC_SYS_USB_GetSMARTInfo(PortDrive& port, void* buffer) {
    // One sector in: `buffer` must hold 512 bytes. Sub-code 0x05 is shared with
    // VC_GDP_GetFlashInfo, which lets the caller choose the count.
    return DataIn(port, BlockFor(port, 0x05), buffer, 1);
}

int VC_TST_FlashDiagnostic(PortDrive& port, std::uint8_t kind, std::uint16_t parameter,
                           std::uint8_t& result) {
    VendorBlock block = BlockFor(port, 0x21);
    block.PutByte(3, kind);
    block.PutBe16(4, parameter);
    // Read into a local zeroed sector, so the caller's `result` is written only after a transfer
    // that succeeded.
    std::uint8_t sector[kSectorSize] = {};
    if (DataIn(port, block, sector, 1) != kCommandOk) {
        return kCommandFailed;
    }
    // Byte 0 is a flag. For example, 01 07 gives result 7, and 00 07 gives 0xFF. A diagnostic the
    // controller reports as failed still answers 1; only a transport failure answers 2.
    result = sector[0] == 1 ? sector[1] : 0xFF;
    return kCommandOk;
}

int VC_TST_GetDiagLog(PortDrive& port, void* buffer, std::uint32_t sectors) {
    return DataIn(port, BlockFor(port, 0x22), buffer, sectors);
}

int VC_TST_ReadBuffer(PortDrive& port, std::uint8_t byte3, std::uint32_t address, void* buffer,
                      std::uint32_t sectors) {
    return DataIn(port, AddressBlock(port, 0x23, byte3, address), buffer, sectors);
}

int VC_TST_WriteBuffer(PortDrive& port, std::uint8_t byte3, std::uint32_t address,
                       const void* buffer, std::uint32_t sectors) {
    return DataOut(port, AddressBlock(port, 0x24, byte3, address), buffer, sectors);
}

int VC_SYS_GetCtrlInfo(PortDrive& port, std::uint8_t (&info)[kCtrlInfoSize]) {
    // The full sector is read locally and only the first 104 bytes are copied out, after the
    // success check.
    std::uint8_t sector[kSectorSize] = {};
    if (DataIn(port, BlockFor(port, 0x80), sector, 1) != kCommandOk) {
        return kCommandFailed;
    }
    std::memcpy(info, sector, kCtrlInfoSize);
    return kCommandOk;
}

int VC_SYS_JumpToPRAM(PortDrive& port) {
    return NonData(port, BlockFor(port, 0x82));
}

int VC_SYS_EnableVendorCmd(PortDrive& port, std::uint8_t mode) {
    VendorBlock block = BlockFor(port, 0x83);
    block.PutByte(3, mode);
    return NonData(port, block);
}

int VC_SYS_ReadReg(PortDrive& port, std::uint32_t address, std::uint8_t& value) {
    VendorBlock block = BlockFor(port, 0x84);
    // The address goes in bytes 3-6 here, unlike AddressBlock, which puts it in bytes 4-7. The
    // answer goes through ReadStatusByte, so SataPath needs the 0xE5 signature.
    block.PutBe32(3, address);
    return ReadStatusByte(port, block, value);
}

int VC_SYS_WriteReg(PortDrive& port, std::uint32_t address, std::uint8_t value) {
    VendorBlock block = BlockFor(port, 0x85);
    block.PutBe32(3, address);
    // The value byte follows the 4-byte address.
    block.PutByte(7, value);
    return NonData(port, block);
}

int VC_SYS_ReadMem(PortDrive& port, std::uint8_t selector, std::uint32_t address, void* buffer,
                   std::uint32_t sectors) {
    return DataIn(port, AddressBlock(port, 0x86, selector, address), buffer, sectors);
}

int VC_SYS_WriteMem(PortDrive& port, std::uint8_t selector, std::uint32_t address,
                    const void* buffer, std::uint32_t sectors) {
    return DataOut(port, AddressBlock(port, 0x87, selector, address), buffer, sectors);
}

int VC_FLH_ReadId(PortDrive& port, std::uint8_t channel, std::uint8_t chipEnable, void* buffer,
                  std::uint32_t sectors) {
    VendorBlock block = BlockFor(port, 0x88);
    block.PutByte(3, channel);
    block.PutByte(4, chipEnable);
    return DataIn(port, block, buffer, sectors);
}

int VC_FLH_ReadPage(PortDrive& port, const FlashAddress& address, void* buffer,
                    std::uint32_t sectors) {
    // The three page reads differ only in sub-code: 0x89, 0x0D and 0x09.
    return DataIn(port, FlashBlock(port, 0x89, address), buffer, sectors);
}

int VC_FLH_ReadPageRdt(PortDrive& port, const FlashAddress& address, void* buffer,
                       std::uint32_t sectors) {
    return DataIn(port, FlashBlock(port, 0x0D, address), buffer, sectors);
}

int VC_FLH_ReadFlashData(PortDrive& port, const FlashAddress& address, void* buffer,
                         std::uint32_t sectors) {
    return DataIn(port, FlashBlock(port, 0x09, address), buffer, sectors);
}

int VC_FLH_WritePages(PortDrive& port, const FlashAddress& address, std::uint8_t pageMask,
                      const void* buffer, std::uint32_t sectors) {
    VendorBlock block = FlashBlock(port, 0x8A, address);
    // Byte 16 sits just past the flash address. For example, a mask of 0x05 selects pages 0 and 2
    // of the transfer.
    block.PutByte(16, pageMask);
    return DataOut(port, block, buffer, sectors);
}

int VC_FLH_EraseBlock(PortDrive& port, std::uint8_t channel, std::uint8_t bank,
                      std::uint16_t block) {
    // The block is named `command` here because `block` is the flash block number, which goes in
    // bytes 5-6.
    VendorBlock command = BlockFor(port, 0x8B);
    command.PutByte(3, channel);
    command.PutByte(4, bank);
    command.PutBe16(5, block);
    return NonData(port, command);
}

}  // namespace kv
