#pragma once
// The C library's heap beside the engine's block. Much of what a level load
// makes for a while lives there: images decoded on the job workers, an
// area's component pools, the bytes of the area file, parse arenas. By
// default glibc raises its threshold for mapping a block on its own each time
// such a block is freed, so the next ones come from the heap of the thread
// that asks, and stay with that heap once freed; a restart of a level then
// left a few more megabytes with whichever workers decoded its images, until
// every worker held its own high-water mark (about 20 MB over ten restarts).
//
// Fixing the threshold keeps every block of kMappedBlockThreshold bytes or
// more mapped on its own and unmapped when freed, and lets the heaps give
// their free top back. Nothing the frame loop does allocates blocks that
// large, so the extra mapping costs a level load a few milliseconds.

#include <cstddef>

namespace oska {

// glibc's own starting threshold, kept from then on.
constexpr std::size_t kMappedBlockThreshold = std::size_t(128) << 10;

// Sets the process's heap up as above; the engine does it when it is built.
// False when the C library refused (the program runs either way).
bool keepLargeBlocksMapped();

}  // namespace oska
