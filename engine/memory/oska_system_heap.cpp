#include "engine/memory/oska_system_heap.h"

#include <malloc.h>

namespace oska {

bool setUpSystemHeap() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // Setting either threshold turns glibc's moving thresholds off for both.
    const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockThreshold)) == 1;
    const bool kept = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTopKept)) == 1;
    return mapped && kept;
#else
    return false;
#endif
}

void giveFreeHeapBack() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace oska
