// Sizes every per-port table of the station shares.
#pragma once

#include <cstddef>

namespace kv {

// Every per-port table of the station has exactly this many entries.
inline constexpr int kMaxPorts = 50;
// Test items 0..38 carry an enable byte and a status word.
inline constexpr int kItemCount = 39;
// Failure codes run from 1 to 86; 0 means no failure.
inline constexpr int kFailCodeCount = 87;
inline constexpr std::size_t kPortErrorSlotSize = 2048;
inline constexpr std::size_t kWorkBufferSize = 64 * 1024;

}  // namespace kv
