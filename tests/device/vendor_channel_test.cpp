/*
 * Checks how vendor commands reach a drive over the two bus paths, using the recording backend
 * that test::DeviceTest provides. On a SATA port each command is a 512-byte command sector written
 * through a carrier command. A command that moves data then sends a second carrier request for the
 * sectors. On a USB port the first twelve bytes of the vendor block go out as the CDB of a single
 * request. The station-wide bus mode picks the carrier opcodes, and the tests also pin time-outs,
 * the sector-count limit, the trace lines written on failure, and refusal with nothing sent when a
 * port has no device.
 */
#include "device/vendor_channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/vendor_block.h"
#include "device/vendor_commands.h"
#include "support/recording_platform.h"

namespace kv {
namespace {

using test::Bytes;
using test::CannedReply;

class VendorChannelTest : public test::DeviceTest {
  protected:
    // 256 sectors of 512 bytes, so the 256-sector refusal below comes from the count and not from
    // the buffer size.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(256 * 512, 0);
};

TEST_F(VendorChannelTest, SataReadOfFourSectorsIsACommandSectorThenTheData) {
    AttachSata();
    FlashAddress address;
    address.Channel = 1;
    address.Block = 0x0203;
    // Mode 2 is the default, so the write carrier uses 0x16/0x88 and the read carrier 0x14/0x86,
    // as in the bus-mode cases. The command phase moves one sector with LBA-low 0xFF. The data
    // phase moves 4 sectors with LBA-low 0x89, the ReadPage sub-code.
    ASSERT_EQ(VC_FLH_ReadPage(Drive(kSataPort), address, buffer.data(), 4), kCommandOk);

    ASSERT_EQ(backend.requests.size(), 2u);
    const auto& command = backend.requests[0];
    EXPECT_EQ(command.cdb,
              Bytes({0xA1, 0x16, 0x03, 0x00, 0x01, 0xFF, 0x34, 0x12, 0xE0, 0x88, 0x00, 0x00}));
    EXPECT_FALSE(command.dataIn);
    ASSERT_EQ(command.length, 512u);
    std::vector<std::uint8_t> sector(512, 0);
    // 0xFF, then the SataPath byte 0xE5, the sub-code 0x89, channel 1, bank 0, and block 0x0203
    // with the high byte first.
    const auto block = Bytes({0xFF, 0xE5, 0x89, 0x01, 0x00, 0x02, 0x03});
    std::copy(block.begin(), block.end(), sector.begin());
    EXPECT_EQ(command.dataOut, sector) << "the block, the rest of the sector zero";

    const auto& data = backend.requests[1];
    EXPECT_EQ(data.cdb,
              Bytes({0xA1, 0x14, 0x0B, 0x00, 0x04, 0x89, 0x34, 0x12, 0xE0, 0x86, 0x00, 0x00}));
    EXPECT_TRUE(data.dataIn);
    // 4 sectors × 512 = 2048 bytes, read straight into the caller's buffer.
    EXPECT_EQ(data.length, 2048u);
    EXPECT_EQ(data.buffer, buffer.data());
}

TEST_F(VendorChannelTest, BusModeSelectsTheCarrierOpcodes) {
    AttachSata();
    struct Case {
        std::uint8_t mode;
        std::uint8_t writeProtocol, writeCommand, readProtocol, readCommand;
    };
    // Modes 0 and 3 get the same opcode pair, and only modes 1 and 2 differ from it.
    const Case cases[] = {
        {2, 0x16, 0x88, 0x14, 0x86},
        {1, 0x0A, 0x8F, 0x08, 0x8A},
        {0, 0x0A, 0xC5, 0x08, 0xC4},
        {3, 0x0A, 0xC5, 0x08, 0xC4},
    };
    for (const Case& c : cases) {
        SetVendorBusMode(device, c.mode);
        // Cleared so that indices 0 and 1 are this mode's two phases.
        backend.requests.clear();
        // A one-sector data-in command, so both the write and the read carrier appear.
        ASSERT_EQ(VC_GDP_GetFlashInfo(Drive(kSataPort), buffer.data(), 1), kCommandOk);
        ASSERT_EQ(backend.requests.size(), 2u);
        const auto& write = backend.requests[0].cdb;
        const auto& read = backend.requests[1].cdb;
        EXPECT_EQ(write[1], c.writeProtocol) << int(c.mode);
        EXPECT_EQ(write[9], c.writeCommand) << int(c.mode);
        EXPECT_EQ(read[1], c.readProtocol) << int(c.mode);
        EXPECT_EQ(read[9], c.readCommand) << int(c.mode);
    }
}

TEST_F(VendorChannelTest, CarriersAddressLba1234WithTheirLowByte) {
    AttachSata();
    SetVendorBusMode(device, 1);
    // In mode 1 the read carrier is 0x08/0x8A and the write carrier 0x0A/0x8F; the count goes to
    // CDB byte 4 and the LBA-low argument to byte 5.
    EXPECT_EQ(VC_SATA_ReadCmd(Drive(kSataPort), buffer.data(), 1, 0xFF), kCommandOk);
    EXPECT_EQ(VC_SATA_WriteCmd(Drive(kSataPort), buffer.data(), 200, 0x24), kCommandOk);
    ASSERT_EQ(backend.requests.size(), 2u);
    EXPECT_EQ(backend.requests[0].cdb,
              Bytes({0xA1, 0x08, 0x0B, 0x00, 0x01, 0xFF, 0x34, 0x12, 0xE0, 0x8A, 0x00, 0x00}));
    // A SATA read waits 10 seconds, unlike the 300 seconds of a data-in on UsbPath.
    EXPECT_EQ(backend.requests[0].timeoutSeconds, 10u);
    EXPECT_EQ(backend.requests[1].cdb,
              Bytes({0xA1, 0x0A, 0x03, 0x00, 200, 0x24, 0x34, 0x12, 0xE0, 0x8F, 0x00, 0x00}));
    // 200 × 512 = 102400 bytes.
    EXPECT_EQ(backend.requests[1].length, 200u * 512u);
}

TEST_F(VendorChannelTest, NonDataCommandOnSataSendsOnlyTheCommandPhase) {
    AttachSata();
    // With no data phase only the command sector goes out, and its LBA-low is 0xFF as in the read
    // test above.
    EXPECT_EQ(VC_SYS_JumpToPRAM(Drive(kSataPort)), kCommandOk);
    ASSERT_EQ(backend.requests.size(), 1u);
    EXPECT_EQ(backend.requests[0].cdb[5], 0xFF);
}

TEST_F(VendorChannelTest, PageWriteOnUsbPathSendsItsFirstTwelveBytes) {
    AttachUsb();
    FlashAddress address;
    address.Channel = 2;
    address.Bank = 1;
    address.Block = 0x0345;
    address.Page = 0x0067;
    address.Options[0] = 0x11;
    address.Options[1] = 0x22;
    address.Options[2] = 0x33;
    address.BufferOffset = 0x00010000;
    // The CDB is the block's first twelve bytes: 0xFF, path byte 0x04, sub-code 0x8A, channel,
    // bank, block and page with the high byte first, then the three options. The 0x0F argument and
    // BufferOffset lie past byte 11 and are not sent.
    ASSERT_EQ(VC_FLH_WritePages(Drive(kUsbPort), address, 0x0F, buffer.data(), 64), kCommandOk);
    ASSERT_EQ(backend.requests.size(), 1u);
    const auto& request = backend.requests[0];
    EXPECT_EQ(request.cdb,
              Bytes({0xFF, 0x04, 0x8A, 0x02, 0x01, 0x03, 0x45, 0x00, 0x67, 0x11, 0x22, 0x33}));
    EXPECT_FALSE(request.dataIn);
    EXPECT_EQ(request.length, 64u * 512u);
    EXPECT_EQ(request.buffer, buffer.data());
    EXPECT_EQ(request.timeoutSeconds, 10u);

    // Data-in on a UsbPath port uses the long time-out.
    ASSERT_EQ(VC_FLH_ReadPage(Drive(kUsbPort), address, buffer.data(), 1), kCommandOk);
    EXPECT_EQ(backend.requests[1].timeoutSeconds, 300u);
}

TEST_F(VendorChannelTest, FailedCommandPhaseSendsNoDataPhase) {
    AttachSata();
    // The first flag is true, yet the nonzero error 87 still fails the phase and shows up in the
    // trace.
    backend.fallback = CannedReply{true, 87, 0, {}};
    EXPECT_EQ(VC_SYS_ReadMem(Drive(kSataPort), 3, 0x40000000, buffer.data(), 128), kCommandFailed);
    // Once the command phase fails, the data phase is never attempted.
    EXPECT_EQ(backend.requests.size(), 1u);
    EXPECT_EQ(backend.traces,
              (std::vector<std::string>{"LastError(WriteSCSICommandWithTimeOutValue)[1] = 87\r\n",
                                        "FAILED(VC_SATA_WriteCmd)\r\n"}));
}

TEST_F(VendorChannelTest, FailedDataPhaseFailsTheCommandWithItsCarrierNamed) {
    AttachSata();
    struct Case {
        bool read;
        const char* trace;
    };
    for (const Case c :
         {Case{true, "FAILED(VC_SATA_ReadCmd)\r\n"}, Case{false, "FAILED(VC_SATA_WriteCmd)\r\n"}}) {
        backend.requests.clear();
        backend.traces.clear();
        // The default first reply lets the command phase succeed and the second fails the data
        // phase. The last trace therefore names the data carrier: ReadCmd for a read, WriteCmd for
        // a write.
        backend.replies = {CannedReply{}, CannedReply{false, 0, 0, {}}};
        const int result = c.read
                               ? VC_SYS_ReadMem(Drive(kSataPort), 3, 0x40000000, buffer.data(), 2)
                               : VC_SYS_WriteMem(Drive(kSataPort), 3, 0x40000000, buffer.data(), 2);
        EXPECT_EQ(result, kCommandFailed) << c.trace;
        EXPECT_EQ(backend.requests.size(), 2u) << c.trace;
        ASSERT_FALSE(backend.traces.empty());
        EXPECT_EQ(backend.traces.back(), c.trace);
    }
}

TEST_F(VendorChannelTest, DataPhaseBeyondTheCarrierCountIsRefusedUnsent) {
    AttachSata();
    // 256 sectors is refused before even the command phase, so neither call records a request.
    // 255, the largest value CDB byte 4 can hold, sends both phases.
    EXPECT_EQ(VC_SYS_ReadMem(Drive(kSataPort), 3, 0, buffer.data(), 256), kCommandFailed);
    EXPECT_EQ(VC_SATA_WriteCmd(Drive(kSataPort), buffer.data(), 256, 0x87), kCommandFailed);
    EXPECT_TRUE(backend.requests.empty());
    EXPECT_EQ(VC_SYS_ReadMem(Drive(kSataPort), 3, 0, buffer.data(), 255), kCommandOk);
    EXPECT_EQ(backend.requests.size(), 2u);
}

TEST_F(VendorChannelTest, DeviceStatusDoesNotDecideAVendorCommand) {
    AttachUsb();
    // A nonzero status in the reply's third field does not turn a vendor command into a failure.
    backend.fallback = CannedReply{true, 0, 0x02, {}};
    EXPECT_EQ(VC_SYS_EnableVendorCmd(Drive(kUsbPort), 1), kCommandOk);
}

TEST_F(VendorChannelTest, PortWithoutDeviceFailsUnsent) {
    // The USB port was never attached.
    EXPECT_EQ(VC_SYS_JumpToPRAM(Drive(kUsbPort)), kCommandFailed);
    // A SATA entry with an empty name still fails, and the empty opened list shows no handle was
    // opened for either port.
    device.devices().Set(kSataPort, "", BusPath::SataPath);
    EXPECT_EQ(VC_SYS_JumpToPRAM(Drive(kSataPort)), kCommandFailed);
    EXPECT_TRUE(backend.opened.empty());
}

// One mode for every drive of a station, apart from any other station's.
TEST(VendorBusModeTest, StartsAtTwoAndIsStationWide) {
    DeviceContext station(platform::HostPlatform(), "");
    DeviceContext other(platform::HostPlatform(), "");
    EXPECT_EQ(VendorBusMode(station), 2);
    EXPECT_FALSE(KeepVendorBusMode1(station));
    // Set through drive 3 and read through drive 40, so the mode belongs to the context and not to
    // a drive.
    SetVendorBusMode(station.Drive(3), 1);
    SetKeepVendorBusMode1(station.Drive(3), true);
    EXPECT_EQ(VendorBusMode(station.Drive(40)), 1);
    EXPECT_TRUE(KeepVendorBusMode1(station));
    // The other context keeps the default 2 and the cleared flag.
    EXPECT_EQ(VendorBusMode(other), 2);
    EXPECT_FALSE(KeepVendorBusMode1(other.Drive(3)));
}

}  // namespace
}  // namespace kv
