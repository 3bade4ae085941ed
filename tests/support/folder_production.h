// One production of an existing station folder in the test's process, as a
// fresh start of the command line makes it, and the file-call counts a child
// process hands back to its test. The kill tests run these in forked children.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/discovery_window.h"
#include "device/enum_usb_device.h"
#include "platform/file_system.h"
#include "platform/sim/sim_platform.h"
#include "station/station_run.h"
#include "support/run_ticks.h"
#include "support/whole_file.h"

namespace kv::test {

// The folder's fixture, the station started with a lock folder of its own,
// discovery, START ticked to its end, close. `beforeStart` runs just before
// START is pressed. 0 done, 2 the fixture cannot be loaded, 3 the station
// did not start.
inline int ProduceFolderOnce(const std::string& folder,
                             const std::function<void()>& beforeStart = {}) {
    std::string error;
    auto sim = platform::SimPlatform::Load(folder + "/Fixture.ini", error);
    if (sim == nullptr)
        return 2;
    SilentUi ui;
    Station station(ui, *sim, folder);
    station.lockFolder = folder + "/locks";
    if (!station.Start())
        return 3;
    DiscoveryWindow window;
    DiscoverySession session(station.device, station.ports, station.settings, window);
    EnumUSBDevice(session);
    SelectRunFirmware(station);
    {
        RunView view;
        StationRun run(station, session, view);
        if (beforeStart)
            beforeStart();
        PressStart(run);
    }
    station.Close();
    return 0;
}

// Writes the calls of every kind counted since counting began to `path`.
inline void SaveFileCallCounts(const std::string& path) {
    std::string counts;
    for (int k = 0; k < static_cast<int>(platform::FileCall::kCount); ++k)
        counts += std::to_string(platform::FileCallCount(static_cast<platform::FileCall>(k))) + " ";
    WriteWholeFile(path, counts);
}

// The counts SaveFileCallCounts wrote, one per kind of call.
inline std::vector<int> LoadFileCallCounts(const std::string& path) {
    std::vector<int> counts;
    const std::string text = ReadWholeFile(path);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            counts.push_back(std::stoi(text.substr(at, end - at)));
        at = end + 1;
    }
    return counts;
}

}  // namespace kv::test
