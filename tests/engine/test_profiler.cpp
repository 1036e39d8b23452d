/*
 * Drives the static Profiler through hand-built frames and checks the tree of timed nodes it
 * leaves behind. The fixture moves a fake clock and gives the profiler its arena from a local
 * allocator. A test opens a frame, lets ProfileScope objects record themselves by construction and
 * destruction, closes the frame and then reads the result through root() or an iterator. Profiler
 * state is shared by the whole process, so clock, settings and arena are set up before each
 * fixture test and given back after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/debug/oska_debug_profiler.h"
#include "engine/memory/oska_allocator.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// A counter the tests move by hand: one tick per millisecond.
std::uint64_t g_now = 0;
// Paired with the rate of 1000 ticks per second given in SetUp, so a difference in g_now reads
// directly as milliseconds.
std::uint64_t testCounter() { return g_now; }

// Names live as long as the program and are compared by address.
const char kPhysics[] = "Physics";
// An array rather than a pointer to a literal: equal literals may share storage, while two arrays
// are distinct objects with distinct addresses.
const char kPhysicsAgain[] = "Physics";  // same characters, another text
const char kBehavior[] = "Behavior";
const char kRecurse[] = "Recurse";
const char kInner[] = "Inner";

// Owns the allocator behind the profiler's arena. Tests that shut the profiler down themselves
// initialize it again before they end, so TearDown finds the usual state.
class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 0;
        Profiler::setCounter(testCounter, 1000);
        // Settings are static and include the frame counters, so without this reset one test's
        // counts would carry into the next.
        Profiler::settings() = ProfilerSettings{};
        Profiler::settings().enabled = true;
        ASSERT_TRUE(Profiler::initialize(allocator));
    }
    void TearDown() override {
        // Shutdown has to come before the leak check, because the arena is held from the allocator
        // until then.
        Profiler::shutdown();
        EXPECT_EQ(allocator.used(), 0u) << "everything goes back to the allocator";
        Profiler::settings() = ProfilerSettings{};
        Profiler::setCounter(nullptr, 0);
    }

    // The node called `name` (by address) among the children of `parent`.
    static const ProfileNode* child(const ProfileNode* parent, const char* name) {
        // Looks at direct children only and dereferences parent unchecked, so callers pass an
        // existing node.
        for (std::uint64_t i = 0; i < parent->childCount; ++i) {
            if (parent->children[i]->name == name) return parent->children[i];
        }
        return nullptr;
    }

    // Must stay declared before the allocator: members are initialized in declaration order, and
    // the allocator takes this buffer's address and size. The extra 1 MiB leaves room beyond the
    // arena itself.
    std::vector<unsigned char> memory = std::vector<unsigned char>(Profiler::kArenaSize + (1u << 20));
    FreeListAllocator allocator{memory.data(), memory.size()};
};

}  // namespace

TEST_F(ProfilerTest, ScopeOpenedTwiceUnderOneParentSumsCallsAndTime) {
    Profiler::beginFrame();
    // Time passes outside the scopes too, so the root's 12 ms cannot be mistaken for the sum of
    // its children: Physics runs 2 to 5 and 6 to 10, Behavior 5 to 6, together 8 ms.
    g_now = 2;
    {
        ProfileScope scope(kPhysics);
        g_now = 5;
    }
    {
        ProfileScope scope(kBehavior);
        g_now = 6;
    }
    {
        ProfileScope scope(kPhysics);
        g_now = 10;
    }
    g_now = 12;
    Profiler::endFrame();

    const ProfileNode* root = Profiler::root();
    ASSERT_EQ(root->childCount, 2u);
    const ProfileNode* physics = root->children[0];
    EXPECT_EQ(physics->name, kPhysics);
    EXPECT_EQ(physics->calls, 2u);
    EXPECT_FLOAT_EQ(physics->totalMs, 3.0f + 4.0f);
    EXPECT_EQ(root->children[1]->calls, 1u);
    EXPECT_FLOAT_EQ(root->children[1]->totalMs, 1.0f);
    EXPECT_EQ(root->calls, 1u);
    EXPECT_FLOAT_EQ(root->totalMs, 12.0f) << "the root spans the whole step";
    EXPECT_STREQ(root->name, "Engine Update");
    EXPECT_TRUE(Profiler::isFrameComplete());
}

TEST_F(ProfilerTest, RecursiveScopeIsTimedOnceFromOutermostOpenToClose) {
    Profiler::beginFrame();
    {
        ProfileScope outer(kRecurse);
        g_now = 3;
        {
            ProfileScope inner(kRecurse);
            g_now = 7;
            {
                ProfileScope nested(kInner);
                g_now = 8;
            }
        }
        g_now = 10;
    }
    Profiler::endFrame();

    const ProfileNode* root = Profiler::root();
    ASSERT_EQ(root->childCount, 1u);
    const ProfileNode* recurse = root->children[0];
    EXPECT_EQ(recurse->calls, 2u);
    EXPECT_EQ(recurse->depth, 0u);
    // The outer opening spans 0 to 10 and the inner one 3 to 8. Adding both would give 15, so only
    // the outermost pair may count towards the time, though both count as calls.
    EXPECT_FLOAT_EQ(recurse->totalMs, 10.0f);
    // The recursive opening makes no node of its own, so the scope nested in it hangs directly
    // below the single Recurse node.
    ASSERT_EQ(recurse->childCount, 1u);
    EXPECT_EQ(recurse->children[0]->name, kInner);
    EXPECT_FLOAT_EQ(recurse->children[0]->totalMs, 1.0f);
}

TEST_F(ProfilerTest, NamesAreComparedByAddress) {
    ASSERT_NE(static_cast<const void*>(kPhysics), static_cast<const void*>(kPhysicsAgain));
    Profiler::beginFrame();
    { ProfileScope a(kPhysics); }
    { ProfileScope b(kPhysicsAgain); }
    Profiler::endFrame();
    const ProfileNode* root = Profiler::root();
    ASSERT_EQ(root->childCount, 2u);
    EXPECT_EQ(root->children[0]->name, kPhysics);
    EXPECT_EQ(root->children[1]->name, kPhysicsAgain);
}

TEST_F(ProfilerTest, RootChildrenAreRecreatedInOrderEachFrameDeeperNodesAreNot) {
    Profiler::beginFrame();
    {
        ProfileScope a(kPhysics);
        ProfileScope inner(kInner);
    }
    { ProfileScope b(kBehavior); }
    Profiler::endFrame();
    const std::uint64_t firstFrameUse = Profiler::memoryUsed();

    // A step in which only the second system ran.
    Profiler::beginFrame();
    { ProfileScope b(kBehavior); }
    Profiler::endFrame();

    const ProfileNode* root = Profiler::root();
    ASSERT_EQ(root->childCount, 2u);
    EXPECT_EQ(root->children[0]->name, kPhysics);
    EXPECT_EQ(root->children[0]->calls, 0u) << "listed, but not called this step";
    EXPECT_EQ(root->children[0]->childCount, 0u);
    EXPECT_EQ(root->children[1]->name, kBehavior);
    EXPECT_EQ(root->children[1]->calls, 1u);
    // The first frame recorded Physics, Inner and Behavior. The second holds only the two root
    // children, so its use must be smaller by the deeper node.
    EXPECT_LT(Profiler::memoryUsed(), firstFrameUse);
    EXPECT_GE(Profiler::memoryUsed(), 2 * sizeof(ProfileNode));
    EXPECT_EQ(Profiler::memoryCapacity(), 16'000'000u);
    EXPECT_EQ(Profiler::settings().framesStarted, 2);
    EXPECT_EQ(Profiler::settings().framesEnded, 2);
}

TEST_F(ProfilerTest, DisabledProfilerRecordsNothingAndResetsTheFrameCounters) {
    // This frame opens no scopes, so the root has no children to carry forward and the zero child
    // counts below really show that nothing was recorded.
    Profiler::beginFrame();
    EXPECT_FALSE(Profiler::isFrameComplete()) << "a frame is open";
    Profiler::endFrame();
    EXPECT_EQ(Profiler::settings().framesStarted, 1);

    Profiler::settings().enabled = false;
    Profiler::beginFrame();
    { ProfileScope scope(kPhysics); }
    Profiler::endFrame();
    EXPECT_EQ(Profiler::settings().framesStarted, 0);
    EXPECT_EQ(Profiler::settings().framesEnded, 0);
    EXPECT_TRUE(Profiler::isFrameComplete());
    EXPECT_EQ(Profiler::root()->childCount, 0u);

    // Switched on in the middle of a step: nothing is recorded until the next
    // frame starts, and the frame counters stay paired.
    Profiler::settings().enabled = true;
    { ProfileScope scope(kPhysics); }
    // An end without a begin: counting it would put framesEnded ahead of framesStarted.
    Profiler::endFrame();
    EXPECT_EQ(Profiler::root()->childCount, 0u);
    EXPECT_TRUE(Profiler::isFrameComplete());
    Profiler::beginFrame();
    { ProfileScope scope(kPhysics); }
    Profiler::endFrame();
    EXPECT_EQ(Profiler::root()->childCount, 1u);
    EXPECT_TRUE(Profiler::isFrameComplete());

    Profiler::shutdown();
    EXPECT_FALSE(Profiler::isFrameComplete()) << "no root";
    ASSERT_TRUE(Profiler::initialize(allocator));
}

TEST_F(ProfilerTest, ScopesBeyond128ChildrenAreIgnored) {
    // Only the address of each row matters as a name, so the rows are never filled in.
    static char names[130][8];
    Profiler::beginFrame();
    {
        ProfileScope parent(kPhysics);
        for (int i = 0; i < 130; ++i) {
            ProfileScope scope(names[i]);
            // Inside an ignored scope, scopes still land under the last
            // recorded one.
            ProfileScope known(names[0]);
        }
    }
    Profiler::endFrame();
    const ProfileNode* physics = child(Profiler::root(), kPhysics);
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->childCount, 128u);
    EXPECT_EQ(physics->depth, 0u);
    const ProfileNode* first = child(physics, names[0]);
    ASSERT_NE(first, nullptr);
    // Round 0 gives two calls, the second being a recursive opening. Rounds 1 to 127 put their
    // names[0] below their own node, so they don't count here. Rounds 128 and 129 are ignored,
    // which leaves the parent current and adds one call each, making 4.
    EXPECT_EQ(first->calls, 1u + 1u + 2u) << "itself, its own nested opening, and the two ignored rounds";
    EXPECT_EQ(child(physics, names[128]), nullptr);
    EXPECT_TRUE(Profiler::isFrameComplete());
}

TEST_F(ProfilerTest, FullArenaStopsRecordingWithoutOverrunning) {
    // 128 × 128 nodes need more than the 16,000,000-byte arena.
    static char outer[128][8];
    static char inner[128][8];
    Profiler::beginFrame();
    for (int i = 0; i < 128; ++i) {
        ProfileScope a(outer[i]);
        for (int j = 0; j < 128; ++j) {
            ProfileScope b(inner[j]);
        }
    }
    Profiler::endFrame();
    EXPECT_LE(Profiler::memoryUsed(), Profiler::memoryCapacity());
    // Less than one node's worth of space is left, so recording stopped because the arena was full
    // and not earlier.
    EXPECT_GT(Profiler::memoryUsed() + sizeof(ProfileNode), Profiler::memoryCapacity());
    EXPECT_TRUE(Profiler::isFrameComplete());
    const ProfileNode* root = Profiler::root();
    const std::uint64_t recorded = root->childCount;
    EXPECT_GT(recorded, 100u);
    EXPECT_LT(recorded, 128u) << "the last scopes found no room";
    EXPECT_EQ(child(root, outer[127]), nullptr);

    // The next frame starts from a cleared arena with the root's children.
    Profiler::beginFrame();
    EXPECT_EQ(Profiler::root()->childCount, recorded);
    // Space for the recreated children plus less than one further node, which shows that no inner
    // node survived the clearing.
    EXPECT_LT(Profiler::memoryUsed(), (recorded + 1) * sizeof(ProfileNode));
    Profiler::endFrame();
}

TEST_F(ProfilerTest, IteratorWalksTheTree) {
    Profiler::beginFrame();
    {
        ProfileScope a(kPhysics);
        g_now = 4;
        // Opened after the clock has moved, so Inner takes no time while Physics gets the full 4
        // ms.
        ProfileScope inner(kInner);
    }
    { ProfileScope b(kBehavior); }
    Profiler::endFrame();

    // Collects asserts so that the test can first show that asking for the iterator raises none
    // while profiling is enabled, and later exactly one when it is not.
    test::AssertCapture asserts;
    ProfileIterator root = Profiler::rootIterator();
    EXPECT_TRUE(asserts.entries().empty());
    EXPECT_STREQ(root.name(), "Engine Update");
    EXPECT_EQ(root.childCount(), 2u);
    EXPECT_EQ(root.callCount(), 1u);

    std::vector<std::string> seen;
    for (ProfileIterator it = root.firstChild(); it != it.end(); ++it) seen.push_back(it.name());
    EXPECT_EQ(seen, (std::vector<std::string>{"Physics", "Behavior"}));

    ProfileIterator it = root.firstChild();
    // Compares pointers, unlike the string comparison above: the iterator hands back the very name
    // the scope was given.
    EXPECT_EQ(it.name(), kPhysics);
    EXPECT_FLOAT_EQ(it.totalTime(), 4.0f);
    EXPECT_EQ(it.firstChild().name(), kInner);
    ProfileIterator before = it++;
    EXPECT_EQ(before.name(), kPhysics);
    EXPECT_EQ(it.name(), kBehavior);
    ++it;
    EXPECT_TRUE(it.isDone());
    EXPECT_EQ(it, it.end());
    EXPECT_EQ(it.name(), nullptr);
    // Stepping back from the end lands on the last child, Behavior. The postfix form below returns
    // that position and leaves the iterator on Physics.
    --it;
    EXPECT_EQ((it--).name(), kBehavior);
    EXPECT_EQ(it.name(), kPhysics);
    // Inner is a leaf, so an iterator over its children is done from the start.
    EXPECT_TRUE(it.firstChild().firstChild().isDone());
    EXPECT_TRUE(root.end().isDone());

    Profiler::settings().enabled = false;
    // Asking while disabled raises the assert but still yields a usable iterator over the existing
    // root.
    ProfileIterator stillGiven = Profiler::rootIterator();
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "To view profiling statistics you need to have profiling enabled.");
    EXPECT_NE(asserts.entries()[0].path.find("engine/debug/oska_debug_profiler"), std::string::npos);
    EXPECT_STREQ(stillGiven.name(), "Engine Update");
}

// Uses no fixture, since SetUp demands a successful initialize. Here 1 MiB cannot hold the
// 16,000,000-byte arena, so initialize must report once, return false and leave neither a root nor
// an allocation.
TEST(ProfilerSetupTest, TooSmallAllocatorFailsAndKeepsNothing) {
    std::vector<unsigned char> memory(1u << 20);
    FreeListAllocator allocator(memory.data(), memory.size());
    test::AssertCapture asserts;
    EXPECT_FALSE(Profiler::initialize(allocator));
    EXPECT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(allocator.used(), 0u);
    EXPECT_EQ(Profiler::root(), nullptr);
    EXPECT_EQ(Profiler::memoryCapacity(), 0u);
    Profiler::beginFrame();  // harmless without a root
    Profiler::endFrame();
    Profiler::shutdown();
}
