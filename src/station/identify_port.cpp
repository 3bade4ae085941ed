/*
 * Both calls only forward: the read to the port's drive, the text to IdentifyWordsText.
 */
#include "station/identify_port.h"

namespace kv {

IdentifyReadOutcome ReadIdentifyOfPort(Station& station, int port, IdentifyData& data) {
    return ReadPortIdentify(station.device.Drive(port), data);
}

std::string IdentifyText(const IdentifyData& data) {
    return IdentifyWordsText(data);
}

}  // namespace kv
