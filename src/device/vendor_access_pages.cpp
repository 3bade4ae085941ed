// The multi-channel and multi-chunk page transfers and the loader
// information read built on them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

#include "device/transport.h"
#include "device/vendor_access.h"
#include "device/vendor_commands.h"

namespace kv {
namespace {

// The flash-data read places channel c at c * 32768 in the controller buffer, so channel 2 starts
// at 65,536.
constexpr std::uint32_t kFlashDataChannelStride = 32768;
// Option bytes of the loader-information read.
constexpr std::uint8_t kLoaderInfoOption9 = 3;
// In this access mode the third option byte carries the sectors per page; in any other mode it
// carries kLoaderInfoDefaultLast.
constexpr std::uint8_t kLoaderInfoAccessMode = 3;
constexpr std::uint8_t kLoaderInfoDefaultLast = 4;

// Zero channels would leave the channel loop without a meaning, and zero sectors per page would
// divide by zero in the chunk loops.
bool UsableGeometry(const VaFlashGeometry& g) {
    return g.Channels != 0 && g.SectorsPerPage != 0;
}

// An unset (all-zero) signature would match any cleared buffer.
bool HasSignature(const VaFlashGeometry& g) {
    return std::any_of(std::begin(g.LoaderSignature), std::end(g.LoaderSignature),
                       [](std::uint8_t b) { return b != 0; });
}

// The controller buffer's second half takes the pages of odd blocks.
std::uint32_t PlaneBase(std::uint32_t spp, bool odd) {
    // With 8 sectors per page the odd-block half starts at offset 32,768.
    return odd ? spp * 4096u : 0u;
}

// The offset is checked first so that size - offset cannot underflow; sectors is 64-bit so the
// byte count cannot wrap.
bool Fits(std::size_t size, std::uint64_t offset, std::uint64_t sectors) {
    return offset <= size && sectors * kSectorSize <= size - offset;
}

}  // namespace

// A channel equal to the geometry's channel count means all channels; channel c reads one page
// into slice c of the buffer and into base + c * slice in the controller buffer.
bool VA_ReadPages(PortDrive& port, const FlashAddress& address, std::span<std::uint8_t> buffer,
                  bool useRdtRead) {
    const VaFlashGeometry g = VaFlashGeometryOf(port);
    if (!UsableGeometry(g)) {
        return false;
    }
    const std::uint32_t spp = g.SectorsPerPage;
    const std::uint32_t sliceBytes = spp * kSectorSize;
    const bool all = address.Channel == g.Channels;
    const int first = all ? 0 : address.Channel;
    const int last = all ? g.Channels - 1 : address.Channel;
    // Slices run contiguously from offset 0, so checking the last one covers all: 4 channels at 8
    // sectors per page need 4 * 8 * kSectorSize bytes.
    if (!Fits(buffer.size(), static_cast<std::uint64_t>(last) * sliceBytes, spp)) {
        return false;
    }
    const std::uint32_t base = PlaneBase(spp, (address.Block & 1) != 0);
    for (int c = first; c <= last; ++c) {
        FlashAddress a = address;
        a.Channel = static_cast<std::uint8_t>(c);
        a.BufferOffset = base + static_cast<std::uint32_t>(c) * sliceBytes;
        // The slice is indexed by the channel number, not by its place in the loop, so a
        // single-channel read of channel 2 lands in slice 2.
        std::uint8_t* part = buffer.data() + static_cast<std::size_t>(c) * sliceBytes;
        const int answer = useRdtRead ? VC_FLH_ReadPageRdt(port, a, part, spp)
                                      : VC_FLH_ReadPage(port, a, part, spp);
        // The first refused channel ends the read; slices of earlier channels keep their data.
        if (answer != kCommandOk) {
            return false;
        }
    }
    return true;
}

bool VA_ReadFlashData(PortDrive& port, const FlashAddress& address, std::span<std::uint8_t> buffer,
                      std::uint32_t sectors) {
    if (!Fits(buffer.size(), 0, sectors)) {
        return false;
    }
    FlashAddress a = address;
    // The controller-side offset comes from the channel alone: channel 1 reads at 32,768.
    a.BufferOffset = static_cast<std::uint32_t>(address.Channel) * kFlashDataChannelStride;
    return VC_FLH_ReadFlashData(port, a, buffer.data(), sectors) == kCommandOk;
}

// Sends totalSectors in chunks of at most kMaxSectorsPerChunk; k counts pages already sent, and
// each chunk's mask has bits k..k+pages-1 set, so at 8 sectors per page a 32-sector first chunk
// gives mask 0x0F and a second gives 0xF0.
bool VA_WritePages(PortDrive& port, const FlashAddress& address,
                   std::span<const std::uint8_t> buffer, std::uint32_t totalSectors) {
    const VaFlashGeometry g = VaFlashGeometryOf(port);
    if (!UsableGeometry(g)) {
        return false;
    }
    const std::uint32_t spp = g.SectorsPerPage;
    const std::uint32_t base = PlaneBase(spp, (address.Block & 1) != 0);
    std::uint32_t k = 0;
    std::uint32_t left = totalSectors;
    while (left > 0) {
        const std::uint32_t chunk = std::min(left, kMaxSectorsPerChunk);
        const std::uint32_t pages = chunk / spp;
        std::uint8_t mask = 0;
        // The mask is one byte, so page bits from 8 upward are left out.
        for (std::uint32_t bit = k; bit < k + pages && bit < 8; ++bit) {
            mask = static_cast<std::uint8_t>(mask | (1u << bit));
        }
        // Computed in 64 bits and checked by Fits before it is narrowed into BufferOffset.
        const std::uint64_t at = static_cast<std::uint64_t>(k) * spp * kSectorSize;
        if (!Fits(buffer.size(), at, chunk)) {
            return false;
        }
        FlashAddress a = address;
        a.BufferOffset = base + static_cast<std::uint32_t>(at);
        if (VC_FLH_WritePages(port, a, mask, buffer.data() + at, chunk) != kCommandOk) {
            return false;
        }
        k += pages;
        left -= chunk;
    }
    return true;
}

bool VA_ReadSysArea(PortDrive& port, std::uint8_t selector, std::uint16_t block,
                    std::uint8_t oddPlane, std::uint16_t page, std::uint8_t option9,
                    std::uint8_t option10, std::span<std::uint8_t> buffer,
                    std::uint32_t totalSectors) {
    const VaFlashGeometry g = VaFlashGeometryOf(port);
    if (!UsableGeometry(g)) {
        return false;
    }
    const std::uint32_t spp = g.SectorsPerPage;
    // Only what the chunks fill is cleared, and only when all of it fits.
    std::uint64_t end = 0;
    {
        // A dry run of the same chunking finds the furthest byte any chunk writes, so the size
        // check and the clear happen before any command is sent.
        std::uint32_t k = 0;
        for (std::uint32_t left = totalSectors; left > 0;) {
            const std::uint32_t chunk = std::min(left, kMaxSectorsPerChunk);
            end = std::max(end, (static_cast<std::uint64_t>(k) * spp + chunk) * kSectorSize);
            k += chunk / spp;
            left -= chunk;
        }
    }
    if (end > buffer.size()) {
        return false;
    }
    // Clears only the span the chunks will fill; bytes past it keep their contents.
    std::fill_n(buffer.begin(), static_cast<std::size_t>(end), std::uint8_t{0});
    const std::uint32_t base = PlaneBase(spp, (oddPlane & 1) != 0);
    std::uint32_t k = 0;
    for (std::uint32_t left = totalSectors; left > 0;) {
        const std::uint32_t chunk = std::min(left, kMaxSectorsPerChunk);
        const std::uint32_t at = k * spp * kSectorSize;
        // Each chunk goes to base + at in the controller buffer and to the same offset in the host
        // buffer; the first refused chunk ends the read.
        if (VC_GDP_ReadSysArea(port, selector, block, page, option9, option10, base + at,
                               buffer.data() + at, chunk) != kCommandOk) {
            return false;
        }
        k += chunk / spp;
        left -= chunk;
    }
    return true;
}

// Tries blocks 0..kLoaderInfoBlocks-1 across all channels; the first block whose buffer begins
// with the geometry's signature supplies kLoaderInfoSize bytes from kLoaderInfoOffset.
bool VA_ReadLoaderInfo(PortDrive& port, std::span<std::uint8_t> buffer,
                       std::uint8_t (&info)[kLoaderInfoSize]) {
    const VaFlashGeometry g = VaFlashGeometryOf(port);
    // The buffer must reach at least to the end of the information record, which is copied from
    // it.
    if (!UsableGeometry(g) || !HasSignature(g) ||
        buffer.size() < kLoaderInfoOffset + kLoaderInfoSize) {
        return false;
    }
    // A read the drive refused can still count as carried out and leave the
    // buffer as it was: each block is judged on what this read put there.
    const std::size_t pageSet = std::min(
        buffer.size(), static_cast<std::size_t>(g.Channels) * g.SectorsPerPage * kSectorSize);
    FlashAddress address;
    address.Channel = g.Channels;  // all channels
    address.Bank = 0;
    address.Page = 0;
    address.Options[0] = kLoaderInfoOption9;
    address.Options[1] = g.AccessMode;
    // The third option byte follows the access mode, as kLoaderInfoAccessMode describes.
    address.Options[2] =
        g.AccessMode == kLoaderInfoAccessMode ? g.SectorsPerPage : kLoaderInfoDefaultLast;
    for (int block = 0; block < kLoaderInfoBlocks; ++block) {
        address.Block = static_cast<std::uint16_t>(block);
        std::fill_n(buffer.begin(), pageSet, std::uint8_t{0});
        if (VA_ReadPages(port, address, buffer, false) &&
            std::memcmp(buffer.data(), g.LoaderSignature, kLoaderSignatureSize) == 0) {
            std::memcpy(info, buffer.data() + kLoaderInfoOffset, kLoaderInfoSize);
            return true;
        }
    }
    return false;
}

}  // namespace kv
