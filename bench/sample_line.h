// What the station benchmarks share: a fresh sample station folder with its
// virtual fixture installed, the station started and its drives found, all
// removed again at the end of the scope.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "device/discovery_window.h"
#include "device/enum_usb_device.h"
#include "platform/paths.h"
#include "platform/sim/sim_platform.h"
#include "station/station.h"
#include "station/station_run.h"
#include "tools/sample_station.h"

namespace kv::bench {

struct SampleLine {
    // `drives` drives on ports 1..drives; `timeScale`, when not empty,
    // replaces the fixture's "TimeScale" value; `userSectors`, when not 0,
    // gives every drive that user capacity.
    explicit SampleLine(int drives, const std::string& timeScale = "",
                        std::uint64_t userSectors = 0) {
        char pattern[] = "/tmp/kv_bench_line_XXXXXX";
        folder = mkdtemp(pattern) != nullptr ? pattern : "";
        kv::tools::SampleOptions options;
        options.drives = drives;
        ok = !folder.empty() && kv::tools::WriteSampleStation(folder, options, error) &&
             (timeScale.empty() || SetTimeScale(timeScale)) &&
             (userSectors == 0 || SetUserSectors(userSectors));
        if (!ok)
            return;
        kv::platform::SetLockFolder(folder);
        sim = kv::platform::SimPlatform::Load(folder + "/Fixture.ini", error);
        ok = sim != nullptr;
        if (!ok)
            return;
        station = std::make_unique<kv::Station>(ui, *sim, folder + "/");
        ok = station->Start();
        session = std::make_unique<kv::DiscoverySession>(station->device, station->ports,
                                                         station->settings, window);
        kv::EnumUSBDevice(*session);
        kv::SelectRunFirmware(*station);
    }
    ~SampleLine() {
        Close();
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
    // Closes the station and saves the fixture; the folder stays until the end of the scope.
    void Close() {
        if (station)
            station->Close();
        session.reset();
        station.reset();
        sim.reset();
        kv::platform::SetLockFolder("");
    }
    SampleLine(const SampleLine&) = delete;
    SampleLine& operator=(const SampleLine&) = delete;

    // Rewrites the "TimeScale" line of the folder's fixture file.
    bool SetTimeScale(const std::string& value) {
        const std::string file = folder + "/Fixture.ini";
        std::ifstream in(file);
        std::stringstream out;
        std::string line;
        bool found = false;
        while (std::getline(in, line)) {
            if (line.rfind("TimeScale=", 0) == 0) {
                line = "TimeScale=" + value;
                found = true;
            }
            out << line << '\n';
        }
        in.close();
        std::ofstream(file, std::ios::trunc) << out.str();
        if (!found)
            error = "the sample fixture has no TimeScale line";
        return found;
    }

    // Puts "UserSectors=N" into every drive section of the folder's fixture file.
    bool SetUserSectors(std::uint64_t sectors) {
        const std::string file = folder + "/Fixture.ini";
        std::ifstream in(file);
        std::stringstream out;
        std::string line;
        while (std::getline(in, line)) {
            out << line << '\n';
            if (line.rfind("[Drive ", 0) == 0)
                out << "UserSectors=" << sectors << '\n';
        }
        in.close();
        std::ofstream(file, std::ios::trunc) << out.str();
        return true;
    }

    std::string folder;
    std::string error;
    bool ok = false;
    std::unique_ptr<kv::platform::SimPlatform> sim;
    kv::SilentUi ui;
    kv::DiscoveryWindow window;
    std::unique_ptr<kv::Station> station;
    std::unique_ptr<kv::DiscoverySession> session;
};

// One press of START, ticked to its end as the command line does.
inline kv::StartState PressStart(kv::StationRun& run, const kv::RunControls& controls = {}) {
    run.Begin(controls);
    while (run.Tick())
        run.WaitForActivity(20);
    return run.state();
}

}  // namespace kv::bench
