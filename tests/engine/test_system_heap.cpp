// The C library's heap under the engine: the large blocks a level load
// frees (decoded images on the job workers, an area's component pools, the
// area file's bytes) go back to the system instead of staying with the heap
// of the thread that freed them. Without that, each restart of a level left
// a few more megabytes with whichever workers decoded its images, until every
// worker held its own high-water mark.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_texture.h"

using namespace oska;

namespace {

// Bytes the heaps of every thread hold from the system (blocks mapped on
// their own are not counted).
std::size_t heapBytesFromSystem() { return mallinfo2().arena; }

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
    // Every growth would read 0 and prove nothing.
    std::free(std::malloc(64));
    if (heapBytesFromSystem() == 0)
        GTEST_SKIP() << "cannot measure the C library's heap: mallinfo2 reports none (a sanitizer's allocator "
                        "stands in for it)";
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
