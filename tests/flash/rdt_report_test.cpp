// Filing the RDT record set of drives of the virtual fixture into a report
// tree in a folder of the test's own: folder and file names, the factory-bad
// and report files line by line, the record search and its failures.
#include "flash/rdt_report.h"

#include <gtest/gtest.h>

#include "device/device_context.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/port_device.h"
#include "device/vendor_access.h"
#include "emulator/fixture.h"
#include "firmware/firmware_test_support.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "support/temp_folder.h"
#include "tools/sample_gdp_image.h"

namespace kv {
namespace {

// The sim backend with its debugger channel recorded (the search logs
// every block it reads).
class TracingSim final : public platform::SimPlatform {
  public:
    using SimPlatform::SimPlatform;
    // Each output line is stored verbatim, trailing newline included, so lookups must match text
    // such as "Block:4095\n" exactly.
    void DebuggerOutput(const char* text) override { traces.emplace_back(text); }
    bool Traced(const std::string& line) const {
        return std::find(traces.begin(), traces.end(), line) != traces.end();
    }
    // Grows until a test clears it; tests clear it right before the call whose reads they inspect.
    std::vector<std::string> traces;
};

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // The error_code overload makes a folder that does not exist give an empty set instead of
    // throwing. Only the top level is listed, and folder names are included.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// The eight groups of a 4-channel, 2-bank drive with one chip enable per
// package: F00..F03 (bank 0), F10..F13 (bank 1).
std::set<std::string> GroupFiles(const std::string& serial, const char* extension) {
    std::set<std::string> names;
    // Each group name is F, then the bank digit, then the channel digit.
    for (const char* g : {"F00", "F01", "F02", "F03", "F10", "F11", "F12", "F13"}) {
        names.insert(serial + "_" + g + extension);
    }
    return names;
}

class RdtReportTest : public ::testing::Test {
  protected:
    // Drives on 1.1, 1.2, ... with the given keys, ports 0, 1, ... bound to them.
    void Load(const std::vector<std::string>& drives) {
        std::string error;
        ASSERT_TRUE(tools::WriteSampleGdpImage(folder.File("GDP.bin"), error)) << error;
        // Each drive gets a [Drive 1.n] section holding Bridge=p713 followed by that entry's keys,
        // so drive i sits at location 1.(i+1).
        std::string text = "[Fixture]\nTimeScale=0\n";
        for (std::size_t i = 0; i < drives.size(); ++i) {
            text +=
                std::string("[Drive 1.") + std::to_string(i + 1) + "]\nBridge=p713\n" + drives[i];
        }
        std::ofstream(folder.File("Fixture.ini")) << text;
        fixture = emu::Fixture::Load(folder.File("Fixture.ini"), error);
        ASSERT_TRUE(fixture) << error;
        // The tracing backend is built over the loaded fixture and installed before any port is
        // bound, since Bind looks up device paths through it.
        sim = std::make_unique<TracingSim>(*fixture);
        device.SetBackend(*sim);
        for (std::size_t i = 0; i < drives.size(); ++i) {
            Bind(static_cast<int>(i), std::string("1.") + std::to_string(i + 1));
        }

        // The asserts pin the geometry that the expected block numbers rely on: 4096 blocks, so
        // the highest block is 4095, and 128 pages per block, so the last page is 127.
        settings = test::SettingsWith(4, 2);
        FlashPart part;
        std::strncpy(part.FlashName, "RDT32G", sizeof part.FlashName - 1);
        part.TypeWord = 0x084A;
        part.CeCount = 1;
        part.EccMode = 2;
        const std::uint8_t id[5] = {0xEC, 0xD7, 0x94, 0x7A, 0x54};
        std::copy(id, id + 5, part.FlashId);
        flash = SelectFlashPart(part, settings.block, settings.process);
        ASSERT_TRUE(flash.Valid) << flash.Problem;
        ASSERT_EQ(flash.BlocksPerCe, 4096);
        ASSERT_EQ(flash.PagesPerBlock, 128);
        ASSERT_EQ(flash.SectorsPerPage, 16);
    }
    // The port bound to the drive, with the vendor feature and vendor
    // commands on as discovery leaves them, so that carrier commands reach
    // the controller.
    void Bind(int port, const std::string& location) {
        // Rebinding a port replaces its device path; the remembered-block test uses this to point
        // port 0 at a second drive.
        device.devices().Set(port, sim->DevicePathOf(*fixture->DeviceAt(location)),
                             BusPath::SataPath);
        ASSERT_TRUE(VA_SetVendorFeature(Drive(port), true));
        ASSERT_TRUE(VA_EnableVendorCmd(Drive(port), 10));
    }
    PortDrive& Drive(int port) { return device.Drive(port); }

