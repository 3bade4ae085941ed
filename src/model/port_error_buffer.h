// The per-port failure buffers: per port and failure code, a copy of the
// first 2,048 bytes of the worker's buffer at the moment the item failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/port_limits.h"

namespace kv {

// Allocated once, freed with its owner.
class PortErrorBuffer {
  public:
    PortErrorBuffer()
        : data_(new std::uint8_t[kMaxPorts * kFailCodeCount * kPortErrorSlotSize]()) {}
    std::uint8_t* Slot(int port, int failCode) {
        return data_.get() + (static_cast<std::size_t>(port) * kFailCodeCount +
                              static_cast<std::size_t>(failCode)) *
                                 kPortErrorSlotSize;
    }
    const std::uint8_t* Slot(int port, int failCode) const {
        return const_cast<PortErrorBuffer*>(this)->Slot(port, failCode);
    }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
};

}  // namespace kv
