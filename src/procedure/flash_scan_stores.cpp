#include "procedure/flash_scan_stores.h"

#include <memory>

namespace kv {
namespace {

std::shared_ptr<void> MakeProcedureState() {
    return std::make_shared<PortProcedureState>();
}

}  // namespace

PortProcedureState& ProcedureStateOf(PortDrive& port) {
    return *static_cast<PortProcedureState*>(port.ProcedureState(&MakeProcedureState));
}

int LaterTableSlot(int bank, int die) {
    if (bank < 0 || bank >= kLaterTableSlots / 2 || die < 0 || die > 1) {
        return -1;
    }
    return bank * 2 + die;
}

PortFlashStores& FlashStoresOf(PortDrive& port) {
    return ProcedureStateOf(port).Stores;
}

void ClearFlashStores(PortDrive& port) {
    FlashStoresOf(port) = PortFlashStores{};
}

}  // namespace kv
