/*
 * Simulates a drive's NAND flash in memory and persists it in a state folder. PlanBadBlocks
 * derives from a seed and the profile which blocks are factory bad and which are grown bad. Nand
 * turns that plan into key sets and serves reads, programs and erases through flattened block and
 * page keys. Programmed pages map to reference-counted blobs, interned by content hash, so equal
 * pages share one copy and freed ids are reused. Open replays the snapshot and then the journal,
 * then calls Compact, which writes a new snapshot when memory differs from the files and reopens
 * the journal that later changes are appended to as tagged packed records.
 */
#include "emulator/nand.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace kv::emu {
namespace {

// Eight bytes that every snapshot must start with: Replay rejects a file whose first eight bytes
// differ, and Compact writes them back.
constexpr char kSnapshotMagic[8] = {'K', 'V', 'F', 'L', 'A', 'S', 'H', '1'};

// Advances state by a fixed increment and mixes the result into a 64-bit value. Successive calls
// on one state give a reproducible sequence, so the bad-block plan depends only on the seed and on
// the order of the calls.
std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Multiply-xor hash taken one byte at a time. It feeds the bad-block seed, so changing it would
// move every seeded bad block of an existing fixture.
std::uint64_t HashBytes(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 0x100000001B3ull;
    }
    return h;
}

