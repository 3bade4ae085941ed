/*
 * Builds the reliability-test record pages and programs them into one block on chip enable 0. The
 * block is found first. The factory-bad bitmap is built before the header, because the number of
 * bitmap pages fixes where the error page falls. The header, record, optional LTS page,
 * die-information page, bitmap pages and error page go to channel 0, the bitmap slots on the other
 * channels get zeros, and the last page takes a copy of the header. SeedReliabilityRecords erases
 * each grown block of the plan before writing.
 */
#include "emulator/diag/rdt_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "emulator/bytes.h"
#include "emulator/drive.h"
#include "emulator/flash_answers.h"

namespace kv::emu {
namespace {

constexpr int kHeaderPage = 0;
constexpr int kRecordPage = 1;
constexpr int kLtsPage = 2;
constexpr int kDieInfoPage = 3;
constexpr int kFactoryBadPage = 4;

constexpr std::size_t kSerialAt = 24;
// The serial gets 48 bytes, from offset 24 up to the step times at 72.
constexpr std::size_t kSerialRoom = 72 - kSerialAt;  // up to the step times
constexpr std::uint32_t kTicksPerSecond = 400;

using Page = std::vector<std::uint8_t>;

// Only P07, P05 and P06 give a nonzero flag byte. The LTS verdicts and None give 0, so for them
// the die records are not marked as failed.
std::uint8_t ErrorFlags(RdtRecord r) {
    switch (r) {
        case RdtRecord::P07:
            return 0x01;
        case RdtRecord::P05:
            return 0x02;
        case RdtRecord::P06:
            return 0x04;
        default:
            return 0;
    }
}

// A byte that must not read as the 0xAA end marker of a list.
std::uint8_t NotEnd(std::uint8_t v) {
    // Used for the temperature byte of error entries, so a reading of 0xAA cannot end the list
    // early.
    return v == 0xAA ? 0xA9 : v;
}

std::uint8_t DieAddress(int channel, int lun, int bank) {
    // The channel and bank keep 3 bits each and the LUN keeps 1. For example, channel 2, LUN 1,
    // bank 3 gives 0x80 | 0x20 | 0x08 | 0x03 = 0xAB.
    return static_cast<std::uint8_t>(0x80 | ((channel & 7) << 4) | ((lun & 1) << 3) | (bank & 7));
}

void PutText(Page& page, std::size_t at, const char* text) {
    // Copies the text without its terminating zero; the page is zero-filled already, so nothing
    // else is needed.
    std::memcpy(page.data() + at, text, std::strlen(text));
}

Page HeaderPage(std::size_t bytes, std::uint8_t flags, int factoryPages, int errorPage) {
    Page p(bytes, 0);
    PutText(p, 0, "RDTM");
    p[6] = flags;
    // The error list is one page starting at errorPage. The factory-bad pages start at page 4, and
    // there are factoryPages of them.
    PutLe16(p.data() + 796, static_cast<std::uint16_t>(errorPage));
    PutLe16(p.data() + 798, 1);
    PutLe16(p.data() + 800, kFactoryBadPage);
    PutLe16(p.data() + 802, static_cast<std::uint16_t>(factoryPages));
    PutLe16(p.data() + 808, kRecordPage);
    PutLe16(p.data() + 812, kDieInfoPage);
    return p;
}

Page RecordPage(std::size_t bytes, std::uint8_t flags, const DriveProfile& profile,
                const std::string& serial) {
    Page p(bytes, 0);
    PutText(p, 0, "RDTM");
    p[6] = flags;
    // A test time of 3 h 25 min 10 s is 12,310 s, which at 400 ticks per second is 4,924,000
    // ticks.
    PutLe32(p.data() + 8, (3 * 3600 + 25 * 60 + 10) * kTicksPerSecond);
    p[12] = static_cast<std::uint8_t>(std::clamp(profile.temperature, 0, 255));
    p[13] = 0;   // system clock "250"
    p[15] = 8;   // not-empty page threshold per 1K
    p[16] = 40;  // error bits over threshold per 1 Kbit
    PutLe16(p.data() + 20, 60);
    PutLe16(p.data() + 22, 10);
    // At most 47 bytes are copied, so at least one zero byte ends the serial before offset 72.
    const std::size_t n = std::min(serial.size(), kSerialRoom - 1);
    std::memcpy(p.data() + kSerialAt, serial.data(), n);
    for (int k = 0; k < 6; ++k) {
        // Step k has a shortest time of 600 + 120k seconds and a longest time 45 s more. For
        // example, k = 2 gives 840 s (336,000 ticks) at offset 80 and 885 s at offset 104.
        const std::uint32_t shortest = static_cast<std::uint32_t>(600 + 120 * k) * kTicksPerSecond;
        PutLe32(p.data() + 72 + k * 4, shortest);
        PutLe32(p.data() + 96 + k * 4, shortest + 45 * kTicksPerSecond);
    }
    PutText(p, 144, "RDT1.05A");
    // The 0xAA byte ends the eight-character version string stored at 144..151.
    p[152] = 0xAA;
    PutLe32(p.data() + 156, 3);
    PutLe16(p.data() + 192, 12);
    return p;
}

Page LtsPage(std::size_t bytes, RdtRecord r) {
    Page p(bytes, 0);
    PutText(p, 0, "LTSM");
    // A passed test gives 0x07, a failed test 0x03, and any other verdict (the not-run case here)
    // 0x01.
    p[4] = r == RdtRecord::LtsPass ? 0x07 : r == RdtRecord::LtsFail ? 0x03 : 0x01;
    return p;
}

// Counts the plan's factory-bad blocks that fall on this channel and chip enable and in this die,
// using the geometry's block-to-die mapping.
int FactoryBadIn(const Nand& nand, int channel, int chipEnable, int die) {
    const NandGeometry& g = nand.geometry();
    int n = 0;
    for (const BlockAddress& a : nand.plan().factory) {
        n += a.channel == channel && a.chipEnable == chipEnable && g.dieOfBlock(a.block) == die ? 1
                                                                                                : 0;
    }
    return n;
}

Page DieInfoPage(std::size_t bytes, const DriveProfile& profile, const Nand& nand, bool failed) {
    const NandGeometry& g = nand.geometry();
    Page p(bytes, 0);
    // Counts 32-byte slots and keeps one for the end record; a 2,048-byte page holds 63 die
    // records.
    const std::size_t room = bytes / 32 - 1;  // leaves the end record
    std::size_t at = 0;
    // Only 8 banks, 8 channels and 2 LUNs are covered, because those are all the die-address bits
    // can encode.
    for (int b = 0; b < std::min(g.chipEnables, 8); ++b) {
        for (int c = 0; c < std::min(g.channels, 8); ++c) {
            for (int lun = 0; lun < std::min(g.dies, 2); ++lun) {
                const std::uint8_t address = DieAddress(c, lun, b);
                const auto id = FlashIdOf(profile, c, b);
                // A record that would read as the end of the list is left out.
                if (at / 32 >= room || address == 0xAA || id[0] == 0xAA || id[1] == 0xAA) {
                    continue;
                }
                std::uint8_t* r = p.data() + at;
                r[0] = address;
                std::copy(id.begin(), id.end(), r + 1);
                const int bad = FactoryBadIn(nand, c, b, lun);
                PutLe16(r + 8, static_cast<std::uint16_t>(bad));
                r[10] = 32;  // 3.2
                r[11] = 27;  // 2.7
                PutLe16(r + 12, failed ? 0x0012 : 0);
                // The per-mille ratio is capped at 0x1FF, and max() keeps the divisor at least 1.
                // For example, 20 bad blocks out of 2,000 per die gives 10.
                PutLe16(r + 16, static_cast<std::uint16_t>(
                                    std::min(bad * 1000 / std::max(g.blocksPerDie(), 1), 0x1FF)));
                at += 32;
            }
        }
    }
    // The end record always fits, because room kept one slot free.
    std::fill_n(p.data() + at, 32, std::uint8_t{0xAA});
    return p;
}

// The factory-bad bitmap over all its pages.
std::vector<std::uint8_t> FactoryBadBitmap(const Nand& nand) {
    const NandGeometry& g = nand.geometry();
    // Each bank takes 4,096 bytes: 8 channels of 512 bytes. At two bits per block, 512 bytes cover
    // 4,096 blocks.
    std::vector<std::uint8_t> map(static_cast<std::size_t>(std::min(g.chipEnables, 4)) * 4096, 0);
    for (const BlockAddress& a : nand.plan().factory) {
        // Blocks outside the range the bitmap can hold are left out of it.
        if (a.chipEnable >= 4 || a.channel >= 8 || a.block >= 4096) {
            continue;
        }
        const int pair = a.block / 2;
        const std::size_t at = static_cast<std::size_t>(a.chipEnable) * 4096 +
                               static_cast<std::size_t>(a.channel) * 512 +
                               static_cast<std::size_t>(pair / 4);
        // For example, block 13 is pair 6, so it lands in byte pair / 4 = 1 at bit (6 % 4) × 2 + 1
        // = 5. On channel 1 of bank 0, that is byte 513, bit 5.
        map[at] = static_cast<std::uint8_t>(map[at] | (1u << ((pair % 4) * 2 + (a.block & 1))));
    }
    return map;
}

Page ErrorPage(std::size_t bytes, RdtRecord r, const DriveProfile& profile) {
    Page p(bytes, 0);
    std::size_t at = 0;
    // Every entry names die address 0x80 (channel 0, LUN 0, bank 0). The temperature is the
    // profile's plus 5, clamped to a byte and kept off 0xAA. Times are converted from seconds to
    // ticks.
    auto entry = [&](int type, int planes, int page, int pair, int step, int action, int seconds) {
        std::uint8_t* e = p.data() + at;
        e[0] = DieAddress(0, 0, 0);
        e[1] = static_cast<std::uint8_t>((type << 4) | planes);
        PutLe16(e + 2, static_cast<std::uint16_t>(page));
        PutLe16(e + 4, static_cast<std::uint16_t>(pair));
        e[6] = type == 0 ? 45 : 0;
        e[7] = static_cast<std::uint8_t>((step << 4) | action);
        e[8] = NotEnd(static_cast<std::uint8_t>(std::clamp(profile.temperature + 5, 0, 255)));
        PutLe32(e + 12, static_cast<std::uint32_t>(seconds) * kTicksPerSecond);
        at += 16;
    };
    // Only the three error verdicts get entries; any other verdict leaves just the 0xAA end entry.
    if (r == RdtRecord::P07) {
        entry(1, 1, 0x21, 0x0123, 3, 1, 5400);
        entry(1, 2, 0x7F, 0x0204, 3, 1, 7210);
    } else if (r == RdtRecord::P05) {
        entry(4, 3, 0, 0x0311, 1, 3, 900);
        entry(4, 1, 0, 0x0312, 1, 3, 905);
        entry(4, 2, 0, 0x0313, 1, 3, 910);
    } else if (r == RdtRecord::P06) {
        entry(3, 1, 0x7E, 0x0150, 5, 2, 9800);
        entry(3, 2, 0x7F, 0x0151, 5, 2, 9806);
    }
    std::fill_n(p.data() + at, 16, std::uint8_t{0xAA});
    return p;
}

}  // namespace

int RdtRecordBlock(const Nand& nand) {
    const NandGeometry& g = nand.geometry();
    // The lowest block is the rounded-up 90 % of the chip enable. For example, 1,000 blocks give
    // 900 and 1,001 blocks give 901. The search runs downward from the last block, so the highest
    // good block wins.
    const int lowest = (g.blocksPerCe * 9 + 9) / 10;
    for (int block = g.blocksPerCe - 1; block >= lowest; --block) {
        // Only channel 0 of chip enable 0 is checked, because the records are written there.
        if (!nand.IsFactoryBad(0, 0, block) && !nand.IsGrownBad(0, 0, block)) {
            return block;
        }
    }
    return -1;
}

void WriteRdtRecords(const DriveProfile& profile, const std::string& serial, Nand& nand) {
    if (profile.rdt == RdtRecord::None) {
        return;
    }
    const int block = RdtRecordBlock(nand);
    const NandGeometry& g = nand.geometry();
    const std::size_t bytes = static_cast<std::size_t>(g.pageBytes());
    // The pages need room for the 1,040-byte record, and the block needs at least 8 pages;
    // otherwise nothing is written.
    if (block < 0 || bytes < 1040 || g.pagesPerBlock < 8) {
        return;
    }
    const std::uint8_t flags = ErrorFlags(profile.rdt);
    const std::vector<std::uint8_t> bitmap = FactoryBadBitmap(nand);
    // This rounds up. For example, 4 banks give a 16,384-byte bitmap; with 4,096-byte pages that
    // is 4 pages, so the error page is page 8.
    const int factoryPages = static_cast<int>((bitmap.size() + bytes - 1) / bytes);
    const int errorPage = kFactoryBadPage + factoryPages;
    auto program = [&](int channel, int page, const Page& data) {
        nand.ProgramPage({channel, 0, block, page}, data);
    };
    const Page header = HeaderPage(bytes, flags, factoryPages, errorPage);
    program(0, kHeaderPage, header);
    program(0, kRecordPage, RecordPage(bytes, flags, profile, serial));
    if (profile.rdt == RdtRecord::LtsPass || profile.rdt == RdtRecord::LtsNotRun ||
        profile.rdt == RdtRecord::LtsFail) {
        program(0, kLtsPage, LtsPage(bytes, profile.rdt));
    }
    // Die records carry the fail pattern only when the flags show a P05, P06 or P07 verdict.
    program(0, kDieInfoPage, DieInfoPage(bytes, profile, nand, flags != 0));
    const Page zeros(bytes, 0);
    for (int k = 0; k < factoryPages; ++k) {
        Page part(bytes, 0);
        const std::size_t from = static_cast<std::size_t>(k) * bytes;
        std::copy_n(bitmap.begin() + static_cast<std::ptrdiff_t>(from),
                    std::min(bytes, bitmap.size() - from), part.begin());
        program(0, kFactoryBadPage + k, part);
        for (int c = 1; c < g.channels; ++c) {
            // The other channels get zeros in the same pages, so a read across all channels finds
            // only channel 0's marks.
            program(c, kFactoryBadPage + k, zeros);
        }
    }
    program(0, errorPage, ErrorPage(bytes, profile.rdt, profile));
    // The last page of the block takes a copy of the header.
    program(0, g.pagesPerBlock - 1, header);
}

void SeedReliabilityRecords(const DriveProfile& profile, Nand& nand) {
    if (profile.rdt != RdtRecord::None) {
        // The burn-in that leaves the record has programmed and erased every
        // block: its grown bad blocks have failed, and the drive knows them.
        for (const BlockAddress& a : nand.plan().grown) {
            // Each of the plan's grown blocks is erased before the records are written.
            nand.EraseBlock(a.channel, a.chipEnable, a.block);
        }
    }
    WriteRdtRecords(
        profile, profile.rdtSerial.empty() ? DriveSerial(profile.name) : profile.rdtSerial, nand);
}

}  // namespace kv::emu
