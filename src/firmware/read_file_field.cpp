/*
 * Reads a fixed-size text field from a file, ending at its first zero byte or at the end of the
 * file.
 */
#include "firmware/read_file_field.h"

#include <cstring>

#include "platform/file_system.h"

namespace kv {

std::optional<std::string> ReadFileField(const std::string& path, std::size_t offset,
                                         std::size_t length) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes, offset + length).ok) {
        return std::nullopt;
    }
    // A file that ends at or before `offset` yields an empty text, not nothing.
    if (bytes.size() <= offset) {
        return std::string();
    }
    const char* field = bytes.data() + offset;
    return std::string(field, ::strnlen(field, bytes.size() - offset));
}

}  // namespace kv