// The key pages are shared by: eight bytes per step, since every programmed
// page is hashed and a byte-wise hash made that a large part of a run's cost.
// Kept in memory only (rebuilt when a drive's state is loaded), so it may
// change freely, unlike the seeding hash above.
std::uint64_t HashContent(const std::uint8_t* p, std::size_t n) {
    // Mixing the length into the start value makes contents of different lengths start from
    // different states.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    std::size_t i = 0;
    // Whole 8-byte words are loaded through memcpy, which needs no alignment of p.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // The 0 to 7 bytes left after the last whole word are folded in one at a time.
    for (; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Hashes the profile name, so two profiles that share a seed still get different plans.
std::uint64_t HashText(const std::string& s) {
    return HashBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// True only when all n bytes arrived. A short read at the end of the file counts as failure, which
// Replay treats as a torn tail.
bool ReadExact(std::FILE* f, void* out, std::size_t n) {
    return std::fread(out, 1, n, f) == n;
}

// Journal and snapshot records.
enum : std::uint8_t { kRecBlob = 'B', kRecProgram = 'P', kRecErase = 'E', kRecFailed = 'F' };

#pragma pack(push, 1)
// Packed so that sizeof equals the record size on disk: 1+1+2+2+4 = 10 bytes, written and read raw
// in host byte order.
struct PageRecord {
    std::uint8_t channel;
    std::uint8_t chipEnable;
    std::uint16_t block;
    std::uint16_t page;
    std::uint32_t blob;
};
// A 4-byte block address, used by erase, failure and erase-count records.
struct BlockRecord {
    std::uint8_t channel;
    std::uint8_t chipEnable;
    std::uint16_t block;
};
// A 12-byte snapshot header. Replay checks its type word, channel count and chip enable count
// against the geometry.
struct SnapshotHeader {
    char magic[8];
    std::uint16_t typeWord;
    std::uint8_t channels;
    std::uint8_t chipEnables;
};
#pragma pack(pop)

}  // namespace

// Seeded positions depend on the order of the picks: listed factory blocks, then each die in
// channel, chip enable and die order, then the bad-over-ratio extra, then the listed and seeded
// grown blocks. Reordering these steps changes every later pick for the same seed.
BadBlockPlan PlanBadBlocks(const NandGeometry& g, const DriveProfile& profile, std::uint64_t seed) {
    BadBlockPlan plan;
    std::unordered_set<std::uint64_t> taken;
    // Packs an address into one key for the taken set. Keys stay distinct while the chip enable is
    // below 8 and the block below 65536.
    auto key = [&](int c, int e, int b) {
        return (static_cast<std::uint64_t>(c) * 8 + static_cast<std::uint64_t>(e)) * 65536 +
               static_cast<std::uint64_t>(b);
    };
    // Adds an address only the first time it is seen, so a block listed twice appears once.
    auto add = [&](std::vector<BlockAddress>& list, int c, int e, int b) {
        if (taken.insert(key(c, e, b)).second) {
            list.push_back({c, e, b});
        }
    };
    for (const BlockAddress& a : profile.factoryBadBlocks) {
        add(plan.factory, a.channel, a.chipEnable, a.block);
    }
    const int perDie = g.blocksPerDie();
    std::uint64_t state = seed ^ HashText(profile.name);
    // Picks count distinct blocks in one die and skips blocks 0..3. With 1024 blocks per die, die
    // 0 draws from 4..1023 (first 4, span 1020) and die 1 from 1024..2047. A draw that hits a
    // taken block is drawn again.
    auto pickInDie = [&](int c, int e, int die, int count) {
        const int first = std::max(die * perDie, 4);
        const int span = (die + 1) * perDie - first;
        int placed = 0;
        while (placed < count && span > 0) {
            const int b =
                first + static_cast<int>(SplitMix(state) % static_cast<std::uint64_t>(span));
            if (taken.insert(key(c, e, b)).second) {
                plan.factory.push_back({c, e, b});
                ++placed;
            }
        }
    };
    for (int c = 0; c < g.channels; ++c) {
        for (int e = 0; e < g.chipEnables; ++e) {
            for (int d = 0; d < g.dies; ++d) {
                pickInDie(c, e, d, profile.factoryBadPerDie);
            }
        }
    }
    if (profile.HasFault(FaultKind::BadOverRatio)) {
        // Over the usual defect ratio (48 per mille) but within the free
        // blocks a plane keeps, so the scan reports the ratio alone.
        const int perPlaneDie = g.blocksPerCe / 2 / g.dies;
        // For example, 2048 blocks per chip enable and 2 dies give 512 per plane per die, so
        // 512*6/100+1 = 31 extra blocks land in die 0 of channel 0, chip enable 0.
        pickInDie(0, 0, 0, perPlaneDie * 6 / 100 + 1);
    }
    // A listed grown block that is already factory bad is dropped, so no block is both.
    for (const BlockAddress& a : profile.grownBadBlocks) {
        if (!taken.count(key(a.channel, a.chipEnable, a.block))) {
            add(plan.grown, a.channel, a.chipEnable, a.block);
        }
    }
    int placed = 0;
    // Seeded grown blocks fall in 4..blocksPerCe-1 of any channel and chip enable, regardless of
    // die.
    const std::uint64_t span = static_cast<std::uint64_t>(g.blocksPerCe - 4);
    while (placed < profile.grownBad) {
        const int c = static_cast<int>(SplitMix(state) % static_cast<std::uint64_t>(g.channels));
        const int e = static_cast<int>(SplitMix(state) % static_cast<std::uint64_t>(g.chipEnables));
        // Each attempt takes three draws: channel, chip enable, then block. A taken block costs a
        // retry with fresh draws.
        const int b = 4 + static_cast<int>(SplitMix(state) % span);
        if (taken.insert(key(c, e, b)).second) {
            plan.grown.push_back({c, e, b});
            ++placed;
        }
    }
    return plan;
}

// Addresses outside the geometry stay in plan_ but are left out of the key sets, so they never
// affect an operation.
Nand::Nand(const NandGeometry& geometry, const BadBlockPlan& plan)
    : geometry_(geometry), plan_(plan) {
    for (const BlockAddress& a : plan_.factory) {
        if (InRange(a.channel, a.chipEnable, a.block)) {
            factoryBad_.insert(BlockKey(a.channel, a.chipEnable, a.block));
        }
    }
    for (const BlockAddress& a : plan_.grown) {
        if (InRange(a.channel, a.chipEnable, a.block)) {
            grownBad_.insert(BlockKey(a.channel, a.chipEnable, a.block));
        }
    }
}

// Closes the journal without compacting; the records already written stay on disk for the next
// Open to replay.
Nand::~Nand() {
    if (journal_ != nullptr) {
        std::fclose(journal_);
    }
}

bool Nand::InRange(int channel, int chipEnable, int block) const {
    return channel >= 0 && channel < geometry_.channels && chipEnable >= 0 &&
           chipEnable < geometry_.chipEnables && block >= 0 && block < geometry_.blocksPerCe;
}

// Flattens the address in channel-major order. With 4 chip enables and 1024 blocks per chip
// enable, channel 1, chip enable 2, block 5 gives (1*4+2)*1024+5 = 6149. In-range keys also index
// eraseCounts_.
std::uint64_t Nand::BlockKey(int channel, int chipEnable, int block) const {
    return (static_cast<std::uint64_t>(channel) *
                static_cast<std::uint64_t>(geometry_.chipEnables) +
            static_cast<std::uint64_t>(chipEnable)) *
               static_cast<std::uint64_t>(geometry_.blocksPerCe) +
           static_cast<std::uint64_t>(block);
}

// With 256 pages per block, page 7 of block key 6149 gives 6149*256+7 = 1574151. Compact reverses
// this by division.
std::uint64_t Nand::PageKey(const PageAddress& a) const {
    return BlockKey(a.channel, a.chipEnable, a.block) *
               static_cast<std::uint64_t>(geometry_.pagesPerBlock) +
           static_cast<std::uint64_t>(a.page);
}

bool Nand::IsFactoryBad(int channel, int chipEnable, int block) const {
    return factoryBad_.count(BlockKey(channel, chipEnable, block)) != 0;
}

bool Nand::IsGrownBad(int channel, int chipEnable, int block) const {
    return grownBad_.count(BlockKey(channel, chipEnable, block)) != 0;
}

// failed_ holds grown bad blocks that have already failed. Unlike grownBad_, it is saved in the
// snapshot and the journal.
bool Nand::HasFailed(int channel, int chipEnable, int block) const {
    return failed_.count(BlockKey(channel, chipEnable, block)) != 0;
}

bool Nand::IsProgrammed(const PageAddress& a) const {
    if (!InRange(a.channel, a.chipEnable, a.block) || a.page < 0 ||
        a.page >= geometry_.pagesPerBlock) {
        return false;
    }
    return pages_.count(PageKey(a)) != 0;
}

// Counts saturate at 0xFFFF. Before the first erase the vector is still empty, and every block
// reports 0.
std::uint32_t Nand::EraseCount(int channel, int chipEnable, int block) const {
    if (eraseCounts_.empty() || !InRange(channel, chipEnable, block)) {
        return 0;
    }
    return eraseCounts_[BlockKey(channel, chipEnable, block)];
}

NandStatus Nand::ReadPage(const PageAddress& a, std::span<std::uint8_t> out) const {
    if (!InRange(a.channel, a.chipEnable, a.block) || a.page < 0 ||
        a.page >= geometry_.pagesPerBlock) {
        return NandStatus::OutOfRange;
    }
    // Copies at most one page; a shorter out receives only a prefix.
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(geometry_.pageBytes()));
    // Factory bad blocks read all 0x00. Grown bad blocks fall through and read their content
    // normally.
    if (IsFactoryBad(a.channel, a.chipEnable, a.block)) {
        std::fill_n(out.begin(), n, std::uint8_t{0x00});
        return NandStatus::Ok;
    }
    const auto it = pages_.find(PageKey(a));
    // A page not programmed since its last erase reads as erased, all 0xFF.
    if (it == pages_.end()) {
        std::fill_n(out.begin(), n, std::uint8_t{0xFF});
    } else {
        std::copy_n(blobs_[it->second].bytes.begin(), n, out.begin());
    }
    return NandStatus::Ok;
}

// Returns the id of a blob holding these bytes, with one more use. Blobs with equal hashes are
// compared byte by byte, so a hash collision yields a separate blob. Freed ids are reused before
// the vector grows, which keeps ids dense; Replay and Compact index blobs_ by id.
std::uint32_t Nand::Intern(std::span<const std::uint8_t> data) {
    const std::uint64_t h = HashContent(data.data(), data.size());
    const auto range = byHash_.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
        Blob& b = blobs_[it->second];
        if (b.bytes.size() == data.size() &&
            std::equal(data.begin(), data.end(), b.bytes.begin())) {
            ++b.uses;
            return it->second;
        }
    }
    std::uint32_t id = 0;
    if (!freeBlobs_.empty()) {
        id = freeBlobs_.back();
        freeBlobs_.pop_back();
    } else {
        id = static_cast<std::uint32_t>(blobs_.size());
        blobs_.emplace_back();
    }
    Blob& b = blobs_[id];
    b.bytes.assign(data.begin(), data.end());
    b.hash = h;
    b.uses = 1;
    byHash_.emplace(h, id);
    return id;
}

