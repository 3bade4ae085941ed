// The debug log: bounded formatting, the debugger copy of every message and,
// when enabled, an open-append-close of "DbgMsg.txt" per message under the
// machine-wide "DBGAcess" mutex, so the file can be read or deleted while the
// station runs and holds every message whole.
#include "device/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include "device/device_context.h"
#include "device/port_drive.h"

#include "platform/named_mutex.h"
#include "platform/platform.h"

namespace kv {
namespace {

constexpr const char kDbgMutexName[] = "DBGAcess";

void AppendToFile(const DeviceContext& context, const char* text) {
    // The mutex is machine-wide by name; opening it per message keeps no
    // handle of the station alive between messages.
    platform::NamedMutex mutex(kDbgMutexName);
    std::lock_guard<platform::NamedMutex> hold(mutex);
    std::FILE* file = std::fopen(context.FileInFolder(kDbgMsgFile).c_str(), "ab");
    if (file == nullptr) {
        return;  // the file copy is lost; the debugger copy went out already
    }
    std::fwrite(text, 1, std::strlen(text), file);
    std::fclose(file);
}

void Output(const DeviceContext& context, const char* fmt, va_list args) {
    char buffer[kDbgMsgCapacity + 1];
    buffer[0] = '\0';
    if (fmt != nullptr && std::vsnprintf(buffer, sizeof(buffer), fmt, args) < 0) {
        buffer[0] = '\0';
    }
    context.backend().DebuggerOutput(buffer);
    if (context.debug().logToFile.load(std::memory_order_relaxed)) {
        AppendToFile(context, buffer);
    }
}

}  // namespace

void OutputDbgMsg(const DeviceContext& context, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Output(context, fmt, args);
    va_end(args);
}

void OutputDbgMsg(const PortDrive& port, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Output(port.context(), fmt, args);
    va_end(args);
}

void DbgTrace(const DeviceContext& context, const char* msg) {
    char line[kDbgTraceCapacity + 2];
    std::size_t length = 0;
    if (msg != nullptr) {
        const void* end = std::memchr(msg, '\0', kDbgTraceCapacity);
        length = end == nullptr ? kDbgTraceCapacity
                                : static_cast<std::size_t>(static_cast<const char*>(end) - msg);
    }
    if (length > 0) {
        std::memcpy(line, msg, length);
    }
    line[length] = '\n';
    line[length + 1] = '\0';
    context.backend().DebuggerOutput(line);
}

void SetDebugLogToFile(DeviceContext& context, bool on) {
    context.debug().logToFile.store(on, std::memory_order_relaxed);
}

bool DebugLogToFileOn(const DeviceContext& context) {
    return context.debug().logToFile.load(std::memory_order_relaxed);
}

}  // namespace kv
