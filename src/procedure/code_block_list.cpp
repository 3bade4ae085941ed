/*
 * Applies the controller's code block ordering rule in place to a list read from the drive.
 */
#include "procedure/code_block_list.h"

#include <utility>

namespace kv {

void FixUpCodeBlockList(CodeBlockList& list) {
    if (list.Count < 3) {
        return;
    }
    const std::uint16_t third = list.Blocks[2];
    if ((third & 1u) == 0) {
        return;
    }
    const std::uint16_t partner = static_cast<std::uint16_t>(third - 1);
    if (list.Blocks[0] != partner && list.Blocks[1] != partner) {
        // For example, {8, 2, 5}: partner 4 is absent, so the list becomes {5, 2, 8}; {4, 2, 5}
        // stays as it is.
        std::swap(list.Blocks[0], list.Blocks[2]);
    }
}

}  // namespace kv