// Drops one use. At zero the blob leaves the hash index, its memory is returned and its id becomes
// free. Removing it from blobInJournal_ makes a reused id journal its new bytes before the first
// program record that names it; otherwise replay would pair that id with the old bytes.
void Nand::Release(std::uint32_t id) {
    Blob& b = blobs_[id];
    // The uses > 0 test makes releasing an unused blob a no-op.
    if (b.uses > 0 && --b.uses == 0) {
        const auto range = byHash_.equal_range(b.hash);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == id) {
                byHash_.erase(it);
                break;
            }
        }
        std::vector<std::uint8_t>().swap(b.bytes);
        freeBlobs_.push_back(id);
        blobInJournal_.erase(id);
    }
}

// Sets changed_ even when no journal is open, so Compact still learns that memory and files
// differ.
void Nand::Journal(const void* data, std::size_t size) {
    changed_ = true;
    if (journal_ != nullptr) {
        std::fwrite(data, 1, size, journal_);
    }
}

// Only the first failure of a block is recorded; later ones find it in failed_ and write nothing.
void Nand::MarkFailed(int channel, int chipEnable, int block) {
    if (failed_.insert(BlockKey(channel, chipEnable, block)).second) {
        const std::uint8_t tag = kRecFailed;
        const BlockRecord r{static_cast<std::uint8_t>(channel),
                            static_cast<std::uint8_t>(chipEnable),
                            static_cast<std::uint16_t>(block)};
        Journal(&tag, 1);
        Journal(&r, sizeof r);
    }
}

