/*
 * Tests the error files written for failed ports after a run, and the fail codes refined along the
 * way. A file name is built from the end time, a 1-based port number and the serial with unsafe
 * characters replaced. A download failure becomes a compare line, a hex dump and a raw sector.
 * WriteErrorFiles walks all ports and writes a file only for present ports whose fail code is 4, 7
 * or 8. It refines ReportedFailCode and the fail detail from each port's error slot, and returns
 * each failed write as "path: reason".
 */
#include "run/error_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A fixed end time keeps the expected file names constant. Seconds do not appear in the name.
const platform::LocalTime kEnd{2013, 11, 12, 8, 15, 10};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// BlocksPerPlaneDie feeds the bad-block ratio: 45 bad blocks of 2048 give 45 x 1000 / 2048 =
// 21.97, printed as 21.
FlashConfig Flash(int sectorsPerPage) {
    FlashConfig flash;
    flash.Channels = 4;
    flash.Banks = 2;
    flash.BlocksPerPlaneDie = 2048;
    flash.SectorsPerPage = static_cast<std::uint8_t>(sectorsPerPage);
    return flash;
}

// Byte i holds i x 7 + 1 (mod 256), so every offset has a known value. Byte 2 is 15, the 0x0F that
// opens each dump.
std::vector<std::uint8_t> Slot() {
    std::vector<std::uint8_t> slot(kPortErrorSlotSize);
    for (std::size_t i = 0; i < slot.size(); ++i)
        slot[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return slot;
}

// Counts only lines ended by "\r\n", as the error text uses.
std::size_t CountLines(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2))
        ++n;
    return n;
}

// Port index 6 becomes "07", '/' and ':' become '_', and the serial is cut to 40 characters in the
// name.
TEST(ErrorFiles, FileNameCarriesTimePortAndASafeSerial) {
    PortRecord port;
    std::strcpy(port.SerialNumber, "AB/CD:0123456789012345678901234567890123456789");
    EXPECT_EQ(ErrorFilePath("log/", kEnd, 6, port),
              "log/Error_201311120815_07_AB_CD_0123456789012345678901234567890123.txt");
}

struct DumpCase {
    const char* name;
    std::uint8_t marker;
    int sectorsPerPage;
    const char* firstLine;  // "" when the dump starts at once
    std::size_t dumpLines;
    const char* lastDumpLine;
};

// Markers 0xD0, 0xD3 and 0xD2 each name a table and take the channel from byte 1, while any other
// marker writes no compare line. One sector is 512 bytes, or 64 lines of 8. Eight sectors would
// run past the slot, so the dump stops at its end: the last line starts at offset 0x07F8 and holds
// 6 bytes, 2046 bytes after byte 2.
const DumpCase kDumpCases[] = {
    {"defect table, one sector page", 0xD0, 1, "ch 5 defect table compare fail\r\n", 64,
     "01F8 : D7, DE, E5, EC, F3, FA, 01, 08\r\n"},
    {"smart table", 0xD3, 1, "ch 5 smart table compare fail\r\n", 64,
     "01F8 : D7, DE, E5, EC, F3, FA, 01, 08\r\n"},
    {"page longer than the slot ends short", 0xD2, 8, "ch 5 remap table compare fail\r\n", 256,
     "07F8 : D7, DE, E5, EC, F3, FA\r\n"},
    {"no compare marker", 0x42, 1, "", 64, "01F8 : D7, DE, E5, EC, F3, FA, 01, 08\r\n"},
};

class DownloadDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DownloadDump, CompareLineHexAndRawSector) {
    const DumpCase& c = GetParam();
    std::vector<std::uint8_t> slot = Slot();
    slot[0] = c.marker;
    slot[1] = 5;
    const std::string text = DownloadErrorText(slot, c.sectorsPerPage);

