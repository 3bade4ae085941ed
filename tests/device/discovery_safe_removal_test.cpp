/*
 * Tests SafeRmBtnClick and RemoveDeviceThread. A click asks the fixture to remove every present
 * drive, retries drives whose removal is vetoed, warns through the window if any remain, then
 * rescans. The outcome tells whether there was nothing to remove, all drives went, or some remain.
 */
#include "device/safe_removal.h"

#include <gtest/gtest.h>

#include "device/enum_usb_device.h"
#include "discovery_test_support.h"

namespace kv {
namespace {

class DiscoverySafeRemoval : public test::DiscoveryTest {
  protected:
    // A FAT32 volume on the drive at `location`, held open as another program would.
    void HoldVolumeAt(const std::string& location) {
        // Builds a disk with one partition of type 0x0B from sector 63 over half the drive, then
        // keeps the volume held, so removal of this drive is vetoed.
        const kv::emu::DeviceId id = *fixture->DeviceAt(location);
        const std::uint64_t sectors = fixture->Geometry(id)->sectors;
        ASSERT_TRUE(fixture->CreateDisk(id, 0x12345678));
        ASSERT_TRUE(fixture->SetPartitions(id, {{63, sectors / 2, 0x0B, false}}));
        ASSERT_TRUE(fixture->HoldVolume(id));
    }
};

constexpr const char* kTwoDrives =
    "RootHubs=4\n[Drive 1.1]\nBridge=p713\nBoot=firmware\nVolumeDelay=0\n"
    "[Drive 1.2]\nBridge=p712\nBoot=firmware\nVolumeDelay=0\n";

TEST_F(DiscoverySafeRemoval, NothingPresentDoesNothing) {
    Load("RootHubs=4\n");
    ASSERT_TRUE(EnumUSBDevice(session));
    sim->ClearTraces();
    // With no drive present, there is no rescan trace and no warning.
    EXPECT_EQ(SafeRmBtnClick(session), SafeRemoveOutcome::NothingToRemove);
    EXPECT_FALSE(Traced("EnumUSBDevice 1 \r\n"));
    EXPECT_TRUE(window.warnings.empty());
}

TEST_F(DiscoverySafeRemoval, AllDrivesGoAndTheRescanFindsNone) {
    Load(kTwoDrives);
    ASSERT_TRUE(EnumUSBDevice(session));
    ASSERT_EQ(session.lastPresent, 2);
    EXPECT_EQ(SafeRmBtnClick(session), SafeRemoveOutcome::AllRemoved);
    EXPECT_EQ(session.lastPresent, 0);
    EXPECT_TRUE(window.warnings.empty());
    for (const char* location : {"1.1", "1.2"}) {
        EXPECT_TRUE(fixture->Device(*fixture->DeviceAt(location))->removed) << location;
    }
    EXPECT_EQ(ports[0].Attached, 1);  // the USB device still hangs on its port
}

TEST_F(DiscoverySafeRemoval, AHeldDriveIsVetoedStaysAndIsWarnedAbout) {
    Load(kTwoDrives);
    HoldVolumeAt("1.1");
    ASSERT_TRUE(EnumUSBDevice(session));
    const std::int64_t before = sim->clock().NowMs();
    EXPECT_EQ(SafeRmBtnClick(session), SafeRemoveOutcome::SomeRemain);
    // The window records "caption: text", so the caption is "Warning".
    EXPECT_EQ(window.warnings, (std::vector<std::string>{"Warning: Unable to remove all device!"}));
    EXPECT_EQ(ports[0].Present, 1);
    // The drive that was not held still goes.
    EXPECT_EQ(ports[1].Present, 0);
    EXPECT_FALSE(fixture->Device(*fixture->DeviceAt("1.1"))->removed);
    EXPECT_TRUE(fixture->Device(*fixture->DeviceAt("1.2"))->removed);
    // Five vetoed attempts, 500 ms apart.
    EXPECT_GE(sim->clock().NowMs() - before, kRemovalAttempts * kRemovalRetryWaitMs);
}

TEST_F(DiscoverySafeRemoval, ADriveUnpluggedByHandEndsItsAttemptsWithoutAWarning) {
    Load(kTwoDrives);
    ASSERT_TRUE(EnumUSBDevice(session));
    ASSERT_TRUE(fixture->Unplug("1.1"));
    ASSERT_TRUE(fixture->Unplug("1.2"));
    // The device is already gone, so the removal attempt ends with false.
    EXPECT_FALSE(RemoveDeviceThread(*sim->discovery(), sim->clock(), ports[0].UsbDevInst));
    EXPECT_EQ(SafeRmBtnClick(session), SafeRemoveOutcome::AllRemoved);
    EXPECT_TRUE(window.warnings.empty());
    // After the rescan, port 0 is no longer attached because its USB device was unplugged too,
    // unlike after a safe removal.
    EXPECT_EQ(ports[0].Attached, 0);
}

}  // namespace
}  // namespace kv