// Checks run in a fixed order: address and exact size, then factory bad or already failed (Bad),
// then grown bad (fails now and is marked failed), then a page already written since the last
// erase. A grown bad block's page is never stored, so it keeps reading as erased.
NandStatus Nand::ProgramPage(const PageAddress& a, std::span<const std::uint8_t> data) {
    if (!InRange(a.channel, a.chipEnable, a.block) || a.page < 0 ||
        a.page >= geometry_.pagesPerBlock ||
        data.size() != static_cast<std::size_t>(geometry_.pageBytes())) {
        return NandStatus::OutOfRange;
    }
    if (IsFactoryBad(a.channel, a.chipEnable, a.block) ||
        HasFailed(a.channel, a.chipEnable, a.block)) {
        return NandStatus::Bad;
    }
    if (IsGrownBad(a.channel, a.chipEnable, a.block)) {
        MarkFailed(a.channel, a.chipEnable, a.block);
        return NandStatus::ProgramFailed;
    }
    const std::uint64_t key = PageKey(a);
    // A page takes data once per erase cycle; its existing blob is left untouched.
    if (pages_.count(key)) {
        return NandStatus::AlreadyProgrammed;
    }
    const std::uint32_t id = Intern(data);
    pages_[key] = id;
    if (journal_ != nullptr) {
        // A blob's bytes go to the journal once per id, ahead of the first program record that
        // names it, because replay resolves the id in a program record against the blobs already
        // read.
        if (!blobInJournal_.count(id)) {
            const std::uint8_t tag = kRecBlob;
            const std::uint32_t head[2] = {id, static_cast<std::uint32_t>(data.size())};
            Journal(&tag, 1);
            Journal(head, sizeof head);
            Journal(data.data(), data.size());
            blobInJournal_.insert(id);
        }
        const std::uint8_t tag = kRecProgram;
        const PageRecord r{
            static_cast<std::uint8_t>(a.channel), static_cast<std::uint8_t>(a.chipEnable),
            static_cast<std::uint16_t>(a.block), static_cast<std::uint16_t>(a.page), id};
        Journal(&tag, 1);
        Journal(&r, sizeof r);
    }
    return NandStatus::Ok;
}

