/*
 * Runs diagnostic program 1 on a port, either with the erase flag or with caller-supplied flags.
 * Each path first calls RunGdpProgram to obtain the exec flags, then requires the returned status
 * to equal kGdpEraseDone.
 */
#include "firmware/erase_program.h"

#include "device/vendor_access.h"
#include "firmware/code_download.h"

namespace kv {

bool EraseBlocks(int port, std::span<std::uint8_t> /*workBuffer*/, const ProcedureContext& ctx) {
    std::uint8_t execFlags = 0;
    std::uint8_t status = 0;
    // Evaluation short-circuits: if the program run fails, the exec call is skipped, and a passing
    // exec call still fails on any other status.
    return RunGdpProgram(port, ctx, execFlags) &&
           VA_GDP_ExecProg(port, kGdpEraseProgram, execFlags | kExecErase, status, false) &&
           status == kGdpEraseDone;
}

bool CommitCodeBlocks(int port, std::span<std::uint8_t> /*workBuffer*/, const ProcedureContext& ctx,
                      std::uint8_t extraFlags) {
    std::uint8_t execFlags = 0;
    std::uint8_t status = 0;
    return RunGdpProgram(port, ctx, execFlags) &&
           VA_GDP_ExecProg(port, kGdpEraseProgram, execFlags | extraFlags, status, true) &&
           status == kGdpEraseDone;
}

}  // namespace kv
