// The pre-format choice of the option page, from the control state to what the
// drive did: a line of two, drive 1 with grown bad blocks found by its burn-in
// and the reliability record that burn-in left, drive 2 (USB path) with
// neither. Each choice leaves its own mark on drive 1's flash.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "device/discovery_window.h"
#include "device/enum_usb_device.h"
#include "disk/format_output.h"
#include "emulator/diag/defect_map.h"
#include "emulator/diag/rdt_records.h"
#include "emulator/diag/table_pages.h"
#include "emulator/drive.h"
#include "platform/paths.h"
#include "platform/sim/sim_platform.h"
#include "station/station_run.h"
#include "support/run_ticks.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"
#include "tools/sample_station.h"

namespace kv {
namespace {

class QuietFormat final : public disk::FormatOutput {
  public:
    void Console(const std::string&) override {}
};

struct ChoiceCase {
    const char* name;
    PreformatChoice choice;
    bool grownListed;    // the tables keep the grown bad blocks
    bool recordKept;     // the reliability record survived
    int drive2FailCode;  // 0: drive 2 passes
};

// What drive 1's flash shows after the run.
struct DriveMarks {
    std::vector<emu::BlockAddress> grown;
    int grownListed = 0;  // grown bad blocks the defect table lists
    int grownFailed = 0;  // grown bad blocks the flash knows as failed
    bool recordKept = false;
    bool tablesFound = false;
};

class PreformatChoiceRun : public ::testing::TestWithParam<ChoiceCase> {
  protected:
    void SetUp() override {
        tools::SampleOptions options;
        options.drives = 2;
        std::string error;
        ASSERT_TRUE(tools::WriteSampleStation(folder.path(), options, error)) << error;
        ASSERT_TRUE(test::AddDriveKeys(folder.path() + "/Fixture.ini", 1,
                                       "GrownBad=6\r\nRdt=pass\r\nRdtSerial=KV5100000001\r\n"));
        platform::SetStationFolder(folder.path() + "/");
        working = std::make_unique<test::ScopedWorkingFolder>(folder.path());
        sim = platform::SimPlatform::Load(folder.path() + "/Fixture.ini", error);
        ASSERT_NE(sim, nullptr) << error;
        platform::SetCurrent(sim.get());
        disk::SetFormatOutput(&quiet);
        station = std::make_unique<Station>(ui);
        ASSERT_TRUE(station->Start());
    }
    void TearDown() override {
        disk::SetFormatOutput(nullptr);
        platform::SetCurrent(nullptr);
        platform::SetStationFolder("");
    }

    // The operator picks `choice` on the option page and presses START.
    void Produce(PreformatChoice choice) {
        station->controls.preformat = choice;
        DiscoverySession session(station->ports, station->settings, window);
        EnumUSBDevice(session);
        SelectRunFirmware(*station);
        StationRun run(*station, session, view);
        state = test::PressStart(run, RunControls{});
    }

    DriveMarks Drive1() {
        DriveMarks marks;
        const auto id = sim->fixture().DeviceAt(sim->PresentDevices().at(0).location);
        EXPECT_TRUE(id.has_value());
        emu::Drive* drive = id ? sim->fixture().DriveOf(*id) : nullptr;
        if (drive == nullptr)
            return marks;
        drive->WithParts([&](emu::Controller&, emu::Nand& nand, emu::DriveState&) {
            const emu::NandGeometry& g = nand.geometry();
            marks.grown = nand.plan().grown;
            // The defect table of the first code block (page 1 of the first
            // blocks of chip enable 0) on every channel.
            emu::DefectMap listed(g.channels, g.chipEnables);
            std::vector<std::uint8_t> slice(static_cast<std::size_t>(g.pageBytes()));
            for (int block = 0; block < 64 && !marks.tablesFound; ++block) {
                bool all = true;
                emu::DefectMap found(g.channels, g.chipEnables);
                for (int c = 0; c < g.channels && all; ++c) {
                    const emu::PageAddress at{c, 0, block, 1};
                    all = nand.IsProgrammed(at) &&
                          nand.ReadPage(at, slice) == emu::NandStatus::Ok &&
                          emu::ReadDefectTable(slice, c, found);
                }
                if (all) {
                    marks.tablesFound = true;
                    listed = found;
                }
            }
            for (const emu::BlockAddress& a : marks.grown) {
                // Bank k drives chip enable k on the sample part.
                marks.grownListed += listed.Has(a.channel, a.chipEnable, a.block) ? 1 : 0;
                marks.grownFailed += nand.HasFailed(a.channel, a.chipEnable, a.block) ? 1 : 0;
            }
            const int record = emu::RdtRecordBlock(nand);
            marks.recordKept = record >= 0 && nand.IsProgrammed({0, 0, record, 0});
            return 0;
        });
        return marks;
    }

    test::TempFolder folder{"kv_preformat_choice"};
    test::ScopedLockFolder locks;
    std::unique_ptr<test::ScopedWorkingFolder> working;
    std::unique_ptr<platform::SimPlatform> sim;
    QuietFormat quiet;
    SilentUi ui;
    DiscoveryWindow window;
    RunView view;
    std::unique_ptr<Station> station;
    StartState state;
};

TEST_P(PreformatChoiceRun, TheDriveDoesWhatTheChoiceAsks) {
    const ChoiceCase& c = GetParam();
    const DriveMarks before = Drive1();
    ASSERT_FALSE(before.grown.empty());
    ASSERT_EQ(before.grownFailed, static_cast<int>(before.grown.size())) << "found by the burn-in";
    ASSERT_TRUE(before.recordKept);

    Produce(c.choice);
    ASSERT_EQ(state.repetitions, 1);
    EXPECT_EQ(station->ports[0].Result, 1) << station->ports[0].FailCode;
    EXPECT_EQ(station->ports[0].FailCode, 0);
    EXPECT_EQ(station->ports[1].FailCode, c.drive2FailCode);
    EXPECT_EQ(station->ports[1].Result, c.drive2FailCode == 0 ? 1 : -1);

    const DriveMarks after = Drive1();
    ASSERT_TRUE(after.tablesFound);
    EXPECT_EQ(after.grownListed, c.grownListed ? static_cast<int>(after.grown.size()) : 0);
    EXPECT_EQ(after.recordKept, c.recordKept);
    station->Close();
}

INSTANTIATE_TEST_SUITE_P(
    Choices, PreformatChoiceRun,
    ::testing::Values(
        // The factory marks alone; the record stays.
        ChoiceCase{"FactoryDefaultBB", PreformatChoice::FactoryDefaultBB, false, true, 0},
        // The default: the grown bad blocks are kept as well.
        ChoiceCase{"FactoryNewBB", PreformatChoice::FactoryNewBB, true, true, 0},
        // Every block is erased before the scan, the record with them, and the
        // grown ones fail again and are listed.
        ChoiceCase{"EraseSearch", PreformatChoice::EraseSearch, true, false, 0},
        // The factory marks alone after the reliability record is checked: a
        // drive without one ends with the check's verdict.
        ChoiceCase{"InheritBBEC", PreformatChoice::InheritBBEC, false, true, 70}),
    [](const ::testing::TestParamInfo<ChoiceCase>& tested) {
        return std::string(tested.param.name);
    });

}  // namespace
}  // namespace kv
