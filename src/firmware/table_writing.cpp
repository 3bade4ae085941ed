/*
 * Writes a port's system area to every code block and reads it back. WriteTables walks the write
 * plan, filling one page set (one page per channel) for each planned page. The page set holds the
 * info page, a page set from the collection, or one firmware file page copied to every channel.
 * WritePageAllBlocks then programs it at that page number on each code block. FirmwarePages serves
 * firmware pages in plan order, reading each file forward once and patching the system header page
 * and the final trailer as pages pass. ReadBackFirmwarePages and ReadPageOfBlock read the same
 * pages back into one output file per channel.
 */
#include "firmware/table_writing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "device/debug_dump.h"
#include "device/debug_log.h"
#include "device/device_context.h"
#include "device/dump_names.h"
#include "device/vendor_access.h"
#include "device/vendor_commands.h"
#include "firmware/info_page.h"
#include "firmware/system_firmware_file.h"
#include "firmware/table_writing_plan.h"
#include "platform/file_system.h"
#include "procedure/flash_scan_stores.h"

namespace kv {
namespace {

// Code blocks are always addressed in bank 0.
constexpr std::uint8_t kCodeBank = 0;

// One channel's page is SectorsPerPage sectors of 512 bytes each; for example, 16 sectors give
// 8192 bytes.
std::size_t PageBytesOf(const FlashConfig& flash) {
    return static_cast<std::size_t>(flash.SectorsPerPage) * 512;
}

// The pages of the firmware files in the order the plan asks for them: each
// file is read once, page after page; a copy asks again for the page just
// made.
class FirmwarePages {
  public:
    // The page buffer is sized once from the flash geometry; no file is open until the first Get.
    FirmwarePages(PortDrive& port, const ProcedureContext& ctx, const SystemAreaInput& input)
        : port_(port), ctx_(ctx), input_(input), page_(PageBytesOf(ctx.flash), 0) {}

    // The page `filePage` of file `file`, patched; nullptr when the file
    // cannot be read.
    const std::vector<std::uint8_t>* Get(int file, int filePage) {
        // A repeated request returns the same buffer, already patched, so each page is patched
        // only once.
        if (file == file_ && filePage == filePage_) {
            return &page_;
        }
        if (file != file_) {
            if (!Open(file)) {
                return nullptr;
            }
        }
        // Reads forward until `filePage` is current; pages in between are read and patched but not
        // returned.
        while (filePage_ < filePage) {
            ReadNext();
        }
        return &page_;
    }

  private:
    bool Open(int file) {
        // The old stream and index are dropped first, so a failed open leaves no file current.
        in_.reset();
        file_ = -1;
        // An index outside the input's file list fails the same way as an unreadable file.
        if (file < 0 || static_cast<std::size_t>(file) >= input_.Files.size()) {
            return false;
        }
        const std::string& path = input_.Files[static_cast<std::size_t>(file)].Path;
        // A folder or a device where a firmware file belongs is not read.
        if (platform::KindOfFile(path) == platform::FileKind::kRegular) {
            in_ = std::make_unique<std::ifstream>(path, std::ios::binary);
        }
        // This covers both a path that is not a regular file (no stream is made) and a stream that
        // failed to open; the message goes to the console.
        if (!in_ || !*in_) {
            std::printf(kOpenBinFileFailFormat, path.c_str());
            std::printf("\n");
            in_.reset();
            return false;
        }
        file_ = file;
        // A value of -1 means no page has been read yet, so the first ReadNext yields page 0.
        filePage_ = -1;
        return true;
    }