    RdtReportOutcome Show(int port, bool display = false) {
        // The working folder is passed with a trailing slash, and the report tree is built under
        // it as RDT_Log.
        const ProcedureContext ctx{flash, settings.block, settings.process, folder.path() + "/"};
        return ShowRDTResult(Drive(port), display, ctx, folder.path() + "/");
    }
    std::string Tree(const std::string& relative) const {
        // Relative folder paths end in a slash, so Tree(x) + "Factory" names a subfolder.
        return folder.path() + "/RDT_Log/" + relative;
    }
    emu::Nand& NandOf(const std::string& location) {
        emu::Drive* drive = fixture->DriveOf(*fixture->DeviceAt(location));
        // The NAND comes back by pointer from inside WithParts; the reference stays usable only
        // while the fixture lives.
        return *drive->WithParts(
            [](emu::Controller&, emu::Nand& nand, emu::DriveState&) { return &nand; });
    }

    // Declared before device, so its path exists when device is built from it; sim is declared
    // after fixture, so it is destroyed first.
    test::TempFolder folder{"kv_rdt_report"};
    std::unique_ptr<emu::Fixture> fixture;
    std::unique_ptr<TracingSim> sim;
    DeviceContext device{platform::HostPlatform(), folder.path()};
    config::Settings settings;
    FlashConfig flash;
};

struct TreeCase {
    const char* keys;
    const char* serialFolder;  // under RDT_Log/
    const char* fileSerial;
    const char* verdict;
    const char* category;
};

// Names each instance by its serial folder in test output.
void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.serialFolder;
}

class RdtReportTree : public RdtReportTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(RdtReportTree, FilesTheDriveByVerdictCategoryAndSerial) {
    const TreeCase& c = GetParam();
    Load({c.keys});
    const RdtReportOutcome out = Show(0);
    ASSERT_TRUE(out.Filed) << out.Message;
    // Records of a drive whose last block is good are found in block 4095, the last of 4096.
    EXPECT_EQ(out.RecordBlock, 4095);
    EXPECT_EQ(out.Verdict, c.verdict);
    EXPECT_EQ(out.Category, c.category);
    EXPECT_EQ(out.SerialFolder, Tree(c.serialFolder));
    // The serial folder holds just the Factory and RDT subfolders: factory-bad files end in .ms0
    // and report files in .ms1, one of each per group.
    EXPECT_EQ(FilesIn(Tree(c.serialFolder)), (std::set<std::string>{"Factory", "RDT"}));
    EXPECT_EQ(FilesIn(Tree(c.serialFolder) + "Factory"), GroupFiles(c.fileSerial, ".ms0"));
    EXPECT_EQ(FilesIn(Tree(c.serialFolder) + "RDT"), GroupFiles(c.fileSerial, ".ms1"));
    // Nothing lands beside the drive's folder.
    EXPECT_EQ(FilesIn(folder.path() + "/RDT_Log"), (std::set<std::string>{c.verdict}));
}

// Each case gives the folder under RDT_Log and the category: empty for RDT_OK, and the record name
// in brackets for RDT_NG, which also adds a folder per record. The ../SN7 case expects the slash
// turned into an underscore in both folder and file names.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, RdtReportTree,
    ::testing::Values(
        TreeCase{"Rdt=pass\nRdtSerial=SN0042\n", "RDT_OK/SN0042/", "SN0042", "RDT_OK", ""},
        TreeCase{"Rdt=P05\nRdtSerial=SN0042\n", "RDT_NG/P05/SN0042/", "SN0042", "RDT_NG", "[P05]"},
        TreeCase{"Rdt=P06\nRdtSerial=SN0042\n", "RDT_NG/P06/SN0042/", "SN0042", "RDT_NG", "[P06]"},
        // A serial with a path in it stays a name inside its category folder.
        TreeCase{"Rdt=P07\nRdtSerial=../SN7\n", "RDT_NG/P07/.._SN7/", ".._SN7", "RDT_NG",
                 "[P07]"}));

