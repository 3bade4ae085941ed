#include "device/debug_dump.h"

#include <cstdio>
#include <mutex>

#include "device/device_context.h"
#include "device/port_drive.h"

namespace kv {

void WriteDebugDump(const DeviceContext& context, const char* name, const void* data,
                    std::size_t size) {
    if (!context.debug().dumpFiles.load(std::memory_order_relaxed) || name == nullptr ||
        name[0] == '\0' || (data == nullptr && size > 0)) {
        return;
    }
    const std::string path = context.FileInFolder(name);
    std::lock_guard<std::mutex> hold(context.debug().dumpMutex);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    if (size > 0) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);
}

void WriteDebugDump(const PortDrive& port, const char* name, const void* data, std::size_t size) {
    WriteDebugDump(port.context(), name, data, size);
}

void SetDumpDebugFile(DeviceContext& context, bool on) {
    context.debug().dumpFiles.store(on, std::memory_order_relaxed);
}

bool DumpDebugFileOn(const DeviceContext& context) {
    return context.debug().dumpFiles.load(std::memory_order_relaxed);
}

}  // namespace kv
