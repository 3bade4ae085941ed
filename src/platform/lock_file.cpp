// Lock files are opened afresh for every acquisition, so a forked child never
// shares the parent's lock through an inherited descriptor.
#include "platform/lock_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace kv::platform {
namespace {

// A lock file removed and created again by someone else while we waited would
// give two holders; after this many such rounds the lock is taken anyway.
constexpr int kReplacedFileRetries = 16;

// The group whose members may run a station beside root.
constexpr char kStationGroup[] = "kvstation";

// Creates every missing folder on the way to `folder`. The lock folder itself
// is open to its owner and the station group only (0770, group "kvstation"
// when it exists, else 0700), so no other user can plant or hold a lock file.
void CreateFolders(const std::string& folder) {
    const group* stationGroup = getgrnam(kStationGroup);
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == kPathSeparator) {
            const std::string prefix = folder.substr(0, at);
            const bool last = at == folder.size();
            const mode_t mode = !last ? 0755 : stationGroup != nullptr ? 0770 : 0700;
            if (mkdir(prefix.c_str(), mode) != 0) {
                if (errno != EEXIST) {
                    return;
                }
                continue;
            }
            if (last && stationGroup != nullptr &&
                chown(prefix.c_str(), static_cast<uid_t>(-1), stationGroup->gr_gid) != 0) {
                chmod(prefix.c_str(), 0700);  // the group could not be given: owner only
            }
        }
    }
}

// Opened without following a symbolic link, so a link planted in the lock
// folder can never make the station create or lock another file.
int OpenLockFile(const std::string& path) {
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int fd = open(path.c_str(), flags, 0660);
    if (fd < 0 && errno == ENOENT) {
        const std::size_t slash = path.rfind(kPathSeparator);
        if (slash != std::string::npos && slash > 0) {
            CreateFolders(path.substr(0, slash));
        }
        fd = open(path.c_str(), flags, 0660);
    }
    return fd;
}

bool StillNamedBy(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0) {
        return false;
    }
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::string LockFilePath(const std::string& name, const std::string& suffix) {
    return LockFilePathIn(LockFolder(), name, suffix);
}

std::string LockFilePathIn(const std::string& folder, const std::string& name,
                           const std::string& suffix) {
    std::string file = name + suffix;
    for (char& c : file) {
        if (c == kPathSeparator || c == '\0') {
            c = '_';
        }
    }
    return ResolveInFolder(folder, file);
}

LockFileResult AcquireLockFile(const std::string& path, bool wait, int* fd) {
    *fd = -1;
    for (int round = 0;; ++round) {
        const int opened = OpenLockFile(path);
        if (opened < 0) {
            return LockFileResult::kUnavailable;
        }
        int rc;
        do {
            rc = flock(opened, LOCK_EX | (wait ? 0 : LOCK_NB));
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const bool busy = errno == EWOULDBLOCK;
            close(opened);
            return busy ? LockFileResult::kHeldElsewhere : LockFileResult::kUnavailable;
        }
        if (round >= kReplacedFileRetries || StillNamedBy(opened, path)) {
            *fd = opened;
            return LockFileResult::kLocked;
        }
        close(opened);
    }
}

void ReleaseLockFile(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

}  // namespace kv::platform