// Uses the same check order as ProgramPage. Erasing frees each programmed page's blob use, bumps
// the block's erase count and journals an erase record. Erasing a block that is already empty
// still counts.
NandStatus Nand::EraseBlock(int channel, int chipEnable, int block) {
    if (!InRange(channel, chipEnable, block)) {
        return NandStatus::OutOfRange;
    }
    if (IsFactoryBad(channel, chipEnable, block) || HasFailed(channel, chipEnable, block)) {
        return NandStatus::Bad;
    }
    if (IsGrownBad(channel, chipEnable, block)) {
        MarkFailed(channel, chipEnable, block);
        return NandStatus::EraseFailed;
    }
    // Visits every page slot of the block, because pages_ is keyed per page, not per block.
    for (int p = 0; p < geometry_.pagesPerBlock; ++p) {
        const auto it = pages_.find(PageKey({channel, chipEnable, block, p}));
        if (it != pages_.end()) {
            Release(it->second);
            pages_.erase(it);
        }
    }
    // The count vector is allocated on the first erase, with one entry per block. Before that it
    // takes no memory.
    if (eraseCounts_.empty()) {
        eraseCounts_.assign(static_cast<std::size_t>(geometry_.totalBlocks()), 0);
    }
    std::uint16_t& count = eraseCounts_[BlockKey(channel, chipEnable, block)];
    // Saturates at 0xFFFF so the 16-bit counter never wraps back to 0.
    if (count < 0xFFFF) {
        ++count;
    }
    const std::uint8_t tag = kRecErase;
    const BlockRecord r{static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(chipEnable),
                        static_cast<std::uint16_t>(block)};
    Journal(&tag, 1);
    Journal(&r, sizeof r);
    return NandStatus::Ok;
}

// Each blob in use has exactly one byHash_ entry, so this counts the distinct page contents held.
std::size_t Nand::DistinctContents() const {
    return byHash_.size();
}

// An estimate. Blob storage is counted by capacity; hash container nodes use flat figures of 48
// bytes per map entry and 32 per set entry.
std::size_t Nand::MemoryBytes() const {
    std::size_t bytes = sizeof *this;
    for (const Blob& b : blobs_) {
        bytes += sizeof b + b.bytes.capacity();
    }
    bytes += pages_.size() * 48 + byHash_.size() * 48;
    bytes += (factoryBad_.size() + grownBad_.size() + failed_.size()) * 32;
    bytes += eraseCounts_.capacity() * sizeof(std::uint16_t);
    return bytes;
}

