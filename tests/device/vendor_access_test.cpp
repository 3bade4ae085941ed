// The vendor access layer at byte level: what each operation sends, in which
// order, with which waits, and how it judges the answers. Waits run on a
// virtual clock that only records them.
#include "device/vendor_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/vendor_access_geometry.h"
#include "device/vendor_access_wait.h"
#include "support/recording_platform.h"

namespace kv {
namespace {

using test::CannedReply;
using test::RecordedRequest;

// Records every wait and lets no real time pass.
class RecordingClock final : public platform::Clock {
  public:
    // The virtual time in milliseconds; it only advances through SleepMs or a direct set from a
    // test.
    std::int64_t NowMs() override { return now; }
    // Returns false at once, without recording, when the cut-off flag is already raised. Otherwise
    // it records the wait, advances the clock by ms, runs the hook, and reports whether the flag
    // is still clear.
    bool SleepMs(std::int64_t ms, const std::atomic<bool>* cancel) override {
        if (cancel != nullptr && cancel->load()) {
            return false;
        }
        // Every wait that was started is recorded, including the one during which a hook raises
        // the cut-off.
        waits.push_back(ms);
        now += ms;
        if (onWait) {
            onWait();
        }
        // Checking again after onWait lets a test raise the cut-off inside a wait and have that
        // same wait report false.
        return cancel == nullptr || !cancel->load();
    }
    std::int64_t now = 0;
    std::vector<std::int64_t> waits;
    std::function<void()> onWait;
};

// A recording platform whose clock() is the virtual clock, so every wait the vendor layer makes
// lands in virtualClock.waits.
class ClockedRecorder final : public test::RecordingPlatform {
  public:
    // Returns the member clock, so its lifetime is the fixture's.
    platform::Clock& clock() override { return virtualClock; }
    RecordingClock virtualClock;
};

// A vendor block as one of the SataPath carrier's command sectors shows it.
struct SentBlock {
    std::vector<std::uint8_t> bytes;  // the first 17 bytes of the command sector
    std::uint32_t dataLength = 0;     // byte count of the data phase that followed (0: none)
    // The buffer pointer of the data phase, compared with slices of the caller's buffer to show
    // the transfer goes straight there.
    const void* dataBuffer = nullptr;
    // Bytes of a write data phase; for reads it holds whatever the recording backend kept.
    std::vector<std::uint8_t> dataOut;
};

// A vendor block reaches a SATA-path drive as a 512-byte write whose 12-byte CDB starts with 0xA1
// and has 0xFF in byte 5. Its data phase uses the same opcode with the block's command byte in
// byte 5 instead.
bool IsCommandSector(const RecordedRequest& r) {
    return r.cdb.size() == 12 && r.cdb[0] == 0xA1 && !r.dataIn && r.cdb[5] == 0xFF &&
           r.dataOut.size() == 512;
}

// Big-endian 32-bit value at offset at; for example bytes 00 02 00 00 give 131072, which is 32 ×
// 4096.
std::uint32_t Be32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) |
           (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

// Every test uses port 6 and the process-wide vendor settings. The constructor installs the
// backend as the current platform and resets the port table, vendor bus mode 2, keep-bus-mode-1
// off, a keep-waiting limit of 0, and empty geometry.
class VendorAccessTest : public ::testing::Test {
  protected:
    static constexpr int kPort = 6;

    // The reset order puts the platform in place first, so the later settings act with this
    // backend current.
    VendorAccessTest() {
        platform::SetCurrent(&backend);
        PortDeviceTable().ClearAll();
        SetVendorBusMode(2);
        SetKeepVendorBusMode1(false);
        SetKeepWaitingLimitMs(0);
        SetVaFlashGeometryAll({});
    }
    // The cancel flag and watchdog point at test locals, so they are detached before those locals
    // die and before the platform is removed.
    ~VendorAccessTest() override {
        SetPortCancelFlag(kPort, nullptr);
        SetPortWatchdog(kPort, nullptr);
        SetKeepWaitingLimitMs(0);
        SetVaFlashGeometryAll({});
        PortDeviceTable().ClearAll();
        platform::SetCurrent(nullptr);
    }

    // Both helpers bind kPort alone; a test calls one of them before its first vendor call.
    void AttachSata() { PortDeviceTable().Set(kPort, test::kSataDrivePath, BusPath::SataPath); }
    void AttachUsb() { PortDeviceTable().Set(kPort, test::kUsbDrivePath, BusPath::UsbPath); }
    // Sets only channels and sectors per page on kPort; every other geometry field stays at its
    // default.
    void Geometry(std::uint8_t channels, std::uint8_t spp) {
        VaFlashGeometry g;
        g.Channels = channels;
        g.SectorsPerPage = spp;
        SetVaFlashGeometry(kPort, g);
    }

    // The blocks sent on the SataPath carrier, each with its data phase.
    std::vector<SentBlock> Blocks() const {
        // Pairs each command sector with the request after it that uses opcode 0xA1 and has the
        // block's command byte (bytes[2]) in CDB byte 5. Requests that match neither are ignored,
        // and only the first 17 bytes of each command sector are kept.
        std::vector<SentBlock> out;
        for (const RecordedRequest& r : backend.requests) {
            if (IsCommandSector(r)) {
                out.push_back({{r.dataOut.begin(), r.dataOut.begin() + 17}, 0, nullptr, {}});
            } else if (!out.empty() && r.cdb.size() == 12 && r.cdb[0] == 0xA1 &&
                       r.cdb[5] == out.back().bytes[2]) {
                out.back().dataLength = r.length;
                out.back().dataBuffer = r.buffer;
                out.back().dataOut = r.dataOut;
            }
        }
        return out;
    }
    bool Traced(const std::string& text) const {
        for (const std::string& t : backend.traces) {
            if (t.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // SataPath status sectors: 0xE5 and the status for every status read.
    void AnswerStatus(std::function<std::uint8_t(int read)> status) {
        // Status reads are data-in requests with 0x00 in CDB byte 5. They get the 0xE5 signature
        // and the status chosen for read number n, counted from 0. Every other request gets an
        // empty successful reply.
        backend.answer = [this, status](const RecordedRequest& r) {
            CannedReply reply;
            // statusReads lives in the fixture, so the count carries on across calls within one
            // test.
            if (r.dataIn && r.cdb[5] == 0x00) {
                reply.data = {0xE5, status(statusReads++)};
            }
            return reply;
        };
    }
    // Counts the status blocks (command byte 0x00) that had a 512-byte data phase, that is, the
    // status sectors actually read.
    int StatusReads() const {
        int n = 0;
        for (const SentBlock& b : Blocks()) {
            n += b.bytes[2] == 0x00 && b.dataLength == 512 ? 1 : 0;
        }
        return n;
    }

    ClockedRecorder backend;
    int statusReads = 0;
};

// --- page writes ---

struct WriteCase {
    const char* name;
    // Sectors per page; with eight channels set, it alone decides how many pages fit in a 64 KiB
    // chunk.
    std::uint8_t spp;
    std::uint32_t totalSectors;
    std::uint16_t block;
    // The page mask expected in byte 16 of each chunk's command sector.
    std::vector<std::uint8_t> masks;
    std::vector<std::uint32_t> offsets;  // controller buffer offsets (bytes 12-15)
    std::vector<std::uint32_t> sectors;  // per chunk
};

class VendorAccessWriteTest : public VendorAccessTest,
                              public ::testing::WithParamInterface<WriteCase> {};

// Writes a page run and checks every chunk's command sector: command 0x8A, the bank, block and
// page big-endian, the three option bytes, the buffer offset and the mask. It also checks that the
// chunk's data starts at its first sector.
TEST_P(VendorAccessWriteTest, ChunksCarryTheirPagesMaskAndOffset) {
    const WriteCase& c = GetParam();
    AttachSata();
    Geometry(8, c.spp);
    // Sector i is filled with i mod 256, so the first byte of a data phase identifies where the
    // chunk starts.
    std::vector<std::uint8_t> data(c.totalSectors * 512);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i / 512);
    }
    FlashAddress address;
    address.Channel = 8;
    address.Bank = 1;
    address.Block = c.block;
    address.Page = 0x0102;
    address.Options[0] = 0x11;
    address.Options[1] = 0x22;
    address.Options[2] = 0x33;
    // The fourth argument is the total sector count; the data buffer is exactly that large.
    ASSERT_TRUE(VA_WritePages(kPort, address, data, c.totalSectors));
    const std::vector<SentBlock> blocks = Blocks();
    ASSERT_EQ(blocks.size(), c.masks.size());
    std::uint32_t sectorIndex = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::vector<std::uint8_t>& b = blocks[i].bytes;
        EXPECT_EQ(b[2], 0x8A);
        EXPECT_EQ(b[4], 1);
        EXPECT_EQ((b[5] << 8) | b[6], c.block);
        EXPECT_EQ((b[7] << 8) | b[8], 0x0102);
        EXPECT_EQ(b[9], 0x11);
        EXPECT_EQ(b[10], 0x22);
        EXPECT_EQ(b[11], 0x33);
        // The offset into the controller buffer: chunk i of an even block starts at i × 65536, and
        // an odd block adds 32 × 4096.
        EXPECT_EQ(Be32At(b, 12), c.offsets[i]) << "chunk " << i;
        EXPECT_EQ(b[16], c.masks[i]) << "chunk " << i;
        EXPECT_EQ(blocks[i].dataLength, c.sectors[i] * 512) << "chunk " << i;
        // Each chunk carries the data from its first page on.
        ASSERT_FALSE(blocks[i].dataOut.empty());
        EXPECT_EQ(blocks[i].dataOut[0], static_cast<std::uint8_t>(sectorIndex));
        sectorIndex += c.sectors[i];
    }
}

// TwoChunks: 32 sectors per page gives 4 pages per 128-sector chunk, so 8 pages split into masks
// 0x0F and 0xF0. OddBlock: block 5 starts at 131072 and 2 pages give 0x03. PagesFromIndexEight: 16
// sectors per page gives 8 pages per chunk, and pages 8 to 15 set no mask bit, so the mask is
// 0x00. ShortLastChunk: 160 sectors are 5 pages, giving 0x0F and then page 4 alone as 0x10 with 32
// sectors.
INSTANTIATE_TEST_SUITE_P(
    Cases, VendorAccessWriteTest,
    ::testing::Values(
        WriteCase{"TwoChunksOfFourPages", 32, 256, 4, {0x0F, 0xF0}, {0, 65536}, {128, 128}},
        WriteCase{"OddBlockStartsInTheSecondHalf", 32, 64, 5, {0x03}, {32 * 4096}, {64}},
        WriteCase{
            "PagesFromIndexEightAddNothing", 16, 256, 2, {0xFF, 0x00}, {0, 65536}, {128, 128}},
        WriteCase{"ShortLastChunk", 32, 160, 0, {0x0F, 0x10}, {0, 65536}, {128, 32}}),
    [](const ::testing::TestParamInfo<WriteCase>& caseInfo) { return caseInfo.param.name; });

// A chunk whose data phase fails ends the write: no command sector for a second chunk is sent.
TEST_F(VendorAccessTest, WritePagesStopsAtTheFirstFailingChunk) {
    AttachSata();
    Geometry(4, 32);
    int commandSectors = 0;
    // Counts command sectors and fails every other request made while exactly one has been sent.
    backend.answer = [&commandSectors](const RecordedRequest& r) {
        CannedReply reply;
        if (IsCommandSector(r)) {
            ++commandSectors;
        } else if (commandSectors == 1) {
            reply.callOk = false;  // the first chunk's data phase fails
        }
        return reply;
    };
    std::vector<std::uint8_t> data(256 * 512);
    // 256 sectors at 4 × 32 would need two chunks of 128.
    EXPECT_FALSE(VA_WritePages(kPort, FlashAddress{}, data, 256));
    EXPECT_EQ(commandSectors, 1);
}

// The page loops check the geometry and the caller's buffer size before sending anything.
TEST_F(VendorAccessTest, PageLoopsRefuseWhatTheirBufferOrGeometryCannotHold) {
    AttachSata();
    std::vector<std::uint8_t> data(64 * 512);
    FlashAddress all;
    all.Channel = 4;
    // No geometry yet.
    EXPECT_FALSE(VA_ReadPages(kPort, all, data, false));
    EXPECT_FALSE(VA_WritePages(kPort, all, data, 64));
    Geometry(4, 32);
    // Four channels of 32 sectors need 64 KiB; the buffer holds 32 KiB.
    EXPECT_FALSE(VA_ReadPages(kPort, all, data, false));
    EXPECT_FALSE(VA_WritePages(kPort, all, data, 128));
    // 65 sectors are one more than the 64 the 32 KiB buffer holds.
    EXPECT_FALSE(VA_ReadFlashData(kPort, all, data, 65));
    // 128 sectors, which is one 4 × 32 chunk, do not fit into 64 sectors of buffer.
    EXPECT_FALSE(VA_ReadSysArea(kPort, 1, 2, 0, 3, 0, 0, data, 128));
    EXPECT_TRUE(backend.requests.empty());
}

// --- page reads ---

TEST_F(VendorAccessTest, ReadPagesVisitsEveryChannelIntoItsSlice) {
    // Asking for the channel count reads all four channels, one block each with command 0x89 and
    // the channel in byte 3. Each block reads 16 sectors into its own 8192-byte slice.
    AttachSata();
    Geometry(4, 16);
    std::vector<std::uint8_t> data(4 * 16 * 512);
    FlashAddress address;
    address.Channel = 4;  // the channel count: all channels
    address.Bank = 2;
    address.Block = 7;  // odd: the controller's second half
    address.Page = 9;
    address.Options[0] = 3;
    ASSERT_TRUE(VA_ReadPages(kPort, address, data, false));
    const std::vector<SentBlock> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        const std::vector<std::uint8_t>& b = blocks[static_cast<std::size_t>(c)].bytes;
        EXPECT_EQ(b[2], 0x89);
        EXPECT_EQ(b[3], c);
        EXPECT_EQ(b[4], 2);
        EXPECT_EQ(b[6], 7);
        EXPECT_EQ(b[8], 9);
        EXPECT_EQ(b[9], 3);
        // For example, channel 2 of odd block 7 reads from 65536 + 2 × 8192 = 81920.
        EXPECT_EQ(Be32At(b, 12), 16u * 4096 + static_cast<std::uint32_t>(c) * 16 * 512);
        EXPECT_EQ(blocks[static_cast<std::size_t>(c)].dataLength, 16u * 512);
        EXPECT_EQ(blocks[static_cast<std::size_t>(c)].dataBuffer,
                  data.data() + static_cast<std::size_t>(c) * 16 * 512);
    }
}

// With one channel named and the last argument true, a single block with command 0x0D goes out
// instead of the 0x89 page read.
TEST_F(VendorAccessTest, ReadPagesOfOneChannelUsesTheRdtReadWhenAsked) {
    AttachSata();
    Geometry(4, 16);
    std::vector<std::uint8_t> data(4 * 16 * 512);
    FlashAddress address;
    address.Channel = 2;
    address.Block = 6;
    ASSERT_TRUE(VA_ReadPages(kPort, address, data, true));
    const std::vector<SentBlock> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    // Even block 6, so the offset is only the channel slice: 2 × 8192 = 16384, the same place the
    // data lands in the caller's buffer.
    EXPECT_EQ(blocks[0].bytes[2], 0x0D);
    EXPECT_EQ(blocks[0].bytes[3], 2);
    EXPECT_EQ(Be32At(blocks[0].bytes, 12), 2u * 16 * 512);
    EXPECT_EQ(blocks[0].dataBuffer, data.data() + 2 * 16 * 512);
}

// ReadFlashData works without any geometry set. It reads the requested sectors to the start of the
// buffer with command 0x09.
TEST_F(VendorAccessTest, ReadFlashDataUsesTheChannelsStride) {
    AttachSata();
    std::vector<std::uint8_t> data(10 * 512);
    FlashAddress address;
    address.Channel = 3;
    // Channel 3 is one channel here, not all channels.
    ASSERT_TRUE(VA_ReadFlashData(kPort, address, data, 10));
    const std::vector<SentBlock> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].bytes[2], 0x09);
    // The offset steps 32768 per channel: 3 × 32768 = 98304.
    EXPECT_EQ(Be32At(blocks[0].bytes, 12), 3u * 32768);
    EXPECT_EQ(blocks[0].dataBuffer, data.data());
    EXPECT_EQ(blocks[0].dataLength, 10u * 512);
}

