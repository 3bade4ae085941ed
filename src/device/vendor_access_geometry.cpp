/*
 * Thin wrappers over the per-drive geometry kept on PortDrive; the station-wide setter gives every
 * port index 0..kPortDeviceCount-1 the same geometry.
 */
#include "device/vendor_access_geometry.h"

namespace kv {

void SetVaFlashGeometry(PortDrive& port, const VaFlashGeometry& geometry) {
    port.SetGeometry(geometry);
}

void SetVaFlashGeometryAll(DeviceContext& context, const VaFlashGeometry& geometry) {
    for (int port = 0; port < kPortDeviceCount; ++port) {
        context.Drive(port).SetGeometry(geometry);
    }
}

VaFlashGeometry VaFlashGeometryOf(const PortDrive& port) {
    return port.Geometry();
}

}  // namespace kv