// Reads records until the end of the file. The snapshot holds the same
// records as the journal, after a header naming the geometry.
bool Nand::Replay(std::FILE* f, bool snapshot, std::string& error) {
    // A snapshot must begin with the header and match this geometry's type word, channel count and
    // chip enable count. A journal has no header.
    if (snapshot) {
        SnapshotHeader h{};
        if (!ReadExact(f, &h, sizeof h) || std::memcmp(h.magic, kSnapshotMagic, 8) != 0) {
            error = "flash.dat is not a flash image of this fixture";
            return false;
        }
        if (h.typeWord != geometry_.typeWord || h.channels != geometry_.channels ||
            h.chipEnables != geometry_.chipEnables) {
            error = "flash.dat was made for another flash geometry";
            return false;
        }
    }
    const std::size_t pageBytes = static_cast<std::size_t>(geometry_.pageBytes());
    for (;;) {
        std::uint8_t tag = 0;
        // End of file is the normal finish of either file.
        if (std::fread(&tag, 1, 1, f) != 1) {
            return true;
        }
        if (tag == kRecBlob) {
            std::uint32_t head[2] = {};
            // A blob record must carry exactly one page and an id of at most 1<<24. Anything else
            // ends the journal there as a torn tail, and the records before it are kept.
            if (!ReadExact(f, head, sizeof head) || head[1] != pageBytes || head[0] > (1u << 24)) {
                return true;  // a torn tail of the journal: what came before stands
            }
            std::vector<std::uint8_t> bytes(pageBytes);
            if (!ReadExact(f, bytes.data(), bytes.size())) {
                return true;
            }
            // Ids may arrive out of order, so the vector grows to fit. Gaps stay empty blobs with
            // zero uses.
            if (head[0] >= blobs_.size()) {
                blobs_.resize(head[0] + 1);
            }
            Blob& b = blobs_[head[0]];
            // Only a blob with no users takes the new bytes. An id reused after its pages were
            // erased is back at zero uses, so its newer content replaces the old.
            if (b.uses == 0) {
                b.bytes = std::move(bytes);
                b.hash = HashContent(b.bytes.data(), b.bytes.size());
            }
            // Notes that the files already hold this id's bytes, so ProgramPage will not journal
            // them again.
            blobInJournal_.insert(head[0]);
        } else if (tag == kRecProgram) {
            PageRecord r{};
            if (!ReadExact(f, &r, sizeof r)) {
                return true;
            }
            const PageAddress a{r.channel, r.chipEnable, r.block, r.page};
            // Records are packed: the blob number is copied out before it is
            // bound to any reference.
            const std::uint32_t blob = r.blob;
            // Unlike a truncated record, a complete record that names a page outside the flash, or
            // a blob without a page of bytes, fails the whole load.
            if (!InRange(a.channel, a.chipEnable, a.block) || a.page >= geometry_.pagesPerBlock ||
                blob >= blobs_.size() || blobs_[blob].bytes.size() != pageBytes) {
                error = "flash state holds a page outside the flash";
                return false;
            }
            const std::uint64_t key = PageKey(a);
            // If the page already maps to a blob, that use is released first, so each blob's use
            // count stays equal to the number of pages naming it.
            const auto old = pages_.find(key);
            if (old != pages_.end()) {
                Release(old->second);
            }
            Blob& b = blobs_[blob];
            // The first use puts the blob in the hash index, as Intern does, so a later identical
            // program shares it.
            if (b.uses++ == 0) {
                byHash_.emplace(b.hash, blob);
            }
            pages_[key] = blob;
        } else if (tag == kRecErase || tag == kRecFailed) {
            BlockRecord r{};
            if (!ReadExact(f, &r, sizeof r)) {
                return true;
            }
            if (!InRange(r.channel, r.chipEnable, r.block)) {
                error = "flash state names a block outside the flash";
                return false;
            }
            // A failure record only adds the block to failed_; the erase steps below do not run
            // for it.
            if (tag == kRecFailed) {
                failed_.insert(BlockKey(r.channel, r.chipEnable, r.block));
                continue;
            }
            // Replays an erase the way EraseBlock does, but without journaling it again.
            for (int p = 0; p < geometry_.pagesPerBlock; ++p) {
                const auto it = pages_.find(PageKey({r.channel, r.chipEnable, r.block, p}));
                if (it != pages_.end()) {
                    Release(it->second);
                    pages_.erase(it);
                }
            }
            if (eraseCounts_.empty()) {
                eraseCounts_.assign(static_cast<std::size_t>(geometry_.totalBlocks()), 0);
            }
            std::uint16_t& count = eraseCounts_[BlockKey(r.channel, r.chipEnable, r.block)];
            if (count < 0xFFFF) {
                ++count;
            }
        } else if (tag == 'C' && snapshot) {
            // An erase count: block record and the count.
            BlockRecord r{};
            // 'C' records appear only in snapshots. They set a block's erase count outright
            // instead of adding one.
            std::uint16_t count = 0;
            if (!ReadExact(f, &r, sizeof r) || !ReadExact(f, &count, sizeof count) ||
                !InRange(r.channel, r.chipEnable, r.block)) {
                error = "flash.dat is damaged";
                return false;
            }
            if (eraseCounts_.empty()) {
                eraseCounts_.assign(static_cast<std::size_t>(geometry_.totalBlocks()), 0);
            }
            eraseCounts_[BlockKey(r.channel, r.chipEnable, r.block)] = count;
        } else {
            // An unknown tag damages a snapshot, but in a journal it marks where an interrupted
            // write stopped.
            if (snapshot) {
                error = "flash.dat is damaged";
                return false;
            }
            return true;  // a torn journal tail
        }
    }
}

