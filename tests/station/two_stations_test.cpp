// Two stations in one process, each over its own virtual fixture and its own
// station folder, producing their lines at the same time: each keeps its own
// ports, switches, logs and debug log, and nothing lands in the working
// directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "device/debug_log.h"
#include "device/discovery_window.h"
#include "device/enum_usb_device.h"
#include "platform/sim/sim_platform.h"
#include "station/station_run.h"
#include "support/run_ticks.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"
#include "tools/sample_station.h"

namespace kv {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

void Replace(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = test::ReadWholeFile(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << file;
    text.replace(at, from.size(), to);
    test::WriteWholeFile(file, text);
}

// One line: a sample station folder with its own serial range, its own lock
// folder, its fixture and its station.
struct Line {
    Line(const std::string& tag, int drives, const std::string& firstSerial) : folder(tag) {
        tools::SampleOptions options;
        options.drives = drives;
        std::string error;
        EXPECT_TRUE(tools::WriteSampleStation(folder.path(), options, error)) << error;
        const std::string settings = folder.File("REVODEDE.ini");
        Replace(settings, "SerialNum=KV5100000001", "SerialNum=" + firstSerial);
        Replace(settings, "EnOutputDbgMsg=0", "EnOutputDbgMsg=1");
        sim = platform::SimPlatform::Load(folder.File("Fixture.ini"), error);
        EXPECT_NE(sim, nullptr) << error;
    }

    // Start-up, discovery and one press of START, as a front end does them.
    void Produce() {
        station = std::make_unique<Station>(ui, *sim, folder.path());
        station->lockFolder = folder.File("locks");
        started = station->Start();
        if (!started)
            return;
        session = std::make_unique<DiscoverySession>(station->device, station->ports,
                                                     station->settings, window);
        EnumUSBDevice(*session);
        SelectRunFirmware(*station);
        StationRun run(*station, *session, view);
        state = test::PressStart(run);
        station->Close();
    }

    std::string DailyLog() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder.File("log"))) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 16 && name.substr(8) == "_000.txt")
                return test::ReadWholeFile(entry.path().string());
        }
        return "";
    }

    test::TempFolder folder;
    std::unique_ptr<platform::SimPlatform> sim;
    SilentUi ui;
    DiscoveryWindow window;
    RunView view;
    std::unique_ptr<Station> station;
    std::unique_ptr<DiscoverySession> session;
    bool started = false;
    StartState state;
};

TEST(TwoStations, ProduceSideBySideEachInItsOwnFolder) {
    test::ScopedLockFolder machineLocks;  // the machine-wide named mutexes of this test
    const std::filesystem::path here = std::filesystem::current_path();
    const bool debugLogHereBefore = std::filesystem::exists(here / kDbgMsgFile);

    Line a("kv_line_a", 3, "KV5100000001");
    Line b("kv_line_b", 5, "KV5200000001");
    ASSERT_TRUE(a.sim && b.sim);
    std::thread lineA([&] { a.Produce(); });
    std::thread lineB([&] { b.Produce(); });
    lineA.join();
    lineB.join();

    struct Expect {
        Line& line;
        int drives;
        const char* ownSerial;
        const char* otherSerial;
    };
    for (const Expect& e :
         {Expect{a, 3, "KV5100000003", "KV52"}, Expect{b, 5, "KV5200000005", "KV51"}}) {
        SCOPED_TRACE(e.line.folder.path());
        ASSERT_TRUE(e.line.started);
        EXPECT_EQ(e.line.state.lastResult, 1);
        for (int port = 0; port < e.drives; ++port) {
            EXPECT_EQ(e.line.station->ports[port].Result, 1) << port;
        }
        EXPECT_EQ(e.line.station->ports[e.drives].Present, 0);
        EXPECT_EQ(e.line.station->settings.block.Yield.TotalTestCount, e.drives);
        EXPECT_EQ(e.line.station->settings.block.Yield.NumberOfPass, e.drives);
        // Its daily log holds its own drives and none of the other line's.
        const std::string log = e.line.DailyLog();
        EXPECT_NE(log.find(e.ownSerial), std::string::npos) << log;
        EXPECT_EQ(log.find(e.otherSerial), std::string::npos) << log;
        // Its debug log is in its own folder and tells of its own formats only.
        const std::string debugLog = test::ReadWholeFile(e.line.folder.File(kDbgMsgFile));
        EXPECT_EQ(Count(debugLog, "Formatting drive ..."), static_cast<std::size_t>(e.drives))
            << debugLog;
    }
    EXPECT_EQ(std::filesystem::exists(here / kDbgMsgFile), debugLogHereBefore);
}

}  // namespace
}  // namespace kv
