/*
 * Pairs the hub-port scan with the USB disk list and probes each matched drive. MatchPortsToDisks
 * refreshes the live port records from the scan. It joins each attached port to the first unused
 * disk whose parent device ID equals the port's lower-cased device key, and registers that disk
 * path on the port as UsbPath. It then probes the bridge and bus path and counts the ports with a
 * recognised bridge as present.
 */
#include "device/discovery_matching.h"

#include "device/ata_procedures.h"
#include "device/bridge_type.h"
#include "device/discovery_text.h"
#include "device/port_device.h"
#include "device/vendor_access.h"
#include "platform/platform.h"

namespace kv {

// The tests run in this order, so a path holding both "ide" and "usbstor" gives 1.
int BusTypeOfPath(const std::string& devicePath) {
    const std::string path = LowerCase(devicePath);
    if (path.find("ide") != std::string::npos) {
        return 1;
    }
    if (path.find("scsi") != std::string::npos) {
        return 2;
    }
    if (path.find("usbstor") != std::string::npos) {
        return 3;
    }
    return 0;
}

int MatchPortsToDisks(DiscoverySession& session) {
    PortScan& scan = session.scan;
    const int disks = ScanPorts(session.device.backend().discovery(), scan);
    int present = 0;
    for (int i = 0; i < scan.PortCount; ++i) {
        PortRecord& live = session.ports[i];
        const PortRecord& scanned = scan.ScannedPorts[i];
        if (scanned.Attached != 0) {
            live.Attached = scanned.Attached;
            StoreCut(live.DeviceKey, FieldText(scanned.DeviceKey));
            // A port seen in this scan counts as not present until its drive is probed again; a
            // port not seen keeps its old Attached value and key.
            live.Present = 0;
        }
        live.BridgeType = 0;
        if (live.Attached != 1) {
            continue;
        }
        PortDrive& drive = session.device.Drive(i);
        LowerCaseField(live.DeviceKey, sizeof live.DeviceKey);
        const std::string_view key = FieldText(live.DeviceKey);
        UsbDiskRecord* disk = nullptr;
        for (int j = 0; j < disks && !key.empty(); ++j) {
            UsbDiskRecord& d = scan.Disks[static_cast<std::size_t>(j)];
            // Used stops two ports from claiming one disk.
            if (!d.Used && d.ParentDeviceId == key) {
                disk = &d;
                break;
            }
        }
        // A path too long for the record fails StoreWhole. The port is then treated as having no
        // disk, so BridgeType stays 0 and the port is not present.
        if (disk != nullptr && StoreWhole(live.DevicePath, disk->DevicePath)) {
            live.DiskDevInst = disk->DiskDevInst;
            live.UsbDevInst = disk->UsbDevInst;
            session.device.devices().Set(i, disk->DevicePath, BusPath::UsbPath);
            live.BridgeType = GetBridgeType(drive, session.settings.process.EnNoCheckBridge != 0);
            disk->Used = true;
            const BusPathSelection selection = SelectBusPath(drive, session.settings.process);
            if (selection.BusName != nullptr) {
                session.window.ShowBusName(selection.BusName);
            }
        } else {
            disk = nullptr;
        }
        if (live.BridgeType != 0) {
            VA_SetVendorFeature(drive, true);
            live.Present = 1;
            ++present;
            if (disk != nullptr) {
                live.BusType = BusTypeOfPath(std::string(FieldText(live.DevicePath)));
                live.CapacityMb = static_cast<std::int32_t>(GetCapacityMB(drive));
            }
        } else {
            live.Present = 0;
        }
    }
    return present;
}

}  // namespace kv
