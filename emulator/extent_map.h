// A set of byte ranges, kept as disjoint, non-adjacent [begin, end) extents:
// the parts of a drive's user image that hold data, so that everything else
// reads as zero without touching the file.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

namespace kv::emu {

class ExtentMap {
  public:
    void Add(std::uint64_t begin, std::uint64_t end);
    void Remove(std::uint64_t begin, std::uint64_t end);
    void Clear() { extents_.clear(); }
    bool Overlaps(std::uint64_t begin, std::uint64_t end) const;

    // Calls f(begin, end, held) for the pieces of [begin, end) in order;
    // `held` tells whether the piece lies in the set.
    template <typename F>
    void Walk(std::uint64_t begin, std::uint64_t end, F f) const {
        std::uint64_t at = begin;
        auto it = extents_.upper_bound(begin);
        if (it != extents_.begin() && std::prev(it)->second > begin) {
            --it;
        }
        for (; it != extents_.end() && it->first < end && at < end; ++it) {
            if (it->first > at) {
                f(at, it->first, false);
                at = it->first;
            }
            const std::uint64_t stop = it->second < end ? it->second : end;
            f(at, stop, true);
            at = stop;
        }
        if (at < end) {
            f(at, end, false);
        }
    }

    std::size_t size() const { return extents_.size(); }
    // Bytes the set holds.
    std::uint64_t Bytes() const;

  private:
    std::map<std::uint64_t, std::uint64_t> extents_;  // begin -> end
};

}  // namespace kv::emu