// Loads flash.dat before flash.log, because journal records apply on top of the snapshot. It must
// run before programs and erases are to be persisted, since journal_ and folder_ are set only
// here.
bool Nand::Open(const std::string& folder, bool& created, std::string& error) {
    namespace fs = std::filesystem;
    folder_ = folder;
    std::error_code ec;
    // Errors here are ignored. A folder that cannot be written makes the later fopen calls in
    // Compact fail.
    fs::create_directories(folder, ec);
    const fs::path dat = fs::path(folder) / "flash.dat";
    const fs::path log = fs::path(folder) / "flash.log";
    const bool haveDat = fs::exists(dat, ec);
    // Counts as created only when neither file exists.
    created = !haveDat && !fs::exists(log, ec);
    // Any filesystem error left in ec also sets changed_, which forces a fresh snapshot.
    const std::uintmax_t logBytes = fs::exists(log, ec) ? fs::file_size(log, ec) : 0;
    // The snapshot is rewritten only when the journal adds to it (or there is none).
    changed_ = !haveDat || ec || logBytes > 0;
    // Freed blobs from an earlier life: pages are rebuilt from the files.
    if (std::FILE* f = std::fopen(dat.string().c_str(), "rb")) {
        const bool ok = Replay(f, true, error);
        std::fclose(f);
        if (!ok) {
            error = dat.string() + ": " + error;
            return false;
        }
    }
    if (std::FILE* f = std::fopen(log.string().c_str(), "rb")) {
        const bool ok = Replay(f, false, error);
        std::fclose(f);
        if (!ok) {
            error = log.string() + ": " + error;
            return false;
        }
    }
    // Blobs the files defined but no page uses any more are free again.
    freeBlobs_.clear();
    // Rebuilds the free list from use counts. Blobs defined by blob records but used by no page
    // lose their bytes and become reusable.
    for (std::uint32_t id = 0; id < blobs_.size(); ++id) {
        if (blobs_[id].uses == 0) {
            std::vector<std::uint8_t>().swap(blobs_[id].bytes);
            blobInJournal_.erase(id);
            freeBlobs_.push_back(id);
        }
    }
    // Start from a compact image, so the journal only holds this session.
    if (!Compact(error)) {
        return false;
    }
    return true;
}

// Pushes buffered journal records to the file. Without this, a crash could lose records still held
// in the stdio buffer.
void Nand::Flush() {
    if (journal_ != nullptr) {
        std::fflush(journal_);
    }
}

