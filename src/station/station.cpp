#include "station/station.h"

#include <string>
#include <vector>

#include "firmware/firmware_files.h"
#include "firmware/program_image.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "station/start_limits.h"
#include "station/station_folder_lock.h"

namespace kv {

Station::Station(StationUi& ui, platform::Platform& backend, const std::string& folder)
    : device(backend, folder), lockFolder(platform::LockFolder()), ui_(ui) {}

Station::Station(StationUi& ui) : Station(ui, platform::Current(), platform::StationFolder()) {}

bool Station::Start() {
    platform::InstanceLockRefusal refusal = platform::InstanceLockRefusal::kHeld;
    instanceLock_ = platform::AcquireInstanceLockIn(lockFolder, kInstanceLockName, &refusal);
    if (!instanceLock_) {
        if (refusal == platform::InstanceLockRefusal::kHeld) {
            secondInstance_ = true;  // only one station runs; the second ends silently
        } else {
            ui_.ShowMessage("The station cannot take its single-instance lock in " + lockFolder +
                                "; it does not start.",
                            "Error", MessageIcon::Error);
        }
        return false;
    }
    // Taken when it can be: only `init` asks for it, and the single-instance
    // lock already keeps a second station away.
    folderLock_ = LockStationFolder(platform::StationFolder());
    settings = config::Settings{};
    currentSettingsFile = platform::ResolveInFolder(folder(), kSettingsFileName);
    if (!LoadSettingsFile(currentSettingsFile))
        return false;
    if (RefusesNetworkStart(device.backend(), settings.block, folder())) {
        onNetworkDrive_ = true;  // ends without a message
        return false;
    }
    if (!CompleteRunRecords())
        return false;
    // The window still opens without a sound program image; only START waits.
    CheckProgramImages();
    return true;
}

bool Station::CheckProgramImages() {
    // The diagnostic program serves as the test program too.
    const std::string image = platform::ResolveInFolder(folder(), kDiagnosticProgramFile);
    const std::vector<OperatorMessage> problems = CheckProgramImageFiles(image, image);
    for (const OperatorMessage& m : problems) {
        ui_.ShowMessage(m.text, m.caption, MessageIconOf(m.icon));
    }
    windowReady_ = problems.empty();
    return windowReady_;
}

void Station::Close() {
    ControlsToSettings(controls, settings);
    SaveSettingsFile(currentSettingsFile);
    if (currentSettingsFile.find(kSettingsFileName) == std::string::npos) {
        SaveSettingsFile(kSettingsFileName);
    }
    SaveYieldCounters();
}

std::string Station::DescribeSettings() const {
    std::string listing = config::DescribeSettingsKeys(settings);
    // The log folder is read apart from the other keys; it belongs to [Setting].
    const std::string header = "[Setting]\n";
    if (listing.compare(0, header.size(), header) == 0) {
        listing.insert(header.size(), "LogPath=" + logFolder + "\n");
    }
    return listing;
}

}  // namespace kv
