/*
 * Checks the arithmetic that picks the whole huge pages lying inside a block, then the call that
 * gives the kernel advice about one. The range test works on made-up addresses and touches no
 * memory. The second test maps 16 MiB, writes before and after the call, and unmaps at the end.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "engine/memory/oska_huge_pages.h"

using namespace oska;

namespace {

constexpr std::uintptr_t kMiB = std::uintptr_t(1) << 20;
constexpr std::uintptr_t kBase = std::uintptr_t(0x7f0000000000);  // a multiple of 2 MiB

TEST(HugePages, RangeCoversOnlyWholeHugePagesInsideTheBlock) {
    struct Case {
        const char* what;
        std::uintptr_t block;
        std::size_t size;
        std::uintptr_t begin;  // expected; begin == end means nothing is advised
        std::uintptr_t end;
    };
    // Starts round up and ends round down: 6 MiB from kBase + 1 MiB ends at kBase + 7 MiB, which
    // leaves 2 MiB to 6 MiB. In the last row block + size wraps to 0, and the range must come out
    // empty.
    const Case cases[] = {
        {"aligned 4 MiB block", kBase, 4 * kMiB, kBase, kBase + 4 * kMiB},
        {"aligned block with a tail", kBase, 5 * kMiB + 123, kBase, kBase + 4 * kMiB},
        {"unaligned start rounds up", kBase + 16, 8 * kMiB, kBase + 2 * kMiB, kBase + 8 * kMiB},
        {"unaligned both ends", kBase + kMiB, 6 * kMiB, kBase + 2 * kMiB, kBase + 6 * kMiB},
        {"64 MiB layer behind a header", kBase + 4096, 64 * kMiB, kBase + 2 * kMiB, kBase + 64 * kMiB},
        {"just under the minimum", kBase, 4 * kMiB - 1, 0, 0},
        {"small block", kBase + 16, 4096, 0, 0},
        {"empty block", kBase, 0, 0, 0},
        {"block reaching the top of the address space", UINTPTR_MAX - 8 * kMiB + 1, 8 * kMiB, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PageRange range = hugePageRange(c.block, c.size);
        // The zeros in the table only mark an empty result; the range's own begin and end are not
        // compared.
        if (c.begin == c.end) {
            EXPECT_TRUE(range.empty());
            continue;
        }
        EXPECT_EQ(range.begin, c.begin);
        EXPECT_EQ(range.end, c.end);
        // Never outside the block.
        EXPECT_GE(range.begin, c.block);
        EXPECT_LE(range.end, c.block + c.size);
        EXPECT_EQ(range.begin % kHugePageSize, 0u);
        EXPECT_EQ(range.end % kHugePageSize, 0u);
    }
}

TEST(HugePages, AdvisedBlockKeepsItsContentsAndSmallBlocksAreLeftAlone) {
    const std::size_t size = 16 * kMiB;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapped);
    // Data written before the advice stays; the block is usable after it
    // whether or not the kernel gives huge pages.
    std::memset(bytes, 0x5A, 4096);
    // The result is not checked, because the kernel may decline the advice.
    adviseHugePages(bytes + 100, size - 100);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[4095], 0x5A);
    std::memset(bytes, 0x11, size);
    EXPECT_EQ(bytes[size - 1], 0x11);
    EXPECT_FALSE(adviseHugePages(bytes, kHugePageMinimumBlock - 1));
    EXPECT_FALSE(adviseHugePages(nullptr, 0));
    munmap(mapped, size);
}

}  // namespace
