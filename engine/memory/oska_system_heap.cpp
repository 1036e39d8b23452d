#include "engine/memory/oska_system_heap.h"

#include <malloc.h>

namespace oska {

bool keepLargeBlocksMapped() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
    // Setting the threshold turns glibc's moving thresholds off; the one for
    // giving a heap's free top back stays at its starting value as well.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockThreshold)) == 1;
#else
    return false;
#endif
}

}  // namespace oska