// ReadSysArea clears exactly the sectors it was asked for, reads them in 4 × 32 = 128-sector
// chunks, and fails when one chunk's data phase fails.
TEST_F(VendorAccessTest, ReadSysAreaClearsOnlyWhatItReadsAndReportsAFailedChunk) {
    AttachSata();
    Geometry(4, 32);
    std::vector<std::uint8_t> data(256 * 512, 0x77);
    int dataPhases = 0;
    // Fails the second data phase of command 0x04 only.
    backend.answer = [&dataPhases](const RecordedRequest& r) {
        CannedReply reply;
        if (r.dataIn && r.cdb[5] == 0x04 && ++dataPhases == 2) {
            reply.callOk = false;
        }
        return reply;
    };
    // The third argument, 1, puts the first chunk at 32 × 4096. 160 sectors make a 128-sector
    // chunk and then a 32-sector chunk.
    EXPECT_FALSE(VA_ReadSysArea(kPort, 5, 0x0203, 1, 4, 8, 9, data, 160));
    const std::vector<SentBlock> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    const std::vector<std::uint8_t>& b = blocks[0].bytes;
    EXPECT_EQ(b[2], 0x04);
    EXPECT_EQ(b[3], 0xFF);
    EXPECT_EQ(b[4], 5);
    EXPECT_EQ((b[5] << 8) | b[6], 0x0203);
    EXPECT_EQ((b[7] << 8) | b[8], 4);
    EXPECT_EQ(b[9], 8);
    EXPECT_EQ(b[10], 9);
    // Bytes 2 and 3 hold 0x04 and 0xFF, then the other arguments in order, with the 16-bit ones
    // big-endian.
    EXPECT_EQ(Be32At(b, 12), 32u * 4096);
    // The second chunk follows the first by 4 × 32 × 512 = 65536 bytes.
    EXPECT_EQ(Be32At(blocks[1].bytes, 12), 32u * 4096 + 4 * 32 * 512);
    EXPECT_EQ(blocks[1].dataLength, 32u * 512);
    // 160 sectors were cleared; the bytes after them are the caller's.
    EXPECT_EQ(data[160 * 512 - 1], 0);
    EXPECT_EQ(data[160 * 512], 0x77);
}

