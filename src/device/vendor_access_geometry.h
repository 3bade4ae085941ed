// The flash geometry the page loops of the vendor access layer work with:
// the channel count, the sectors per page, the access-mode byte and the
// loader-block signature of the flash configuration the port's procedures
// use. Kept per drive, because a worker may adopt the configuration it read
// from its own drive; the procedures set it from their configuration before
// their first page transfer (and discovery before `EnterVendorMode`).
#pragma once

#include "device/device_context.h"
#include "device/port_drive.h"

namespace kv {

// Sets the geometry of one drive (a drive outside 0..49 ignores it) or of
// every drive of the station.
void SetVaFlashGeometry(PortDrive& port, const VaFlashGeometry& geometry);
void SetVaFlashGeometryAll(DeviceContext& context, const VaFlashGeometry& geometry);
// The drive's geometry; all zero for a drive never set or outside 0..49.
VaFlashGeometry VaFlashGeometryOf(const PortDrive& port);

}  // namespace kv
