// A sample station folder started in this process on its virtual fixture:
// the station with a silent front end and its ports, before anything else
// is pressed. For the tests of what a front end reaches through the station.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/paths.h"
#include "platform/sim/sim_platform.h"
#include "station/station.h"
#include "station/station_ports.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"
#include "tools/sample_station.h"

namespace kv::test {

class SampleStationTest : public ::testing::Test {
  protected:
    // Writes a sample folder of `drives`, lets `edit` change its files, loads
    // the fixture and starts the station (not its ports). Each load after a
    // TearDown gets a folder of its own.
    template <typename Edit>
    void Load(int drives, Edit edit) {
        stationFolder = folder.File("station" + std::to_string(++loads_));
        tools::SampleOptions options;
        options.drives = drives;
        std::string error;
        ASSERT_TRUE(tools::WriteSampleStation(stationFolder, options, error)) << error;
        edit();
        platform::SetStationFolder(stationFolder + "/");
        working = std::make_unique<ScopedWorkingFolder>(stationFolder);
        sim = platform::SimPlatform::Load(FixtureFile(), error);
        ASSERT_NE(sim, nullptr) << error;
        platform::SetCurrent(sim.get());
        station = std::make_unique<Station>(ui);
        ASSERT_TRUE(station->Start());
        ports = std::make_unique<StationPorts>(*station);
    }
    void Load(int drives) {
        Load(drives, [] {});
    }
    void TearDown() override {
        ports.reset();
        station.reset();
        platform::SetCurrent(nullptr);
        sim.reset();
        working.reset();
        platform::SetStationFolder("");
    }

    std::string FixtureFile() const { return stationFolder + "/Fixture.ini"; }
    // Replaces `from` with `to` in the fixture file.
    void EditFixture(const std::string& from, const std::string& to) {
        std::string text = ReadWholeFile(FixtureFile());
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        WriteWholeFile(FixtureFile(), text);
    }
    // Adds "KEY=VALUE" to drive `drive` (from 1) of the sample fixture.
    void AddDriveKey(int drive, const std::string& key, const std::string& value) {
        const std::string name = "Name=drive" + std::to_string(drive) + "\r\n";
        EditFixture(name, name + key + "=" + value + "\r\n");
    }

    TempFolder folder{"kv_station"};
    std::string stationFolder;
    ScopedLockFolder locks;
    std::unique_ptr<ScopedWorkingFolder> working;
    std::unique_ptr<platform::SimPlatform> sim;
    SilentUi ui;
    std::unique_ptr<Station> station;
    std::unique_ptr<StationPorts> ports;

  private:
    int loads_ = 0;
};

}  // namespace kv::test
