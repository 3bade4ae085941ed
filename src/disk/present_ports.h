// The formatter's exclusive open of a disk may collide with other ports
// formatting at the same time, so it retries up to five times per port of
// the current run (the count the run fixes in the station's device context).
#pragma once

#include "device/device_context.h"

namespace kv::disk {

// Five open attempts per present port (at least five).
int FormatOpenAttempts(const DeviceContext& context);

}  // namespace kv::disk
