// The identify data of a port's drive as the station reads it for a front end
// that shows or prints it.
#pragma once

#include <string>

#include "firmware/download_identify.h"
#include "station/station.h"

namespace kv {

// IDENTIFY DEVICE of the drive on `port` (from 0). UsbPath when the port takes
// vendor commands over USB, where IDENTIFY DEVICE is not sent.
IdentifyReadOutcome ReadIdentifyOfPort(Station& station, int port, IdentifyData& data);

// The 256 words, eight a line, as hexadecimal text.
std::string IdentifyText(const IdentifyData& data);

}  // namespace kv