// --- programs and status polling ---

TEST_F(VendorAccessTest, ExecProgRefusesTypesOutsideOneToFour) {
    AttachSata();
    std::uint8_t status = 0;
    for (int type : {0, 5, -1}) {
        EXPECT_FALSE(VA_GDP_ExecProg(kPort, type, 0, status, true)) << type;
    }
    EXPECT_TRUE(backend.requests.empty());
    EXPECT_TRUE(backend.traces.empty());
}

// The program block carries the type in byte 2 and the argument in byte 3 with no data phase.
// Polling then reads status until it is no longer 0xAA.
TEST_F(VendorAccessTest, ExecProgDeliversTheStatusOnceTheProgramEnds) {
    AttachSata();
    // Reads 0 and 1 answer the busy value 0xAA and read 2 answers 0x0E.
    AnswerStatus([](int read) { return read < 2 ? 0xAA : 0x0E; });
    std::uint8_t status = 0;
    ASSERT_TRUE(VA_GDP_ExecProg(kPort, 3, 0x5C, status, true));
    EXPECT_EQ(status, 0x0E);
    const std::vector<SentBlock> blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].bytes[2], 3);
    EXPECT_EQ(blocks[0].bytes[3], 0x5C);
    EXPECT_EQ(blocks[0].dataLength, 0u);
    // Three status reads: two busy, then the final one.
    EXPECT_EQ(StatusReads(), 3);
    // 30 ms before the first read and 3000 ms before each later read.
    EXPECT_EQ(backend.virtualClock.waits, (std::vector<std::int64_t>{30, 3000, 3000}));
}

