/*
 * Tests the path helpers: whether a name is absolute, adding a trailing separator to a folder, and
 * resolving a name inside a folder. It also covers the process-wide station folder, machine file
 * and lock folder settings, where an empty setter argument restores each default.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace kv::platform {
namespace {

TEST(PathsTest, PathRules) {
    struct Case {
        std::string folder;
        std::string name;
        bool nameAbsolute;
        std::string withSeparator;
        std::string resolved;
    };
    // A folder without a trailing separator gains one. An absolute name ignores the folder. An
    // empty folder stays empty, so the name is resolved unchanged.
    const Case cases[] = {
        {"/opt/station", "Flash.ini", false, "/opt/station/", "/opt/station/Flash.ini"},
        {"/opt/station/", "log/a.txt", false, "/opt/station/", "/opt/station/log/a.txt"},
        {"/opt/station", "/etc/kvstation/pc.ini", true, "/opt/station/", "/etc/kvstation/pc.ini"},
        {"rel", "GDP.bin", false, "rel/", "rel/GDP.bin"},
        {"/", "x", false, "/", "/x"},
        {"", "DbgMsg.txt", false, "", "DbgMsg.txt"},  // no folder: stays relative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " | " + c.name);
        EXPECT_EQ(IsAbsolutePath(c.name), c.nameAbsolute);
        EXPECT_EQ(WithTrailingSeparator(c.folder), c.withSeparator);
        EXPECT_EQ(ResolveInFolder(c.folder, c.name), c.resolved);
    }
    EXPECT_FALSE(IsAbsolutePath(""));
    // A drive-letter path with backslashes does not count as absolute here.
    EXPECT_FALSE(IsAbsolutePath("c:\\pc.ini"));
}

TEST(PathsTest, StationFolderDefaultsToExecutableFolderAndKeepsSeparator) {
    SetStationFolder("");
    EXPECT_EQ(StationFolder(), HostPlatform().ExecutableFolder());

    SetStationFolder("/srv/line3");
    // The reference is kept across the next SetStationFolder, so that setter must not reuse the
    // storage it points into.
    const std::string& before = StationFolder();
    EXPECT_EQ(before, "/srv/line3/");
    SetStationFolder("/srv/line4/");
    EXPECT_EQ(StationFolder(), "/srv/line4/");
    EXPECT_EQ(before, "/srv/line3/") << "a handed-out reference must stay valid";
    // Restores the default so later tests see the executable folder.
    SetStationFolder("");
}

TEST(PathsTest, MachineFileDefaultAndOverride) {
    SetMachineFilePath("/tmp/elsewhere/pc.ini");
    EXPECT_EQ(MachineFilePath(), "/tmp/elsewhere/pc.ini");
    SetMachineFilePath("");
    EXPECT_EQ(MachineFilePath(), "/etc/kvstation/pc.ini");
}

TEST(PathsTest, LockFolderFromEnvironmentOrDefault) {
    // The variable is saved so it can be put back when the test ends.
    const char* saved = std::getenv("KV_LOCK_DIR");
    const std::optional<std::string> previous =
        saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;

    setenv("KV_LOCK_DIR", "/run/kv-test-locks", 1);
    SetLockFolder("");
    EXPECT_EQ(LockFolder(), "/run/kv-test-locks");
    // An empty value is treated like an unset one and falls back to the default.
    setenv("KV_LOCK_DIR", "", 1);
    SetLockFolder("");
    EXPECT_EQ(LockFolder(), "/run/kvstation");
    unsetenv("KV_LOCK_DIR");
    SetLockFolder("");
    EXPECT_EQ(LockFolder(), "/run/kvstation");
    // An explicit folder wins over the environment.
    SetLockFolder("/tmp/explicit");
    EXPECT_EQ(LockFolder(), "/tmp/explicit");

    if (previous) {
        setenv("KV_LOCK_DIR", previous->c_str(), 1);
    }
    // Called after the restore so the folder is worked out again from the restored environment.
    SetLockFolder("");
}

}  // namespace
}  // namespace kv::platform
