/*
 * Sets the exclusive open's retry budget at five tries per present port; for example, four ports
 * give 20.
 */
#include "disk/present_ports.h"

namespace kv::disk {
namespace {
constexpr int kAttemptsPerPort = 5;
}  // namespace

int FormatOpenAttempts(const DeviceContext& context) {
    return kAttemptsPerPort * context.PresentPortCount();
}

}  // namespace kv::disk