// Without keep-waiting, one busy answer is followed by a single 3000 ms wait and then failure,
// with no second read.
TEST_F(VendorAccessTest, ExecProgWithoutKeepWaitingFailsAfterOneReadAndOneWait) {
    AttachSata();
    AnswerStatus([](int) { return 0xAA; });
    std::uint8_t status = 0;
    EXPECT_FALSE(VA_GDP_ExecProg(kPort, 1, 0, status, false));
    EXPECT_EQ(StatusReads(), 1);
    // The second wait is not followed by another status read.
    EXPECT_EQ(backend.virtualClock.waits, (std::vector<std::int64_t>{30, 3000}));
    EXPECT_TRUE(Traced("FAILED(VA_GDP_ExecProg)\r\n"));
}

// Keep-waiting stops at the limit, or earlier when the port's cut-off flag is raised.
TEST_F(VendorAccessTest, KeepWaitingEndsAtItsLimitAndAtTheCutOff) {
    AttachSata();
    AnswerStatus([](int) { return 0xAA; });
    SetKeepWaitingLimitMs(30000);
    std::uint8_t status = 0;
    EXPECT_FALSE(VA_GDP_ExecProg(kPort, 1, 0, status, true));
    // With 3000 ms between polls, a 30000 ms limit allows ten status reads.
    EXPECT_EQ(StatusReads(), 10);
    EXPECT_TRUE(Traced("FAILED(VA_GDP_ExecProg)\r\n"));

    // A cut-off during the polls ends them at once.
    backend.requests.clear();
    backend.virtualClock.waits.clear();
    SetKeepWaitingLimitMs(0);
    // The flag is a test local, and the fixture destructor detaches it.
    std::atomic<bool> cancel{false};
    SetPortCancelFlag(kPort, &cancel);
    // Raises the flag inside the fourth wait; RecordingClock records that wait and then makes it
    // return false.
    backend.virtualClock.onWait = [this, &cancel] {
        if (backend.virtualClock.waits.size() == 4) {
            cancel = true;
        }
    };
    // The limit is back at 0 here, so only the cut-off ends these polls.
    EXPECT_FALSE(VA_ST_WaitReturn(kPort, status, true));
    EXPECT_EQ(backend.virtualClock.waits.size(), 4u);
    EXPECT_TRUE(Traced("FAILED(VA_ST_WaitReturn)\r\n"));
}

