/*
 * Tests MatchPortsToDisks, which joins each port's USB device on the fixture to its disk and fills
 * the PortRecord and the device table entry. Its return value is the count of present ports. A
 * port can be attached without being present: its bridge is not accepted, or its disk was safely
 * removed. The last test covers BusTypeOfPath, which reads the bus type from a device path's text.
 */
#include "device/discovery_matching.h"

#include <gtest/gtest.h>

#include "device/bridge_type.h"
#include "device/discovery_text.h"
#include "discovery_test_support.h"

namespace kv {
namespace {

class DiscoveryMatching : public test::DiscoveryTest {};

TEST_F(DiscoveryMatching, JoinedDrivesBecomePresentWithTheirPathBusAndCapacity) {
    // 1.1 has booted its firmware, a produced drive, while 1.3 is a loader drive. Location 1.n
    // maps to port n−1.
    Load("RootHubs=4\n[Drive 1.1]\nBridge=p713\nBoot=firmware\n[Drive 1.3]\nBridge=p730\n");
    EXPECT_EQ(MatchPortsToDisks(session), 2);
    const struct {
        int port;
        const char* location;
        BusPath bus;
        int bridge;
        bool capacity;
    } cases[] = {{0, "1.1", BusPath::SataPath, 7, true}, {2, "1.3", BusPath::UsbPath, 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const PortRecord& r = ports[c.port];
        EXPECT_EQ(r.Attached, 1);
        EXPECT_EQ(r.Present, 1);
        EXPECT_EQ(r.BridgeType, c.bridge);
        EXPECT_EQ(r.DevicePath, PathAt(c.location));
        EXPECT_EQ(device.devices().Get(c.port).DevicePath, PathAt(c.location));
        EXPECT_EQ(device.devices().GetBusPath(c.port), c.bus);
        EXPECT_EQ(r.BusType, 3);  // the path names usbstor
        EXPECT_NE(r.UsbDevInst, 0u);
        EXPECT_NE(r.DiskDevInst, 0u);
        EXPECT_EQ(r.CapacityMb > 0, c.capacity);  // a loader drive reports no capacity
        // The device key was lower-cased for the join.
        EXPECT_EQ(std::string(r.DeviceKey), LowerCase(r.DeviceKey));
    }
    // Nothing sits at 1.2, so port 1 stays empty.
    EXPECT_EQ(ports[1].Attached, 0);
    EXPECT_EQ(ports[1].Present, 0);
}

TEST_F(DiscoveryMatching, AForeignBridgeIsAttachedButNotPresentUnlessBridgesAreNotChecked) {
    const struct {
        bool noCheck;
        int present;
        int bridge;
    } cases[] = {{false, 0, 0}, {true, 1, kBridgeNoCheck}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noCheck);
        Load("RootHubs=2\n[Drive 1.2]\nBridge=zzzz\n");
        settings.process.EnNoCheckBridge = c.noCheck ? 1 : 0;
        EXPECT_EQ(MatchPortsToDisks(session), c.present);
        EXPECT_EQ(ports[1].Attached, 1);
        EXPECT_EQ(ports[1].Present, c.present);
        EXPECT_EQ(ports[1].BridgeType, c.bridge);
        EXPECT_EQ(ports[1].DevicePath, PathAt("1.2"));  // joined all the same
        // Load clears the device table but not the ports array, so port 1 is reset for the next
        // case.
        ports[1] = PortRecord{};
    }
}

TEST_F(DiscoveryMatching, APioOnlyBridgeSwitchesSataBusModeForTheProcess) {
    Load("RootHubs=2\n[Drive 1.1]\nBridge=p713\n[Drive 1.2]\nBridge=0x05E30718\n");
    EXPECT_EQ(MatchPortsToDisks(session), 2);
    // The second drive's bridge type 14 puts port 1 on the SATA path and changes the process
    // SataBusMode from Load's 2 to 1.
    EXPECT_EQ(ports[1].BridgeType, 14);
    EXPECT_EQ(device.devices().GetBusPath(1), BusPath::SataPath);
    EXPECT_EQ(settings.process.SataBusMode, 1);
    EXPECT_TRUE(SataBusModeSwitched(device));
}

TEST_F(DiscoveryMatching, ASafelyRemovedDriveStaysAttachedWithoutADisk) {
    Load("RootHubs=2\n[Drive 1.1]\n[Drive 1.2]\n");
    std::string veto;
    // The fixture removes the disk while its USB device stays on the port.
    ASSERT_EQ(fixture->QueryAndRemove(*fixture->DeviceAt("1.1"), veto),
              kv::emu::RemovalResult::Removed);
    // Only 1.2 is counted.
    EXPECT_EQ(MatchPortsToDisks(session), 1);
    EXPECT_EQ(ports[0].Attached, 1);
    EXPECT_EQ(ports[0].Present, 0);
    EXPECT_EQ(ports[0].DevicePath[0], '\0');
    EXPECT_EQ(ports[1].Present, 1);
}

TEST(DiscoveryBusType, FromTheDevicePathText) {
    // The path's bus text picks the type: IDE 1, scsi 2, usbstor 3, anything else 0.
    EXPECT_EQ(BusTypeOfPath("\\\\?\\IDE#disk"), 1);
    EXPECT_EQ(BusTypeOfPath("\\\\?\\scsi#disk&ven_x"), 2);
    EXPECT_EQ(BusTypeOfPath("\\\\?\\usbstor#disk&ven_x"), 3);
    EXPECT_EQ(BusTypeOfPath("\\\\?\\nvme#disk"), 0);
}

}  // namespace
}  // namespace kv
