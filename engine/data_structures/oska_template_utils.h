#pragma once
// Small container helpers.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/data_structures/oska_log.h"

namespace oska {

// Removes the element at index by moving the last element into its place;
// the order of the remaining elements is not kept. An index at or past the
// size is reported and nothing changes.
template <typename T, typename A>
void swapAndPopAtIndex(std::vector<T, A>& v, std::uint64_t index) {
    if (index >= v.size()) {
        assertHandler("engine/data_structures/oska_template_utils", 53,
                      "It is an error to pass an invalid index into 'swapAndPopAtIndex'");
        return;
    }
    if (index != v.size() - 1) std::swap(v[index], v.back());
    v.pop_back();
}

}  // namespace oska
