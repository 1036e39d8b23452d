#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/memory/oska_allocator.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

bool allBytes(const void* p, std::size_t n, unsigned char value) {
    auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] != value) return false;
    }
    return true;
}

struct Region {
    explicit Region(std::size_t n) : bytes(new unsigned char[n + 64]), size(n) {
        // Start on a 64-byte boundary so gaps are predictable.
        auto a = reinterpret_cast<std::uintptr_t>(bytes.get());
        base = bytes.get() + alignmentGap(a, 64);
    }
    std::unique_ptr<unsigned char[]> bytes;
    unsigned char* base;
    std::size_t size;
};

}  // namespace

TEST(StackAllocator, AlignsToEightAndFitsExactly) {
    Region r(256);
    StackAllocator stack(r.base, r.size);
    void* p = stack.allocate(3, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
    // top is now at base + 16 + 3: the next block is raised to a multiple of 8.
    void* q = stack.allocate(1, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 8, 0u);

    StackAllocator exact(r.base, r.size);
    EXPECT_EQ(exact.allocate(r.size - 16 + 1, 8), nullptr);
    EXPECT_NE(exact.allocate(r.size - 16, 8), nullptr);
    EXPECT_EQ(exact.remaining(), 0u);
}

TEST(StackAllocator, DeallocationRestoresTopAndFillsSpan) {
    Region r(256);
    StackAllocator stack(r.base, r.size);
    ASSERT_NE(stack.allocate(5, 8), nullptr);  // leaves top unaligned by 5
    unsigned char* topBefore = stack.top();
    const auto remainingBefore = stack.remaining();
    void* p = stack.allocate(24, 16);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x11, 24);
    stack.deallocate(p);
    EXPECT_EQ(stack.top(), topBefore);
    EXPECT_EQ(stack.remaining(), remainingBefore);
    EXPECT_TRUE(allBytes(topBefore, static_cast<std::size_t>(static_cast<unsigned char*>(p) + 24 - topBefore),
                         kFreedByte));
}

TEST(StackAllocator, OutOfOrderFreeIsRefused) {
    Region r(256);
    StackAllocator stack(r.base, r.size);
    void* a = stack.allocate(8, 8);
    void* b = stack.allocate(8, 8);
    const auto remaining = stack.remaining();
    test::AssertCapture asserts;
    stack.deallocate(a);  // b is still on top
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(stack.remaining(), remaining);
    stack.deallocate(b);
    stack.deallocate(a);
    EXPECT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(stack.remaining(), r.size);
}

TEST(FreeListAllocator, FirstFitBoundary) {
    Region r(256);
    {
        FreeListAllocator list(r.base, r.size);
        const std::uint64_t blockSize = r.size - 16;
        // size + alignment + 16 equal to the block's size: no fit.
        EXPECT_EQ(list.allocate(blockSize - 8 - 16, 8), nullptr);
        void* p = list.allocate(blockSize - 8 - 16 - 1, 8);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        ASSERT_NE(list.head(), nullptr);  // always split: a free block remains
        EXPECT_EQ(list.head(), static_cast<unsigned char*>(p) + blockSize - 25);
    }
}

TEST(FreeListAllocator, FreeFillsAndRestoresUsed) {
    Region r(1024);
    FreeListAllocator list(r.base, r.size);
    void* a = list.allocate(40, 8);
    const auto used = list.used();
    void* b = list.allocate(64, 16);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
    std::memset(b, 0x22, 64);
    list.deallocate(b);
    EXPECT_TRUE(allBytes(b, 64, kFreedByte));
    EXPECT_EQ(list.used(), used);
    list.deallocate(a);
    EXPECT_EQ(list.used(), 0u);
    list.deallocate(nullptr);  // no-op
}

TEST(FreeListAllocator, MergesWithFollowingBlock) {
    Region r(1024);
    FreeListAllocator list(r.base, r.size);
    void* a = list.allocate(32, 8);
    void* b = list.allocate(32, 8);
    void* c = list.allocate(32, 8);
    ASSERT_TRUE(a && b && c);
    // Free a, then b: b merges into the block after it? No: b's follower is c
    // (in use). Free b then a: a merges with the following free block b.
    list.deallocate(b);
    list.deallocate(a);
    FreeListAllocator::Block head = list.head();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head, r.base);
    EXPECT_EQ(FreeListAllocator::sizeOf(head), 32u + 16u + 32u);  // a's payload + b's header + b's payload
}

TEST(FreeListAllocator, BlockBetweenTwoFreeNeighboursMergesOnlyWithSuccessor) {
    Region r(1024);
    FreeListAllocator list(r.base, r.size);
    void* a = list.allocate(32, 8);
    void* b = list.allocate(32, 8);
    void* c = list.allocate(32, 8);
    void* d = list.allocate(32, 8);
    ASSERT_TRUE(a && b && c && d);
    list.deallocate(a);
    list.deallocate(c);
    list.deallocate(b);  // touches free a (before) and free c (after)
    FreeListAllocator::Block first = list.head();
    ASSERT_NE(first, nullptr);
    FreeListAllocator::Block second = FreeListAllocator::nextOf(first);
    ASSERT_NE(second, nullptr);
    // a stays on its own; b swallowed c: two adjacent free blocks.
    EXPECT_EQ(first, r.base);
    EXPECT_EQ(FreeListAllocator::sizeOf(first), 32u);
    EXPECT_EQ(second, r.base + 48);
    EXPECT_EQ(FreeListAllocator::sizeOf(second), 32u + 16u + 32u);
}