    const std::string raw(reinterpret_cast<const char*>(slot.data()), 512);
    ASSERT_GT(text.size(), raw.size());
    // After the text, the first 512 slot bytes, marker included, are appended unformatted.
    EXPECT_EQ(text.substr(text.size() - 512), raw);
    const std::string lines = text.substr(0, text.size() - 512);
    EXPECT_EQ(lines.rfind(c.firstLine, 0), 0u) << lines.substr(0, 80);
    const std::string dump = lines.substr(std::strlen(c.firstLine));
    EXPECT_EQ(CountLines(dump), c.dumpLines);
    // The dump starts at the slot's third byte, offsets counted from there.
    EXPECT_EQ(dump.rfind("0000 : 0F, 16, 1D, 24, 2B, 32, 39, 40\r\n", 0), 0u) << dump.substr(0, 60);
    // Searching from before the final "\r\n" finds the break ahead of the last line.
    const std::size_t last = dump.rfind("\r\n", dump.size() - 3);
    EXPECT_EQ(dump.substr(last + 2), c.lastDumpLine);
}

INSTANTIATE_TEST_SUITE_P(Markers, DownloadDump, ::testing::ValuesIn(kDumpCases),
                         [](const auto& paramInfo) {
                             // Test names may hold only letters, digits and underscores, so blanks
                             // and commas are replaced.
                             std::string name = paramInfo.param.name;
                             for (char& ch : name)
                                 if (ch == ' ' || ch == ',')
                                     ch = '_';
                             return name;
                         });

class ErrorFileRun : public ::testing::Test {
  protected:
    void SetUp() override { logDir = folder.path() + "/"; }

    // Marks a port as present and failed with the same item and reported code. It sets a stale
    // detail, so the test can tell whether WriteErrorFiles overwrote it or left it.
    PortRecord& Failed(int index, int code, const char* serial) {
        PortRecord& p = ports[index];
        p.Present = 1;
        p.Result = -1;
        p.FailCode = p.ReportedFailCode = code;
        p.FailDetailKind = 5;  // stale detail of an earlier failure
        p.FailDetailNumber = 9;
        std::strcpy(p.SerialNumber, serial);
        return p;
    }

    test::TempFolder folder{"kv_error_files"};
    std::string logDir;
    PortRecord ports[kMaxPorts];
    std::unique_ptr<PortErrorBuffer> errors = std::make_unique<PortErrorBuffer>();
};

TEST_F(ErrorFileRun, CodesFourSevenAndEightGetFilesAndRefinedCodes) {
    Failed(0, 4, "IF");
    std::uint8_t* log = errors->Slot(0, 4);
    // Entries start at offset 4 of the slot and take four bytes each (channel, bank, code, one
    // more byte). An entry starting with 0xFF ends them.
    const std::uint8_t entries[] = {2, 1, 2, 0, 0xFF, 0xFF, 0xFF, 0};  // ch 2, bank 1, code 2
    std::memcpy(log + 4, entries, sizeof entries);

    Failed(1, 7, "PF");
    std::uint8_t* scan = errors->Slot(1, 7);
    scan[0] = 2;
    // Byte 0 holds the record count and 16-byte records follow. Each record is read as an
    // unlabelled byte, then channel, bank, die and bad-block count at byte 4.
    const std::uint8_t records[] = {3, 1, 0, 0, 45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    3, 3, 1, 0, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(scan + 1, records, sizeof records);

    Failed(2, 8, "DL");
    // Marker 0xD1 is printed as the "early table", with channel 3 from byte 1.
    errors->Slot(2, 8)[0] = 0xD1;
    errors->Slot(2, 8)[1] = 3;

    // Code 10 gets no file and keeps its stale detail. A port that is not present gets no file
    // even with code 7.
    Failed(3, 10, "RW");  // other failures leave no file
    PortRecord& absent = Failed(4, 7, "GONE");
    absent.Present = 0;

    // Code 4 with channel 2, bank 1 and entry code 2 is refined to 55, and its detail number is
    // channel + bank x 4 = 6. Code 7 becomes 48 with detail kind 2, naming channel 3, bank 1 from
    // the second record. Code 8 keeps its code and has its detail cleared.
    WriteErrorFiles(std::span<PortRecord>(ports, kMaxPorts), *errors, Flash(1), logDir, kEnd);

    EXPECT_EQ(ReadFile(logDir + "Error_201311120815_01_IF.txt"),
              "Flash Interface Test Fail\r\nReadFlashID fail. Ch#02, Bank#01\r\n"
              "\r\nBad CH/CE:\r\nCH#2, BK#1\r\n");
    EXPECT_EQ(ports[0].ReportedFailCode, 55);
    EXPECT_EQ(ports[0].FailDetailKind, 1);
    EXPECT_EQ(ports[0].FailDetailNumber, 2 + 1 * 4);

    const std::string scanText = ReadFile(logDir + "Error_201311120815_02_PF.txt");
    EXPECT_NE(scanText.find("Ch#01, Bank#00, Die#00, BadBlockNum: 45, "
                            "BadBlockNumRatio(1/1000): 21\r\n"),
              std::string::npos)
        << scanText;
    EXPECT_EQ(ports[1].ReportedFailCode, 48);
    EXPECT_EQ(ports[1].FailDetailKind, 2);
    EXPECT_EQ(ports[1].FailDetailNumber, 3 + 1 * 4);

    const std::string download = ReadFile(logDir + "Error_201311120815_03_DL.txt");
    EXPECT_EQ(download.rfind("ch 3 early table compare fail\r\n0000 : ", 0), 0u);
    EXPECT_EQ(ports[2].ReportedFailCode, 8);
    EXPECT_EQ(ports[2].FailDetailKind, 0);
    EXPECT_EQ(ports[2].FailDetailNumber, 0);

    EXPECT_EQ(ports[3].FailDetailKind, 5);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path()))
        ++files;
    EXPECT_EQ(files, 3u);
}

