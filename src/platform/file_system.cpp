/*
 * Wraps the POSIX file calls the station uses: whole-file reads, a write handle, rename, remove,
 * folder sync, and an atomic replace built from them. Most wrappers first ask InjectedError
 * whether a fault is armed for their kind of call. If one is, they report its error number without
 * touching the file; otherwise they make the real call, retrying it after EINTR. The fault table
 * is one process-wide set of atomics, so arming, disarming and counting affect calls from every
 * thread. ReplaceFileAtomically writes a temporary file beside the target, flushes and closes it,
 * renames it over the target, then syncs the folder.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kv::platform {
namespace {

constexpr std::size_t kCalls = static_cast<std::size_t>(FileCall::kCount);

// Per call kind, this holds how many calls were counted, which call number faults, whether that
// call stops the process or returns an error, and which error it returns; nothing is counted
// unless counting is on.
struct FaultTable {
    std::atomic<bool> counting{false};
    std::array<std::atomic<int>, kCalls> counts{};
    std::array<std::atomic<int>, kCalls> nth{};  // 0: no fault on this kind
    std::array<std::atomic<int>, kCalls> action{};
    std::array<std::atomic<int>, kCalls> error{};
};

// A function-local static, so one table exists from the first file call on and is shared by all
// callers.
FaultTable& Faults() {
    static FaultTable table;
    return table;
}

// The error number a fault gives this call, 0 for none. Costs one relaxed
// load while no test counts calls.
int InjectedError(FileCall call) {
    FaultTable& t = Faults();
    if (!t.counting.load(std::memory_order_relaxed)) {
        return 0;
    }
    const auto i = static_cast<std::size_t>(call);
    // Counts are one-based: with nth 3, the third counted call of that kind faults, and every
    // later call runs normally because the count only grows.
    const int n = t.counts[i].fetch_add(1) + 1;
    if (t.nth[i].load() != n) {
        return 0;
    }
    if (t.action[i].load() == static_cast<int>(FileFaultAction::kStop)) {
        // Ends the process at once, without destructors or stdio flushing, so nothing after the
        // chosen call runs.
        std::_Exit(kFileFaultStopStatus);
    }
    return t.error[i].load();
}

std::string ErrorText(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

// Runs a system call again when a signal interrupted it.
template <typename Call>
auto Retry(Call call) {
    // Returns any non-negative result, or any failure other than EINTR; errno is read only after a
    // negative result.
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace

// All counts restart at zero, but faults armed earlier for other kinds stay armed until
// DisarmFileFaults.
void ArmFileFault(FileCall call, int nth, FileFaultAction action, int error) {
    FaultTable& t = Faults();
    const auto i = static_cast<std::size_t>(call);
    for (auto& count : t.counts) {
        count.store(0);
    }
    t.nth[i].store(nth);
    t.action[i].store(static_cast<int>(action));
    t.error[i].store(error);
    t.counting.store(true);
}

// Clears every nth and count; the action and error values stay, but they are inert while nth is 0.
void DisarmFileFaults() {
    FaultTable& t = Faults();
    t.counting.store(false);
    for (std::size_t i = 0; i < kCalls; ++i) {
        t.nth[i].store(0);
        t.counts[i].store(0);
    }
}

// Counts calls without faulting any: everything is disarmed, then counting alone is turned back
// on.
void CountFileCalls() {
    DisarmFileFaults();
    Faults().counting.store(true);
}

int FileCallCount(FileCall call) {
    return Faults().counts[static_cast<std::size_t>(call)].load();
}

// stat follows links, so a link to a file reports kRegular; ENOENT or ENOTDIR mean nothing is
// there, and any other stat failure gives kOther.
FileKind KindOfFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? FileKind::kMissing : FileKind::kOther;
    }
    if (S_ISREG(st.st_mode)) {
        return FileKind::kRegular;
    }
    return S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

// Reads at most limit bytes. On any failure, data is empty and ok is false, and missing is set
// only when open failed with ENOENT.
FileRead ReadWholeFile(const std::string& path, std::string& data, std::size_t limit) {
    FileRead result;
    data.clear();
    int error = InjectedError(FileCall::kOpen);
    // Opened without blocking, so a pipe where a file is expected is refused
    // instead of waiting for a writer.
    const int fd =
        error != 0 ? -1
                   : Retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) {
        error = error != 0 ? error : errno;
        result.missing = error == ENOENT;
        result.reason = std::strerror(error);
        return result;
    }
    struct stat st {};
    // Folders, devices and pipes are refused right after opening, before anything is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.reason = S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file";
        ::close(fd);
        return result;
    }
    // The reservation is capped at limit, so a huge file reserves no more than can be kept.
    if (st.st_size > 0) {
        data.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit)));
    }
    char buffer[65536];
    while (data.size() < limit) {
        error = InjectedError(FileCall::kRead);
        const std::size_t want = std::min(sizeof buffer, limit - data.size());
        const ssize_t got = error != 0 ? -1 : Retry([&] { return ::read(fd, buffer, want); });
        if (got < 0) {
            result.reason = std::strerror(error != 0 ? error : errno);
            data.clear();
            ::close(fd);
            return result;
        }
        if (got == 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    // After exactly limit bytes, one more byte is probed: a file of exactly limit bytes reaches
    // end of file and is not marked truncated.
    if (data.size() >= limit) {
        char probe = 0;
        result.truncated = Retry([&] { return ::read(fd, &probe, 1); }) > 0;
    }
    ::close(fd);
    result.ok = true;
    return result;
}

FileWriter::~FileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Any handle still open is closed first, and path and error are reset, so error() describes only
// this open. The mode passes through the umask.
bool FileWriter::Open(const std::string& path, unsigned mode, bool noFollow) {
    Close();
    path_ = path;
    error_.clear();
    const int error = InjectedError(FileCall::kOpen);
    // Without following links the file must be new as well (O_EXCL): a link
    // or a hard link planted under the name is refused, never written through.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (noFollow ? O_NOFOLLOW | O_EXCL : O_TRUNC);
    fd_ = error != 0 ? -1 : Retry([&] { return ::open(path.c_str(), flags, mode); });
    if (fd_ < 0) {
        error_ = ErrorText(path, error != 0 ? error : errno);
        return false;
    }
    return true;
}

bool FileWriter::OpenToAppend(const std::string& path, unsigned mode) {
    Close();
    path_ = path;
    error_.clear();
    const int error = InjectedError(FileCall::kOpen);
    // Opened read-write so LastByte can use pread; a name that is not a regular file is refused
    // after opening, and the handle is closed again.
    const int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC;
    fd_ = error != 0 ? -1 : Retry([&] { return ::open(path.c_str(), flags, mode); });
    if (fd_ < 0) {
        error_ = ErrorText(path, error != 0 ? error : errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = path + ": is not a regular file";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

// Gives -1 when no file is open or fstat fails.
long long FileWriter::Size() {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

// Gives the final byte as 0..255, or -1 for an empty file, a closed handle or a failed read.
int FileWriter::LastByte() {
    const long long size = Size();
    unsigned char byte = 0;
    if (size <= 0 ||
        Retry([&] { return ::pread(fd_, &byte, 1, static_cast<off_t>(size - 1)); }) != 1) {
        return -1;
    }
    return byte;
}

bool FileWriter::Truncate(long long size) {
    if (fd_ < 0 || Retry([&] { return ::ftruncate(fd_, static_cast<off_t>(size)); }) != 0) {
        error_ = ErrorText(path_, fd_ < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

// Loops until every byte is written, since one write may accept only part of them; a call that
// accepts 0 bytes is reported as ENOSPC, so the loop cannot spin.
bool FileWriter::Write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        error_ = path_ + ": not open";
        return false;
    }
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const int error = InjectedError(FileCall::kWrite);
        if (error != 0) {
            // A fault on a write acts as a disk that fills up during it: the
            // first half of the bytes reaches the file, then the call fails.
            [[maybe_unused]] const ssize_t part = ::write(fd_, at, size / 2);
            error_ = ErrorText(path_, error);
            return false;
        }
        const ssize_t put = Retry([&] { return ::write(fd_, at, size); });
        if (put < 0) {
            error_ = ErrorText(path_, errno);
            return false;
        }
        if (put == 0) {
            error_ = ErrorText(path_, ENOSPC);
            return false;
        }
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool FileWriter::Flush() {
    if (fd_ < 0) {
        error_ = path_ + ": not open";
        return false;
    }
    const int error = InjectedError(FileCall::kFlush);
    // fsync pushes the data to the device, not only into the system's cache.
    if (error != 0 || ::fsync(fd_) != 0) {
        error_ = ErrorText(path_, error != 0 ? error : errno);
        return false;
    }
    return true;
}

bool FileWriter::Close() {
    if (fd_ < 0) {
        return error_.empty();
    }
    const int fd = fd_;
    // fd_ is cleared before close, so a failed close is never retried on a descriptor number that
    // may already be reused.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        error_ = ErrorText(path_, errno);
        return false;
    }
    // This also reports an earlier Write, Truncate or Flush error kept in error_, so Close returns
    // false after a failed write.
    return error_.empty();
}

bool RenameFile(const std::string& from, const std::string& to, std::string& error) {
    const int injected = InjectedError(FileCall::kRename);
    // The message names the destination path.
    if (injected != 0 || ::rename(from.c_str(), to.c_str()) != 0) {
        error = ErrorText(to, injected != 0 ? injected : errno);
        return false;
    }
    return true;
}

bool RemoveFile(const std::string& path, std::string& error) {
    const int injected = InjectedError(FileCall::kRemove);
    // A file that is already absent counts as removed.
    if (injected != 0 || (::unlink(path.c_str()) != 0 && errno != ENOENT)) {
        error = ErrorText(path, injected != 0 ? injected : errno);
        return false;
    }
    return true;
}

bool SyncFolder(const std::string& folder, std::string& error) {
    // An empty folder means the current one; syncing the folder makes a rename inside it durable.
    const std::string path = folder.empty() ? std::string(".") : folder;
    const int injected = InjectedError(FileCall::kSync);
    const int fd = injected != 0 ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrorText(path, injected != 0 ? injected : errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!ok && saved != EINVAL) {  // some file systems cannot sync a folder
        error = ErrorText(path, saved);
        return false;
    }
    return true;
}

// A reader sees either the old content or the new, never a part of it, because the rename swaps
// the name in one step.
bool ReplaceFileAtomically(const std::string& path, const std::string& data, std::string& error,
                           unsigned newFileMode) {
    std::string target = path;
    unsigned mode = newFileMode & 07777U;
    bool keepMode = false;
    struct stat st {};
    // For an existing path, a link is resolved so that the real file is replaced and the link
    // itself is kept.
    if (::stat(path.c_str(), &st) == 0) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            target = resolved;
        }
        if (!S_ISREG(st.st_mode)) {
            error = path + (S_ISDIR(st.st_mode) ? ": is a folder" : ": is not a regular file");
            return false;
        }
        // Opening the old file for writing asks the system whether this user
        // may change it; a rename alone would replace a read-only file.
        const int injected = InjectedError(FileCall::kOpen);
        const int fd =
            injected != 0 ? -1 : ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = ErrorText(path, injected != 0 ? injected : errno);
            return false;
        }
        ::close(fd);
        // The existing file's permission bits take the place of newFileMode.
        mode = st.st_mode & 07777U;
        keepMode = true;
    }
    const std::size_t slash = target.find_last_of('/');
    // The folder keeps its trailing slash: /a/b.txt gives folder /a/ and temporary /a/b.txt.tmp,
    // while a bare name syncs the current folder.
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string temporary = target + ".tmp";
    // A stale temporary file (or a link planted in its place) is removed, and
    // the new one is created without following a link.
    ::unlink(temporary.c_str());
    FileWriter writer;
    bool ok = writer.Open(temporary, mode, true);
    // The creation mode went through the umask; an existing file's rights are
    // given back exactly.
    if (ok && keepMode && ::chmod(temporary.c_str(), mode) != 0) {
        ok = false;
        error = ErrorText(temporary, errno);
    }
    // Write, Flush and Close run in order and stop at the first failure; Close must succeed too,
    // because it also reports errors kept from earlier steps.
    if (ok && !(writer.Write(data) && writer.Flush() && writer.Close())) {
        ok = false;
        error = writer.error();
    } else if (!ok && error.empty()) {
        error = writer.error();
    }
    // The rename runs only when every earlier step succeeded; on any failure the temporary file is
    // removed and the target is left as it was.
    ok = ok && RenameFile(temporary, target, error);
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The folder is synced after the rename so the new name survives a crash; if that sync fails,
    // the result is false even though the content is already replaced.
    return SyncFolder(folder, error);
}

}  // namespace kv::platform