// With no folder nothing is persisted. Otherwise the whole state goes to a temporary file that is
// renamed over flash.dat, and then the journal is truncated. A failure before the rename leaves
// the old snapshot and journal files as they were.
bool Nand::Compact(std::string& error) {
    namespace fs = std::filesystem;
    if (folder_.empty()) {
        return true;
    }
    const fs::path dat = fs::path(folder_) / "flash.dat";
    const fs::path tmp = fs::path(folder_) / "flash.dat.tmp";
    const fs::path log = fs::path(folder_) / "flash.log";
    if (!changed_) {
        // "flash.dat" holds all of it and the journal is empty.
        if (journal_ == nullptr) {
            journal_ = std::fopen(log.string().c_str(), "ab");  // empty: nothing to truncate
        }
        if (journal_ == nullptr) {
            error = log.string() + ": cannot be written";
            return false;
        }
        return true;
    }
    // The journal is reopened with "wb" further down, which empties it only after the new snapshot
    // is in place.
    if (journal_ != nullptr) {
        std::fclose(journal_);
        journal_ = nullptr;
    }
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    if (f == nullptr) {
        error = tmp.string() + ": cannot be written";
        return false;
    }
    SnapshotHeader h{};
    std::memcpy(h.magic, kSnapshotMagic, 8);
    h.typeWord = geometry_.typeWord;
    h.channels = static_cast<std::uint8_t>(geometry_.channels);
    h.chipEnables = static_cast<std::uint8_t>(geometry_.chipEnables);
    bool ok = std::fwrite(&h, sizeof h, 1, f) == 1;
    // The new snapshot will hold every blob in use, so each id counts as already written and the
    // fresh journal will not repeat it.
    blobInJournal_.clear();
    // Blob records come first, because replay needs an id's bytes before a program record names
    // it. Ids are kept as they are, so the program records below stay valid.
    for (std::uint32_t id = 0; id < blobs_.size() && ok; ++id) {
        const Blob& b = blobs_[id];
        if (b.uses == 0) {
            continue;
        }
        const std::uint8_t tag = kRecBlob;
        const std::uint32_t head[2] = {id, static_cast<std::uint32_t>(b.bytes.size())};
        ok = std::fwrite(&tag, 1, 1, f) == 1 && std::fwrite(head, sizeof head, 1, f) == 1 &&
             std::fwrite(b.bytes.data(), 1, b.bytes.size(), f) == b.bytes.size();
        blobInJournal_.insert(id);
    }
    const std::uint64_t perCe = static_cast<std::uint64_t>(geometry_.blocksPerCe);
    const std::uint64_t perPage = static_cast<std::uint64_t>(geometry_.pagesPerBlock);
    for (const auto& [key, id] : pages_) {
        if (!ok) {
            break;
        }
        // Reverses PageKey and BlockKey: 1574151 / 256 gives block key 6149 and page 7; 6149 /
        // 1024 gives 6 and block 5; 6 / 4 gives channel 1, and 6 % 4 gives chip enable 2.
        const std::uint64_t blockKey = key / perPage;
        const std::uint64_t ceKey = blockKey / perCe;
        const PageRecord r{
            static_cast<std::uint8_t>(ceKey / static_cast<std::uint64_t>(geometry_.chipEnables)),
            static_cast<std::uint8_t>(ceKey % static_cast<std::uint64_t>(geometry_.chipEnables)),
            static_cast<std::uint16_t>(blockKey % perCe), static_cast<std::uint16_t>(key % perPage),
            id};
        const std::uint8_t tag = kRecProgram;
        ok = std::fwrite(&tag, 1, 1, f) == 1 && std::fwrite(&r, sizeof r, 1, f) == 1;
    }
    auto blockOf = [&](std::uint64_t blockKey) {
        const std::uint64_t ceKey = blockKey / perCe;
        return BlockRecord{
            static_cast<std::uint8_t>(ceKey / static_cast<std::uint64_t>(geometry_.chipEnables)),
            static_cast<std::uint8_t>(ceKey % static_cast<std::uint64_t>(geometry_.chipEnables)),
            static_cast<std::uint16_t>(blockKey % perCe)};
    };
    // Failed blocks arise at run time, so they are saved. Factory and grown bad blocks come from
    // the plan at construction and are not written.
    for (std::uint64_t key : failed_) {
        const std::uint8_t tag = kRecFailed;
        const BlockRecord r = blockOf(key);
        ok = ok && std::fwrite(&tag, 1, 1, f) == 1 && std::fwrite(&r, sizeof r, 1, f) == 1;
    }
    // The index into eraseCounts_ is the block key. Zero counts are skipped, so a snapshot of
    // flash that was never erased has no 'C' records.
    for (std::size_t key = 0; key < eraseCounts_.size() && ok; ++key) {
        if (eraseCounts_[key] == 0) {
            continue;
        }
        const std::uint8_t tag = 'C';
        const BlockRecord r = blockOf(key);
        ok = std::fwrite(&tag, 1, 1, f) == 1 && std::fwrite(&r, sizeof r, 1, f) == 1 &&
             std::fwrite(&eraseCounts_[key], sizeof eraseCounts_[key], 1, f) == 1;
    }
    // The fclose result counts because buffered writes may fail only when they are flushed.
    ok = (std::fclose(f) == 0) && ok;
    std::error_code ec;
    if (ok) {
        // The rename replaces flash.dat in one step, so a reader finds either the old snapshot or
        // the new one.
        fs::rename(tmp, dat, ec);
        ok = !ec;
    }
    if (!ok) {
        error = dat.string() + ": cannot be written";
        return false;
    }
    // The files now match memory.
    changed_ = false;
    journal_ = std::fopen(log.string().c_str(), "wb");
    if (journal_ == nullptr) {
        error = log.string() + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace kv::emu
