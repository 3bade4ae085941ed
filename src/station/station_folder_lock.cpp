/*
 * Turns a station folder path into a short, fixed-length lock name and takes a non-waiting
 * instance lock under that name. Every spelling that resolves to the same folder therefore
 * competes for one lock.
 */
#include "station/station_folder_lock.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kv {

std::string StationFolderLockName(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    // When canonicalisation fails, the path is hashed exactly as given. Such a folder still gets a
    // name, but it may differ between spellings.
    std::string path = ec ? folder : canonical.string();
    // Trailing slashes are dropped so "a/b/" and "a/b" hash alike; a lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // FNV-1a: a short, stable name whatever the path's length.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char name[32];
    std::snprintf(name, sizeof name, "KVFolder-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

std::unique_ptr<platform::InstanceLock> LockStationFolder(const std::string& folder,
                                                          platform::InstanceLockRefusal* refusal) {
    return platform::AcquireInstanceLock(StationFolderLockName(folder), refusal);
}

}  // namespace kv
