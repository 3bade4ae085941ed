// Debug dumps of the flash procedures: raw buffers written to named files in
// the station folder while the station's "DumpDebugFile" setting is on.
#pragma once

#include <cstddef>

namespace kv {

class DeviceContext;
class PortDrive;

// Writes `size` bytes of `data` to the file `name` in the station folder
// (replacing it) when dumps are on; otherwise does nothing. A file that
// cannot be written is skipped.
void WriteDebugDump(const DeviceContext& context, const char* name, const void* data,
                    std::size_t size);
void WriteDebugDump(const PortDrive& port, const char* name, const void* data, std::size_t size);

// The station's "DumpDebugFile" flag, off at start.
void SetDumpDebugFile(DeviceContext& context, bool on);
bool DumpDebugFileOn(const DeviceContext& context);

}  // namespace kv
