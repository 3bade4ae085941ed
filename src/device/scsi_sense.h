// The sense data a drive sends with CHECK CONDITION, decoded far enough to say
// why a command failed: the sense key, the additional sense code and its
// qualifier, from fixed format (response codes 70h/71h) or descriptor format
// (72h/73h), and the ATA registers a SAT bridge returns in descriptor format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace kv {

struct SenseCodes {
    std::uint8_t responseCode = 0;  // 70h..73h
    std::uint8_t key = 0;           // 0..Fh
    bool hasAdditional = false;     // the buffer reaches ASC and ASCQ
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool hasAta = false;  // an ATA status return descriptor (descriptor format)
    std::uint8_t ataStatus = 0;
    std::uint8_t ataError = 0;
};

// Nothing when the buffer is too short to hold a sense key or does not start
// with one of the four response codes. Reads no byte at or past `length`.
std::optional<SenseCodes> DecodeSense(const std::uint8_t* sense, std::size_t length);

// "MEDIUM ERROR" for key 3h, "COMPLETED" for Fh.
const char* SenseKeyName(std::uint8_t key);
// A short name of the additional sense code; nullptr when the station has none.
const char* AdditionalSenseName(std::uint8_t asc, std::uint8_t ascq);

// The debug-log line for a request the device did not complete with GOOD
// status (ending in CR LF), e.g.
// "Sense: key 3h ASC 11h ASCQ 00h (MEDIUM ERROR, UNRECOVERED READ ERROR)";
// empty for a request that completed with GOOD status or failed without sense.
std::string SenseLogLine(const platform::PassThroughResult& result);

}  // namespace kv
