// What the flash procedures keep per port between items: the port's image
// values (code block list, defect count, ...), the keep flag, and the copies
// of the defect, early and later tables read from the drive. The erase-count
// and SMART images live in the port's save areas (`PortDevices::SaveAreas`).
// One store per drive, kept with the drive by the station's device context;
// each worker touches only its own.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/port_drive.h"
#include "procedure/port_image_state.h"

namespace kv {

inline constexpr std::size_t kTableStoreSize = 65536;
// Later-table slots: bank x 2 + die, for up to eight banks of two dies.
inline constexpr int kLaterTableSlots = 16;

struct PortFlashStores {
    PortImageState Image;
    // Set by no item of the station: the pre-format passes it on as exec
    // flag 0x20.
    bool KeepFlag = false;
    // Page sets as read, at most `kTableStoreSize` bytes each.
    std::vector<std::uint8_t> DefectStore;
    std::vector<std::uint8_t> EarlyStore;
    std::array<std::vector<std::uint8_t>, kLaterTableSlots> LaterStore;
    // Why the last "Put Def. Table" or "Put Later Table" refused its text
    // ("line 4: ..."); empty when it did not refuse one.
    std::string TableFault;
};

// What the flash procedures keep with a drive: its stores and the block of
// the reliability record its last search found, plus one (0 = none).
struct PortProcedureState {
    PortFlashStores Stores;
    std::atomic<int> RdtBlock{0};
};
PortProcedureState& ProcedureStateOf(PortDrive& port);

// The slot of (bank, die); -1 when the pair has none.
int LaterTableSlot(int bank, int die);

// The store of a drive; drives outside 0..49 share one scratch store that no
// valid drive reads.
PortFlashStores& FlashStoresOf(PortDrive& port);

// Empties a port's store (the values of a new drive).
void ClearFlashStores(PortDrive& port);

}  // namespace kv