// A scan slot of zeros has no records, so the file is written empty, the code stays 7 and the
// stale detail is cleared.
TEST_F(ErrorFileRun, AnEmptyReportKeepsTheItemCode) {
    Failed(0, 7, "PF");  // slot of zeros: no records
    WriteErrorFiles(std::span<PortRecord>(ports, kMaxPorts), *errors, Flash(1), logDir, kEnd);
    EXPECT_EQ(ReadFile(logDir + "Error_201311120815_01_PF.txt"), "");
    EXPECT_EQ(ports[0].ReportedFailCode, 7);
    EXPECT_EQ(ports[0].FailDetailKind, 0);
}

// A file that cannot be written is named with its reason (and the codes are
// refined all the same); a short write is named too.
TEST_F(ErrorFileRun, AnUnwritableFolderStillRefinesTheCodes) {
    // Entry code 9 at channel 1, bank 0 refines code 4 to 62 instead of the 55 seen for code 2.
    Failed(0, 4, "IF");
    const std::uint8_t entries[] = {1, 0, 9, 0, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(errors->Slot(0, 4) + 4, entries, sizeof entries);
    const std::vector<std::string> failed = WriteErrorFiles(
        std::span<PortRecord>(ports, kMaxPorts), *errors, Flash(1), logDir + "missing/", kEnd);
    EXPECT_EQ(ports[0].ReportedFailCode, 62);
    // The writer does not create a missing log folder. The failure is returned with the system's
    // reason text, and the code is refined anyway.
    EXPECT_FALSE(fs::exists(logDir + "missing"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0],
              logDir + "missing/Error_201311120815_01_IF.txt: No such file or directory");

    Failed(1, 8, "DL");
    // The armed fault makes a write fail with ENOSPC. Only the download file is reported, while
    // the interface file from the same call still exists.
    platform::ArmFileFault(platform::FileCall::kWrite, 2, platform::FileFaultAction::kFail, ENOSPC);
    const std::vector<std::string> full =
        WriteErrorFiles(std::span<PortRecord>(ports, kMaxPorts), *errors, Flash(1), logDir, kEnd);
    // Disarmed right away, so the fault cannot reach later file calls in this process.
    platform::DisarmFileFaults();
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0], logDir + "Error_201311120815_02_DL.txt: No space left on device");
    EXPECT_TRUE(fs::exists(logDir + "Error_201311120815_01_IF.txt"));
}

}  // namespace
}  // namespace kv
