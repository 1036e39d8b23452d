/*
 * Pins down the observable behaviour of oska's Variant: its kind numbers, its conversions, its
 * equality and its interpolation. The tests share no state beyond a NaN constant, but within a
 * test one variant is often reused, so a later check may depend on the value an earlier line left
 * behind. Two kinds of failure are kept apart: typed access with the wrong kind throws, while the
 * static conversions fall back to a default value.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/animation/oska_variant.h"

using namespace oska;

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

// Kinds are compared with literal numbers, so reordering or inserting a kind fails here even if
// the names still match.
TEST(Variant, KindsAndStartValues) {
    Variant none;
    EXPECT_EQ(none.kind(), Variant::None);
    EXPECT_EQ(Variant(1.0f).kind(), 1u);
    EXPECT_EQ(Variant(glm::vec2(1)).kind(), 2u);
    EXPECT_EQ(Variant(glm::vec3(1)).kind(), 3u);
    EXPECT_EQ(Variant(glm::vec4(1)).kind(), 4u);
    EXPECT_EQ(Variant(static_cast<signed char>(1)).kind(), 5u);
    EXPECT_EQ(Variant(static_cast<short>(1)).kind(), 6u);
    EXPECT_EQ(Variant(1).kind(), 7u);
    EXPECT_EQ(Variant(std::int64_t{1}).kind(), 8u);
    EXPECT_EQ(Variant(Color()).kind(), 9u);
    EXPECT_EQ(Variant(Rect2f()).kind(), 10u);
    EXPECT_EQ(Variant(true).kind(), 11u);

    Variant v(5);
    // emplaceKind drops the old value, here the int 5, and stores the new kind's start value:
    // white for Color, zero or false for the others checked below.
    v.emplaceKind(Variant::ColorKind);
    EXPECT_EQ(v.get<Color>(), Color(1, 1, 1, 1));
    v.emplaceKind(Variant::Rect2fKind);
    EXPECT_EQ(v.get<Rect2f>(), Rect2f(0, 0, 0, 0));
    v.emplaceKind(Variant::Bool);
    EXPECT_FALSE(v.get<bool>());
    v.emplaceKind(Variant::Int64);
    EXPECT_EQ(v.get<std::int64_t>(), 0);
    v.emplaceKind(Variant::Vec3);
    EXPECT_EQ(v.get<glm::vec3>(), glm::vec3(0));
    // 12 is one past Bool, the highest kind checked here at 11, and leaves the variant holding
    // None.
    v.emplaceKind(12);
    EXPECT_EQ(v.kind(), Variant::None);
}

TEST(Variant, CopyMoveAndTypedAccess) {
    Variant color(Color(0.1f, 0.2f, 0.3f, 0.4f));
    Variant copy(color);
    EXPECT_EQ(copy.get<Color>(), Color(0.1f, 0.2f, 0.3f, 0.4f));
    Variant moved(std::move(color));
    EXPECT_EQ(moved.get<Color>(), Color(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(color.kind(), Variant::None);  // NOLINT: moved-from is none by design

    Variant assigned;
    assigned = std::move(moved);
    EXPECT_EQ(moved.kind(), Variant::None);  // NOLINT
    assigned = assigned;                     // self-assignment keeps the value
    EXPECT_EQ(assigned.get<Color>().b, 0.3f);
    // Assigning a plain value replaces the kind too: Color becomes Float.
    assigned = 2.5f;
    EXPECT_EQ(assigned.get<float>(), 2.5f);

    // The exception is caught by hand because its text is checked as well as its type.
    try {
        (void)assigned.get<int>();
        FAIL() << "expected bad_cast";
    } catch (const std::bad_cast& e) {
        EXPECT_STREQ(e.what(), "bad cast");
    }
    EXPECT_THROW((void)Variant().get<float>(), std::bad_cast);
    // The cast to const makes the call go through const access, which has to throw on a wrong kind
    // too.
    EXPECT_THROW((void)static_cast<const Variant&>(Variant(true)).get<float>(), std::bad_cast);
    assigned.get<float>() = 4.0f;
    EXPECT_EQ(assigned.get<float>(), 4.0f);
}

TEST(Variant, KindTests) {
    EXPECT_TRUE(Variant(Color()).isColor());
    EXPECT_TRUE(Variant(Rect2f()).isRect2f());
    EXPECT_TRUE(Variant(glm::vec4()).isVec4());
    EXPECT_TRUE(Variant(glm::vec3()).isVec3OrVec4());
    EXPECT_FALSE(Variant(glm::vec2()).isVec3OrVec4());
    EXPECT_TRUE(Variant(glm::vec2()).isVector());
    EXPECT_FALSE(Variant(1.0f).isVector());
    EXPECT_TRUE(Variant(1.0f).isFloatOrVector());
    EXPECT_FALSE(Variant(1).isFloatOrVector());
}

TEST(Variant, Conversions) {
    // toFloat
    EXPECT_EQ(Variant::toFloat(Variant(static_cast<signed char>(-3))), -3.0f);
    EXPECT_EQ(Variant::toFloat(Variant(glm::vec3(7, 8, 9))), 7.0f);
    // 16777217 is 2^24 + 1, which float cannot represent, so it rounds to 16777216.
    EXPECT_EQ(Variant::toFloat(Variant(std::int64_t{16777217})), 16777216.0f);
    EXPECT_EQ(Variant::toFloat(Variant(Color(5, 5, 5, 5))), 0.0f);
    EXPECT_EQ(Variant::toFloat(Variant(true)), 0.0f);
    EXPECT_EQ(Variant::toFloat(Variant()), 0.0f);
    // toBool
    EXPECT_TRUE(Variant::toBool(Variant(0.25f)));
    // NaN must give false, although a plain comparison with zero (NaN != 0) would give true.
    EXPECT_FALSE(Variant::toBool(Variant(kNaN)));
    // Only the first component decides, so the 7 is not looked at.
    EXPECT_FALSE(Variant::toBool(Variant(glm::vec2(0, 7))));
    EXPECT_TRUE(Variant::toBool(Variant(true)));
    EXPECT_TRUE(Variant::toBool(Variant(-2)));
    EXPECT_FALSE(Variant::toBool(Variant(Color())));
    // vectors
    EXPECT_EQ(Variant::toVec2(Variant(glm::vec4(1, 2, 3, 4))), glm::vec2(1, 2));
    // A scalar is not spread over the components, and on the next line a vector that is too short
    // is not padded: both give all zeros.
    EXPECT_EQ(Variant::toVec2(Variant(1.0f)), glm::vec2(0));
    EXPECT_EQ(Variant::toVec3(Variant(glm::vec2(1, 2))), glm::vec3(0));
    EXPECT_EQ(Variant::toVec3(Variant(glm::vec4(1, 2, 3, 4))), glm::vec3(1, 2, 3));
    // Conversion is one-way: a Color gives a zero vec4, while a vec4 does convert to a Color
    // below.
    EXPECT_EQ(Variant::toVec4(Variant(Color(1, 2, 3, 4))), glm::vec4(0));
    EXPECT_EQ(Variant::toVec4(Variant(glm::vec4(1, 2, 3, 4))), glm::vec4(1, 2, 3, 4));
    // Color and Rect2f
    EXPECT_EQ(Variant::toColor(Variant(0.5f)), Color(1, 1, 1, 1));
    EXPECT_EQ(Variant::toColor(Variant(glm::vec4(1, 2, 3, 4))), Color(1, 2, 3, 4));
    // The last two components act as a size added to the first two: 1 + 3 = 4 and 2 + 4 = 6. A
    // stored Rect2f passes through unchanged.
    EXPECT_EQ(Variant::toRect2f(Variant(glm::vec4(1, 2, 3, 4))), Rect2f(1, 2, 4, 6));
    EXPECT_EQ(Variant::toRect2f(Variant(Rect2f(5, 6, 1, 2))), Rect2f(5, 6, 1, 2));
    EXPECT_EQ(Variant::toRect2f(Variant(3)), Rect2f(0, 0, 0, 0));
}

TEST(Variant, NearlyEqualAndEquality) {
    EXPECT_TRUE(nearlyEqual(1.0f, 1.0f + FLT_EPSILON, 3));
    // Two representable floats above 1 still match, whereas 1.001 is over 8,000 floats away.
    EXPECT_TRUE(nearlyEqual(1.0f, std::nextafter(std::nextafter(1.0f, 2.0f), 2.0f), 3));
    EXPECT_FALSE(nearlyEqual(1.0f, 1.001f, 3));
    EXPECT_TRUE(nearlyEqual(0.0f, -0.0f, 3));
    // This subnormal is about two million representable floats from zero, so counting steps alone
    // would reject it.
    EXPECT_TRUE(nearlyEqual(FLT_MIN / 4, 0.0f, 3));
    EXPECT_TRUE(nearlyEqual(kNaN, 1.0f, 3));

    EXPECT_TRUE(Variant(1.0f) == Variant(1.0f + FLT_EPSILON));
    EXPECT_FALSE(Variant(1.0f) == Variant(1.001f));
    EXPECT_TRUE(Variant(0.0f) == Variant(-0.0f));
    // Two empty variants are unequal, and on the next line equal numbers of different kinds are
    // too, as nothing is converted first.
    EXPECT_FALSE(Variant() == Variant());
    EXPECT_FALSE(Variant(5) == Variant(5.0f));
    EXPECT_TRUE(Variant(5) == Variant(5));
    EXPECT_FALSE(Variant(std::int64_t{5}) == Variant(std::int64_t{6}));
    EXPECT_TRUE(Variant(true) == Variant(true));
    EXPECT_FALSE(Variant(glm::vec3(1, 2, 3)) == Variant(glm::vec3(1, 2, 3.01f)));
    EXPECT_TRUE(Variant(Color(0.5f, 0.5f, 0.5f, 1)) == Variant(Color(0.5f, 0.5f, 0.5f, 1)));
    EXPECT_FALSE(Variant(Rect2f(0, 0, 1, 1)) == Variant(Rect2f(0, 0, 1, 2)));
}

TEST(Variant, InterpolateRefusesWithoutTouchingOut) {
    // 42 lies outside the 1 to 3 range being interpolated, so a stray write to out would show.
    Variant out(42.0f);
    EXPECT_FALSE(Variant::interpolate(out, Variant(1.0f), Variant(3), 0.5f, EaseType::LINEAR));
    EXPECT_FALSE(Variant::interpolate(out, Variant(), Variant(), 0.5f, EaseType::LINEAR));
    for (int e : {19, 23, 24, 1000, -1}) {
        EXPECT_FALSE(Variant::interpolate(out, Variant(1.0f), Variant(3.0f), 0.5f, static_cast<EaseType>(e))) << e;
        EXPECT_FALSE(Variant::interpolate(out, Variant(Color()), Variant(Color()), 0.5f, static_cast<EaseType>(e)));
    }
    EXPECT_EQ(out.kind(), Variant::Float);
    EXPECT_EQ(out.get<float>(), 42.0f);
}

TEST(Variant, InterpolateSetsKindAndValue) {
    Variant out;
    ASSERT_TRUE(Variant::interpolate(out, Variant(glm::vec2(0, 0)), Variant(glm::vec2(2, 4)), 0.5f, EaseType::LINEAR));
    EXPECT_EQ(out.get<glm::vec2>(), glm::vec2(1, 2));
    ASSERT_TRUE(Variant::interpolate(out, Variant(10), Variant(20), 0.5f, EaseType::LINEAR));
    EXPECT_EQ(out.get<int>(), 15);
    // out may be an operand.
    ASSERT_TRUE(Variant::interpolate(out, out, Variant(25), 0.5f, EaseType::LINEAR));
    // Halfway between the 15 left in out and 25. Overwriting out before reading the operand would
    // lose the 15.
    EXPECT_EQ(out.get<int>(), 20);
}

TEST(Variant, BoolStepsOnlyAtTheEnds) {
    // Starting as an int shows that a successful step also changes the kind to bool.
    Variant out(7);
    EXPECT_TRUE(Variant::interpolate(out, Variant(false), Variant(true), 0.0f, EaseType::QUADRATIC_IN));
    EXPECT_FALSE(out.get<bool>());
    EXPECT_FALSE(Variant::interpolate(out, Variant(false), Variant(true), 0.5f, EaseType::LINEAR));
    EXPECT_FALSE(out.get<bool>());
    EXPECT_TRUE(Variant::interpolate(out, Variant(false), Variant(true), 1.0f, EaseType::LINEAR));
    EXPECT_TRUE(out.get<bool>());
    // A NaN position succeeds and takes the first operand. Since out held true before, the false
    // below proves it was written.
    EXPECT_TRUE(Variant::interpolate(out, Variant(false), Variant(true), kNaN, EaseType::LINEAR));
    EXPECT_FALSE(out.get<bool>());
    // The ease is ignored, even one without a routine.
    EXPECT_TRUE(Variant::interpolate(out, Variant(false), Variant(true), 1.0f, static_cast<EaseType>(30)));
    EXPECT_TRUE(out.get<bool>());
}
