// The station's trace facility. Every message goes to the debugger channel;
// with the "EnOutputDbgMsg" setting on it is also appended to "DbgMsg.txt" in
// the station folder, shared by all station processes of the machine.
#pragma once

#include <cstddef>

namespace kv {

class DeviceContext;
class PortDrive;

// A message keeps at most this many characters; the rest is cut.
inline constexpr std::size_t kDbgMsgCapacity = 1023;
// A trace line keeps at most this many characters before its "\n".
inline constexpr std::size_t kDbgTraceCapacity = 258;
inline constexpr char kDbgMsgFile[] = "DbgMsg.txt";

// printf-style; callers end their messages with "\r\n" themselves. A drive
// logs through its station's context.
void OutputDbgMsg(const DeviceContext& context, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
void OutputDbgMsg(const PortDrive& port, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// `msg` + "\n" to the debugger channel only.
void DbgTrace(const DeviceContext& context, const char* msg);

// The "EnOutputDbgMsg" setting: off until the settings turn it on.
void SetDebugLogToFile(DeviceContext& context, bool on);
bool DebugLogToFileOn(const DeviceContext& context);

}  // namespace kv