TEST(FreeListAllocator, ForeignPointerIsRefused) {
    Region r(256);
    FreeListAllocator list(r.base, r.size);
    int outside = 0;
    test::AssertCapture asserts;
    list.deallocate(&outside);
    EXPECT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(list.used(), 0u);
}

TEST(LinearAllocator, FillClearAndMarker) {
    Region r(128);
    LinearAllocator linear(r.base, r.size);
    void* all = linear.allocate(128, 1);
    ASSERT_NE(all, nullptr);
    std::memset(all, 0x33, 128);
    EXPECT_EQ(linear.allocate(1, 1), nullptr);
    linear.clear();
    EXPECT_EQ(linear.offset(), 0u);
    EXPECT_TRUE(allBytes(r.base, 128, kFreedByte));
    EXPECT_NE(linear.allocate(128, 1), nullptr);
    linear.clear();

    ASSERT_NE(linear.allocate(10, 1), nullptr);
    {
        LinearAllocatorMarker marker(linear);
        for (int i = 0; i < 3; ++i) std::memset(linear.allocate(8, 8), 0x44, 8);
        EXPECT_GT(linear.offset(), 10u);
    }
    EXPECT_EQ(linear.offset(), 10u);
    EXPECT_EQ(r.base[16], 0x44);  // not refilled
}

TEST(LinearAllocator, SingleFreeThrows) {
    Region r(64);
    LinearAllocator linear(r.base, r.size);
    void* p = linear.allocate(8, 8);
    try {
        linear.deallocate(p);
        FAIL() << "expected linear_allocator_free";
    } catch (const linear_allocator_free& e) {
        EXPECT_STREQ(e.what(),
                     "LinearAllocator::dealloc was called but that may never happen all data must be free at once "
                     "with LinearAllocator::clear.");
    }
}

TEST(PoolAllocator, ExhaustionAndReuse) {
    auto pool = std::make_unique<PoolAllocator>();
    std::vector<void*> blocks;
    for (int i = 0; i < 512; ++i) blocks.push_back(pool->allocate(64, 8));
    EXPECT_THROW(pool->allocate(64, 8), std::bad_alloc);
    pool->deallocate(blocks[100]);
    EXPECT_TRUE(allBytes(static_cast<unsigned char*>(blocks[100]) + 8, 56, kFreedByte));
    EXPECT_EQ(pool->allocate(1, 1), blocks[100]);

    test::AssertCapture asserts;
    int outside = 0;
    pool->deallocate(&outside);
    EXPECT_EQ(asserts.entries().size(), 1u);
    EXPECT_THROW(pool->allocate(64, 8), std::bad_alloc);
}

// Ownership is decided on plain addresses: every address from the first
// block's first byte to the last block's last byte is owned, nothing around
// it is. (Computing the end through the blocks' array type was undefined and
// is reported by the undefined-behaviour sanitizer on every job reclaim.)
TEST(PoolAllocator, OwnsExactlyItsBlocksAddresses) {
    auto pool = std::make_unique<PoolAllocator>();
    std::vector<void*> blocks;
    for (int i = 0; i < 512; ++i) blocks.push_back(pool->allocate(64, 8));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(blocks.front());
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(blocks.back());
    ASSERT_EQ(last - first, 511u * 64u);  // handed out in address order
    struct Case {
        std::uintptr_t address;
        bool owned;
    };
    const Case cases[] = {
        {first, true},      {first + 63, true}, {last, true},         {last + 63, true},         {last + 64, false},
        {first - 1, false}, {0, false},         {UINTPTR_MAX, false}, {first + 512 * 64, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pool->owns(reinterpret_cast<const void*>(c.address)), c.owned) << std::hex << c.address;
    }
    int outside = 0;
    EXPECT_FALSE(pool->owns(&outside));

    // Giving blocks back (as the job reclaim does) keeps working; an address
    // inside a block but not at its start is refused.
    test::AssertCapture asserts;
    pool->deallocate(reinterpret_cast<void*>(first + 8));
    EXPECT_EQ(asserts.entries().size(), 1u);
    for (void* block : blocks) pool->deallocate(block);
    EXPECT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(pool->allocate(64, 8), blocks.back());
}

TEST(Allocator, NewArrayCreateAndProxy) {
    Region r(1024);
    FreeListAllocator list(r.base, r.size);
    ProxyAllocator proxy(list);
    EXPECT_EQ(proxy.newArray<int>(0), nullptr);
    int* values = proxy.newArray<int>(5);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(Allocator::arrayCount(values), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i], 0);
    EXPECT_GT(list.used(), 0u);
    proxy.deleteArray(values);
    EXPECT_EQ(list.used(), 0u);

    struct Thing {
        explicit Thing(int v) : value(v) {}
        int value;
    };
    Thing* t = list.create<Thing>(7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value, 7);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t) % 8, 0u);
    list.destroy(t);
    EXPECT_EQ(list.used(), 0u);
}
