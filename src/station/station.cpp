#include "station/station.h"

#include <string>

#include "platform/paths.h"
#include "platform/platform.h"
#include "station/start_limits.h"
#include "station/station_folder_lock.h"

namespace kv {

Station::Station(StationUi& ui) : ui_(ui) {}

bool Station::Start() {
    platform::InstanceLockRefusal refusal = platform::InstanceLockRefusal::kHeld;
    instanceLock_ = platform::AcquireInstanceLock(kInstanceLockName, &refusal);
    if (!instanceLock_) {
        if (refusal == platform::InstanceLockRefusal::kHeld) {
            secondInstance_ = true;  // only one station runs; the second ends silently
        } else {
            ui_.ShowMessage("The station cannot take its single-instance lock in " +
                                platform::LockFolder() + "; it does not start.",
                            "Error", MessageIcon::Error);
        }
        return false;
    }
    // Taken when it can be: only `init` asks for it, and the single-instance
    // lock already keeps a second station away.
    folderLock_ = LockStationFolder(platform::StationFolder());
    settings = config::Settings{};
    currentSettingsFile = platform::ResolveInFolder(platform::StationFolder(), kSettingsFileName);
    if (!LoadSettingsFile(currentSettingsFile))
        return false;
    if (RefusesNetworkStart(settings.block, platform::StationFolder())) {
        onNetworkDrive_ = true;  // ends without a message
        return false;
    }
    dailyLog = ChooseDailyLog(logFolder, platform::Current().Now());
    return true;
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
