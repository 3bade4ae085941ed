/*
 * Keeps a drive's user area as a sparse image file addressed in 512-byte sectors. Open sizes the
 * file, and MapData records which block-aligned byte ranges hold data, using the file system's
 * data and hole map. Read serves those ranges from the file and zero-fills the rest without
 * reading it. Write splits its range per block, writes the runs that hold data and punches holes
 * for whole zero blocks, so zeros take no disk space. A stat stamp is taken after each write and
 * compared before each access; when another writer has changed the file, the data map is rebuilt.
 */
#include "emulator/user_area.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kv::emu {
namespace {

// True when the first byte is zero and each byte equals the next, which makes them all zero. An
// empty range counts as zero.
bool AllZero(const std::uint8_t* p, std::uint64_t size) {
    return size == 0 || (p[0] == 0 && std::memcmp(p, p + 1, size - 1) == 0);
}

// Rounds down to a block boundary. For a block size of 4096, 5000 floors to 4096 and ceils to
// 8192, while 8192 stays 8192 both ways.
std::uint64_t BlockFloor(std::uint64_t at) {
    return at / UserArea::kBlockBytes * UserArea::kBlockBytes;
}

std::uint64_t BlockCeil(std::uint64_t at) {
    return BlockFloor(at + UserArea::kBlockBytes - 1);
}

}  // namespace

UserArea::~UserArea() {
    Close();
}

// Creates the file if it is missing and grows it to sectors*512 bytes when it is shorter (1000
// sectors give 512000 bytes). A longer file is kept as it is.
bool UserArea::Open(const std::string& path, std::uint64_t sectors, std::string& error) {
    Close();
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = path + ": cannot be opened";
        return false;
    }
    const off_t have = ::lseek(fd_, 0, SEEK_END);
    const std::uint64_t want = sectors * 512;
    if (have < 0 || (static_cast<std::uint64_t>(have) < want &&
                     ::ftruncate(fd_, static_cast<off_t>(want)) != 0)) {
        error = path + ": cannot be sized";
        Close();
        return false;
    }
    MapData();
    Stamp();
    return true;
}

// Times are combined into nanoseconds. If fstat fails, the stamp resets to its default, and the
// next Refresh compares against that.
void UserArea::Stamp() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        stamp_ = FileStamp{};
        return;
    }
    stamp_.modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    stamp_.changed = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    stamp_.size = st.st_size;
    stamp_.blocks = st.st_blocks;
}

void UserArea::Refresh() {
    const FileStamp mine = stamp_;
    Stamp();
    if (!(stamp_ == mine) || mine.size < 0) {
        MapData();
    }
}

// Alternates SEEK_DATA and SEEK_HOLE from the start of the file. Each data extent is widened to
// whole blocks, so the map may cover more than the file's data but never less.
void UserArea::MapData() {
    data_.Clear();
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    off_t at = 0;
    while (size > 0 && at < size) {
        const off_t begin = ::lseek(fd_, at, SEEK_DATA);
        if (begin < 0) {
            // ENXIO means no data lies at or after `at`; any other error means the file system
            // gives no hole information.
            if (errno != ENXIO) {
                // No hole information from this file system: all of it may hold data.
                data_.Add(0, static_cast<std::uint64_t>(size));
            }
            return;
        }
        off_t end = ::lseek(fd_, begin, SEEK_HOLE);
        if (end < 0) {
            end = size;
        }
        data_.Add(BlockFloor(static_cast<std::uint64_t>(begin)),
                  BlockCeil(static_cast<std::uint64_t>(end)));
        at = end;
    }
}

// Loops over short reads and retries on EINTR.
bool UserArea::ReadFile(std::uint64_t offset, std::uint8_t* out, std::uint64_t size) {
    while (size > 0) {
        const ssize_t got = ::pread(fd_, out, size, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            std::memset(out, 0, size);  // beyond the end of the image
            return true;
        }
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::uint64_t>(got);
    }
    return true;
}

