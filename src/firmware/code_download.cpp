/*
 * Downloads a program image into the controller's memory and starts it. The image is loaded from a
 * file and, when it has the patchable form, patched with the port's flash data. It is then written
 * in pieces sized by the vendor bus mode, each piece read back and compared before the next. After
 * a full load the image is dumped for debugging. The Run functions switch vendor commands on,
 * load, then jump into program RAM, stopping at the first step that fails.
 */
#include "firmware/code_download.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "device/debug_dump.h"
#include "device/debug_log.h"
#include "device/dump_names.h"
#include "device/vendor_access.h"
#include "device/vendor_block.h"
#include "firmware/firmware_page_layout.h"
#include "firmware/image_context.h"
#include "firmware/program_image.h"
#include "procedure/flash_scan_stores.h"

namespace kv {
namespace {

constexpr std::uint32_t kSectorBytes = 512;
// Mode of `VA_EnableVendorCmd` that switches vendor commands on and keeps
// the controller in the code it runs.
constexpr std::uint8_t kVendorModeKeepState = 10;

// Sectors of the piece at `offset`: a whole piece, or what is left of the
// image (a partial last sector counts as one).
std::uint32_t PieceSectors(std::uint32_t offset, std::uint32_t pieceBytes) {
    // For example, an image of 100,000 bytes in 32 KiB pieces leaves 1,696 bytes at offset 98,304,
    // which rounds up to 4 sectors.
    const std::uint32_t left = static_cast<std::uint32_t>(kProgramImageSize) - offset;
    const std::uint32_t bytes = std::min(pieceBytes, left);
    return (bytes + kSectorBytes - 1) / kSectorBytes;
}

// Writes one piece and reads it back into `readBack`; the piece must come
// back as it was sent.
bool WritePiece(PortDrive& port, std::uint8_t* piece, std::uint32_t sectors, std::uint32_t address,
                std::vector<std::uint8_t>& readBack) {
    const std::size_t bytes = static_cast<std::size_t>(sectors) * kSectorBytes;
    if (!VA_WriteCodeToMem(port, std::span<const std::uint8_t>(piece, bytes), sectors, address)) {
        return false;
    }
    // The one reused buffer is resized and zeroed for each piece.
    readBack.assign(bytes, 0);
    if (!VA_ReadCodeFromMem(port, readBack, sectors, address)) {
        return false;
    }
    if (std::memcmp(readBack.data(), piece, bytes) != 0) {
        OutputDbgMsg(port, "FAILED(VA_ReadCodeFromMem)\r\n");
        return false;
    }
    return true;
}

void WriteLoadDumps(PortDrive& port, const ProcedureContext& ctx,
                    const std::vector<std::uint8_t>& loaded,
                    const std::vector<std::uint8_t>* copyOut) {
    char name[32];
    // fetch_add gives each load its own number for the piece dump's name; the number kept is the
    // low byte of the shared counter.
    const std::uint8_t counter = port.context().debug().loadDumpCounter.fetch_add(1);
    std::snprintf(name, sizeof name, kDumpCodeWritePieceFormat, static_cast<int>(counter));
    // Prefers the caller's patched copy when one of at least a full image is there, else the
    // loaded buffer.
    const std::vector<std::uint8_t>& copy =
        copyOut != nullptr && copyOut->size() >= kProgramImageSize ? *copyOut : loaded;
    WriteDebugDump(port, name, copy.data(), kProgramImageSize);
    WriteDebugDump(port, kDumpCodeWrite, loaded.data(), kProgramImageSize);
    if (ctx.settings.EnBuildModifiedGDP != 0) {
        // Written even while dumps are off, and the switch left as it was.
        const bool wasOn = DumpDebugFileOn(port.context());
        SetDumpDebugFile(port.context(), true);
        WriteDebugDump(port, kDumpModifiedProgram, loaded.data(), kProgramImageSize);
        SetDumpDebugFile(port.context(), wasOn);
    }
}

bool StartProgram(PortDrive& port, const ProcedureContext& ctx, const std::string& path,
                  std::uint32_t memoryBase, std::vector<std::uint8_t>* copyOut) {
    // Short-circuit order: there is no load without vendor commands, and no jump without a
    // verified load.
    return VA_EnableVendorCmd(port, kVendorModeKeepState) &&
           LoadCodeToMemory(port, ctx, path, memoryBase, copyOut) && VA_JumpToPRAM(port);
}

}  // namespace

std::uint32_t CodePieceBytes(std::uint8_t busMode) {
    // Bus mode 2 takes 64 KiB pieces; every other mode takes 32 KiB.
    return busMode == 2 ? 65536u : 32768u;
}

std::string DiagnosticProgramPath(const ProcedureContext& ctx) {
    return ctx.programFolder + kDiagnosticProgramFile;
}

std::string TestProgramPath(const ProcedureContext& ctx) {
    // The test program is the same file as the diagnostic program.
    return DiagnosticProgramPath(ctx);
}

std::string OldDiagnosticProgramPath(const ProcedureContext& ctx) {
    return ctx.programFolder + kOldDiagnosticProgramFile;
}

bool LoadCodeToMemory(PortDrive& port, const ProcedureContext& ctx, const std::string& imagePath,
                      std::uint32_t memoryBase, std::vector<std::uint8_t>* copyOut) {
    std::optional<std::vector<std::uint8_t>> image = LoadProgramImage(imagePath);
    if (!image) {
        // Missing, unreadable, a folder or a device: the procedure fails.
        OutputDbgMsg(port, "FAILED(LoadProgramImage %s)\r\n", imagePath.c_str());
        return false;
    }
    std::vector<std::uint8_t>& buffer = *image;
    // Only patchable images are patched and copied out; otherwise copyOut is left as the caller
    // gave it.
    if (IsPatchableProgramImage(buffer)) {
        const ImageContext imageCtx{ctx.flash, ctx.settings, ctx.process, &port.context()};
        PatchProgramImage(imageCtx, FlashStoresOf(port).Image,
                          FirstFirmwarePage(ctx.flash, ctx.settings), buffer);
        if (copyOut != nullptr) {
            *copyOut = buffer;
        }
    }
    // The bus mode is read once, so every piece of this load has the same size.
    const std::uint32_t pieceBytes = CodePieceBytes(VendorBusMode(port));
    std::vector<std::uint8_t> readBack;
    // memoryBase + offset puts each piece at the same offset in controller memory as in the image.
    for (std::uint32_t offset = 0; offset < kProgramImageSize; offset += pieceBytes) {
        const std::uint32_t sectors = PieceSectors(offset, pieceBytes);
        if (!WritePiece(port, buffer.data() + offset, sectors, memoryBase + offset, readBack)) {
            return false;
        }
    }
    // Reached only after every piece matched; a failed piece returns without writing dumps.
    WriteLoadDumps(port, ctx, buffer, copyOut);
    return true;
}

bool RunGdpProgram(PortDrive& port, const ProcedureContext& ctx, std::uint8_t& execFlags,
                   std::uint32_t memoryBase, std::vector<std::uint8_t>* copyOut) {
    if (!StartProgram(port, ctx, DiagnosticProgramPath(ctx), memoryBase, copyOut)) {
        return false;
    }
    // execFlags is set only on success; after a failure the caller's value stays.
    execFlags = ctx.flash.HalfPageBlock != 0 ? kExecHalfPageBlock : 0;
    return true;
}

bool RunOldGdpProgram(PortDrive& port, const ProcedureContext& ctx, std::uint8_t& execFlags,
                      std::uint32_t memoryBase, std::vector<std::uint8_t>* copyOut) {
    if (!StartProgram(port, ctx, OldDiagnosticProgramPath(ctx), memoryBase, copyOut)) {
        return false;
    }
    execFlags = ctx.flash.HalfPageBlock != 0 ? kExecHalfPageBlock : 0;
    return true;
}

bool RunTestProgram(PortDrive& port, const ProcedureContext& ctx, std::uint32_t memoryBase,
                    std::vector<std::uint8_t>* copyOut) {
    return StartProgram(port, ctx, TestProgramPath(ctx), memoryBase, copyOut);
}

// The number the next load dump will take, as a byte.
std::uint8_t CodeLoadDumpCounter(const DeviceContext& context) {
    return context.debug().loadDumpCounter.load();
}

}  // namespace kv
