/*
 * Lists USB mass-storage disk interfaces and links each to its disk node and its parent USB device
 * node. EnumUsbDisks holds the machine-wide "KVUSBAcess" mutex throughout. It collects interface
 * paths that contain "usbstor" and fit a port record's path field. It then lists disk drives whose
 * instance ID starts with "USBSTOR", and for each path that contains an entry's derived key it
 * copies that entry's parent ID and node handles. A later matching entry overwrites an earlier
 * one.
 */
#include "device/discovery_usb_disks.h"

#include <algorithm>

#include "device/discovery_text.h"
#include "model/port_record.h"
#include "platform/named_mutex.h"

namespace kv {
namespace {

// The handle is opened on first use and kept for the program's lifetime.
platform::NamedMutex& DiskListMutex() {
    static platform::NamedMutex mutex("KVUSBAcess");
    return mutex;
}

constexpr std::size_t kDevicePathCapacity = sizeof(PortRecord{}.DevicePath);

// Stops after kMaxUsbStorEntries records; a disk with no parent node, or with an unreadable parent
// ID, gets no ParentDeviceId.
std::vector<UsbStorRecord> ListUsbStorage(platform::Discovery& discovery) {
    std::vector<UsbStorRecord> entries;
    for (const platform::DevNode node : discovery.DiskDrives()) {
        if (entries.size() >= static_cast<std::size_t>(kMaxUsbStorEntries)) {
            break;
        }
        std::string id;
        if (!discovery.InstanceId(node, id) || id.rfind("USBSTOR", 0) != 0) {
            continue;
        }
        UsbStorRecord e;
        e.InstanceKey = UsbStorInstanceKey(id);
        e.DiskDevInst = node;
        e.UsbDevInst = discovery.Parent(node);
        std::string parentId;
        if (e.UsbDevInst != 0 && discovery.InstanceId(e.UsbDevInst, parentId)) {
            e.ParentDeviceId = LowerCase(parentId);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

std::string UsbStorInstanceKey(const std::string& instanceId) {
    // Example: "USBSTOR\DISK&VEN_X\123/4" loses its first 8 characters and becomes
    // "disk&ven_x#123#4". Only the first backslash becomes '#', but every slash does; an ID of 8
    // characters or fewer gives "".
    std::string key = instanceId.size() > 8 ? LowerCase(instanceId.substr(8)) : std::string();
    const std::size_t slash = key.find('\\');
    if (slash != std::string::npos) {
        key[slash] = '#';
    }
    std::replace(key.begin(), key.end(), '/', '#');
    return key;
}

bool EnumUsbDisks(platform::Discovery& discovery, std::vector<UsbDiskRecord>& list, int& count) {
    std::lock_guard<platform::NamedMutex> hold(DiskListMutex());
    // `count` is both the limit in and the result out; a negative count lists nothing, and the
    // limit is capped at kMaxUsbDisks.
    const std::size_t limit = static_cast<std::size_t>(std::clamp(count, 0, kMaxUsbDisks));
    list.clear();
    for (const platform::DiskInterface& disk : discovery.DiskInterfaces()) {
        if (list.size() >= limit) {
            break;
        }
        if (disk.devicePath.find("usbstor") == std::string::npos ||
            disk.devicePath.size() >= kDevicePathCapacity) {
            continue;
        }
        UsbDiskRecord r;
        r.DevicePath = disk.devicePath;
        list.push_back(std::move(r));
    }
    if (!list.empty()) {
        const std::vector<UsbStorRecord> storage = ListUsbStorage(discovery);
        for (UsbDiskRecord& disk : list) {
            for (const UsbStorRecord& e : storage) {
                // An empty key is in every path; it joins nothing.
                if (!e.InstanceKey.empty() &&
                    disk.DevicePath.find(e.InstanceKey) != std::string::npos) {
                    disk.ParentDeviceId = e.ParentDeviceId;
                    disk.DiskDevInst = e.DiskDevInst;
                    disk.UsbDevInst = e.UsbDevInst;
                }
            }
        }
    }
    count = static_cast<int>(list.size());
    return true;
}

}  // namespace kv
