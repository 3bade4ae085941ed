/*
 * Holds one flash store per port in a heap array that is created on first use and never freed,
 * with one extra slot that every out-of-range port shares.
 */
#include "procedure/flash_scan_stores.h"

#include <memory>

#include "device/port_device.h"

namespace kv {
namespace {

std::array<PortFlashStores, kPortDeviceCount + 1>& Stores() {
    static auto* const stores = new std::array<PortFlashStores, kPortDeviceCount + 1>();
    return *stores;
}

}  // namespace

int LaterTableSlot(int bank, int die) {
    if (bank < 0 || bank >= kLaterTableSlots / 2 || die < 0 || die > 1) {
        return -1;
    }
    // Bank 0..7 and die 0..1 map to slots 0..15; for example, bank 3, die 1 gives slot 7.
    return bank * 2 + die;
}

PortFlashStores& FlashStoresOf(int port) {
    if (port < 0 || port >= kPortDeviceCount) {
        return Stores()[kPortDeviceCount];
    }
    return Stores()[static_cast<std::size_t>(port)];
}

void ClearFlashStores(int port) {
    FlashStoresOf(port) = PortFlashStores{};
}

}  // namespace kv
