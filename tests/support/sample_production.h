// A whole production of a sample station folder on its virtual fixture, in
// the test's process: discovery, START, one worker per drive, logs and panels,
// the run ticked from the test's thread as a front end's timer would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "device/discovery_window.h"
#include "device/enum_usb_device.h"
#include "platform/paths.h"
#include "platform/sim/sim_platform.h"
#include "station/station_run.h"
#include "support/run_ticks.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"
#include "tools/sample_station.h"

namespace kv::test {

class SampleProduction {
  public:
    ~SampleProduction() {
        run.reset();
        if (station != nullptr)
            station->Close();
        session.reset();
        station.reset();
        platform::SetCurrent(nullptr);
        platform::SetStationFolder("");
    }

    // Writes the sample line of `drives` drives (drive k from 1 gets
    // `faults[k]`), with "TimeScale" replaced when `timeScale` is not empty,
    // starts the station and discovers the drives. `ui` and `view` stay the
    // station's and the run's front end.
    void SetUp(int drives, const std::map<int, std::string>& faults, StationUi& ui, RunView& view,
               const std::string& timeScale = "") {
        tools::SampleOptions options;
        options.drives = drives;
        std::string error;
        ASSERT_TRUE(tools::WriteSampleStation(folder.path(), options, error)) << error;
        const std::string fixture = folder.path() + "/Fixture.ini";
        for (const auto& [drive, fault] : faults)
            ASSERT_TRUE(AddDriveFault(fixture, drive, fault)) << drive;
        if (!timeScale.empty()) {
            std::string text = ReadWholeFile(fixture);
            const std::size_t at = text.find("TimeScale=");
            ASSERT_NE(at, std::string::npos);
            text.replace(at, text.find_first_of("\r\n", at) - at, "TimeScale=" + timeScale);
            WriteWholeFile(fixture, text);
        }
        platform::SetStationFolder(folder.path() + "/");
        working = std::make_unique<ScopedWorkingFolder>(folder.path());
        sim = platform::SimPlatform::Load(fixture, error);
        ASSERT_NE(sim, nullptr) << error;
        platform::SetCurrent(sim.get());
        station = std::make_unique<Station>(ui);
        ASSERT_TRUE(station->Start());
        session = std::make_unique<DiscoverySession>(station->ports, station->settings, window);
        EnumUSBDevice(*session);
        SelectRunFirmware(*station);
        run = std::make_unique<StationRun>(*station, *session, view);
    }

    // One press of START ticked to its end.
    StartState Press(const RunControls& controls = {}) { return PressStart(*run, controls); }

    std::string DailyLog() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/log")) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 16 && name.substr(8) == "_000.txt")
                return ReadWholeFile(entry.path().string());
        }
        return "";
    }

    TempFolder folder{"kv_production"};
    ScopedLockFolder locks;
    std::unique_ptr<ScopedWorkingFolder> working;
    std::unique_ptr<platform::SimPlatform> sim;
    DiscoveryWindow window;
    std::unique_ptr<Station> station;
    std::unique_ptr<DiscoverySession> session;
    std::unique_ptr<StationRun> run;
};

}  // namespace kv::test
