/*
 * Works out which whole 2 MiB pages lie inside a block and advises the kernel about just those,
 * leaving the ragged ends alone.
 */
#include "engine/memory/oska_huge_pages.h"

#include <sys/mman.h>

namespace oska {

PageRange hugePageRange(std::uintptr_t block, std::size_t size) {
    PageRange range;
    if (size < kHugePageMinimumBlock || block > UINTPTR_MAX - size) return range;
    const std::uintptr_t mask = kHugePageSize - 1;
    const std::uintptr_t end = (block + size) & ~mask;
    // Rounding up near the top of the address space would wrap around, so the range is made empty
    // there.
    const std::uintptr_t begin = block > UINTPTR_MAX - mask ? end : (block + mask) & ~mask;
    if (begin < end) {
        range.begin = begin;
        range.end = end;
    }
    return range;
}

bool adviseHugePages(void* block, std::size_t size) {
    const PageRange range = hugePageRange(reinterpret_cast<std::uintptr_t>(block), size);
    if (range.empty()) return false;
#ifdef MADV_HUGEPAGE
    return madvise(reinterpret_cast<void*>(range.begin), range.end - range.begin, MADV_HUGEPAGE) == 0;
#else
    return false;
#endif
}

}  // namespace oska
