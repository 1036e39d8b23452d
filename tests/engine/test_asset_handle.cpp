/*
 * Checks the reference count behind asset handles: copies raise it, moves carry it over, and the
 * payload is destroyed once when it falls to zero, but not after the count has saturated.
 */
#include <gtest/gtest.h>

#include "engine/asset_io/oska_asset_handle.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {
// Adds one to the test's own int when destroyed, so that int must outlive the payload.
struct Payload {
    explicit Payload(int* counter) : destroyed(counter) {}
    ~Payload() { ++*destroyed; }
    int* destroyed;
};
}  // namespace

TEST(AssetHandle, CountsAndReleasesThePayload) {
    int destroyed = 0;
    AssetEntry entry("tex", "assets/graphics/a.png", nullptr);
    {
        AssetHandle<Payload> a(&entry);
        // The handle was made before the payload, yet sees it, because it looks through the entry.
        entry.setPayload(2, new Payload(&destroyed));
        EXPECT_TRUE(a.isLoaded());
        EXPECT_EQ(entry.count(), 1);
        AssetHandle<Payload> b = a;
        EXPECT_EQ(entry.count(), 2);
        b = b;  // self-assignment changes nothing
        EXPECT_EQ(entry.count(), 2);
        AssetHandle<Payload> empty;
        AssetHandle<Payload> emptyCopy = empty;
        EXPECT_FALSE(emptyCopy.isLoaded());
        EXPECT_EQ(emptyCopy.get(), nullptr);
        EXPECT_STREQ(emptyCopy.name(), "<null>");
        AssetHandle<Payload> moved = std::move(b);
        EXPECT_EQ(entry.count(), 2);
        EXPECT_EQ(b.entry(), nullptr);
        EXPECT_STREQ(moved.name(), "tex");
    }
    // The holders left were a and moved, so leaving the block takes the count from 2 to 0.
    EXPECT_EQ(entry.count(), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(entry.kind(), 0u);  // registered again, ready to reload
}

TEST(AssetHandle, SaturatedCountNeverDestroysUnderLiveHandles) {
    int destroyed = 0;
    AssetEntry entry("many", "p", nullptr);
    entry.setPayload(1, new Payload(&destroyed));
    // Fills the count to 65535; one more retain asserts and leaves it there.
    for (int i = 0; i < 0xffff; ++i) entry.retain();
    test::AssertCapture asserts;
    entry.retain();
    EXPECT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(entry.count(), 0xffff);
    entry.release();
    EXPECT_EQ(destroyed, 0);
}