// A watchdog as the port's waits see it: armed at a deadline, counting its
// expiries.
class DeadlineWatchdog final : public PortWatchdog {
  public:
    // Returns the deadline in port-clock milliseconds, or nothing while unarmed.
    std::optional<std::int64_t> DueMs() override { return due; }
    void Expire() override { ++expiries; }
    std::optional<std::int64_t> due;
    int expiries = 0;
};

// A program that never ends: the keep-waiting polls meet the port's watchdog
// on the port's clock, before the worker's own give-up point, however the
// deadline falls between two polls. The wait reaching the deadline is cut to
// it, expires the watchdog once and ends the polls.
TEST_F(VendorAccessTest, KeepWaitingMeetsThePortsWatchdogOnThePortsClock) {
    // A status that stays 0xAA keeps the polls going until the watchdog's deadline.
    AttachSata();
    AnswerStatus([](int) { return 0xAA; });
    struct Case {
        std::int64_t due;
        std::vector<std::int64_t> waits;
    };
    // 7000 = 30 + 3000 + 3000 + 970, so the last wait is cut to 970. 6030 is reached exactly by
    // the third wait. 20 cuts the first 30 ms wait before any read.
    const Case cases[] = {
        {7000, {30, 3000, 3000, 970}},  // between two polls
        {6030, {30, 3000, 3000}},       // exactly at the end of a poll
        {20, {20}},                     // before the first status read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.due);
        backend.virtualClock.now = 0;
        backend.virtualClock.waits.clear();
        DeadlineWatchdog watchdog;
        watchdog.due = c.due;
        SetPortWatchdog(kPort, &watchdog);
        std::uint8_t status = 0;
        EXPECT_FALSE(VA_GDP_ExecProg(kPort, 3, 0, status, true));
        EXPECT_EQ(backend.virtualClock.waits, c.waits);
        // Every case ends with the clock exactly on the deadline and one expiry.
        EXPECT_EQ(backend.virtualClock.now, c.due);
        EXPECT_EQ(watchdog.expiries, 1);
        SetPortWatchdog(kPort, nullptr);
    }
    // An unarmed watchdog leaves the waits to the keep-waiting limit.
    backend.virtualClock.waits.clear();
    DeadlineWatchdog unarmed;
    SetPortWatchdog(kPort, &unarmed);
    SetKeepWaitingLimitMs(9000);
    std::uint8_t status = 0;
    EXPECT_FALSE(VA_GDP_ExecProg(kPort, 3, 0, status, true));
    EXPECT_EQ(backend.virtualClock.waits, (std::vector<std::int64_t>{30, 3000, 3000, 3000}));
    EXPECT_EQ(unarmed.expiries, 0);
}

