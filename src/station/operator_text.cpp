/*
 * Scans a text byte by byte for a control character and, when it finds one, builds an error
 * message that names the field; a text without one yields no message.
 */
#include "station/operator_text.h"

#include <algorithm>
#include <string>

namespace kv {

bool HoldsControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // The cast makes bytes 0x80 and above read as 128 to 255, not as negative values, so they
        // are not taken as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::optional<OperatorMessage> RefuseControlCharacters(std::string_view fieldName,
                                                       std::string_view text) {
    if (!HoldsControlCharacter(text))
        return std::nullopt;
    std::string message = "The ";
    message += fieldName;
    message += " holds a control character (TAB, CR, LF or another) and is refused.";
    return OperatorMessage{std::move(message), kErrorCaption, OperatorIcon::Error};
}

}  // namespace kv
