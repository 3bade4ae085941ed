/*
 * Routes the formatter's report lines and zero-divisor notices to a sink chosen on each call. The
 * calling thread's scoped sink is tried first, then a process-wide installed one, then a
 * function-local default that prints to standard output. The base sink flushes each console line
 * at once and sends zero-divisor names to the debug log. CheckedDivide and FormatText are small
 * helpers the size code uses alongside it.
 */
#include "disk/format_output.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "device/debug_log.h"

namespace kv::disk {

namespace {

FormatOutput& DefaultOutput() {
    static FormatOutput output;
    return output;
}

// Atomic so one thread can install a sink while workers read it; the thread_local below lets each
// worker override it for itself only.
std::atomic<FormatOutput*> installed{nullptr};
thread_local FormatOutput* threadOutput = nullptr;

}  // namespace

void FormatOutput::Console(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void FormatOutput::ZeroDivisor(const char* name) {
    OutputDbgMsg("%s\r\n", name);
}

void SetFormatOutput(FormatOutput* output) {
    installed.store(output);
}

// Saves the sink that was current so nested scopes restore in reverse order when they end.
ScopedThreadFormatOutput::ScopedThreadFormatOutput(FormatOutput& output) : previous_(threadOutput) {
    threadOutput = &output;
}

ScopedThreadFormatOutput::~ScopedThreadFormatOutput() {
    threadOutput = previous_;
}

FormatOutput& CurrentFormatOutput() {
    if (threadOutput != nullptr)
        return *threadOutput;
    FormatOutput* output = installed.load();
    return output != nullptr ? *output : DefaultOutput();
}

std::uint64_t CheckedDivide(std::uint64_t numerator, std::uint64_t divisor, const char* name) {
    if (divisor == 0) {
        CurrentFormatOutput().ZeroDivisor(name);
        return 0;
    }
    return numerator / divisor;
}

std::string FormatText(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    // Text longer than 1,023 characters is cut by vsnprintf, which still ends the buffer with a
    // null.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

}  // namespace kv::disk
