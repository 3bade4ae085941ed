// Vendor block filling and the station-wide bus mode.
#include "device/vendor_block.h"

#include "device/device_context.h"

namespace kv {

// Because of this bounds check, the multi-byte writers drop only the bytes that fall past byte 16.
void VendorBlock::PutByte(std::size_t index, std::uint8_t value) {
    if (index < kVendorBlockSize) {
        bytes[index] = value;
    }
}

// Big-endian: 0x1234 at index 5 puts 0x12 in byte 5 and 0x34 in byte 6.
void VendorBlock::PutBe16(std::size_t index, std::uint16_t value) {
    PutByte(index, static_cast<std::uint8_t>(value >> 8));
    PutByte(index + 1, static_cast<std::uint8_t>(value));
}

// Two big-endian halves: 0x00008000 at index 12 fills bytes 12 to 15 with 00 00 80 00.
void VendorBlock::PutBe32(std::size_t index, std::uint32_t value) {
    PutBe16(index, static_cast<std::uint16_t>(value >> 16));
    PutBe16(index + 2, static_cast<std::uint16_t>(value));
}

VendorBlock MakeVendorBlock(BusPath bus, std::uint8_t subCode) {
    VendorBlock block;
    // Bytes 3 onward stay zero until the command's parameters are put there.
    block.bytes[0] = kVendorOpcode;
    block.bytes[1] = bus == BusPath::UsbPath ? kUsbPathByte : kSataPathByte;
    block.bytes[2] = subCode;
    return block;
}

void PutFlashAddress(VendorBlock& block, const FlashAddress& address) {
    block.PutByte(3, address.Channel);
    block.PutByte(4, address.Bank);
    block.PutBe16(5, address.Block);
    block.PutBe16(7, address.Page);
    block.PutByte(9, address.Options[0]);
    block.PutByte(10, address.Options[1]);
    block.PutByte(11, address.Options[2]);
    // The buffer offset occupies bytes 12-15, past the 12 bytes that travel on a UsbPath port.
    block.PutBe32(12, address.BufferOffset);
}

CarrierOpcodes CarrierOpcodesFor(std::uint8_t busMode) {
    // Fields in the order writeProtocol, writeCommand, readProtocol, readCommand; mode 0 and every
    // mode above 2 share the default row.
    switch (busMode) {
        case 2:
            return CarrierOpcodes{0x16, 0x88, 0x14, 0x86};
        case 1:
            return CarrierOpcodes{0x0A, 0x8F, 0x08, 0x8A};
        default:
            return CarrierOpcodes{0x0A, 0xC5, 0x08, 0xC4};
    }
}

std::uint8_t VendorBusMode(const DeviceContext& context) {
    // Relaxed ordering: only the byte itself is read, with no other data published alongside it.
    return context.busMode().mode.load(std::memory_order_relaxed);
}

std::uint8_t VendorBusMode(const PortDrive& port) {
    return VendorBusMode(port.context());
}

void SetVendorBusMode(DeviceContext& context, std::uint8_t mode) {
    context.busMode().mode.store(mode, std::memory_order_relaxed);
}

void SetVendorBusMode(PortDrive& port, std::uint8_t mode) {
    SetVendorBusMode(port.context(), mode);
}

bool KeepVendorBusMode1(const DeviceContext& context) {
    // Shares the context's bus-mode state with VendorBusMode, so every port sees the same flag.
    return context.busMode().keepMode1.load(std::memory_order_relaxed);
}

bool KeepVendorBusMode1(const PortDrive& port) {
    return KeepVendorBusMode1(port.context());
}

void SetKeepVendorBusMode1(DeviceContext& context, bool raised) {
    context.busMode().keepMode1.store(raised, std::memory_order_relaxed);
}

void SetKeepVendorBusMode1(PortDrive& port, bool raised) {
    SetKeepVendorBusMode1(port.context(), raised);
}

}  // namespace kv
