/*
 * Runs the drive-side program, then reads every table page of every code block back into dump
 * files, and finishes with the firmware pages. The table pages read are 0..7, or, in low-page
 * mode, the first ten entries of the low page sequence.
 */
#include "firmware/upload.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/debug_dump.h"
#include "device/dump_names.h"
#include "device/vendor_block.h"
#include "firmware/low_page_sequence.h"
#include "firmware/table_writing.h"
#include "procedure/flash_scan_stores.h"

namespace kv {
namespace {

constexpr int kNormalTablePages = 8;      // pages 0..7
constexpr int kLowPageTableEntries = 10;  // sequence entries 0..9

std::vector<std::uint16_t> TablePagesToRead(const ProcedureContext& ctx) {
    std::vector<std::uint16_t> pages;
    if (CodeBlockLowPageMode(ctx.settings, ctx.flash.PageMapType)) {
        const PageSequence sequence = LowPageSequence(ctx.flash.PageMapType);
        pages.assign(sequence.begin(), sequence.begin() + kLowPageTableEntries);
    } else {
        for (int p = 0; p < kNormalTablePages; ++p) {
            pages.push_back(static_cast<std::uint16_t>(p));
        }
    }
    return pages;
}

}  // namespace

bool UploadFirmware(int port, std::span<std::uint8_t> /*workBuffer*/, const ProcedureContext& ctx,
                    std::span<const FirmwareFileEntry> files) {
    std::uint8_t execFlags = 0;
    // A zero-sized page set or a failing program run stops before any read.
    if (PageSetBytes(ctx.flash) == 0 || !RunGdpProgram(port, ctx, execFlags)) {
        return false;
    }
    // Bus mode 1 becomes 2, but is set back to 1 when it is to be kept.
    if (VendorBusMode() == 1) {
        SetVendorBusMode(2);
    }
    if (KeepVendorBusMode1()) {
        SetVendorBusMode(1);
    }
    FirmwarePageLayout layout;
    // The layout of the given files decides which firmware pages are read back; layout errors are
    // not reported.
    if (!LayoutOfFiles(ctx, files, layout, nullptr)) {
        return false;
    }

    SetDumpDebugFile(true);
    std::vector<std::uint8_t> pageSet(PageSetBytes(ctx.flash), 0);
    const int blocks = std::min<int>(FlashStoresOf(port).Image.CodeBlocks.Count, kMaxCodeBlocks);
    // Pages are the outer loop and blocks the inner one, so dumps come page by page across the
    // blocks.
    for (std::uint16_t page : TablePagesToRead(ctx)) {
        for (int j = 0; j < blocks; ++j) {
            if (!ReadPageOfBlock(port, ctx, pageSet, j, page)) {
                return false;
            }
            char name[40];
            std::snprintf(name, sizeof name, kDumpTableReadBackFormat, j, static_cast<int>(page));
            WriteDebugDump(name, pageSet.data(), pageSet.size());
        }
    }
    return ReadBackFirmwarePages(port, ctx, layout);
}

}  // namespace kv