// A status sector without the 0xE5 signature ends polling after one read, with return code 3. It
// writes a fixed file, function and line trace, then FAILED.
TEST_F(VendorAccessTest, StatusWithoutSignatureLogsTheFileNameLine) {
    AttachSata();
    backend.answer = [](const RecordedRequest& r) {
        CannedReply reply;
        if (r.dataIn && r.cdb[5] == 0x00) {
            // The status byte is there, but byte 0 is not the signature.
            reply.data = {0x00, 0x0E};  // no 0xE5: answer 3
        }
        return reply;
    };
    std::uint8_t status = 0;
    EXPECT_FALSE(VA_GDP_ExecProg(kPort, 4, 0, status, true));
    EXPECT_TRUE(
        Traced("FileName = ..\\..\\KVLib\\V_Access, Function = VA_GDP_ExecProg, "
               "Line = 127, nRet = 3\r\n"));
    EXPECT_TRUE(Traced("FAILED(VA_GDP_ExecProg)\r\n"));
    // The bad signature ends polling on the first read, with no second read.
    EXPECT_EQ(StatusReads(), 1);
}

// --- vendor mode steps ---

TEST_F(VendorAccessTest, EnableVendorCmdWaitsThenSwitchesTheFeatureOn) {
    // The enable sends a vendor block with command 0x83 and the argument, waits 500 ms, and then
    // sends the SET FEATURES command.
    AttachSata();
    ASSERT_TRUE(VA_EnableVendorCmd(kPort, 2));
    ASSERT_EQ(backend.requests.size(), 2u);
    // Bytes 2 and 3 of the command sector hold the command 0x83 and the argument 2.
    EXPECT_EQ(backend.requests[0].dataOut[2], 0x83);
    EXPECT_EQ(backend.requests[0].dataOut[3], 2);
    // SET FEATURES 0xDC, count 0x4B.
    const std::vector<std::uint8_t>& cdb = backend.requests[1].cdb;
    EXPECT_EQ(cdb[3], 0xDC);
    EXPECT_EQ(cdb[4], 0x4B);
    // The only wait is the 500 ms between the two requests.
    EXPECT_EQ(backend.virtualClock.waits, (std::vector<std::int64_t>{500}));

    // A refused enable stops at once and says nothing.
    backend.requests.clear();
    // Every request now fails, so the first one already does.
    backend.fallback.callOk = false;
    EXPECT_FALSE(VA_EnableVendorCmd(kPort, 1));
    EXPECT_EQ(backend.requests.size(), 1u);
    EXPECT_FALSE(Traced("FAILED(VA_EnableVendorCmd)"));
}

