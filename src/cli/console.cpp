/*
 * Serialises every write to standard error behind one mutex and counts the lines Redraw drew, so
 * the next write first moves the cursor up over them and erases them.
 */
#include "cli/console.h"

#include <cstdio>

namespace kv::cli {

Console& Console::Stderr() {
    // Built once on the first call, even when threads reach it together.
    static Console console;
    return console;
}

// Callers must already hold mutex_.
void Console::ClearBlockLocked() {
    if (blockLines_ > 0) {
        // Up to the block's first line, then clear to the end of the screen.
        std::fprintf(stderr, "\x1b[%dA\r\x1b[J", blockLines_);
        blockLines_ = 0;
    }
}

void Console::Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBlockLocked();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void Console::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBlockLocked();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void Console::Redraw(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBlockLocked();
    // Each line ends with an erase to its right, so a shorter line leaves none of the old text
    // behind.
    for (const std::string& line : lines)
        std::fprintf(stderr, "%s\x1b[K\n", line.c_str());
    blockLines_ = static_cast<int>(lines.size());
    std::fflush(stderr);
}

void Console::KeepBlock() {
    std::lock_guard<std::mutex> lock(mutex_);
    blockLines_ = 0;
}

}  // namespace kv::cli
