// The station killed at every file operation of a production run: across all
// the runs of one station folder, no serial number and no WWN ever ends up on
// two drives whose Download passed. Each run starts with fresh drives (their
// state folder removed), is made in a forked child that the file seam stops
// at its n-th call of one kind, and the drives it produced are then read back
// from the virtual fixture: a drive that boots its firmware carries the
// identify data a passed Download wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/discovery_window.h"
#include "device/enum_usb_device.h"
#include "device/loader_mode.h"
#include "firmware/download_identify.h"
#include "platform/file_system.h"
#include "platform/sim/sim_platform.h"
#include "station/station.h"
#include "station/station_run.h"
#include "support/child_process.h"
#include "support/folder_production.h"
#include "support/run_ticks.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"
#include "tools/sample_station.h"

namespace kv {
namespace {

using platform::FileCall;

constexpr int kDrives = 3;

struct DriveIdentity {
    std::string serial;
    std::string wwn;
};

std::string Text(const IdentifyData& data, int firstWord, int words) {
    std::string text;
    for (int w = firstWord; w < firstWord + words; ++w) {
        text.push_back(static_cast<char>(data[2 * w + 1]));
        text.push_back(static_cast<char>(data[2 * w]));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);  // the field is padded with blanks
}

std::string Hex(const IdentifyData& data, int firstWord, int words) {
    std::string text;
    char digits[8];
    for (int w = firstWord; w < firstWord + words; ++w) {
        std::snprintf(digits, sizeof digits, "%02x%02x", data[2 * w + 1], data[2 * w]);
        text += digits;
    }
    return text;
}

// The serial number (words 10-19) and the WWN (words 108-111) of every drive
// of the fixture that boots its firmware; a drive left in its loader carries
// no produced identity.
std::vector<DriveIdentity> ProducedDrives(const std::string& folder) {
    std::vector<DriveIdentity> drives;
    std::string error;
    auto sim = platform::SimPlatform::Load(folder + "/Fixture.ini", error);
    EXPECT_NE(sim, nullptr) << error;
    if (sim == nullptr)
        return drives;
    SilentUi ui;
    Station station(ui, *sim, folder);
    DiscoveryWindow window;
    DiscoverySession session(station.device, station.ports, station.settings, window);
    EnumUSBDevice(session);
    for (int port = 0; port < kMaxPorts; ++port) {
        if (station.ports[port].Present == 0)
            continue;
        PortDrive& drive = station.device.Drive(port);
        if (IsLoaderMode(drive))
            continue;
        IdentifyData data{};
        if (ReadPortIdentify(drive, data) != IdentifyReadOutcome::Read)
            continue;
        drives.push_back({Text(data, 10, 10), Hex(data, 108, 4)});
    }
    return drives;
}

// The serial numbers of the daily-log rows whose Download column is "Fail".
std::set<std::string> FailedDownloads(const std::string& folder) {
    std::set<std::string> failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/log")) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.size() != 16 || name.substr(8, 1) != "_")
            continue;
        std::istringstream lines(test::ReadWholeFile(entry.path().string()));
        std::string line;
        int serialColumn = -1;
        int downloadColumn = -1;
        while (std::getline(lines, line)) {
            std::vector<std::string> cells;
            std::istringstream in(line);
            std::string cell;
            while (std::getline(in, cell, '\t')) {
                const auto first = cell.find_first_not_of(" \r");
                const auto last = cell.find_last_not_of(" \r");
                cells.push_back(first == std::string::npos ? ""
                                                           : cell.substr(first, last - first + 1));
            }
            if (line.rfind("  No.", 0) == 0) {
                for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
                    if (cells[i] == "SerialNumber")
                        serialColumn = i;
                    if (cells[i] == "Down")
                        downloadColumn = i;
                }
            } else if (serialColumn >= 0 && downloadColumn >= 0 &&
                       static_cast<int>(cells.size()) > std::max(serialColumn, downloadColumn) &&
                       cells[downloadColumn] == "Fail") {
                failed.insert(cells[serialColumn]);
            }
        }
    }
    return failed;
}

struct SweepFigures {
    int runs = 0;
    int killed = 0;
    int killedWithDrives = 0;  // stopped after at least one Download passed
    int produced = 0;
};

