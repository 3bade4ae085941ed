// The rule for texts an operator types, scans or gives as options that end up
// in a log row, a file name or the settings file (serial numbers, WWNs, PPIDs,
// work order, part number, week code): a control character (below 0x20, or
// DEL) would shift a row's columns or plant a row of its own, so such a text
// is refused whole, with a message naming the field.
#pragma once

#include <optional>
#include <string_view>

#include "model/operator_message.h"

namespace kv {

// True when `text` holds a byte below 0x20 or DEL (0x7F).
bool HoldsControlCharacter(std::string_view text);

// The refusal of `text` for the field `fieldName`, or nothing when it is clean.
std::optional<OperatorMessage> RefuseControlCharacters(std::string_view fieldName,
                                                       std::string_view text);

}  // namespace kv
