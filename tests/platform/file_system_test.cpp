#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"

namespace kv::platform {
namespace {

// Every test leaves the seam without faults, whatever it asserted.
class FileSystemSeam : public ::testing::Test {
  protected:
    void TearDown() override { DisarmFileFaults(); }
    test::TempFolder folder{"kv_fs"};
};

TEST_F(FileSystemSeam, ReadingRefusesWhatIsNoReadableFile) {
    const std::string fifo = folder.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = folder.File("plain.bin");
    test::WriteWholeFile(file, "abc");
    struct Case {
        std::string path;
        bool missing;
        std::string reason;
    };
    const Case cases[] = {
        {folder.path(), false, "is a folder"},
        {fifo, false, "is not a regular file"},  // refused, never waited on
        {"/dev/null", false, "is not a regular file"},
        {folder.File("none"), true, "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string data = "stale";
        const FileRead read = ReadWholeFile(c.path, data);
        EXPECT_FALSE(read.ok) << c.path;
        EXPECT_EQ(read.missing, c.missing) << c.path;
        EXPECT_EQ(read.reason, c.reason) << c.path;
        EXPECT_EQ(data, "") << c.path;
    }

    ArmFileFault(FileCall::kRead, 1, FileFaultAction::kFail, EIO);
    std::string data;
    const FileRead failed = ReadWholeFile(file, data);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.reason, "Input/output error");
    DisarmFileFaults();

    const FileRead cut = ReadWholeFile(file, data, 2);
    EXPECT_TRUE(cut.ok);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(data, "ab");
}

// A fault at any call of a replacement leaves the old file whole and no
// temporary file behind.
TEST_F(FileSystemSeam, AFailedReplacementLeavesTheOldFile) {
    const std::string path = folder.File("data.ini");
    struct Case {
        FileCall call;
        int nth;
    };
    const Case cases[] = {
        {FileCall::kOpen, 1},  // the old file may not be written by this user
        {FileCall::kOpen, 2},  // the temporary file cannot be created
        {FileCall::kWrite, 1}, {FileCall::kFlush, 1}, {FileCall::kRename, 1},
    };
    for (const Case& c : cases) {
        test::WriteWholeFile(path, "old");
        ArmFileFault(c.call, c.nth, FileFaultAction::kFail, ENOSPC);
        std::string error;
        EXPECT_FALSE(ReplaceFileAtomically(path, "new", error));
        DisarmFileFaults();
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_EQ(test::ReadWholeFile(path), "old");
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }

    // The folder sync comes after the rename: the new file is in place, and
    // the caller still learns that it may not have reached the disk.
    ArmFileFault(FileCall::kSync, 1, FileFaultAction::kFail, EIO);
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(path, "new", error));
    EXPECT_EQ(test::ReadWholeFile(path), "new");

    CountFileCalls();
    EXPECT_TRUE(ReplaceFileAtomically(path, "newer", error));
    EXPECT_EQ(FileCallCount(FileCall::kRename), 1);
    EXPECT_EQ(FileCallCount(FileCall::kFlush), 1);
    EXPECT_EQ(FileCallCount(FileCall::kSync), 1);
}

TEST_F(FileSystemSeam, ReplacementFollowsALinkAndKeepsTheRights) {
    const std::string target = folder.File("real.ini");
    const std::string link = folder.File("link.ini");
    test::WriteWholeFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(link, "new", error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::ReadWholeFile(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777U, 0640U);

    // A new file gets the mode it is given.
    const std::string fresh = folder.File("fresh.ini");
    ASSERT_TRUE(ReplaceFileAtomically(fresh, "x", error, 0600)) << error;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777U, 0600U);

    // A folder where the file belongs is never replaced.
    EXPECT_FALSE(ReplaceFileAtomically(folder.path(), "x", error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

// A process stopped at any call of a replacement leaves the old file or the
// new one, whole.
TEST_F(FileSystemSeam, AProcessStoppedMidwayLeavesAWholeFile) {
    const std::string path = folder.File("data.ini");
    const FileCall calls[] = {FileCall::kOpen, FileCall::kWrite, FileCall::kFlush,
                              FileCall::kRename, FileCall::kSync};
    for (const FileCall call : calls) {
        test::WriteWholeFile(path, "old contents");
        test::ChildProcess child([&](test::ChildProcess&) {
            ArmFileFault(call, 1, FileFaultAction::kStop);
            std::string error;
            ReplaceFileAtomically(path, "new contents", error);
            return 0;
        });
        EXPECT_EQ(child.Wait(), kFileFaultStopStatus);
        const std::string left = test::ReadWholeFile(path);
        EXPECT_TRUE(left == "old contents" || left == "new contents") << left;
        EXPECT_EQ(left == "new contents", call == FileCall::kSync);
    }
}

}  // namespace
}  // namespace kv::platform
