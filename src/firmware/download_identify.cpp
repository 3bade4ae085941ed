/*
 * Reads a port's IDENTIFY DEVICE block into a 512-byte buffer and reports why nothing was read. It
 * also turns such a block into text of 256 words. ReadPortIdentify checks the port index, the
 * device path and the bus before it sends the command.
 */
#include "firmware/download_identify.h"

#include <cstdio>

#include "device/ata_commands.h"
#include "device/port_device.h"
#include "device/vendor_channel.h"

namespace kv {

IdentifyReadOutcome ReadPortIdentify(PortDrive& port, IdentifyData& data) {
    // Zeroed first, so every early return leaves an all-zero buffer.
    data.fill(0);
    if (!IsPortIndex(port)) {
        return IdentifyReadOutcome::NoDrive;
    }
    const PortDevice device = port.Device();
    if (device.DevicePath.empty()) {
        return IdentifyReadOutcome::NoDrive;
    }
    // USB-path ports are reported on their own, and no command is sent to them.
    if (device.Bus == BusPath::UsbPath) {
        return IdentifyReadOutcome::UsbPath;
    }
    return ATA_Identify(port, data.data(), 1) == kCommandOk ? IdentifyReadOutcome::Read
                                                            : IdentifyReadOutcome::Failed;
}

std::string IdentifyWordsText(std::span<const std::uint8_t, kIdentifyBytes> data) {
    std::string text;
    text.reserve(256 * 5);
    for (std::size_t w = 0; w < kIdentifyBytes / 2; ++w) {
        char word[8];
        // Low byte first: bytes 0x34, 0x12 print as "1234".
        std::snprintf(word, sizeof word, "%04x", data[2 * w] | (data[2 * w + 1] << 8));
        text += word;
        // Words 7, 15, 23 and so on end a line, so the 256 words make 32 lines.
        text += (w % 8 == 7) ? '\n' : ' ';
    }
    return text;
}

}  // namespace kv