    void ReadNext() {
        ++filePage_;
        std::fill(page_.begin(), page_.end(), std::uint8_t{0});
        in_->read(reinterpret_cast<char*>(page_.data()),
                  static_cast<std::streamsize>(page_.size()));
        const std::size_t got = in_->gcount() > 0 ? static_cast<std::size_t>(in_->gcount()) : 0;
        // Bytes past what was read get the firmware fill byte; past the end of the file gcount is
        // 0, so the whole page becomes fill.
        PadFirmwarePage(page_, got);
        // Header pages are patched for this port as they are read, then dumped in their patched
        // form.
        if (IsSystemHeaderPage(page_)) {
            const ImageContext imageCtx{ctx_.flash, ctx_.settings, ctx_.process, &port_.context()};
            PatchSystemHeaderPage(imageCtx, FlashStoresOf(port_).Image,
                                  input_.Layout->FirstFirmwarePage, page_, input_.SerialNumber,
                                  input_.WwnText);
            WriteDebugDump(port_, kDumpSystemHeader, page_.data(), page_.size());
        }
        // The trailer goes on the last page of the last file in the layout, after any patching.
        // For example, with 3 files where the last has 40 pages, it goes on file 2, page 39.
        const int lastFile = input_.Layout->FileCount - 1;
        if (file_ == lastFile && filePage_ == input_.Layout->Files[lastFile].PageCount - 1) {
            PutFirmwareTrailer(page_);
        }
    }

