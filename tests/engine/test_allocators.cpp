#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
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

// A block freed between two free neighbours joins both: one free block
// covers the three, and a request as large as all three fits there again.
TEST(FreeListAllocator, BlockBetweenTwoFreeNeighboursJoinsBoth) {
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
    EXPECT_EQ(first, r.base);
    EXPECT_EQ(FreeListAllocator::sizeOf(first), 32u + 16u + 32u + 16u + 32u);
    // The next free block is the rest of the region, past d.
    EXPECT_EQ(FreeListAllocator::nextOf(first), static_cast<unsigned char*>(d) + 32);
    EXPECT_EQ(list.allocate(32u + 16u + 32u + 16u + 32u - 8u - 16u - 1u, 8), static_cast<unsigned char*>(a));
}

// Blocks of one size freed in any order leave no two free blocks side by
// side, and the same blocks fit again: making a new crowd of them and then
// freeing the old one, over and over (a level reloaded), soon needs no more
// room than it did the first few times.
TEST(FreeListAllocator, FreeingInAnyOrderNeverCutsTheRegionIntoUnusablePieces) {
    Region r(64 * 1024);
    FreeListAllocator list(r.base, r.size);
    std::mt19937 random(7u);
    std::vector<void*> crowd;
    unsigned char* highest = nullptr;
    for (int round = 0; round < 40; ++round) {
        std::vector<void*> next;
        for (int i = 0; i < 100; ++i) {
            void* p = list.allocate(240, 8);
            ASSERT_NE(p, nullptr) << "round " << round << " block " << i;
            next.push_back(p);
            if (round < 5) highest = std::max(highest, static_cast<unsigned char*>(p));
            else EXPECT_LE(static_cast<unsigned char*>(p), highest) << "round " << round;
        }
        // The old crowd goes in a random order once the new one is made.
        std::shuffle(crowd.begin(), crowd.end(), random);
        for (void* p : crowd) list.deallocate(p);
        crowd = std::move(next);
        for (FreeListAllocator::Block b = list.head(); b && FreeListAllocator::nextOf(b);
             b = FreeListAllocator::nextOf(b)) {
            EXPECT_LT(b + 16 + FreeListAllocator::sizeOf(b), FreeListAllocator::nextOf(b)) << "round " << round;
        }
    }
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

namespace {

// A plain model of the free list: free blocks by offset from the region's
// start, searched and merged by walking them in order, as the list is
// described (first fit on size + alignment + 16, always split, a freed block
// joins the free blocks it touches before and after it).
class FreeListModel {
public:
    FreeListModel(std::uintptr_t base, std::uint64_t size) : m_base(base) { m_free[0] = size - 16; }

    // Offset of the payload, or -1 when nothing fits.
    std::int64_t allocate(std::uint64_t size, std::uint64_t alignment) {
        for (auto it = m_free.begin(); it != m_free.end(); ++it) {
            if (!(it->second > size + alignment + 16)) continue;
            const std::uint64_t start = it->first, blockSize = it->second;
            const std::uint64_t gap = alignmentGap(m_base + start, alignment);
            m_free.erase(it);
            m_free[start + gap + 16 + size] = blockSize - size - 16 - gap;
            m_live[start + gap + 16] = {size, gap};
            used += size + gap;
            return static_cast<std::int64_t>(start + gap + 16);
        }
        return -1;
    }

    void deallocate(std::uint64_t payload) {
        const auto [size, gap] = m_live.at(payload);
        m_live.erase(payload);
        used -= size + gap;
        const std::uint64_t start = payload - 16 - gap;
        std::uint64_t blockSize = size + gap;
        auto following = m_free.lower_bound(start + 16 + blockSize);
        if (following != m_free.end() && following->first == start + 16 + blockSize) {
            blockSize += following->second + 16;
            following = m_free.erase(following);
        }
        if (following != m_free.begin()) {
            auto previous = std::prev(following);
            if (previous->first + 16 + previous->second == start) {
                previous->second += blockSize + 16;
                return;
            }
        }
        m_free[start] = blockSize;
    }

    const std::map<std::uint64_t, std::uint64_t>& freeBlocks() const { return m_free; }
    std::uint64_t used = 0;

private:
    std::uintptr_t m_base;
    std::map<std::uint64_t, std::uint64_t> m_free;                             // offset -> size after header
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> m_live;  // payload -> {size, gap}
};

std::map<std::uint64_t, std::uint64_t> freeBlocksOf(const FreeListAllocator& list) {
    std::map<std::uint64_t, std::uint64_t> blocks;
    for (FreeListAllocator::Block b = list.head(); b; b = FreeListAllocator::nextOf(b)) {
        if (!blocks.empty() && b <= list.begin() + blocks.rbegin()->first) {
            ADD_FAILURE() << "free list out of address order";
            break;
        }
        blocks[static_cast<std::uint64_t>(b - list.begin())] = FreeListAllocator::sizeOf(b);
    }
    return blocks;
}

}  // namespace

// Long random runs of allocations and frees of mixed sizes and alignments:
// every block lands where the plain walk of the list puts it, the free list
// matches the model block for block, live blocks never overlap and keep their
// contents, alignments up to 16 are met, and a full region says no.
TEST(FreeListAllocator, RandomRunsMatchTheListModel) {
    struct Case {
        std::size_t regionSize;
        std::size_t baseOffset;  // region start past a 64-byte boundary
        std::uint64_t maxSmall;
        std::uint64_t maxLarge;
        unsigned seed;
    };
    const Case cases[] = {
        {1 << 16, 0, 48, 3000, 1u},     // many pages, frequent fragmentation
        {1 << 16, 3, 200, 9000, 2u},    // unaligned region start
        {1 << 20, 8, 64, 60000, 3u},    // blocks spanning many pages
        {4096, 1, 32, 700, 4u},         // small region that fills up often
        {1 << 18, 13, 16, 120000, 5u},  // large requests against tiny fragments
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "region " << c.regionSize << " +" << c.baseOffset << " seed " << c.seed);
        Region r(c.regionSize + c.baseOffset);
        unsigned char* base = r.base + c.baseOffset;
        FreeListAllocator list(base, c.regionSize);
        FreeListModel model(reinterpret_cast<std::uintptr_t>(base), c.regionSize);
        std::mt19937 random(c.seed);
        struct Live {
            unsigned char* payload;
            std::uint64_t size;
            unsigned char tag;
        };
        std::vector<Live> live;
        const std::uint64_t alignments[] = {1, 2, 4, 8, 16, 32, 64};
        int refusals = 0;
        unsigned char nextTag = 1;
        for (int step = 0; step < 6000 && !testing::Test::HasFailure(); ++step) {
            const bool freeing = !live.empty() && random() % 100 < 45;
            if (freeing) {
                const std::size_t pick = random() % live.size();
                const Live block = live[pick];
                live[pick] = live.back();
                live.pop_back();
                for (std::uint64_t i = 0; i < block.size; ++i) {
                    if (block.payload[i] != block.tag) {
                        ADD_FAILURE() << "step " << step << ": live block overwritten at byte " << i;
                        break;
                    }
                }
                list.deallocate(block.payload);
                model.deallocate(static_cast<std::uint64_t>(block.payload - base));
            } else {
                const std::uint64_t size =
                    random() % 10 == 0 ? random() % (c.maxLarge + 1) : random() % (c.maxSmall + 1);
                const std::uint64_t alignment = alignments[random() % std::size(alignments)];
                auto* p = static_cast<unsigned char*>(list.allocate(size, alignment));
                const std::int64_t expected = model.allocate(size, alignment);
                if (expected < 0) {
                    EXPECT_EQ(p, nullptr) << "step " << step;
                    ++refusals;
                    continue;
                }
                ASSERT_EQ(p, base + expected) << "step " << step << " size " << size << " alignment " << alignment;
                if (alignment <= 16) {
                    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
                }
                EXPECT_GE(p, base + 16);
                EXPECT_LE(p + size, base + c.regionSize);
                for (const Live& other : live) {
                    EXPECT_TRUE(p + size <= other.payload || other.payload + other.size <= p)
                        << "step " << step << ": overlaps a live block";
                }
                std::memset(p, nextTag, size);
                live.push_back({p, size, nextTag});
                nextTag = static_cast<unsigned char>(nextTag % 250 + 1);
            }
            EXPECT_EQ(list.used(), model.used) << "step " << step;
            if (step % 7 == 0 || freeing) {
                EXPECT_EQ(freeBlocksOf(list), model.freeBlocks()) << "step " << step;
            }
        }
        if (c.regionSize <= 4096) {
            EXPECT_GT(refusals, 0) << "the small region never filled up";
        }
        // Everything back: nothing is used and the space is handed out again
        // from the lowest free address.
        for (const Live& block : live) {
            list.deallocate(block.payload);
            model.deallocate(static_cast<std::uint64_t>(block.payload - base));
        }
        EXPECT_EQ(list.used(), 0u);
        EXPECT_EQ(freeBlocksOf(list), model.freeBlocks());
        EXPECT_EQ(list.allocate(8, 8), base + model.allocate(8, 8));
    }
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
