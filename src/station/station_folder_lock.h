// The lock a running station holds on its station folder, so that `init`
// never writes sample files over a folder a station is using. One lock file
// per folder in the lock folder, named after the folder's canonical path.
#pragma once

#include <memory>
#include <string>

#include "platform/instance_lock.h"

namespace kv {

// The lock name of `folder` ("KVFolder-" and a 64-bit hash of its canonical
// path), the same for every spelling of one folder.
std::string StationFolderLockName(const std::string& folder);

// Takes the folder's lock without waiting; nullptr when a station (or an
// `init`) holds it, or the lock file is unusable (`refusal` tells which).
std::unique_ptr<platform::InstanceLock> LockStationFolder(
    const std::string& folder, platform::InstanceLockRefusal* refusal = nullptr);

}  // namespace kv
