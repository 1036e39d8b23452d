/*
 * Checks the arithmetic, the 8-bit conversions and the keyed gradients of the colour types, with
 * no engine or window behind them. Colours are plain floats that may leave 0 to 1, so the expected
 * values include negative ones and ones above 1. A gradient keeps its keys sorted by time, and a
 * counter and a selection that both refer to keys by id, not by position. The later tests change
 * keys, counter and selection in sequence, so their steps depend on the order they run in.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/graphics/oska_color.h"

using oska::Color;
using oska::ColorInterpolation;

namespace {

// The tolerance absorbs rounding in blends. A NaN component would fail here even when NaN is
// wanted, since no difference from NaN is within a tolerance, so such results are checked on their
// own.
void expectColor(const Color& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.r, r, 1e-6f);
    EXPECT_NEAR(c.g, g, 1e-6f);
    EXPECT_NEAR(c.b, b, 1e-6f);
    EXPECT_NEAR(c.a, a, 1e-6f);
}

const Color kRed(1, 0, 0, 1);
const Color kBlue(0, 0, 1, 1);
// The half alpha is deliberate: a blend that left alpha alone would go unnoticed between red and
// blue, which are both opaque.
const Color kGreen(0, 1, 0, 0.5f);

}  // namespace

TEST(Color, DefaultIsOpaqueWhiteAndValuesAreNotClamped) {
    expectColor(Color(), 1, 1, 1, 1);
    Color c;
    c.setR(-2.0f);
    c.setG(3.5f);
    expectColor(c, -2.0f, 3.5f, 1, 1);
    // Scaling includes alpha.
    expectColor(Color(0.5f, 1.0f, 2.0f, 0.25f) * 2.0f, 1.0f, 2.0f, 4.0f, 0.5f);
}

TEST(Color, ArithmeticIsPerComponentWithAlphaAndNeverClamps) {
    const Color a(0.5f, 0.25f, 1.0f, 0.75f);
    const Color b(0.75f, -0.5f, 0.5f, 0.5f);
    struct Case {
        const char* what;
        Color got, want;
    };
    const Case cases[] = {
        {"a + b", a + b, Color(1.25f, -0.25f, 1.5f, 1.25f)},   // above 1 stays
        {"a - b", a - b, Color(-0.25f, 0.75f, 0.5f, 0.25f)},   // below 0 stays
        {"b - a", b - a, Color(0.25f, -0.75f, -0.5f, -0.25f)},  // alpha too
        {"a - a", a - a, Color(0, 0, 0, 0)},
        {"a + Color()", a + Color(), Color(1.5f, 1.25f, 2.0f, 1.75f)},
        {"a * 2", a * 2.0f, Color(1.0f, 0.5f, 2.0f, 1.5f)},
        {"a * -1", a * -1.0f, Color(-0.5f, -0.25f, -1.0f, -0.75f)},
        {"(a + b) * 0.5", (a + b) * 0.5f, Color(0.625f, -0.125f, 0.75f, 0.625f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectColor(c.got, c.want.r, c.want.g, c.want.b, c.want.a);
    }
    // Infinities and NaN pass through as the float operations give them.
    const float inf = std::numeric_limits<float>::infinity();
    const Color big = Color(inf, 0, 0, 1) + Color(1, 0, 0, 0);
    EXPECT_EQ(big.r, inf);
    // Infinity minus infinity is NaN, which is unequal even to itself, so EXPECT_EQ could not
    // check it.
    EXPECT_TRUE(std::isnan((Color(inf, 0, 0, 1) - Color(inf, 0, 0, 1)).r));
}

TEST(Color, EightBitConversions) {
    Color c;
    c.setA8(255);
    EXPECT_EQ(c.a, 1.0f);  // exactly
    EXPECT_EQ(c.a8(), 255);
    c.setR8(128);
    // 128 / 255 = 0.50196081, so the 8-bit scale divides by 255, not 256; that is also why 255
    // gives exactly 1.
    EXPECT_EQ(c.r, 0.50196081f);
    c.setG8(0);
    EXPECT_EQ(c.g, 0.0f);

    struct Case {
        float value;
        int expected;
    };
    // Truncated towards zero, not clamped.
    const Case cases[] = {{0.5f, 127}, {1.5f, 382}, {-0.5f, -127}, {0.0f, 0}, {1.0f, 255}};
    // For example 0.5 * 255 = 127.5 becomes 127 and -0.5 gives -127, where rounding down would
    // give -128. Results may lie outside 0 to 255, so a caller packing bytes has to clamp them
    // first.
    for (const Case& k : cases) {
        Color x(k.value, k.value, k.value, k.value);
        EXPECT_EQ(x.r8(), k.expected) << k.value;
        EXPECT_EQ(x.g8(), k.expected) << k.value;
        EXPECT_EQ(x.b8(), k.expected) << k.value;
        EXPECT_EQ(x.a8(), k.expected) << k.value;
    }
    // Values no int can hold give a defined result.
    EXPECT_EQ(Color(std::numeric_limits<float>::quiet_NaN(), 0, 0, 0).r8(), 0);
    // A plain cast of an out-of-range float to int is undefined in C++, so the conversion has to
    // saturate at the int limits.
    EXPECT_EQ(Color(1e30f, 0, 0, 0).r8(), std::numeric_limits<int>::max());
    EXPECT_EQ(Color(-1e30f, 0, 0, 0).r8(), std::numeric_limits<int>::min());
}

TEST(ColorInterpolation, EmptyGradientIsOpaqueBlack) {
    ColorInterpolation g;
    EXPECT_EQ(g.uid_track, 0);
    EXPECT_EQ(g.selected, 0);
    EXPECT_EQ(g.selectedKey(), nullptr);
    expectColor(g.evaluate(0.3f), 0, 0, 0, 1);
}

TEST(ColorInterpolation, EvaluateBlendsBetweenKeysAndHoldsTheEnds) {
    ColorInterpolation g;
    g.addKey(kBlue, 1.0f, false);
    g.addKey(kRed, 0.0f, false);  // sorted in front
    ASSERT_EQ(g.colors.size(), 2u);
    EXPECT_EQ(g.key(0).c, kRed);

    struct Case {
        float t;
        Color expected;
    };
    // At 0.25 the blend is three quarters red and one quarter blue. Times outside the keys take
    // the nearest end, infinities included, and NaN takes the first key.
    const Case cases[] = {
        {0.25f, Color(0.75f, 0, 0.25f, 1)},
        {0.5f, Color(0.5f, 0, 0.5f, 1)},
        {0.0f, kRed},
        {1.0f, kBlue},
        {-1.0f, kRed},
        {2.0f, kBlue},
        {std::numeric_limits<float>::quiet_NaN(), kRed},
        {std::numeric_limits<float>::infinity(), kBlue},
        {-std::numeric_limits<float>::infinity(), kRed},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        expectColor(g.evaluate(k.t), k.expected.r, k.expected.g, k.expected.b, k.expected.a);
    }
}

TEST(ColorInterpolation, AlphaIsBlendedAndMiddleKeysPickTheRightSegment) {
    ColorInterpolation g;
    g.addKey(kRed, 0.0f, false);
    g.addKey(kGreen, 0.5f, false);
    g.addKey(kBlue, 1.0f, false);
    // 0.25 is halfway through the first segment, so alpha is (1 + 0.5) / 2 = 0.75. Blending
    // straight from red to blue would give no green at all.
    expectColor(g.evaluate(0.25f), 0.5f, 0.5f, 0, 0.75f);
    expectColor(g.evaluate(0.75f), 0, 0.5f, 0.5f, 0.75f);
    expectColor(g.evaluate(0.5f), 0, 1, 0, 0.5f);
}

TEST(ColorInterpolation, SingleKeyAndEqualTimes) {
    ColorInterpolation single(kGreen);
    for (float t : {-5.0f, 0.0f, 0.5f, 10.0f}) expectColor(single.evaluate(t), 0, 1, 0, 0.5f);

    // Two keys at the same time: the first one in the vector up to that
    // time, the second above it.
    ColorInterpolation g;
    // The keys are stored directly, without addKey, so the counter has to be set by hand. The
    // segment between them has no length, so a blend across it would divide by zero.
    g.colors = {{kRed, 0.5f, 1}, {kBlue, 0.5f, 2}};
    g.uid_track = 2;
    for (float t : {-1.0f, 0.0f, 0.5f}) expectColor(g.evaluate(t), 1, 0, 0, 1);
    for (float t : {0.5001f, 0.75f, 3.0f}) expectColor(g.evaluate(t), 0, 0, 1, 1);
}

TEST(ColorInterpolation, KeysIdsAndSelection) {
    ColorInterpolation g(kRed);  // one key at 0 with id 1, selected
    ASSERT_EQ(g.colors.size(), 1u);
    EXPECT_EQ(g.key(0).i, 1);
    EXPECT_EQ(g.key(0).t, 0.0f);
    EXPECT_EQ(g.selected, 1);
    ASSERT_NE(g.selectedKey(), nullptr);
    EXPECT_EQ(g.selectedKey()->c, kRed);

    g.addKey(kBlue, 1.0f, false);
    g.addKey(kGreen, 0.5f, true);
    // The counter holds the last id given out: the constructor used 1, and the two added keys took
    // 2 and 3.
    EXPECT_EQ(g.uid_track, 3);
    EXPECT_EQ(g.selected, 3);
    // Sorted by time: ids 1, 3, 2.
    EXPECT_EQ(g.key(0).i, 1);
    EXPECT_EQ(g.key(1).i, 3);
    EXPECT_EQ(g.key(2).i, 2);

    g.selectKey(2);
    EXPECT_EQ(g.selected, 2);
    // The pointer leads to the stored key itself, not to a copy, so adding or removing keys can
    // leave it dangling.
    EXPECT_EQ(g.selectedKey(), &g.key(2));

    // Removing keeps the order of the rest and leaves the selection id alone.
    g.removeKey(3);
    ASSERT_EQ(g.colors.size(), 2u);
    EXPECT_EQ(g.key(0).i, 1);
    EXPECT_EQ(g.key(1).i, 2);
    g.removeKey(42);  // unknown: nothing
    EXPECT_EQ(g.colors.size(), 2u);
    g.removeKey(2);
    EXPECT_EQ(g.selected, 2);
    // A nonzero selection therefore doesn't prove that the key exists; callers have to test the
    // pointer for null.
    EXPECT_EQ(g.selectedKey(), nullptr);  // the selected key is gone
    EXPECT_EQ(g.findKey(2), nullptr);

    // Ids are never reused by addKey.
    g.addKey(kBlue, 0.2f, false);
    // Ids 2 and 3 are free by now, but the counter still stands at 3, so the new key gets 4.
    // Otherwise the selection, still 2, could come to mean a different key.
    EXPECT_EQ(g.key(1).i, 4);
    g.clearSelection();
    EXPECT_EQ(g.selected, 0);
    EXPECT_EQ(g.selectedKey(), nullptr);
}

TEST(ColorInterpolation, AddKeyContinuesFromTheStoredCounter) {
    // As a gradient looks after its keys and counter were read from a file.
    ColorInterpolation g;
    g.colors = {{kRed, 0.0f, 3}, {kBlue, 1.0f, 7}};
    g.uid_track = 9;
    g.addKey(kGreen, 0.5f, false);
    EXPECT_EQ(g.uid_track, 10);
    EXPECT_EQ(g.findKey(10)->c, kGreen);

    // A counter stored below the keys' ids must not hand out an id in use.
    ColorInterpolation stale;
    stale.colors = {{kRed, 0.0f, 1}, {kBlue, 1.0f, 5}};
    // Counting on from 2 would give 3 now and reach the taken 5 two keys later. The new id is
    // instead one above the highest in use: 5 + 1 = 6.
    stale.uid_track = 2;
    stale.addKey(kGreen, 0.5f, true);
    EXPECT_EQ(stale.uid_track, 6);
    EXPECT_EQ(stale.selected, 6);
    int withId6 = 0;
    for (const auto& k : stale.colors) withId6 += (k.i == 6);
    EXPECT_EQ(withId6, 1);
    EXPECT_EQ(stale.findKey(6)->c, kGreen);
}

TEST(ColorInterpolation, CopyingCopiesKeysCounterAndSelection) {
    ColorInterpolation g(kRed);
    g.addKey(kBlue, 1.0f, false);
    ColorInterpolation copy = g;
    // The copy counts on by itself from 2, so its new key gets id 3, which the original may later
    // give to another key. Ids are unique only within one gradient.
    copy.addKey(kGreen, 0.5f, true);
    EXPECT_EQ(g.colors.size(), 2u);
    EXPECT_EQ(g.uid_track, 2);
    EXPECT_EQ(g.selected, 1);
    EXPECT_EQ(copy.colors.size(), 3u);
    EXPECT_EQ(copy.uid_track, 3);
}
