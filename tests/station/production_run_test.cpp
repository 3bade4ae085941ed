#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "support/run_tool.h"
#include "support/sample_production.h"

namespace kv {
namespace {

// A whole production of a sample station folder on its virtual fixture, in
// this process: discovery, START, one worker per drive, logs and panels.
class ProductionRun : public ::testing::Test {
  protected:
    // `faults` gives drive k (from 1) of the sample line its fault list.
    void Produce(int drives, const std::map<int, std::string>& faults = {}) {
        line.SetUp(drives, faults, ui, view);
        if (HasFatalFailure())
            return;
        station = line.station.get();
        sim = line.sim.get();
        state = line.Press();
        station->Close();
    }
    std::string DailyLog() const { return line.DailyLog(); }

    SilentUi ui;
    RunView view;
    test::SampleProduction line;
    test::TempFolder& folder = line.folder;
    Station* station = nullptr;
    platform::SimPlatform* sim = nullptr;
    StartState state;
};

// The sample line of 8: SAT bridges of five types and a USB-path drive.
TEST_F(ProductionRun, EveryDriveOfTheSampleLinePasses) {
    Produce(8);
    EXPECT_EQ(state.repetitions, 1);
    EXPECT_EQ(state.lastResult, 1);
    for (int port = 0; port < 8; ++port) {
        SCOPED_TRACE(port);
        const PortRecord& p = station->ports[port];
        EXPECT_EQ(p.Result, 1);
        EXPECT_EQ(p.FailCode, 0);
        EXPECT_EQ(p.Formatted, 1);
        EXPECT_NE(p.DriveLetter, 0);
    }
    EXPECT_STREQ(station->ports[0].SerialNumber, "KV5100000001");
    EXPECT_STREQ(station->ports[7].SerialNumber, "KV5100000008");
    EXPECT_EQ(station->settings.block.Yield.TotalTestCount, 8);
    EXPECT_EQ(station->settings.block.Yield.NumberOfPass, 8);
    const std::string log = DailyLog();
    EXPECT_NE(log.find("KV5100000008"), std::string::npos);
    EXPECT_EQ(log.find("Fail"), std::string::npos);
}

// A full line of 50 drives, one of which has more factory bad blocks than
// its defect ratio allows: that port alone fails in Preformat, its error
// file names the ratio overrun, and every other port passes.
TEST_F(ProductionRun, AFullLineWithOneFailingDrive) {
    Produce(50, {{17, "bad-over-ratio"}});
    EXPECT_EQ(state.repetitions, 1);
    for (int port = 0; port < 50; ++port) {
        SCOPED_TRACE(port);
        const PortRecord& p = station->ports[port];
        ASSERT_EQ(p.Present, 1);
        if (port == 16) {
            EXPECT_EQ(p.Result, -1);
            EXPECT_EQ(p.FailCode, 7);
            EXPECT_EQ(p.ItemStatus[7], -1);
            EXPECT_EQ(p.ReportedFailCode, 48) << "refined by the error file";
        } else {
            EXPECT_EQ(p.Result, 1);
            EXPECT_EQ(p.FailCode, 0);
        }
    }
    EXPECT_EQ(station->settings.block.Yield.TotalTestCount, 50);
    EXPECT_EQ(station->settings.block.Yield.NumberOfPass, 49);
    // 50 rows; the failing one shows the code the log knew before the error
    // file refined it.
    const std::string log = DailyLog();
    EXPECT_NE(log.find("000050\t000050\t"), std::string::npos);
    EXPECT_NE(log.find("000017\t000017\t"), std::string::npos);
    EXPECT_NE(log.find("\tKV5100000011\t000000011\t"), std::string::npos) << log;
    EXPECT_NE(log.find("C00\t\r\n"), std::string::npos);
    int errorFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/log")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Error_", 0) == 0) {
            ++errorFiles;
            EXPECT_NE(name.find("_17_KV5100000011.txt"), std::string::npos) << name;
        }
    }
    EXPECT_EQ(errorFiles, 1);
}

TEST_F(ProductionRun, AProducedDriveCarriesACleanFileSystem) {
    Produce(1);
    ASSERT_EQ(station->ports[0].Result, 1);
    std::string error;
    ASSERT_TRUE(sim->fixture().Save(error)) << error;
    const auto id = sim->fixture().DeviceAt(sim->PresentDevices().at(0).location);
    ASSERT_TRUE(id.has_value());
    const std::string image = sim->fixture().UserImagePath(*id);
    using test::RunTool;
    using test::ShellQuote;
    const test::ToolResult verify = RunTool("sfdisk -V " + ShellQuote(image));
    EXPECT_EQ(verify.exitCode, 0) << verify.output;

    // The checker reads the partition from a sparse copy of its system area.
    std::vector<std::uint8_t> boot(512);
    {
        std::ifstream in(image, std::ios::binary);
        in.seekg(63 * 512);
        in.read(reinterpret_cast<char*>(boot.data()), 512);
    }
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(boot[at] | boot[at + 1] << 8 | boot[at + 2] << 16 |
                                          static_cast<std::uint32_t>(boot[at + 3]) << 24);
    };
    const std::uint32_t partition = le32(32);
    const std::uint32_t system = 32 + 2 * le32(36) + boot[13];
    const std::string copy = folder.path() + "/partition.img";
    ASSERT_EQ(RunTool("truncate -s " + std::to_string(std::uint64_t{partition} * 512) + " " +
                      ShellQuote(copy))
                  .exitCode,
              0);
    ASSERT_EQ(RunTool("dd if=" + ShellQuote(image) + " of=" + ShellQuote(copy) +
                      " bs=512 skip=63 count=" + std::to_string(system) +
                      " conv=notrunc,sparse status=none")
                  .exitCode,
              0);
    const test::ToolResult check = RunTool("fsck.fat -n -v " + ShellQuote(copy));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const test::ToolResult info =
        RunTool("MTOOLS_SKIP_CHECK=1 minfo -i " + ShellQuote(image + "@@32256") + " ::");
    EXPECT_NE(info.output.find("KV SSD"), std::string::npos) << info.output;
}

}  // namespace
}  // namespace kv
