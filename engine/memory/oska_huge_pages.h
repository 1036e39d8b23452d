#pragma once
// Huge pages for big blocks that are filled as soon as they are allocated.
// The software GL driver clears every texture it creates (a 4096 x 4096 atlas
// layer is 64 MiB, the presentation targets tens more); with 4 KiB pages that
// is one page fault per 4 KiB, which dominates start-up on a virtual machine.
// Advising the kernel to back such a block with 2 MiB pages cuts the faults
// 512-fold and changes nothing else: a block the caller fills completely
// takes the same memory either way.

#include <cstddef>
#include <cstdint>

namespace oska {

constexpr std::size_t kHugePageSize = std::size_t(2) << 20;
// Smaller blocks are left alone: they may never be touched in full.
constexpr std::size_t kHugePageMinimumBlock = std::size_t(4) << 20;

// The whole huge pages inside [block, block + size): begin rounded up and end
// rounded down to kHugePageSize. Empty (begin == end) for blocks smaller than
// kHugePageMinimumBlock.
struct PageRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool empty() const { return begin >= end; }
};
PageRange hugePageRange(std::uintptr_t block, std::size_t size);

// Asks the kernel to back the whole huge pages of the block with huge pages
// (madvise MADV_HUGEPAGE). False when the block is too small or the kernel
// declined; the block is usable either way.
bool adviseHugePages(void* block, std::size_t size);

}  // namespace oska