TEST_F(RdtReportTest, ReportOfTheFailingGroupListsItsDiesAndErrors) {
    Load({"Rdt=P05\nRdtSerial=SN0042\nFactoryBad=3\n"});
    const RdtReportOutcome out = Show(0);
    ASSERT_TRUE(out.Filed) << out.Message;
    const std::string rdt = Tree("RDT_NG/P05/SN0042/RDT/");
    const std::string f00 = ReadFile(rdt + "SN0042_F00.ms1");
    // The file holds the same text as the outcome's report for group 0.
    EXPECT_EQ(f00, out.GroupReports[0]);
    // rfind at position 0 tests that the file starts with this line.
    EXPECT_EQ(f00.rfind("RDT FIRMWARE VERVION : RDT1.05A\r\n", 0), 0u);
    EXPECT_NE(f00.find("TOTOAL TIME: 03:25:10\r\n"), std::string::npos);

    // The die of bank 0, channel 0 (3 bad of 4,096 blocks: 0.0 %), then the
    // erase fails the P05 record lists on it: both planes, plane 0, plane 1.
    const std::string tail =
        "Bank: 0(0)  Ch: 0, LUN: 0    ID: EC D7 94 7A 54 00 00\r\n"
        "    Bad blocks:0003(0.0%)  Max A: 3.2  Min V: 2.7  Fail pattern:1,4\r\n"
        "================RDT Bad==================\r\n"
        "Bank, Ch, LUN, Plane, Block unit, Block 1, Block 2, Error type,  Page,       time, Step,  "
        " "
        "Action, Temperature, Ecc Information\r\n"
        "0(0),  0,   0,   0&1,   0x0311:3,  0x0622,  0x0623,          4,     0,  00:15:00,    1, "
        "       3,          40,\r\n"
        "0(0),  0,   0,     0,   0x0312:1,  0x0624,        ,          4,     0,  00:15:05,    1, "
        "       3,          40,\r\n"
        "0(0),  0,   0,     1,   0x0313:2,  0x0627,        ,          4,     0,  00:15:10,    1, "
        "       3,          40,\r\n";
    // Block units pair two blocks: unit 0x0311 covers 0x0622 and 0x0623 (0x311 * 2, and one more)
    // under plane mask 3; mask 1 lists only the even block 0x0624 of unit 0x0312, and mask 2 only
    // the odd block 0x0627 of unit 0x0313. The size is checked first so that substr gets a valid
    // start.
    ASSERT_GE(f00.size(), tail.size());
    EXPECT_EQ(f00.substr(f00.size() - tail.size()), tail);

    // Bank 1, channel 2 has its die and no errors.
    const std::string f12 = ReadFile(rdt + "SN0042_F12.ms1");
    const std::string quiet =
        "Bank: 1(0)  Ch: 2, LUN: 0    ID: EC D7 94 7A 54 00 00\r\n"
        "    Bad blocks:0003(0.0%)  Max A: 3.2  Min V: 2.7  Fail pattern:1,4\r\n"
        "================RDT Bad==================\r\n"
        "Bank, Ch, LUN, Plane, Block unit, Block 1, Block 2, Error type,  Page,       time, Step,  "
        " "
        "Action, Temperature, Ecc Information\r\n";
    ASSERT_GE(f12.size(), quiet.size());
    // A group with no errors ends right after the column header line.
    EXPECT_EQ(f12.substr(f12.size() - quiet.size()), quiet);
}