bool UserArea::WriteFile(std::uint64_t offset, const std::uint8_t* data, std::uint64_t size) {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += put;
        offset += static_cast<std::uint64_t>(put);
        size -= static_cast<std::uint64_t>(put);
    }
    return true;
}

// KEEP_SIZE leaves the file length alone, so the punched range reads as zeros. Returning false
// when punching is unavailable or fails leaves data_ untouched, and the caller writes the zeros
// instead.
bool UserArea::Punch(std::uint64_t begin, std::uint64_t end) {
#ifdef FALLOC_FL_PUNCH_HOLE
    if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(begin),
                    static_cast<off_t>(end - begin)) == 0) {
        data_.Remove(begin, end);
        return true;
    }
#endif
    (void)begin;
    (void)end;
    return false;
}

bool UserArea::Read(std::uint64_t lba, std::span<std::uint8_t> out) {
    if (fd_ < 0) {
        return false;
    }
    Refresh();
    const std::uint64_t begin = lba * 512;
    bool ok = true;
    // Walk hands over consecutive pieces of the range, each flagged as held or not held in data_.
    data_.Walk(begin, begin + out.size(), [&](std::uint64_t b, std::uint64_t e, bool held) {
        std::uint8_t* to = out.data() + (b - begin);
        if (held) {
            ok = ok && ReadFile(b, to, e - b);
        } else {
            std::memset(to, 0, e - b);
        }
    });
    return ok;
}

bool UserArea::Write(std::uint64_t lba, std::span<const std::uint8_t> data) {
    if (fd_ < 0) {
        return false;
    }
    Refresh();
    const std::uint64_t begin = lba * 512;
    const std::uint64_t end = begin + data.size();
    // Walk the range block by block, gathering runs of data to write and runs
    // of whole zero blocks to punch, so that a long write is a few calls.
    enum class Run { None, Write, Punch };
    Run run = Run::None;
    std::uint64_t runBegin = begin;
    bool ok = true;
    auto finish = [&](std::uint64_t runEnd) {
        if (run == Run::Write) {
            ok = ok && WriteFile(runBegin, data.data() + (runBegin - begin), runEnd - runBegin);
            data_.Add(BlockFloor(runBegin), BlockCeil(runEnd));
        } else if (run == Run::Punch && !Punch(runBegin, runEnd)) {
            // No holes on this file system: the zeros are written instead.
            ok = ok && WriteFile(runBegin, data.data() + (runBegin - begin), runEnd - runBegin);
        }
        run = Run::None;
    };
    // Each block is classified. Nonzero bytes mean Write. A zero block outside the map means None,
    // since it already reads as zero. A whole zero block in the map means Punch, and a partial
    // zero block in the map means Write. For example, three blocks where only the first holds data
    // and the next two are zero and mapped become one write of the first block and one punch of
    // the other two.
    for (std::uint64_t at = begin; at < end && ok;) {
        const std::uint64_t stop = std::min(end, BlockFloor(at) + kBlockBytes);
        Run want = Run::Write;
        if (AllZero(data.data() + (at - begin), stop - at)) {
            const bool whole = at % kBlockBytes == 0 && stop - at == kBlockBytes;
            if (!data_.Overlaps(BlockFloor(at), BlockFloor(at) + kBlockBytes)) {
                want = Run::None;  // a hole already
            } else if (whole) {
                want = Run::Punch;
            }
        }
        if (want != run) {
            finish(at);
            run = want;
            runBegin = at;
        }
        at = stop;
    }
    finish(end);
    // Re-stamps after its own writes, so the next Refresh does not rebuild the map.
    Stamp();
    return ok;
}

// Also clears the map and the stamp, so a later Open starts fresh.
void UserArea::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    data_.Clear();
    stamp_ = FileStamp{};
}

}  // namespace kv::emu
