/*
 * Checks the rules that users of ComponentPool rely on: a handle packs a generation above a 16-bit
 * slot index, slots lead to elements in a dense array, and a stale or out-of-range handle is
 * ignored. Tests build their own pools, change them through emplace, remove, moveTo or reorder,
 * and often read the dense order back with order(). Removal fills the hole with the last element,
 * so places change while the remaining handles stay valid.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ecs/oska_component_pool.h"

using namespace oska;

namespace {
std::vector<std::string> order(const ComponentPool<std::string>& pool) {
    std::vector<std::string> out;
    for (const auto& e : pool) out.push_back(e.value);
    return out;
}
}  // namespace

TEST(ComponentPool, HandlesAndGenerations) {
    ComponentPool<std::string> pool;
    const ComponentHandle a = pool.emplace("a");
    const ComponentHandle b = pool.emplace("b");
    // 0x10000 is generation 1 in the high 16 bits and slot 0 in the low 16; the next new slot
    // gives 0x10001.
    EXPECT_EQ(a, 0x10000u);
    EXPECT_EQ(b, 0x10001u);
    pool.remove(a);
    const ComponentHandle c = pool.emplace("c");
    EXPECT_EQ(c, 0x20000u);  // slot 0, generation 2
    EXPECT_FALSE(pool.isValid(a));
    pool.remove(a);  // stale: nothing changes
    ComponentPool<std::string> other;
    EXPECT_EQ(pool.moveTo(a, other), a);
    EXPECT_EQ(other.size(), 0u);
    // Removing a moved b to place 0, and c was appended behind it although c uses slot 0.
    EXPECT_EQ(order(pool), (std::vector<std::string>{"b", "c"}));
    pool.remove(0x12345u);  // slot beyond the table
    EXPECT_EQ(pool.size(), 2u);
}

TEST(ComponentPool, FreedSlotsAreReusedOldestFirst) {
    ComponentPool<std::string> pool;
    std::vector<ComponentHandle> h;
    for (int i = 0; i < 4; ++i) h.push_back(pool.emplace(std::to_string(i)));
    pool.remove(h[3]);
    pool.remove(h[1]);
    // Free slots form a queue: 3 was freed before 1, so it is handed out first.
    EXPECT_EQ(pool.emplace("x") & 0xffffu, 3u);
    EXPECT_EQ(pool.emplace("y") & 0xffffu, 1u);
    EXPECT_EQ(pool.emplace("z") & 0xffffu, 4u);  // no free slot: a new one
}

TEST(ComponentPool, SwapRemoveKeepsHandles) {
    ComponentPool<std::string> pool;
    const ComponentHandle w = pool.emplace("W");
    const ComponentHandle x = pool.emplace("X");
    const ComponentHandle y = pool.emplace("Y");
    const ComponentHandle z = pool.emplace("Z");
    pool.remove(x);
    EXPECT_EQ(order(pool), (std::vector<std::string>{"W", "Z", "Y"}));
    // Z was last and filled X's place 1. Its slot must follow, or get(z) would still look at place
    // 3.
    EXPECT_EQ(pool.slots()[z & 0xffffu].elementIndex, 1u);
    EXPECT_EQ(pool.get(z), "Z");
    EXPECT_EQ(pool.get(y), "Y");
    pool.remove(x);  // twice: no change
    pool.remove(z);
    EXPECT_EQ(order(pool), (std::vector<std::string>{"W", "Y"}));
    pool.remove(w);
    pool.remove(y);
    EXPECT_TRUE(pool.empty());
    EXPECT_EQ(pool.freeHead(), 1u);  // freed in the order X, Z, W, Y
}

TEST(ComponentPool, MoveToCopiesAndRemoves) {
    ComponentPool<std::string> active, inactive;
    const ComponentHandle a = active.emplace("A");
    const ComponentHandle b = active.emplace("B");
    const ComponentHandle moved = active.moveTo(a, inactive);
    EXPECT_TRUE(inactive.isValid(moved));
    EXPECT_EQ(inactive.get(moved), "A");
    EXPECT_FALSE(active.isValid(a));
    EXPECT_EQ(order(active), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(active.isValid(b));
}

TEST(ComponentPool, RefusesToGrowPastItsLimit) {
    ComponentPool<int> pool;
    for (std::uint32_t i = 0; i < kMaxComponentsPerPool; ++i) ASSERT_NE(pool.emplace(1), kNoComponent);
    // Slots 0 to 65534 are now taken; one more emplace must return kNoComponent and leave the size
    // alone.
    EXPECT_EQ(pool.size(), 65535u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pool.emplace(2), kNoComponent);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pool.size(), 65535u);
}

// A new order keeps every handle on its component; anything but a
// permutation of the places changes nothing.
TEST(ComponentPool, ReorderKeepsHandles) {
    ComponentPool<std::string> pool;
    std::vector<ComponentHandle> h;
    for (const char* name : {"A", "B", "C", "D", "E"}) h.push_back(pool.emplace(name));
    const std::uint64_t changes = pool.changes();
    // Two cycles (A C E, B D) at once.
    pool.reorder({2, 3, 4, 1, 0});
    // Entry i of the argument names the old place whose element moves to place i: place 0 takes
    // old place 2, which is C.
    EXPECT_EQ(order(pool), (std::vector<std::string>{"C", "D", "E", "B", "A"}));
    const char* names[] = {"A", "B", "C", "D", "E"};
    for (std::size_t i = 0; i < h.size(); ++i) {
        EXPECT_EQ(pool.get(h[i]), names[i]);
        EXPECT_EQ(order(pool)[pool.indexOf(h[i])], names[i]);
    }
    EXPECT_GT(pool.changes(), changes) << "pointers taken before are stale";
    // C stands at place 0, so the last element, A, moves there.
    pool.remove(h[2]);  // the swap-and-pop still finds every element
    EXPECT_EQ(order(pool), (std::vector<std::string>{"A", "D", "E", "B"}));
    EXPECT_EQ(pool.get(h[0]), "A");

    // With four elements left, the first list is too short, the second repeats 0 and the third
    // names place 4, past the last place 3.
    for (const std::vector<std::uint32_t>& wrong :
         {std::vector<std::uint32_t>{0, 1, 2}, {0, 0, 1, 2}, {0, 1, 2, 4}}) {
        testing::internal::CaptureStdout();
        pool.reorder(wrong);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(order(pool), (std::vector<std::string>{"A", "D", "E", "B"}));
    }
}
