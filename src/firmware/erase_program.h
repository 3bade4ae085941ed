// Program 1 of the diagnostic image: the erase before a flash scan and the
// commit (erase) of the code blocks before the system area is written.
#pragma once

#include <cstdint>
#include <span>

#include "procedure/procedure_context.h"

namespace kv {

// Program 1 with the erase flag, not waiting: pass on status 0x0E.
bool EraseBlocks(int port, std::span<std::uint8_t> workBuffer, const ProcedureContext& ctx);

// Program 1 with the exec flags and `extraFlags`, waiting: pass on 0x0E.
bool CommitCodeBlocks(int port, std::span<std::uint8_t> workBuffer, const ProcedureContext& ctx,
                      std::uint8_t extraFlags);

}  // namespace kv
