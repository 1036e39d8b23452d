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
// more mapped on its own and unmapped when freed. Nothing the frame loop
// does allocates blocks that large, so the extra mapping costs a level load
// a few milliseconds.
//
// Fixing it also fixes the amount of free memory a heap keeps at its top
// before a free gives the rest back, which glibc would otherwise raise with
// the mapping threshold. Left at glibc's 128 KiB, the blocks that Mesa's
// software renderer makes and frees each frame (a few hundred kilobytes)
// were given back and taken again several times a frame, each page faulted
// in anew: about 110 page faults a frame at the title, 7-10 % of the frame
// rate. kHeapTopKept is well above what a frame takes; what a load leaves
// free is given back once the load is done (giveFreeHeapBack).

#include <cstddef>

namespace oska {

// glibc's own starting threshold, kept from then on.
constexpr std::size_t kMappedBlockThreshold = std::size_t(128) << 10;

// Free memory a heap keeps at its top for the next blocks.
constexpr std::size_t kHeapTopKept = std::size_t(8) << 20;

// Sets the process's heap up as above; the engine does it when it is built.
// False when the C library refused or is not glibc's (a sanitizer's
// allocator stands in for it): the program runs either way.
bool setUpSystemHeap();

// Gives the pages the heaps hold free back to the system: the top of the
// main thread's heap and every whole free page inside any thread's heap.
// A level load calls it once its document is freed. Takes a few
// milliseconds; not for the frame loop.
void giveFreeHeapBack();

}  // namespace oska
