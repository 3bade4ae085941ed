// The station's file-system calls: reading whole files the station is given,
// and writing files that must survive (written, flushed, renamed into place,
// folder synced). Every call of this seam is counted by kind while a test has
// armed a fault, so a test can make the n-th write, flush, rename, sync or
// open fail, or stop the process there, without root and without a full disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace kv::platform {

// The kinds of call a fault can be aimed at.
enum class FileCall : std::uint8_t {
    kOpen,
    kRead,
    kWrite,
    kFlush,
    kRename,
    kSync,
    kRemove,
    kCount
};

// What an armed fault does at its call.
enum class FileFaultAction : std::uint8_t {
    kFail,  // the call fails with the fault's error number (a write after
            // putting the first half of its bytes, as a disk filling up does)
    kStop,  // the process ends at once (std::_Exit(kFileFaultStopStatus)), as a kill would
};

inline constexpr int kFileFaultStopStatus = 86;

// Arms one fault: the `nth` call (1-based, counted from now) of `call` fails
// with `error` or stops the process. One fault per kind of call; arming resets
// the counts.
void ArmFileFault(FileCall call, int nth, FileFaultAction action, int error = 5 /* EIO */);
// Removes every fault and stops counting.
void DisarmFileFaults();
// Calls of `call` made since the faults were armed.
int FileCallCount(FileCall call);
// Starts counting calls without a fault (to learn how many a procedure makes).
void CountFileCalls();

// What lies at a path.
enum class FileKind : std::uint8_t { kMissing, kRegular, kDirectory, kOther };
FileKind KindOfFile(const std::string& path);

// Reads a regular file whole, up to `limit` bytes (a longer file gives its
// first `limit` bytes and `truncated`). A folder, a device, a pipe, a missing
// or an unreadable file is refused with `reason` ("is a folder", the system's
// error text; the caller names the path). Never throws.
struct FileRead {
    bool ok = false;
    bool missing = false;
    bool truncated = false;
    std::string reason;
};
FileRead ReadWholeFile(const std::string& path, std::string& data,
                       std::size_t limit = std::numeric_limits<std::size_t>::max());

// A file being written. Open creates or truncates it (without following a
// symbolic link when `noFollow`); Write writes all bytes or fails; Flush puts
// them on the disk (fsync). The file is closed when the writer is destroyed.
class FileWriter {
  public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // `mode` applies when the file is created.
    bool Open(const std::string& path, unsigned mode = 0644, bool noFollow = false);
    // Opens a file to add to its end, creating it when it is missing; what is
    // in it stays.
    bool OpenToAppend(const std::string& path, unsigned mode = 0644);
    // The file's size now; -1 when it cannot be learned.
    long long Size();
    // The file's last byte, -1 when it is empty or cannot be read.
    int LastByte();
    // Cuts the file back to `size` bytes (an append that failed half-way is
    // taken back, so no part of it stays in the file).
    bool Truncate(long long size);
    bool Write(const void* data, std::size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    bool Flush();
    bool Close();
    // The system's text for the last failure, with the path.
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
};

bool RenameFile(const std::string& from, const std::string& to, std::string& error);
// Removes a file; a file that is missing already counts as removed.
bool RemoveFile(const std::string& path, std::string& error);
// Puts a folder's entries (a rename into it) on the disk.
bool SyncFolder(const std::string& folder, std::string& error);

// Replaces the file at `path` in one step: the data is written to a temporary
// file beside it, flushed and renamed over it, and the folder is synced. A
// symbolic link is followed, so its target is replaced and the link stays; an
// existing file keeps its access rights and is never replaced when it cannot
// be opened for writing (a read-only file); a new file gets `newFileMode`
// (less the umask). On failure the old file stays as it was and `error` names
// the path and the reason.
bool ReplaceFileAtomically(const std::string& path, const std::string& data, std::string& error,
                           unsigned newFileMode = 0644);

}  // namespace kv::platform
