// Saved drive state: a session that changes nothing rewrites no file, a
// change rewrites only the file that holds it, and state folders written by
// earlier fixtures load as before.
#include "emulator/drive_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "emu_test_support.h"

namespace kv::emu {
namespace {

// Identity of every file's last write: a file replaced by rename gets a new
// inode, a file written in place a new modification time.
using Stamps = std::map<std::string, std::pair<std::uint64_t, std::int64_t>>;

Stamps StampsOf(const std::filesystem::path& folder) {
    Stamps out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0) {
            out[std::filesystem::relative(e.path(), folder).string()] = {
                st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
        }
    }
    return out;
}

std::vector<std::string> Rewritten(const Stamps& before, const Stamps& after) {
    std::vector<std::string> out;
    for (const auto& [name, stamp] : after) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != stamp) {
            out.push_back(name);
        }
    }
    return out;
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DriveState, StateOfAnEarlierFixtureLoadsAndOnlyChangesAreWritten) {
    test::TempFolder folder;
    // What today's fixture leaves in a drive's folder.
    folder.Write("controller.txt", "MaxLba=\nPowerUps=7\nSectorsWritten=1234\nSectorsRead=99\n");
    folder.Write("log9a.bin", std::string(DriveState::kLogPages * 512, '\x5A'));
    folder.Write("smart.bin", std::string(512, '\x11'));
    const Stamps before = StampsOf(folder.path());

    DriveState state;
    bool created = true;
    std::string error;
    ASSERT_TRUE(state.Open(folder.path().string(), created, error)) << error;
    EXPECT_FALSE(created);
    EXPECT_FALSE(state.maxLba);
    EXPECT_EQ(state.powerUps, 7u);
    EXPECT_EQ(state.sectorsWritten, 1234u);
    EXPECT_EQ(state.sectorsRead, 99u);
    EXPECT_EQ(state.log9A, std::vector<std::uint8_t>(DriveState::kLogPages * 512, 0x5A));
    EXPECT_EQ(state.smartSector, std::vector<std::uint8_t>(512, 0x11));
    EXPECT_TRUE(state.eraseCountArea.empty());

    struct Change {
        const char* name;
        void (*apply)(DriveState&);
        std::vector<std::string> rewritten;
    };
    const std::vector<Change> changes = {
        {"nothing", [](DriveState&) {}, {}},
        {"a counter", [](DriveState& s) { ++s.powerUps; }, {"controller.txt"}},
        {"the maximum address", [](DriveState& s) { s.maxLba = 5000; }, {"controller.txt"}},
        {"the host log", [](DriveState& s) { s.log9A[3] = 1; }, {"log9a.bin"}},
        {"a first erase-count area",
         [](DriveState& s) { s.eraseCountArea.assign(1024, 3); },
         {"erasecount.bin"}},
        {"the same values again", [](DriveState&) {}, {}},
    };
    Stamps last = before;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply(state);
        ASSERT_TRUE(state.Save());
        const Stamps now = StampsOf(folder.path());
        EXPECT_EQ(Rewritten(last, now), c.rewritten);
        last = now;
    }
    EXPECT_EQ(ReadAll(folder.path() / "controller.txt"),
              "MaxLba=5000\nPowerUps=8\nSectorsWritten=1234\nSectorsRead=99\n");

    // What was saved is what the next session reads.
    DriveState again;
    ASSERT_TRUE(again.Open(folder.path().string(), created, error)) << error;
    EXPECT_EQ(again.maxLba, std::optional<std::uint64_t>(5000));
    EXPECT_EQ(again.powerUps, 8u);
    EXPECT_EQ(again.log9A[3], 1);
    EXPECT_EQ(again.eraseCountArea, std::vector<std::uint8_t>(1024, 3));
    ASSERT_TRUE(again.Save());
    EXPECT_TRUE(Rewritten(last, StampsOf(folder.path())).empty());
}

TEST(DriveState, LoadingAProducedDriveRewritesNoFlashAndNoSavedArea) {
    test::TempFolder folder;
    constexpr char kFixture[] = "[Fixture]\nTimeScale=0\n[Drive 1.1]\nName=kept\nBoot=firmware\n";
    test::LoadFixture(folder, kFixture).reset();  // the drive's first session makes its state
    const std::filesystem::path drive = folder.path() / "fixture" / "kept";
    ASSERT_TRUE(std::filesystem::exists(drive / "flash.dat"));
    const Stamps before = StampsOf(drive);

    // A session that only looks: the power-up counter is all that changes.
    {
        auto f = test::LoadFixture(folder, kFixture);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Devices().size(), 1u);
    }
    EXPECT_EQ(Rewritten(before, StampsOf(drive)), std::vector<std::string>{"controller.txt"});
    EXPECT_NE(ReadAll(drive / "controller.txt").find("PowerUps=2\n"), std::string::npos);
}

}  // namespace
}  // namespace kv::emu
