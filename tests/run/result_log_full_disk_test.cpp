// The result records on a real, small file system that fills up: a tmpfs the
// test mounts in a mount namespace of its own (skipped, with the reason, where
// the machine does not allow it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "run/result_log.h"
#include "run/run_journal.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"

namespace kv {
namespace {

const platform::LocalTime kStart{2013, 11, 12, 8, 5, 9};

// Mounts a tmpfs of `bytes` on `path` in a private mount namespace so that nothing of the test is
// seen outside this process; an empty answer when it is mounted.
std::string MountSmallTmpfs(const std::string& path, std::size_t bytes) {
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("kvtest", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
    return "";
}

// Unmounts the test's file system at the end of its scope, before its mount
// point is removed.
class Mounted {
  public:
    explicit Mounted(std::string path) : path_(std::move(path)) {}
    ~Mounted() { ::umount(path_.c_str()); }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

  private:
    std::string path_;
};

// Fills the file system with `filler` in whole pages until it refuses more.
void Fill(const std::string& filler, long page) {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(static_cast<std::size_t>(page), 'f');
    while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
    }
    ::close(fd);
}

TEST(ResultLogFullDisk, RowsWaitInTheJournalUntilTheDiskTakesThem) {
    test::TempFolder mountPoint("kv_tmpfs");
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::string reason =
        MountSmallTmpfs(mountPoint.path(), 16 * static_cast<std::size_t>(page));
    if (!reason.empty()) {
        std::printf("[ skipped ] %s\n", reason.c_str());
        GTEST_SKIP() << reason;
    }
    const Mounted mounted(mountPoint.path());
    const std::string dir = mountPoint.path() + "/";
    DailyLog log{dir, kStart, 0};
    // A log of one whole page: the run's rows need a page of their own.
    const std::string earlier = std::string(static_cast<std::size_t>(page) - 2, 'x') + "\r\n";
    test::WriteWholeFile(log.Path(), earlier);

    PortRecord ports[kMaxPorts];
    for (int i = 0; i < 8; ++i) {
        ports[i].Present = 1;
        ports[i].Result = 1;
        std::snprintf(ports[i].SerialNumber, sizeof ports[i].SerialNumber, "KV51000000%02d", i + 1);
    }
    RunLogInput in;
    in.ports = std::span<const PortRecord>(ports, kMaxPorts);
    in.start = in.end = kStart;
    in.yieldBefore = {0, 0};
    in.yieldAfter = {8, 8};
    const std::string filler = dir + "filler";

    // A full disk: neither the journal nor the rows go in; the log keeps
    // what it had, and both files are named.
    Fill(filler, page);
    const RunLogResult full = WriteRunLogs(in, log);
    EXPECT_FALSE(full.written);
    EXPECT_FALSE(full.journalWritten);
    ASSERT_EQ(full.failedFiles.size(), 2u);
    EXPECT_NE(full.failedFiles[0].find(RunJournalPath(dir)), std::string::npos);
    EXPECT_NE(full.failedFiles[1].find(log.Path() + ": No space left on device"), std::string::npos)
        << full.failedFiles[1];
    EXPECT_EQ(test::ReadWholeFile(log.Path()), earlier);

    // Room for one page, which the journal takes: the rows wait in it, and
    // the log is not cut.
    struct stat st {};
    ASSERT_EQ(::stat(filler.c_str(), &st), 0);
    ASSERT_EQ(::truncate(filler.c_str(), st.st_size - page), 0);
    const RunLogResult tight = WriteRunLogs(in, log);
    EXPECT_FALSE(tight.written);
    EXPECT_TRUE(tight.journalWritten);
    ASSERT_EQ(tight.failedFiles.size(), 1u);
    EXPECT_EQ(test::ReadWholeFile(log.Path()), earlier);

    // Once there is room, the next start puts the rows on record.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    const RunRecovery recovery = RecoverInterruptedRun(dir);
    EXPECT_TRUE(recovery.completed) << recovery.error;
    EXPECT_TRUE(recovery.rowsAdded);
    const std::string after = test::ReadWholeFile(log.Path());
    EXPECT_EQ(after.rfind(earlier, 0), 0u);
    EXPECT_NE(after.find("000008\t000008\t"), std::string::npos) << after;
    EXPECT_EQ(after.substr(after.size() - 2), "\r\n");
}

}  // namespace
}  // namespace kv
