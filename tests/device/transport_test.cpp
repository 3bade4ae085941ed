/*
 * Tests the port transport against a recording backend. SendPortCommand and SendRawPortCommand
 * look up a port's device path, open it, send one SCSI request and close it again. The
 * ReadSCSICommand family and the sector helpers take a path directly. Each test attaches drives to
 * ports through the fixture, sets canned or fallback replies, calls the transport, and then reads
 * back what the backend kept: the opened paths, each request's CDB, buffer, direction, length and
 * time-out, the open-handle count, and the debugger traces.
 */
#include "device/transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/port_device.h"
#include "support/recording_platform.h"

namespace kv {
namespace {

using test::Bytes;
using test::CannedReply;

// Takes device, backend, Drive, AttachSata, AttachUsb and the port constants from test::DeviceTest
// and adds nothing of its own.
class TransportTest : public test::DeviceTest {};

// A 12-byte CDB with opcode 0x12 and 0x28 (40) in byte 4, the INQUIRY layout; the tests use it
// where only the transport's handling matters.
const std::uint8_t kInquiryCdb[12] = {0x12, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0};

// A port whose entry has no device path answers kPortNoDevice from both the checked and the raw
// send, before any open or trace.
TEST_F(TransportTest, PortWithoutDevicePathAnswersMinusOneAndSendsNothing) {
    // Port 3 gets an empty path, while 4, -1 and 50 are never set; all four must give the same
    // answer.
    device.devices().Set(3, "", BusPath::SataPath);
    std::uint8_t buffer[512] = {};
    // The loop repeats the checked 40-byte read and the raw 512-byte write for each port, and the
    // port is printed on failure.
    for (const int port : {3, 4, -1, 50}) {
        EXPECT_EQ(SendPortCommand(Drive(port), true, kInquiryCdb, 12, buffer, 40), kPortNoDevice)
            << port;
        EXPECT_EQ(SendRawPortCommand(Drive(port), false, kInquiryCdb, 12, buffer, 512),
                  kPortNoDevice)
            << port;
    }
    // Nothing opened and nothing traced: the refusal comes before the device is touched.
    EXPECT_TRUE(backend.opened.empty());
    EXPECT_TRUE(backend.traces.empty());
}

// Two sends on one SATA drive: a 16-byte write and a 12-byte read that share one 4096-byte buffer.
TEST_F(TransportTest, RequestCarriesTheCdbAndTheCallersBufferAndClosesTheHandle) {
    AttachSata();
    const std::uint8_t cdb[16] = {0x85, 0x07, 0,    0,    0,    0,    0x01, 0x11,
                                  0x22, 0x33, 0x44, 0x55, 0x66, 0xE0, 0x37, 0};
    // Filled with 0x5A so that a copy or a stray clear would show up.
    std::vector<std::uint8_t> buffer(4096, 0x5A);
    ASSERT_EQ(SendPortCommand(Drive(kSataPort), false, cdb, 16, buffer.data(), 4096),
              kPortCommandOk);
    // Only the first 12 of the same 16 CDB bytes are passed here.
    ASSERT_EQ(SendPortCommand(Drive(kSataPort), true, cdb, 12, buffer.data(), 4096),
              kPortCommandOk);

    // Each send opens the drive path once, so two requests go with two opens of the same path.
    ASSERT_EQ(backend.requests.size(), 2u);
    EXPECT_EQ(backend.opened,
              (std::vector<std::string>{test::kSataDrivePath, test::kSataDrivePath}));
    // A count of zero means every open was matched by a close, even though both sends succeeded.
    EXPECT_EQ(backend.openHandles, 0);
    const auto& write = backend.requests[0];
    EXPECT_EQ(write.cdb, std::vector<std::uint8_t>(cdb, cdb + 16));
    EXPECT_FALSE(write.dataIn);
    EXPECT_EQ(write.length, 4096u);
    // The backend sees the caller's own pointer, so 4096 bytes travel in place rather than through
    // an intermediate buffer.
    EXPECT_EQ(write.buffer, buffer.data()) << "data must move without a copy";
    // A 12-byte CDB leaves the rest of the 16-byte field zero.
    const auto& read = backend.requests[1];
    EXPECT_TRUE(read.dataIn);
    EXPECT_EQ(read.fullCdb,
              Bytes({0x85, 0x07, 0, 0, 0, 0, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0, 0}));
    EXPECT_EQ(read.buffer, buffer.data());
}

// A table of nine sends. Each case records the time-out in seconds and the direction that the
// single resulting request must carry.
TEST_F(TransportTest, TimeOutsFollowTheOperationAndThePath) {
    AttachSata();
    AttachUsb();
    std::uint8_t buffer[512] = {};
    // Receives the transferred byte count from the fixed-time-out functions; its value is not
    // checked here.
    std::uint32_t moved = 0;
    struct Case {
        const char* what;
        std::function<int()> send;
        std::uint32_t timeout;
        bool dataIn;
    };
    // Expected time-outs: checked reads take 300 on the USB port and 10 on the SATA port, and
    // writes and non-data commands take 10. The raw read takes 300 even on the SATA port.
    // ReadSCSICommand takes 5 and WriteSCSICommand 10 on a path that no port names. The explicit
    // variant passes its own 77.
    const Case cases[] = {
        {"read, UsbPath",
         [&] { return SendPortCommand(Drive(kUsbPort), true, kInquiryCdb, 12, buffer, 512); }, 300,
         true},
        {"read, SataPath",
         [&] { return SendPortCommand(Drive(kSataPort), true, kInquiryCdb, 12, buffer, 512); }, 10,
         true},
        {"write, UsbPath",
         [&] { return SendPortCommand(Drive(kUsbPort), false, kInquiryCdb, 12, buffer, 512); }, 10,
         false},
        {"non-data, SataPath",
         [&] { return SendPortCommand(Drive(kSataPort), false, kInquiryCdb, 12, nullptr, 0); }, 10,
         false},
        {"raw read, usb path",
         [&] { return SendRawPortCommand(Drive(kSataPort), true, kInquiryCdb, 12, buffer, 512); },
         300, true},
        {"raw write",
         [&] { return SendRawPortCommand(Drive(kSataPort), false, kInquiryCdb, 12, buffer, 512); },
         10, false},
        {"fixed read, other path",
         [&] { return ReadSCSICommand(device, "/dev/sdz", kInquiryCdb, 12, buffer, 512, &moved); },
         5, true},
        {"fixed write, other path",
         [&] { return WriteSCSICommand(device, "/dev/sdz", kInquiryCdb, 12, buffer, 512, &moved); },
         10, false},
        {"explicit time-out",
         [&] {
             return ReadSCSICommandWithTimeOutValue(device, "/dev/sdz", kInquiryCdb, 12, buffer,
                                                    512, &moved, 77);
         },
         77, true},
    };
    // The request list is cleared per case so that requests[0] is the one this case produced.
    for (const Case& c : cases) {
        backend.requests.clear();
        // Every send here must return 1; for the port sends that is the value compared with
        // kPortCommandOk elsewhere.
        EXPECT_EQ(c.send(), 1) << c.what;
        ASSERT_EQ(backend.requests.size(), 1u) << c.what;
        EXPECT_EQ(backend.requests[0].timeoutSeconds, c.timeout) << c.what;
        EXPECT_EQ(backend.requests[0].dataIn, c.dataIn) << c.what;
    }
}

// A transfer of one byte goes out as two bytes from a separate buffer, in both directions.
TEST_F(TransportTest, OneByteTransfersGoThroughATwoByteBounceBuffer) {
    AttachSata();
    std::uint8_t out[4] = {0x9C, 0x77, 0x77, 0x77};
    // Write of one byte: the caller's 0x9C goes first and a zero pad follows, not the caller's
    // next byte 0x77.
    ASSERT_EQ(SendPortCommand(Drive(kSataPort), false, kInquiryCdb, 12, out, 1), kPortCommandOk);
    ASSERT_EQ(backend.requests.size(), 1u);
    EXPECT_EQ(backend.requests[0].length, 2u);
    EXPECT_EQ(backend.requests[0].dataOut, Bytes({0x9C, 0x00}));
    // A different pointer proves the bounce buffer was used instead of the caller's array.
    EXPECT_NE(backend.requests[0].buffer, out);

    // The read's reply carries two bytes; only 0x3E may reach in[0], and in[1] keeps its 0x77 even
    // though 0x41 arrived.
    backend.fallback.data = Bytes({0x3E, 0x41});
    std::uint8_t in[4] = {0x77, 0x77, 0x77, 0x77};
    ASSERT_EQ(SendPortCommand(Drive(kSataPort), true, kInquiryCdb, 12, in, 1), kPortCommandOk);
    EXPECT_EQ(backend.requests[1].length, 2u);
    EXPECT_EQ(Bytes({in[0], in[1], in[2], in[3]}), Bytes({0x3E, 0x77, 0x77, 0x77}))
        << "exactly one byte reaches the caller";
}

// A request that completes but reports a last error is still a failure, and so is a call that
// reports failure with no last error. Each one writes one LastError trace.
TEST_F(TransportTest, CompletedRequestWithLastErrorFailsAndIsLogged) {
    AttachSata();
    std::uint8_t buffer[512] = {};
    // Consumed in order, one per send: completed with last error 1117, completed with 31, and a
    // failed call with none.
    backend.replies = {CannedReply{true, 1117, 0, {}}, CannedReply{true, 31, 0, {}},
                       CannedReply{false, 0, 0, {}}};
    EXPECT_EQ(SendPortCommand(Drive(kSataPort), true, kInquiryCdb, 12, buffer, 512),
              kPortRequestFailed);
    EXPECT_EQ(SendPortCommand(Drive(kSataPort), false, kInquiryCdb, 12, buffer, 512),
              kPortRequestFailed);
    // A non-data command is traced under the write function name with error 0.
    EXPECT_EQ(SendPortCommand(Drive(kSataPort), false, kInquiryCdb, 12, nullptr, 0),
              kPortRequestFailed)
        << "a call that returned failure fails even without a last error";
    // Each trace names the time-out function that carried the request (read or write) and the
    // last-error value.
    EXPECT_EQ(backend.traces,
              (std::vector<std::string>{"LastError(ReadSCSICommandWithTimeOutValue)[1] = 1117\r\n",
                                        "LastError(WriteSCSICommandWithTimeOutValue)[1] = 31\r\n",
                                        "LastError(WriteSCSICommandWithTimeOutValue)[1] = 0\r\n"}));
    // Failed requests still close their handles.
    EXPECT_EQ(backend.openHandles, 0);

    // The fixed-time-out functions fail the same way, silently.
    backend.traces.clear();
    // From here on every request completes with last error 5.
    backend.fallback = CannedReply{true, 5, 0, {}};
    std::uint32_t moved = 0;
    // ReadSCSICommand reports failure as 0, and neither it nor the raw send adds a trace.
    EXPECT_EQ(ReadSCSICommand(device, test::kSataDrivePath, kInquiryCdb, 12, buffer, 512, &moved),
              0);
    EXPECT_EQ(SendRawPortCommand(Drive(kSataPort), false, kInquiryCdb, 12, buffer, 512),
              kPortRequestFailed);
    EXPECT_TRUE(backend.traces.empty());
}

// When opening the drive path fails, no request is built, and the checked sends trace the path
// that could not be opened.
TEST_F(TransportTest, UnpluggedDriveFailsAtTheOpenWithItsPathLogged) {
    AttachSata();
    AttachUsb();
    // Both attached drives refuse to open.
    backend.unopenable = {test::kSataDrivePath, test::kUsbDrivePath};
    std::uint8_t buffer[512] = {};
    EXPECT_EQ(SendPortCommand(Drive(kSataPort), true, kInquiryCdb, 12, buffer, 512),
              kPortRequestFailed);
    EXPECT_EQ(SendPortCommand(Drive(kUsbPort), false, kInquiryCdb, 12, nullptr, 0),
              kPortRequestFailed);
    // The raw send fails in the same way, but the expected traces hold only two lines, so it logs
    // nothing.
    EXPECT_EQ(SendRawPortCommand(Drive(kSataPort), true, kInquiryCdb, 12, buffer, 512),
              kPortRequestFailed);
    // No request reaches the backend when the open fails.
    EXPECT_TRUE(backend.requests.empty());
    EXPECT_EQ(backend.traces,
              (std::vector<std::string>{
                  std::string("ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = ") +
                      test::kSataDrivePath + "\r\n",
                  std::string("WriteSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = ") +
                      test::kUsbDrivePath + "\r\n"}));
}

// A SCSI status from the device is handed to the caller while the transport still reports success.
TEST_F(TransportTest, ScsiStatusAndTransferredCountTravelBack) {
    // Status 0x02 with no last error and no data.
    backend.fallback = CannedReply{true, 0, 0x02, {}};
    std::uint8_t buffer[1024] = {};
    std::uint32_t moved = 0;
    std::uint8_t status = 0;
    // A device error is not a transport failure; the caller sees the status.
    EXPECT_EQ(ReadSCSICommandWithTimeOutValue(device, "/dev/sdz", kInquiryCdb, 12, buffer, 1024,
                                              &moved, 10, &status),
              1);
    EXPECT_EQ(status, 0x02);
    // The transferred count reports the full 1024 bytes requested.
    EXPECT_EQ(moved, 1024u);
    // The drive is attached only now because the first call used a path directly, not a port.
    AttachSata();
    status = 0;
    // The checked port send also fills the optional status pointer and still returns
    // kPortCommandOk.
    EXPECT_EQ(SendPortCommand(Drive(kSataPort), false, kInquiryCdb, 12, buffer, 512, &status),
              kPortCommandOk);
    EXPECT_EQ(status, 0x02);
}

// Argument checks run before any open: a CDB longer than 16 bytes, a CDB of length 0, and a null
// buffer with a non-zero length are all refused with 0.
TEST_F(TransportTest, RefusedArgumentsSendNothing) {
    std::uint8_t buffer[512] = {};
    // Only the first byte is set (0x28); the rest are zero.
    const std::uint8_t longCdb[17] = {0x28};
    std::uint32_t moved = 0;
    EXPECT_EQ(ReadSCSICommand(device, "/dev/sdz", longCdb, 17, buffer, 512, &moved), 0);
    EXPECT_EQ(ReadSCSICommand(device, "/dev/sdz", longCdb, 0, buffer, 512, &moved), 0);
    // A 10-byte CDB is fine here; the null buffer with 512 bytes is what is refused.
    EXPECT_EQ(WriteSCSICommand(device, "/dev/sdz", longCdb, 10, nullptr, 512, &moved), 0);
    EXPECT_TRUE(backend.opened.empty());
}

// The sector helpers build READ(10) and WRITE(10) from an LBA and a byte count.
TEST_F(TransportTest, SectorsByPathBuildReadAndWriteTen) {
    std::vector<std::uint8_t> buffer(65536, 0);
    EXPECT_EQ(ReadSectorsByPath(device, test::kUsbDrivePath, buffer.data(), 0x12345, 65536), 1);
    EXPECT_EQ(WriteSectorsByPath(device, "/dev/sdz", buffer.data(), 0xA1B2C3D4, 512), 1);
    ASSERT_EQ(backend.requests.size(), 2u);
    // LBA 0x12345 fills bytes 2 to 5 big-endian as 00 01 23 45. 65536 bytes / 512 = 128 blocks =
    // 0x0080 in bytes 7 and 8.
    EXPECT_EQ(backend.requests[0].cdb, Bytes({0x28, 0, 0x00, 0x01, 0x23, 0x45, 0, 0x00, 0x80, 0}));
    EXPECT_TRUE(backend.requests[0].dataIn);
    EXPECT_EQ(backend.requests[0].length, 65536u);
    // The read on the USB drive path carries 300 seconds.
    EXPECT_EQ(backend.requests[0].timeoutSeconds, 300u);
    // LBA 0xA1B2C3D4 goes out as A1 B2 C3 D4, and 512 bytes make one block.
    EXPECT_EQ(backend.requests[1].cdb, Bytes({0x2A, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0x00, 0x01, 0}));
    EXPECT_FALSE(backend.requests[1].dataIn);
    // The write on a path that no port names carries 10 seconds.
    EXPECT_EQ(backend.requests[1].timeoutSeconds, 10u);
}

// The sector helpers, unlike ReadSCSICommandWithTimeOutValue, count a non-zero SCSI status as
// failure, and they refuse block counts the 16-bit length field cannot hold.
TEST_F(TransportTest, SectorsByPathFailOnDeviceErrorAndOnTooManyBlocks) {
    std::vector<std::uint8_t> buffer(512, 0);
    backend.fallback = CannedReply{true, 0, 0x02, {}};  // CHECK CONDITION
    // Both requests are sent and both return 0 because of status 0x02.
    EXPECT_EQ(ReadSectorsByPath(device, "/dev/sdz", buffer.data(), 7, 512), 0);
    EXPECT_EQ(WriteSectorsByPath(device, "/dev/sdz", buffer.data(), 7, 512), 0);
    EXPECT_EQ(backend.requests.size(), 2u);

    // 65,536 blocks would go out as a transfer length of 0.
    backend.requests.clear();
    // 65536 × 512 bytes is 65536 blocks, one past 0xFFFF, so the call returns 0 without sending
    // anything.
    EXPECT_EQ(ReadSectorsByPath(device, "/dev/sdz", buffer.data(), 0, 65536u * 512u), 0);
    EXPECT_TRUE(backend.requests.empty());
}

// SetBridgeState sends a 12-byte vendor CDB, FF 04 32, with the state in byte 3 and no data phase.
// It returns false when the call fails or the port has no device.
TEST_F(TransportTest, SetBridgeStateSendsTheBridgeCommand) {
    AttachSata();
    EXPECT_TRUE(SetBridgeState(Drive(kSataPort), 1));
    ASSERT_EQ(backend.requests.size(), 1u);
    // State 1 appears in byte 3 and the remaining bytes are zero.
    EXPECT_EQ(backend.requests[0].cdb, Bytes({0xFF, 0x04, 0x32, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(backend.requests[0].dataIn);
    EXPECT_EQ(backend.requests[0].length, 0u);
    // The same command now fails at the call level.
    backend.fallback.callOk = false;
    EXPECT_FALSE(SetBridgeState(Drive(kSataPort), 0));
    // Only the SATA drive was attached in this test, so the USB port has no device path.
    EXPECT_FALSE(SetBridgeState(Drive(kUsbPort), 1)) << "no device on that port";
}

}  // namespace
}  // namespace kv
