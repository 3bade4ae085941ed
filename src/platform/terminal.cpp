/*
 * Wraps the POSIX terminal calls for the three standard streams: terminal checks, window size
 * through TIOCGWINSZ, and a byte-by-byte line read that can switch echo off for the duration.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace kv::platform {

bool IsTerminal(StandardStream stream) {
    switch (stream) {
        case StandardStream::Input:
            return isatty(STDIN_FILENO) == 1;
        case StandardStream::Output:
            return isatty(STDOUT_FILENO) == 1;
        case StandardStream::Error:
            return isatty(STDERR_FILENO) == 1;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

TerminalSize SizeOfTerminal(StandardStream stream) {
    const int fd = stream == StandardStream::Input    ? STDIN_FILENO
                   : stream == StandardStream::Output ? STDOUT_FILENO
                                                      : STDERR_FILENO;
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        return {};
    return TerminalSize{size.ws_row, size.ws_col};
}

std::optional<std::string> ReadTerminalLine(bool masked) {
    termios saved{};
    // Echo is touched only when the current settings could be read, so input that is not a
    // terminal is read unchanged.
    const bool echoOff = masked && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool ended = false;
    for (;;) {
        char c = 0;
        // Reading one byte at a time consumes nothing past the newline from standard input.
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n != 1) {
            ended = true;  // end of input, or a signal broke the read
            break;
        }
        if (c == '\n')
            break;
        // A carriage return is dropped, so "abc\r\n" gives "abc".
        if (c != '\r')
            line.push_back(c);
    }
    if (echoOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);  // the Enter the terminal did not echo
    }
    // A partial line cut off by end of input is still returned; only an empty one becomes nothing.
    // A bare Enter gives an empty string.
    if (ended && line.empty())
        return std::nullopt;
    return line;
}

}  // namespace kv::platform