// On the USB path, code memory goes through FF 04 with 0x87 to write and 0x86 to read. The address
// is big-endian in bytes 4 to 7 with bit 30 set.
TEST_F(VendorAccessTest, CodeWindowAddressesCarryBitThirty) {
    AttachUsb();
    std::vector<std::uint8_t> code(4 * 512, 0x3C);
    ASSERT_TRUE(VA_WriteCodeToMem(kPort, code, 4, 0x00012000));
    ASSERT_TRUE(VA_ReadCodeFromMem(kPort, code, 4, 0x00012000));
    ASSERT_EQ(backend.requests.size(), 2u);
    // 0x00012000 with bit 30 set is 0x40012000, and byte 3 holds 3 for four sectors.
    EXPECT_EQ(backend.requests[0].cdb,
              test::Bytes({0xFF, 0x04, 0x87, 3, 0x40, 0x01, 0x20, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(backend.requests[1].cdb,
              test::Bytes({0xFF, 0x04, 0x86, 3, 0x40, 0x01, 0x20, 0x00, 0, 0, 0, 0}));
    // Five sectors exceed the 2048-byte buffer, so the call fails and is traced.
    EXPECT_FALSE(VA_WriteCodeToMem(kPort, code, 5, 0));  // more than the buffer holds
    EXPECT_TRUE(Traced("FAILED(VA_WriteCodeToMem)\r\n"));
}

// --- diagnostics ---

TEST_F(VendorAccessTest, FlashDiagnosticPassesOnlyOnResultFF) {
    // The diagnostic passes only when its result is 0xFF. The result is byte 1 of the answer when
    // byte 0 is 1; otherwise the result reads 0xFF.
    AttachUsb();
    struct Case {
        std::vector<std::uint8_t> answer;
        bool passes;
        std::uint8_t result;
    };
    // Each case gives the two answer bytes, whether the call passes, and the result it must
    // report.
    const Case cases[] = {
        {{1, 0x40}, false, 0x40},
        {{1, 0xFF}, true, 0xFF},
        {{2, 0x13}, true, 0xFF},  // byte 0 other than 1: the result reads 0xFF
    };
    for (const Case& c : cases) {
        backend.traces.clear();
        backend.fallback.data = c.answer;
        std::uint8_t result = 0;
        // Arguments 2 and 602 go into CDB bytes 3 to 5, with 602 = 0x025A big-endian.
        EXPECT_EQ(VA_FlashDiagnostic(kPort, 2, 602, result), c.passes);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Traced("FAILED(VA_FlashDiagnostic)\r\n"), !c.passes);
    }
    // Every case sends the same request, so the first recorded one stands for all.
    EXPECT_EQ(backend.requests[0].cdb,
              test::Bytes({0xFF, 0x04, 0x21, 2, 0x02, 0x5A, 0, 0, 0, 0, 0, 0}));
}

// The controller's buffer as a UsbPath drive keeps it: reads give back the
// last write, with one word spoiled in the pass named.
class BufferEcho {
  public:
    // Command 0x24 stores the written bytes and logs the first word, little-endian, as a seed.
    // Command 0x23 answers with the stored bytes. The read that follows write number n (counted
    // from 0) is spoiled when n equals spoiledPass.
    explicit BufferEcho(test::RecordingPlatform& backend, int spoiledPass = -1) {
        backend.answer = [this, spoiledPass](const RecordedRequest& r) {
            CannedReply reply;
            // On the USB path the vendor command byte sits in CDB byte 2, after FF 04.
            if (r.cdb[2] == 0x24) {
                kept_ = r.dataOut;
                seeds.push_back(static_cast<std::uint16_t>(kept_[0] | (kept_[1] << 8)));
            } else if (r.cdb[2] == 0x23) {
                reply.data = kept_;
                // Flips bit 0 of byte 18000, the low byte of word 9000.
                if (static_cast<int>(seeds.size()) - 1 == spoiledPass) {
                    reply.data[2 * 9000] ^= 0x01;
                }
            }
            return reply;
        };
    }
    std::vector<std::uint16_t> seeds;  // the first word of every write

  private:
    std::vector<std::uint8_t> kept_;
};

// Ten passes, each writing a 32768-byte pattern and reading it back, with seeds 4096, 4107 and so
// on up to 4195.
TEST_F(VendorAccessTest, BufferTestWritesTenSeedsAndReadsEachBack) {
    AttachUsb();
    BufferEcho echo(backend);
    std::vector<std::uint8_t> buffer(65536);
    ASSERT_TRUE(VA_BufferTest(kPort, buffer, 1));
    std::vector<std::uint16_t> expected;
    // Seed of pass p is 4096 + 11p.
    for (int p = 0; p < 10; ++p) {
        expected.push_back(static_cast<std::uint16_t>(4096 + 11 * p));
    }
    EXPECT_EQ(echo.seeds, expected);
    EXPECT_EQ(backend.requests[0].cdb,
              test::Bytes({0xFF, 0x04, 0x24, 1, 0xB0, 0x08, 0x40, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(backend.requests[0].length, 32768u);
    // The pattern runs on past 16 bits: word i = seed + i mod 65536.
    const std::vector<std::uint8_t>& last = backend.requests[18].dataOut;
    const std::size_t i = 16383;
    // Word 16383, the last of 32768 bytes, must be 4195 + 16383 = 20578.
    EXPECT_EQ(last[2 * i] | (last[2 * i + 1] << 8), (4195 + 16383) & 0xFFFF);
}

// The spoiled word in the fifth read ends the test at that pass.
TEST_F(VendorAccessTest, BufferTestEndsAtAWrongWordInPassFour) {
    AttachUsb();
    BufferEcho echo(backend, 4);
    std::vector<std::uint8_t> buffer(32768);
    EXPECT_FALSE(VA_BufferTest(kPort, buffer, 0));
    // Five writes (passes 0 to 4) and their five reads make ten requests, and no sixth pass
    // starts.
    EXPECT_EQ(echo.seeds.size(), 5u);
    EXPECT_EQ(backend.requests.size(), 10u);
    // A data mismatch fails the call without a FAILED trace, unlike the transport failures above.
    EXPECT_FALSE(Traced("FAILED("));  // a wrong word is not logged
}

}  // namespace
}  // namespace kv
