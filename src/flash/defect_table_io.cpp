/*
 * Moves the factory defect table between a drive's code blocks and a text file. GetDefectTable
 * runs the diagnostic program, reads the table page of the first code block, dumps it and turns it
 * into text, and deletes the text file if any step fails. PutDefectTable converts and checks the
 * whole text first. It then commits with kExecRepair, writes an info page to page 0 and the table
 * to kDefectTablePage of every code block, waits, and commits again with flags 0. Each function
 * stops with false at the first failing step, so later steps do not run.
 */
#include "flash/defect_table_io.h"

#include <cstdio>
#include <vector>

#include "device/debug_dump.h"
#include "device/dump_names.h"
#include "device/vendor_access_wait.h"
#include "firmware/defect_table.h"
#include "firmware/firmware_page_layout.h"
#include "firmware/info_page.h"
#include "firmware/table_signatures.h"
#include "flash/flash_scan.h"
#include "flash/flash_scan_pages.h"
#include "procedure/flash_scan_stores.h"

namespace kv {
namespace {

// Option bytes of the page kinds the tool writes.
constexpr std::uint8_t kInfoPageEccMode = 3;
constexpr std::uint8_t kInfoPageFlags = 1;

// Builds one info page set for the whole list. Before each write it stamps the current block's
// number into that same buffer, so each block's page 0 carries its own number. The first failed
// write returns false, and the later blocks keep their old pages.
bool WriteInfoPages(PortDrive& port, const ProcedureContext& ctx, const CodeBlockList& blocks) {
    std::vector<std::uint8_t> pageSet = NewPageSet(ctx.flash);
    FirmwarePageLayout layout;
    layout.FirstFirmwarePage = FirstFirmwarePage(ctx.flash, ctx.settings);
    const ImageContext imageCtx{ctx.flash, ctx.settings, ctx.process, &port.context()};
    if (!BuildInfoPage(imageCtx, blocks, layout, kPutDefectTableGeneration, pageSet)) {
        return false;
    }
    for (int i = 0; i < blocks.Count; ++i) {
        SetInfoPageBlockNumber(pageSet, blocks.Blocks[i]);
        if (!WritePageSet(port, ctx.flash, CodeChipEnable(ctx.flash), blocks.Blocks[i], 0,
                          kInfoPageEccMode, kInfoPageFlags, EccFrameSectors(ctx.flash), pageSet)) {
            return false;
        }
    }
    return true;
}

// Writes the same table page set to every code block in list order, and returns false at the first
// block that fails.
bool WriteDefectPages(PortDrive& port, const ProcedureContext& ctx, const CodeBlockList& blocks,
                      const std::vector<std::uint8_t>& pageSet) {
    for (int i = 0; i < blocks.Count; ++i) {
        if (!WriteTablePageSet(port, ctx.flash, ctx.settings, CodeChipEnable(ctx.flash),
                               blocks.Blocks[i], kDefectTablePage, pageSet)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool GetDefectTable(PortDrive& port, std::span<std::uint8_t> /*workBuffer*/,
                    const ProcedureContext& ctx, const std::string& textPath, int formatCode) {
    const CodeBlockList& blocks = FlashStoresOf(port).Image.CodeBlocks;
    std::vector<std::uint8_t> pageSet = NewPageSet(ctx.flash);
    std::uint8_t execFlags = 0;
    // Short-circuits: with no code blocks or an empty page set, the program is never run.
    // execFlags is filled by the run but not used here.
    bool done = blocks.Count > 0 && !pageSet.empty() && RunGdpProgram(port, ctx, execFlags);
    if (done) {
        UseFlashGeometry(port, ctx.flash);
        // Reads only the first code block, since PutDefectTable writes the same table to every
        // block.
        done = ReadPageSet(port, ctx.flash, CodeChipEnable(ctx.flash), blocks.Blocks[0],
                           kDefectTablePage, pageSet);
    }
    if (done) {
        WriteDebugDump(port, kDumpDefectTableGet, pageSet.data(), pageSet.size());
        done =
            DefectTableToTextFile(pageSet, DefectTableGeometryOf(ctx.flash), textPath, formatCode);
    }
    if (!done) {
        // A failed get leaves no text behind that could be put back later.
        std::remove(textPath.c_str());
    }
    return done;
}

bool PutDefectTable(PortDrive& port, std::span<std::uint8_t> workBuffer,
                    const ProcedureContext& ctx, const std::string& textPath, int formatCode,
                    std::string* error) {
    const CodeBlockList blocks = FlashStoresOf(port).Image.CodeBlocks;
    // The refusal text is kept in the port's stores and cleared on each call, so a reason from an
    // earlier put cannot outlive it.
    std::string& fault = FlashStoresOf(port).TableFault;
    fault.clear();
    if (blocks.Count == 0 || ToolPageSetBytes(ctx.flash) == 0) {
        if (error != nullptr) {
            *error = "no code blocks";
        }
        return false;
    }
    // The whole text is checked before the drive is touched; why it is
    // refused is kept for the operator's message.
    std::vector<std::uint8_t> table = NewPageSet(ctx.flash);
    if (!TextFileToDefectTable(textPath, DefectTableGeometryOf(ctx.flash), formatCode, table,
                               &fault)) {
        if (error != nullptr) {
            *error = fault;
        }
        return false;
    }
    // This first commit runs only after the text has passed. If it fails, no info or table page
    // has been written.
    if (!CommitCodeBlocks(port, workBuffer, ctx, kExecRepair)) {
        return false;
    }
    UseFlashGeometry(port, ctx.flash);
    if (!WriteInfoPages(port, ctx, blocks)) {
        return false;
    }
    WriteDebugDump(port, kDumpDefectTablePut, table.data(), table.size());
    if (!WriteDefectPages(port, ctx, blocks, table)) {
        return false;
    }
    // The final commit runs only after every block holds both pages and the settle wait has
    // passed. Its result is the function's result.
    PortWait(port, kPutDefectTableSettleMs);
    return CommitCodeBlocks(port, workBuffer, ctx, 0);
}

}  // namespace kv