TEST_F(RdtReportTest, FactoryFilesListEveryFactoryBadBlockOfTheirGroup) {
    // Blocks 6 and 7 of one die fall in the same unit, the case where a line lists both blocks.
    Load({"Rdt=pass\nRdtSerial=SN9\nFactoryBad=12,1.1.7,1.1.6\n"});
    ASSERT_TRUE(Show(0).Filed);

    // The expected lines from the flash's own bad-block plan: per (bank,
    // channel) the block pairs in order, with the planes that are bad.
    std::map<int, std::map<int, int>> pairs;  // group -> unit -> planes
    for (const emu::BlockAddress& a : NandOf("1.1").plan().factory) {
        // The group is chip enable * 4 + channel, the unit is block / 2, and bit 1 or 2 marks the
        // even or odd block: blocks 6 and 7 both land in unit 3, giving planes 3.
        pairs[a.chipEnable * 4 + a.channel][a.block / 2] |= 1 << (a.block & 1);
    }
    ASSERT_EQ(pairs[5][3], 3) << "blocks 6 and 7 of channel 1, bank 1 form one pair";
    for (const auto& [group, units] : pairs) {
        std::string expected = "====================Factory Bad====================\r\n";
        for (const auto& [unit, planes] : units) {
            char line[80];
            // A full pair lists both blocks; a single plane lists only its own block, unit * 2 for
            // mask 1 and unit * 2 + 1 for mask 2. The Bank field is always 0 in these lines.
            if (planes == 3) {
                std::snprintf(line, sizeof line, "Bank:0  unit:0x%04x:3  block:0x%04x,0x%04x\r\n",
                              unit, unit * 2, unit * 2 + 1);
            } else {
                std::snprintf(line, sizeof line, "Bank:0  unit:0x%04x:%d  block:0x%04x\r\n", unit,
                              planes, unit * 2 + (planes == 2 ? 1 : 0));
            }
            expected += line;
        }
        const std::string name =
            std::string("SN9_F") + std::to_string(group / 4) + std::to_string(group % 4);
        EXPECT_EQ(ReadFile(Tree("RDT_OK/SN9/Factory/") + name + ".ms0"), expected) << name;
    }
    // Eight groups means each group of the drive has at least one factory-bad block, so every
    // factory file was compared.
    EXPECT_EQ(pairs.size(), 8u);
}

// A record set written straight into block `block` of chip enable 0, channel 0.
void WriteMinimalRecordSet(emu::Nand& nand, int block, const char* serial) {
    // The buffers are one page of the drive's own geometry.
    const std::size_t bytes = static_cast<std::size_t>(nand.geometry().pageBytes());
    std::vector<std::uint8_t> header(bytes, 0);
    std::memcpy(header.data(), "RDTM", 4);
    header[796] = 5;  // error page 5, one page
    header[798] = 1;
    header[800] = 4;  // no factory-bad pages
    header[808] = 1;  // record page
    header[812] = 3;  // die information page
    std::vector<std::uint8_t> record(bytes, 0);
    std::memcpy(record.data(), "RDTM", 4);
    std::memcpy(record.data() + 24, serial, std::strlen(serial));
    // The die page is 0xAA filler apart from its first three bytes and zeros up to byte 32.
    std::vector<std::uint8_t> dies(bytes, 0xAA);
    dies[0] = 0x80;
    dies[1] = 0xEC;
    dies[2] = 0xD7;
    std::fill(dies.begin() + 3, dies.begin() + 32, std::uint8_t{0});
    const std::vector<std::uint8_t> errors(bytes, 0xAA);
    // Pages 0, 1, 3 and 5 carry header, record, dies and errors, and page 127, the last of 128,
    // repeats the header.
    for (const auto& [page, data] : std::vector<std::pair<int, const std::vector<std::uint8_t>*>>{
             {0, &header}, {1, &record}, {3, &dies}, {5, &errors}, {127, &header}}) {
        // A fatal assertion here returns only from this helper; the calling test keeps running and
        // is marked failed.
        ASSERT_EQ(nand.ProgramPage({0, 0, block, page}, *data), emu::NandStatus::Ok);
    }
}

