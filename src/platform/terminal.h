// The process's standard streams as a terminal: whether one is attached, and a
// line typed on it (with the echo off for passwords).
#pragma once

#include <optional>
#include <string>

namespace kv::platform {

enum class StandardStream { Input, Output, Error };

// True when the stream is attached to a terminal.
bool IsTerminal(StandardStream stream);

struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

// The size of the terminal the stream is attached to; zeros when it is none
// or does not tell.
TerminalSize SizeOfTerminal(StandardStream stream);

// One line typed on standard input, without its line end; nothing at the end
// of input or when the read was interrupted. With `masked` the terminal does
// not echo what is typed.
std::optional<std::string> ReadTerminalLine(bool masked);

}  // namespace kv::platform
