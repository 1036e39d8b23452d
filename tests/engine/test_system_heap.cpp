// The C library's heap under the engine: the large blocks a level load
// frees (decoded images on the job workers, an area's component pools, the
// area file's bytes) go back to the system instead of staying with the heap
// of the thread that freed them. Without that, each restart of a level left
// a few more megabytes with whichever workers decoded its images, until every
// worker held its own high-water mark.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_file.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_texture.h"
#include "engine/memory/oska_system_heap.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Bytes the heaps of every thread hold from the system (blocks mapped on
// their own are not counted).
std::size_t heapBytesFromSystem() { return mallinfo2().arena; }

// False where the C library's heap is not the one in use (a sanitizer's
// allocator stands in for it and mallinfo2 reports none): then nothing here
// can be measured, and every growth would read 0 and prove nothing.
bool systemHeapInUse() {
    std::free(std::malloc(64));
    return setUpSystemHeap() && heapBytesFromSystem() > 0;
}
constexpr const char* kNoSystemHeap =
    "cannot measure the C library's heap: mallinfo2 reports none (a sanitizer's allocator stands in for it)";

// Runs `work` on a new thread, as a job worker, and returns how much the
// heaps grew meanwhile.
template <typename Work>
std::int64_t heapGrowthOnWorker(Work work) {
    std::int64_t growth = 0;
    std::thread worker([&] {
        // The thread's own heap exists before the measurement starts.
        std::free(std::malloc(64));
        const std::size_t before = heapBytesFromSystem();
        work();
        growth = static_cast<std::int64_t>(heapBytesFromSystem()) - static_cast<std::int64_t>(before);
    });
    worker.join();
    return growth;
}

constexpr std::int64_t kKiB = 1024;

}  // namespace

TEST(SystemHeap, LargeBlocksFreedOnAWorkerGoBackToTheSystem) {
    Engine engine(0, nullptr);  // sets the process's heap up as the program runs it
    if (!systemHeapInUse()) GTEST_SKIP() << kNoSystemHeap;
    struct Case {
        const char* what;
        void (*work)();
    };
    const Case cases[] = {
        {"the same block twice",
         [] {
             for (int i = 0; i < 2; ++i) {
                 volatile char* block = static_cast<char*>(std::malloc(1024 * 1024));
                 block[0] = 1;
                 std::free(const_cast<char*>(block));
             }
         }},
        {"a growing block, as the image decoder reallocates",
         [] {
             void* block = nullptr;
             for (std::size_t size = 192 * 1024; size <= 3 * 1024 * 1024; size += size / 2) {
                 block = std::realloc(block, size);
                 static_cast<volatile char*>(block)[size - 1] = 1;
             }
             std::free(block);
         }},
        {"the level's largest images decoded twice",
         [] {
             for (int i = 0; i < 2; ++i) {
                 for (const char* path : {"assets/graphics/ui/controller_setup.png",
                                          "assets/graphics/level/skyline.png", "assets/graphics/level/gantries.png"}) {
                     unsigned char* pixels = nullptr;
                     std::int32_t w = 0, h = 0;
                     ASSERT_TRUE(gfx::loadImage(path, pixels, w, h, nullptr)) << path;
                     gfx::freeImage(pixels);
                 }
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(heapGrowthOnWorker(c.work), 256 * kKiB);
    }
}

// ---- blocks made and freed every frame ------------------------------------------

namespace {

// Writes every byte of a block in a way the compiler keeps (a block only
// written and freed could be left out altogether).
void fill(void* block, std::size_t bytes) {
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");
}

// Minor page faults of the calling thread so far.
long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// What the software renderer does each frame: a few blocks of some tens of
// kilobytes made, written and freed. Returns the thread's page faults over
// `frames` such frames, after one to warm up.
long pageFaultsOverFrames(int frames) {
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr int kBlocks = 4;
    auto frame = [] {
        void* blocks[kBlocks];
        for (void*& block : blocks) {
            block = std::malloc(kBlock);
            fill(block, kBlock);
        }
        for (void* block : blocks) std::free(block);
    };
    frame();
    const long before = threadPageFaults();
    for (int i = 0; i < frames; ++i) frame();
    return threadPageFaults() - before;
}

// Resident pages of [begin, end); a page no longer mapped is not resident.
std::size_t residentPages(const char* begin, const char* end) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::size_t resident = 0;
    for (std::uintptr_t p = reinterpret_cast<std::uintptr_t>(begin) / page * page;
         p < reinterpret_cast<std::uintptr_t>(end); p += page) {
        unsigned char in = 0;
        if (mincore(reinterpret_cast<void*>(p), page, &in) == 0 && (in & 1)) ++resident;
    }
    return resident;
}

}  // namespace

// Freed blocks stay with the heap for the next frame instead of going back to
// the system and being faulted in again page by page: 40 frames of 256 KiB
// would fault about 2,600 pages that way.
TEST(SystemHeap, BlocksMadeAndFreedEachFrameAreReusedWithoutPageFaults) {
    if (!systemHeapInUse()) GTEST_SKIP() << kNoSystemHeap;
    constexpr int kFrames = 40;
    long onWorker = 0;
    std::thread worker([&] { onWorker = pageFaultsOverFrames(kFrames); });
    worker.join();
    EXPECT_LT(pageFaultsOverFrames(kFrames), 64) << "on the main thread";
    EXPECT_LT(onWorker, 64) << "on a worker";
}

// What the heap holds free once a level has loaded goes back to the system:
// the pages of blocks freed on the main thread before the load (fewer than
// the heap keeps at its top) are no longer resident after it.
TEST(SystemHeap, FreePagesGoBackOnceALevelHasLoaded) {
    Engine engine(0, nullptr);
    if (!systemHeapInUse()) GTEST_SKIP() << kNoSystemHeap;
    test::TempWorkingDirectory dir;
    const std::string path = dir.path() + "/small.area.json";
    ASSERT_TRUE(writeFileAtomically(path.c_str(), R"({"entities": [{"name": "Crate"}]})"));
    Area area(&engine.generalAllocator());

    constexpr std::size_t kBlock = 64 * 1024;
    constexpr int kBlocks = 32;
    static_assert(kBlock * kBlocks < kHeapTopKept / 2);
    char* blocks[kBlocks];
    for (char*& block : blocks) {
        block = static_cast<char*>(std::malloc(kBlock));
        fill(block, kBlock);
    }
    // Only the blocks' own pages are counted: in a heap that earlier work
    // left in pieces, the span from the lowest block to the highest holds
    // blocks still in use, which stay resident.
    auto residentInBlocks = [&] {
        std::size_t resident = 0;
        for (const char* block : blocks) resident += residentPages(block, block + kBlock);
        return resident;
    };
    for (char* block : blocks) std::free(block);
    const std::size_t pages = (kBlock * kBlocks) / static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_GT(residentInBlocks(), pages / 2) << "freeing kept the pages";

    ASSERT_TRUE(area.load(path));
    ASSERT_NE(area.findEntity("Crate"), nullptr);
    EXPECT_LT(residentInBlocks(), pages / 8);
}
