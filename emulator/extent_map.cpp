/*
 * Keeps byte ranges as a map from extent start to end. Add merges a range with every extent it
 * overlaps or touches. Remove cuts a range out, splitting any extent it lands inside, so extents
 * stay disjoint and non-adjacent.
 */
#include "emulator/extent_map.h"

#include <algorithm>
#include <iterator>

namespace kv::emu {

void ExtentMap::Add(std::uint64_t begin, std::uint64_t end) {
    if (begin >= end) {
        return;
    }
    // Swallow every extent that overlaps or touches [begin, end).
    auto it = extents_.upper_bound(begin);
    // Step back to the extent before begin when it ends at or after begin, so touching extents
    // merge: {0,4} and {6,8} plus [4,6) become {0,8}.
    if (it != extents_.begin() && std::prev(it)->second >= begin) {
        --it;
    }
    while (it != extents_.end() && it->first <= end) {
        begin = std::min(begin, it->first);
        end = std::max(end, it->second);
        it = extents_.erase(it);
    }
    extents_.emplace(begin, end);
}

void ExtentMap::Remove(std::uint64_t begin, std::uint64_t end) {
    if (begin >= end) {
        return;
    }
    auto it = extents_.upper_bound(begin);
    if (it != extents_.begin() && std::prev(it)->second > begin) {
        --it;
    }
    while (it != extents_.end() && it->first < end) {
        const std::uint64_t b = it->first;
        const std::uint64_t e = it->second;
        it = extents_.erase(it);
        // Parts of an extent outside the removed range go back: {0,10} minus [3,5) leaves {0,3}
        // and {5,10}. The break follows because any later extent starts beyond end.
        if (b < begin) {
            extents_.emplace(b, begin);
        }
        if (e > end) {
            extents_.emplace(end, e);
            break;
        }
    }
}

bool ExtentMap::Overlaps(std::uint64_t begin, std::uint64_t end) const {
    bool any = false;
    Walk(begin, end, [&](std::uint64_t, std::uint64_t, bool held) { any = any || held; });
    return any;
}

std::uint64_t ExtentMap::Bytes() const {
    std::uint64_t total = 0;
    for (const auto& [b, e] : extents_) {
        total += e - b;
    }
    return total;
}

}  // namespace kv::emu