    PortDrive& port_;
    const ProcedureContext& ctx_;
    const SystemAreaInput& input_;
    std::vector<std::uint8_t> page_;
    std::unique_ptr<std::ifstream> in_;
    int file_ = -1;
    int filePage_ = -1;
};

// Copies `page` into each channel's slice of the set. `pageSet` must hold `channels * page.size()`
// bytes; in WriteTables both sizes come from the same flash geometry.
void Replicate(std::span<std::uint8_t> pageSet, const std::vector<std::uint8_t>& page,
               int channels) {
    for (int c = 0; c < channels; ++c) {
        std::copy(page.begin(), page.end(),
                  pageSet.begin() + static_cast<std::ptrdiff_t>(c * page.size()));
    }
}

// The dump name is `format` with one integer filled in, cut to 39 characters.
void DumpNumbered(const PortDrive& port, const char* format, int a,
                  std::span<const std::uint8_t> data) {
    char name[40];
    std::snprintf(name, sizeof name, format, a);
    WriteDebugDump(port, name, data.data(), data.size());
}

}  // namespace

VaFlashGeometry VaGeometryOf(const FlashConfig& flash) {
    VaFlashGeometry g;
    g.Channels = flash.Channels;
    g.SectorsPerPage = flash.SectorsPerPage;
    g.AccessMode = flash.EccMode;
    // The access mode is taken from EccMode, and the signature copy is bounded by the smaller of
    // the two arrays.
    std::memcpy(g.LoaderSignature, flash.BlocksSignature,
                std::min(sizeof g.LoaderSignature, sizeof flash.BlocksSignature));
    return g;
}

std::size_t PageSetBytes(const FlashConfig& flash) {
    return PageBytesOf(flash) * flash.Channels;
}

std::uint8_t TableFlagsByte(const FlashConfig& flash) {
    // For example, selected 1 and scramble 1 give 0x03, and selected 1 with scramble 0 gives 0x02.
    return static_cast<std::uint8_t>((flash.OptionFlags[kOptionSelected] * 2) |
                                     flash.OptionFlags[kOptionScramble]);
}

PageWriteParams InfoPageParams(const FlashConfig& flash) {
    // The info page uses ECC mode 3 and flags 1. Its ECC frame is SectorsPerPage only when the
    // flash ECC mode is 3; otherwise it is 4.
    return {3, 1, static_cast<std::uint8_t>(flash.EccMode == 3 ? flash.SectorsPerPage : 4)};
}

PageWriteParams TablePageParams(const FlashConfig& flash) {
    return {flash.EccMode, TableFlagsByte(flash), flash.SectorsPerPage};
}

PageWriteParams FirmwarePageParams(const FlashConfig& flash) {
    return {flash.EccMode, 1, flash.SectorsPerPage};
}

bool WritePageAllBlocks(PortDrive& port, const ProcedureContext& ctx, std::uint16_t page,
                        const PageWriteParams& params, std::span<std::uint8_t> pageSet,
                        std::uint32_t sectors) {
    const CodeBlockList& list = FlashStoresOf(port).Image.CodeBlocks;
    // Only the first kMaxCodeBlocks entries of the list are written. An empty list or page set
    // fails before any geometry is sent.
    const int count = std::min<int>(list.Count, kMaxCodeBlocks);
    if (count == 0 || pageSet.empty()) {
        return false;
    }
    // The geometry is set once before the loop and applies to every block's write.
    SetVaFlashGeometry(port, VaGeometryOf(ctx.flash));
    for (int i = 0; i < count; ++i) {
        // Page 0 is the info page, and its block number byte is rewritten for each block, so each
        // block receives its own number.
        if (page == 0) {
            SetInfoPageBlockNumber(pageSet, list.Blocks[i]);
        }
        FlashAddress address;
        // Channel carries the channel count, not a channel index, so one call writes the page on
        // all channels.
        address.Channel = ctx.flash.Channels;
        address.Bank = kCodeBank;
        address.Block = list.Blocks[i];
        address.Page = page;
        address.Options[0] = params.EccMode;
        address.Options[1] = params.Flags;
        address.Options[2] = params.EccFrame;
        // A failure leaves the earlier blocks written and the later ones untouched.
        if (!VA_WritePages(port, address, pageSet, sectors)) {
            return false;
        }
    }
    return true;
}

bool ReadPageOfBlock(PortDrive& port, const ProcedureContext& ctx, std::span<std::uint8_t> pageSet,
                     int blockIndex, std::uint16_t page) {
    const CodeBlockList& list = FlashStoresOf(port).Image.CodeBlocks;
    // `blockIndex` is a position in the code block list, not a block number.
    if (blockIndex < 0 || blockIndex >= std::min<int>(list.Count, kMaxCodeBlocks)) {
        return false;
    }
    SetVaFlashGeometry(port, VaGeometryOf(ctx.flash));
    FlashAddress address;
    address.Channel = ctx.flash.Channels;
    address.Bank = kCodeBank;
    address.Block = list.Blocks[blockIndex];
    address.Page = page;
    address.Options[0] = ctx.flash.EccMode;
    address.Options[1] = TableFlagsByte(ctx.flash);
    address.Options[2] = ctx.flash.SectorsPerPage;
    if (!VA_ReadPages(port, address, pageSet, false)) {
        return false;
    }
    // `status` starts nonzero, so the status query must set it to 0 for the read to count.
    std::uint8_t status = 0xFF;
    return VC_ST_GetReturn(port, status) == kCommandOk && status == 0;
}

bool LayoutOfFiles(const ProcedureContext& ctx, std::span<const FirmwareFileEntry> files,
                   FirmwarePageLayout& layout, std::string* error) {
    // Only the file sizes in KiB go into the layout; `error` may be null.
    std::vector<std::uint32_t> sizes;
    for (const FirmwareFileEntry& f : files) {
        sizes.push_back(f.SizeKiB);
    }
    return LayoutFirmwarePages(ctx.flash, ctx.settings, sizes, layout, error);
}

bool WriteTables(PortDrive& port, const ProcedureContext& ctx, const SystemAreaInput& input) {
    const FlashConfig& flash = ctx.flash;
    const std::size_t setBytes = PageSetBytes(flash);
    // Fails before writing anything when there is no layout, when the geometry gives an empty page
    // set, or when the layout names more files than the input has.
    if (input.Layout == nullptr || setBytes == 0 ||
        input.Layout->FileCount > static_cast<int>(input.Files.size())) {
        return false;
    }
    const FirmwarePageLayout& layout = *input.Layout;
    // This is the sector count of a whole set. For example, 16 sectors per page on 4 channels give
    // 65536 bytes, or 128 sectors.
    const std::uint32_t sectors = static_cast<std::uint32_t>(setBytes / 512);
    // This is the number of whole page sets in the collection; a partial set at the end is never
    // used.
    const std::size_t collected = input.Collection.size() / setBytes;
    std::vector<std::uint8_t> pageSet(setBytes, 0);
    FirmwarePages firmware(port, ctx, input);
    const ImageContext imageCtx{flash, ctx.settings, ctx.process, &port.context()};

    // The plan order is kept, and any failure stops with false, leaving the pages already written
    // on the drive.
    for (const PlannedPageWrite& w : PlanSystemAreaWrites(flash, ctx.settings, layout)) {
        PageWriteParams params;
        switch (w.Kind) {
            case SystemPageKind::Info:
                if (!BuildInfoPage(imageCtx, FlashStoresOf(port).Image.CodeBlocks, layout,
                                   input.Generation, pageSet)) {
                    return false;
                }
                params = InfoPageParams(flash);
                break;
            case SystemPageKind::Table: {
                // A table source outside the collection aborts the write.
                if (w.Source < 0 || static_cast<std::size_t>(w.Source) >= collected) {
                    return false;
                }
                const auto from = input.Collection.subspan(
                    static_cast<std::size_t>(w.Source) * setBytes, setBytes);
                std::copy(from.begin(), from.end(), pageSet.begin());
                // Real table pages are dumped. Dummy copies are only logged, and only in low-page
                // mode.
                if (!w.Dummy) {
                    DumpNumbered(port, kDumpWrittenTableFormat, w.Page, pageSet);
                } else if (layout.LowPage) {
                    OutputDbgMsg(port, kTableDummyPageFormat, static_cast<unsigned>(w.Page));
                }
                params = TablePageParams(flash);
                break;
            }
            case SystemPageKind::Firmware: {
                // Source names the file and FilePage its page. A copy asks for the same page as
                // before and gets the cached, already patched buffer.
                const std::vector<std::uint8_t>* page = firmware.Get(w.Source, w.FilePage);
                if (page == nullptr) {
                    return false;
                }
                Replicate(pageSet, *page, flash.Channels);
                if (w.Dummy && layout.LowPage) {
                    OutputDbgMsg(port, kFirmwareDummyPageFormat, static_cast<unsigned>(w.Page));
                }
                params = FirmwarePageParams(flash);
                break;
            }
        }
        // All three kinds meet here and differ only in the page set and the write parameters.
        if (!WritePageAllBlocks(port, ctx, w.Page, params, pageSet, sectors)) {
            return false;
        }
    }
    return true;
}

bool ReadBackFirmwarePages(PortDrive& port, const ProcedureContext& ctx,
                           const FirmwarePageLayout& layout) {
    const FlashConfig& flash = ctx.flash;
    const std::size_t pageBytes = PageBytesOf(flash);
    const CodeBlockList& list = FlashStoresOf(port).Image.CodeBlocks;
    std::vector<std::uint8_t> pageSet(PageSetBytes(flash), 0);
    const int blocks = std::min<int>(list.Count, kMaxCodeBlocks);
    // Reads back in block, file, page order, and each (file, block) pair gets one output file per
    // channel.
    for (int j = 0; j < blocks; ++j) {
        for (int k = 0; k < std::min(layout.FileCount, kMaxFirmwareFiles); ++k) {
            std::vector<std::unique_ptr<std::ofstream>> out;
            for (int c = 0; c < flash.Channels; ++c) {
                char name[40];
                std::snprintf(name, sizeof name, kDumpUploadFormat, static_cast<unsigned>(k),
                              static_cast<unsigned>(list.Blocks[j]), static_cast<unsigned>(c));
                out.push_back(std::make_unique<std::ofstream>(port.context().FileInFolder(name),
                                                              std::ios::binary));
                // A file that cannot be created stops the read-back; the files written before it
                // stay.
                if (!*out.back()) {
                    return false;
                }
            }
            const FirmwareFilePages& file = layout.Files[k];
            for (int n = 0; n < file.PageCount; ++n) {
                // The file's pages are found through the layout's system page list, starting at
                // its StartPage; an index past the list ends with false.
                const int index = file.StartPage + n;
                if (index >= kSystemPageListLength ||
                    !ReadPageOfBlock(port, ctx, pageSet, j, layout.SystemPageList[index])) {
                    return false;
                }
                // The page set is split by channel, and each slice is appended to that channel's
                // file, so each file holds one channel's pages in file order.
                for (int c = 0; c < flash.Channels; ++c) {
                    out[static_cast<std::size_t>(c)]->write(
                        reinterpret_cast<const char*>(pageSet.data() + c * pageBytes),
                        static_cast<std::streamsize>(pageBytes));
                }
            }
        }
    }
    return true;
}

}  // namespace kv