class IdentityKill : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        folder_ = scratch_.File("station");
        tools::SampleOptions options;
        options.drives = kDrives;
        std::string error;
        ASSERT_TRUE(tools::WriteSampleStation(folder_, options, error)) << error;
        // Every drive on the SATA path, where IDENTIFY shows what Download wrote.
        std::string fixture = test::ReadWholeFile(folder_ + "/Fixture.ini");
        const std::string usbBridge = "Bridge=p730";
        const std::size_t bridge = fixture.find(usbBridge);
        ASSERT_NE(bridge, std::string::npos);
        fixture.replace(bridge, usbBridge.size(), "Bridge=p711");
        test::WriteWholeFile(folder_ + "/Fixture.ini", fixture);
        std::string settings = test::ReadWholeFile(folder_ + "/REVODEDE.ini");
        if (GetParam()) {
            const std::string off = "SNErrReuse=0";
            const std::size_t at = settings.find(off);
            ASSERT_NE(at, std::string::npos);
            settings.replace(at, off.size(), "SNErrReuse=1");
            test::WriteWholeFile(folder_ + "/REVODEDE.ini", settings);
            // The second drive's Download always fails: its number goes back
            // for reuse at every run that gets that far.
            ASSERT_TRUE(test::AddDriveFault(folder_ + "/Fixture.ini", 2, kDownloadFault));
        }
        for (const char* key : {"SNAutoInc=1", "UIDAutoInc=1", "EnBarCode=0"})
            ASSERT_NE(settings.find(key), std::string::npos) << key;
    }

    // One run in a forked child, stopped at the `nth` call of `call` (0: not
    // stopped; the child then writes the calls it counted). The child's
    // exit status.
    int RunChild(FileCall call, int nth) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_ + "/fixture", ignored);
        const std::string counts = scratch_.File("counts.txt");
        test::ChildProcess child([&](test::ChildProcess&) {
            if (nth == 0)
                platform::CountFileCalls();
            else
                platform::ArmFileFault(call, nth, platform::FileFaultAction::kStop);
            const bool started = test::ProduceFolderOnce(folder_) == 0;
            if (nth == 0)
                test::SaveFileCallCounts(counts);
            return started ? 0 : 1;
        });
        EXPECT_TRUE(child.started());
        const int status = child.Wait();
        if (nth == 0) {
            const std::vector<int> counted = test::LoadFileCallCounts(counts);
            EXPECT_EQ(counted.size(), std::size(calls_));
            for (std::size_t k = 0; k < counted.size() && k < std::size(calls_); ++k)
                calls_[k] = counted[k];
        }
        return status;
    }

    // Reads the drives of the last run and checks them against every
    // earlier run's.
    int CheckDrives(const std::string& when) {
        const std::vector<DriveIdentity> drives = ProducedDrives(folder_);
        for (const DriveIdentity& d : drives) {
            ++figures_.produced;
            EXPECT_TRUE(serials_.insert(d.serial).second)
                << "serial number " << d.serial << " on a second drive, " << when;
            EXPECT_TRUE(wwns_.insert(d.wwn).second)
                << "WWN " << d.wwn << " on a second drive, " << when;
        }
        return static_cast<int>(drives.size());
    }

    static constexpr const char* kDownloadFault = "unplug:0x8A";

    test::TempFolder scratch_{"kv_identity_kill"};
    test::ScopedLockFolder locks_;
    std::string folder_;
    int calls_[static_cast<int>(FileCall::kCount)] = {};
    std::set<std::string> serials_;
    std::set<std::string> wwns_;
    SweepFigures figures_;
};

TEST_P(IdentityKill, NoNumberReachesTwoPassedDrivesWhereverTheStationIsKilled) {
    // A whole run first, to count its file calls.
    ASSERT_EQ(RunChild(FileCall::kOpen, 0), 0);
    CheckDrives("after the counted run");
    ASSERT_EQ(figures_.produced, GetParam() ? kDrives - 1 : kDrives);

    const char* names[] = {"open", "read", "write", "flush", "rename", "sync", "remove"};
    static_assert(std::size(names) == static_cast<std::size_t>(FileCall::kCount),
                  "a name for every kind of file call");
    std::string perKind;
    for (int k = 0; k < static_cast<int>(FileCall::kCount); ++k) {
        const auto call = static_cast<FileCall>(k);
        const int count = calls_[k];
        perKind += std::string(k > 0 ? ", " : "") + names[k] + " " + std::to_string(count);
        for (int n = 1; n <= count; ++n) {
            const int status = RunChild(call, n);
            ++figures_.runs;
            const bool killed = status == platform::kFileFaultStopStatus;
            if (killed)
                ++figures_.killed;
            else
                EXPECT_EQ(status, 0) << names[k] << " " << n;
            const int drives = CheckDrives(std::string("after the kill at ") + names[k] + " call " +
                                           std::to_string(n));
            if (killed && drives > 0)
                ++figures_.killedWithDrives;
        }
    }
    // One more run, undisturbed, after all the kills.
    ASSERT_EQ(RunChild(FileCall::kOpen, 0), 0);
    CheckDrives("after the last run");

    // The sweep really stopped the station, also after drives had received
    // their numbers (between the Downloads and the save of the settings).
    EXPECT_GT(figures_.killed, figures_.runs / 2);
    EXPECT_GT(figures_.killedWithDrives, 0);
    if (GetParam()) {
        // Numbers of failed Downloads did go out again, onto passed drives.
        int reusedOnPassedDrives = 0;
        for (const std::string& serial : FailedDownloads(folder_))
            reusedOnPassedDrives += serials_.count(serial) != 0 ? 1 : 0;
        EXPECT_GT(reusedOnPassedDrives, 0);
    }
    std::printf(
        "[ figures  ] kill points: %s; %d runs stopped, %d of them after a passed "
        "Download; %d drives produced\n",
        perKind.c_str(), figures_.killed, figures_.killedWithDrives, figures_.produced);
}

INSTANTIATE_TEST_SUITE_P(ErrReuse, IdentityKill, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& tested) {
                             return tested.param ? std::string("ReuseOn") : std::string("ReuseOff");
                         });

}  // namespace
}  // namespace kv