TEST_F(RdtReportTest, SearchReachesBlockElevenAndNeverBlockTen) {
    // Two drives: only block 11 of the first and block 10 of the second carry records.
    Load({"Rdt=none\n", "Rdt=none\n"});
    WriteMinimalRecordSet(NandOf("1.1"), 11, "LOW11");
    WriteMinimalRecordSet(NandOf("1.2"), 10, "LOW10");

    const RdtReportOutcome found = Show(0);
    ASSERT_TRUE(found.Filed) << found.Message;
    EXPECT_EQ(found.RecordBlock, 11);
    // The minimal set has no factory-bad pages, so only group F00 gets a factory file, holding
    // just its heading.
    EXPECT_EQ(FilesIn(Tree("RDT_OK/LOW11/Factory")), (std::set<std::string>{"LOW11_F00.ms0"}));
    EXPECT_EQ(ReadFile(Tree("RDT_OK/LOW11/Factory/LOW11_F00.ms0")),
              "====================Factory Bad====================\r\n");

    sim->traces.clear();
    // With display on, the trace shows the search read block 4095 and block 11 but never block 10,
    // so records in block 10 are not found.
    const RdtReportOutcome missed = Show(1, true);
    EXPECT_FALSE(missed.Filed);
    EXPECT_EQ(missed.RecordBlock, -1);
    EXPECT_TRUE(sim->Traced("Block:4095\n"));
    EXPECT_TRUE(sim->Traced("Block:11\n"));
    EXPECT_FALSE(sim->Traced("Block:10\n"));
    // The failed search files nothing, so RDT_Log still holds only the first drive's RDT_OK.
    EXPECT_EQ(FilesIn(folder.path() + "/RDT_Log"), (std::set<std::string>{"RDT_OK"}));
}

TEST_F(RdtReportTest, ARememberedBlockNeverHidesAHigherRecordOfTheNextDrive) {
    // Block 4095 of the first drive is bad, so its records sit in 4094.
    Load({"Rdt=pass\nRdtSerial=FIRST\nFactoryBad=0,0.0.4095\n", "Rdt=pass\nRdtSerial=NEXT\n"});
    EXPECT_EQ(Show(0).RecordBlock, 4094);
    // The block where the records were found is remembered for the port.
    EXPECT_EQ(RememberedRdtBlock(Drive(0)), 4094);

    // Port 0 now points at the second drive while the remembered block is still 4094.
    Bind(0, "1.2");
    sim->traces.clear();
    const RdtReportOutcome next = Show(0);
    ASSERT_TRUE(next.Filed) << next.Message;
    // Even though 4094 is read first, the record found is the one in block 4095.
    EXPECT_EQ(next.RecordBlock, 4095);
    EXPECT_EQ(next.SerialFolder, Tree("RDT_OK/NEXT/"));
    // The remembered block was read first.
    const auto first = std::find_if(sim->traces.begin(), sim->traces.end(),
                                    [](const std::string& t) { return t.rfind("Block:", 0) == 0; });
    ASSERT_NE(first, sim->traces.end());
    EXPECT_EQ(*first, "Block:4094\n");
}

TEST_F(RdtReportTest, FailuresStopWithTheirMessageOnlyWhenDisplayed) {
    // Both drives carry the same fault, and the first page read fails, as the message below shows.
    Load({"Rdt=pass\nFault=hang:0x0D\n", "Rdt=pass\nFault=hang:0x0D\n"});
    const RdtReportOutcome shown = Show(0, true);
    EXPECT_FALSE(shown.Filed);
    EXPECT_EQ(shown.Message, "RDT Page read: fail. Block:4095  Page:0");
    const RdtReportOutcome quiet = Show(1, false);
    EXPECT_FALSE(quiet.Filed);
    // Without display the same failure returns an empty message.
    EXPECT_EQ(quiet.Message, "");
    // Neither failure creates anything under RDT_Log.
    EXPECT_EQ(FilesIn(folder.path() + "/RDT_Log"), std::set<std::string>{});
}

TEST_F(RdtReportTest, ARootThatCannotBeCreatedStopsBeforeAnyRead) {
    Load({"Rdt=pass\n"});
    // A plain file named RDT_Log keeps the root folder from being created.
    std::ofstream(folder.File("RDT_Log")) << "a file in the way";
    sim->traces.clear();
    const RdtReportOutcome out = Show(0, true);
    EXPECT_FALSE(out.Filed);
    EXPECT_EQ(out.Message, "Cannot create root directory.");
    // No block read is traced, so the root folder is made before the search starts.
    EXPECT_FALSE(sim->Traced("Block:4095\n"));
}

}  // namespace
}  // namespace kv
