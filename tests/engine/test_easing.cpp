/*
 * Checks the scalar easing curves, the tween that plays one of them over time, and the typed
 * easing that blends numbers, vectors, colours and rectangles. A scalar curve takes time,
 * duration, start and end; a tween keeps a pointer to such a function and calls it from update().
 * Typed easing takes a fraction from 0 to 1 instead and finds its routine by value kind and curve.
 * The scalar curves are first checked against closed-form fractions and then serve as the
 * reference for the typed float results. The tests share a constant table and one call counter,
 * which is reset before it is used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/animation/oska_easing.h"
#include "engine/animation/oska_tween.h"
#include "engine/animation/oska_value_easing.h"
#include "engine/animation/oska_variant.h"

using namespace oska;

namespace {

// Pairs a curve with its expected progress at half time. For example, EXPONENTIAL_IN gives 2^-5 =
// 0.03125, SINE_IN gives 1 - cos(pi/4) = 0.2929 and CIRCULAR_IN gives 1 - sqrt(0.75) = 0.1340.
struct CurveCase {
    EaseType type;
    float half;  // fraction of the change at t = d / 2
};

// Fractions at the half-way point, from the closed forms of the curves.
const CurveCase kCurves[] = {
    {EaseType::LINEAR, 0.5f},
    {EaseType::QUADRATIC_IN, 0.25f},
    {EaseType::QUADRATIC_OUT, 0.75f},
    {EaseType::QUADRATIC_IN_OUT, 0.5f},
    {EaseType::CUBIC_IN, 0.125f},
    {EaseType::CUBIC_OUT, 0.875f},
    {EaseType::CUBIC_IN_OUT, 0.5f},
    {EaseType::QUARTIC_IN, 0.0625f},
    {EaseType::QUARTIC_OUT, 0.9375f},
    {EaseType::QUARTIC_IN_OUT, 0.5f},
    {EaseType::EXPONENTIAL_IN, 0.03125f},
    {EaseType::EXPONENTIAL_OUT, 0.96875f},
    {EaseType::EXPONENTIAL_IN_OUT, 0.5f},
    {EaseType::SINE_IN, 0.29289322f},
    {EaseType::SINE_OUT, 0.70710678f},
    {EaseType::SINE_IN_OUT, 0.5f},
    {EaseType::CIRCULAR_IN, 0.13397460f},
    {EaseType::CIRCULAR_OUT, 0.86602540f},
    {EaseType::CIRCULAR_IN_OUT, 0.5f},
};

// Picks out the curves that miss their exact start or end value, which the general end-point check
// has to skip.
bool isExponential(EaseType t) {
    return t == EaseType::EXPONENTIAL_IN || t == EaseType::EXPONENTIAL_OUT || t == EaseType::EXPONENTIAL_IN_OUT;
}

// Picks out the curves built from two halves that join at half time. A new curve of this sort must
// be added here, or the default case leaves its join untested.
bool isInOut(EaseType t) {
    switch (t) {
        case EaseType::QUADRATIC_IN_OUT:
        case EaseType::CUBIC_IN_OUT:
        case EaseType::QUARTIC_IN_OUT:
        case EaseType::EXPONENTIAL_IN_OUT:
        case EaseType::SINE_IN_OUT:
        case EaseType::CIRCULAR_IN_OUT:
            return true;
        default:
            return false;
    }
}

// Counts calls to countingCurve(), so that a test can tell whether a tween evaluated its curve at
// all.
int g_curveCalls = 0;
// Has the signature of the other curves, so it can be stored in Tween::ease.
float countingCurve(float t, float d, float s, float e) {
    ++g_curveCalls;
    return ease::linear(t, d, s, e);
}

}  // namespace

TEST(Easing, NamesFollowTheValues) {
    // The loop below would pass for a table in any order, so these four entries pin names to fixed
    // positions.
    EXPECT_STREQ(kEaseTypeNames[0], "LINEAR");
    EXPECT_STREQ(kEaseTypeNames[3], "QUADRATIC_IN_OUT");
    EXPECT_STREQ(kEaseTypeNames[12], "EXPONENTIAL_IN_OUT");
    EXPECT_STREQ(kEaseTypeNames[18], "CIRCULAR_IN_OUT");
    for (std::size_t i = 0; i < kEaseTypeCount; ++i) {
        EaseType found = EaseType::LINEAR;
        ASSERT_TRUE(easeTypeFromName(kEaseTypeNames[i], &found));
        EXPECT_EQ(static_cast<std::size_t>(found), i);
        EXPECT_STREQ(easeTypeName(static_cast<EaseType>(i)), kEaseTypeNames[i]);
    }
    // Starts as something other than LINEAR, the first value, so that a failed lookup which still
    // wrote a default would show. Names are matched with their case.
    EaseType untouched = EaseType::SINE_IN;
    EXPECT_FALSE(easeTypeFromName("linear", &untouched));
    EXPECT_FALSE(easeTypeFromName(nullptr, &untouched));
    EXPECT_EQ(untouched, EaseType::SINE_IN);
    // The last curve has value 18, so 19 is the first one out of range.
    EXPECT_EQ(easeTypeName(static_cast<EaseType>(19)), nullptr);
    EXPECT_EQ(easeFunction(static_cast<EaseType>(19)), nullptr);
    EXPECT_EQ(easeFunction(static_cast<EaseType>(-1)), nullptr);
}

TEST(Easing, EveryCurveAtItsStartMiddleAndEnd) {
    const float s = 2.0f, e = 10.0f, d = 4.0f, delta = e - s;
    for (const CurveCase& c : kCurves) {
        SCOPED_TRACE(easeTypeName(c.type));
        const EaseFunction f = easeFunction(c.type);
        ASSERT_NE(f, nullptr);
        // With a start of 2 and a change of 8, QUADRATIC_IN must give 2 + 0.25 * 8 = 4.
        EXPECT_NEAR(f(d / 2, d, s, e), s + c.half * delta, 1e-5f);
        if (!isExponential(c.type)) {
            EXPECT_NEAR(f(0.0f, d, s, e), s, 1e-6f);
            EXPECT_NEAR(f(d, d, s, e), e, 1e-6f);
        }
        if (isInOut(c.type)) {
            // Both branches meet at v = 1 (the circular one with an upright tangent).
            const float justBefore = std::nextafter(d / 2, 0.0f);
            // The tolerance is wide because of the circular curve. One float step below the middle
            // v is 1 - 2^-24, so sqrt(1 - v*v) is about 0.00035, and half the change of 8 turns
            // that into a gap of about 0.0014.
            EXPECT_NEAR(f(justBefore, d, s, e), f(d / 2, d, s, e), 5e-3f);
        }
    }
}

TEST(Easing, ExponentialCurvesNeverReachTheirEnds) {
    const float s = 2.0f, e = 10.0f, d = 4.0f, delta = e - s;
    // The curve is a power of two that starts at 2^-10, so it begins 8/1024 above the start. The
    // in-out form halves that offset to 1/2048 at both ends.
    EXPECT_FLOAT_EQ(ease::exponentialIn(0, d, s, e), s + delta / 1024);
    EXPECT_FLOAT_EQ(ease::exponentialOut(d, d, s, e), s + delta * 1023 / 1024);
    EXPECT_FLOAT_EQ(ease::exponentialInOut(0, d, s, e), s + delta / 2048);
    EXPECT_FLOAT_EQ(ease::exponentialInOut(d, d, s, e), e - delta / 2048);
}

TEST(Easing, CurvesExtrapolatePastTheDuration) {
    EXPECT_FLOAT_EQ(ease::quadraticIn(2, 1, 1, 3), 1 + 4 * 2);
    // Past the duration the square root gets 1 - 2.25, which is negative, so the result is NaN.
    // The curves do not clamp time; a caller has to.
    EXPECT_TRUE(std::isnan(ease::circularIn(1.5f, 1, 0, 1)));
    EXPECT_FLOAT_EQ(ease::linear(-1, 2, 0, 10), -5);
}

TEST(Tween, RunsToItsEndAndStops) {
    Tween tween(0, 1.5f, -10, 0, EaseType::SINE_IN_OUT);
    EXPECT_FLOAT_EQ(tween.value, -10);  // before the first update
    EXPECT_FLOAT_EQ(tween.update(0.75f), -5);
    EXPECT_FALSE(tween.isFinished());
    // 0.75 + 1.0 passes the duration of 1.5, so time is held at 1.5 and the value is the end
    // value.
    EXPECT_FLOAT_EQ(tween.update(1.0f), 0);
    EXPECT_FLOAT_EQ(tween.time, 1.5f);
    EXPECT_TRUE(tween.isFinished());

    // Swapped in after the end, so a count of 0 shows that a finished tween returns its stored
    // value without calling the curve.
    tween.ease = countingCurve;
    g_curveCalls = 0;
    EXPECT_FLOAT_EQ(tween.update(1.0f), 0);
    EXPECT_EQ(g_curveCalls, 0);
    EXPECT_FLOAT_EQ(tween.time, 1.5f);
}

TEST(Tween, ExactlyReachingTheDurationFinishes) {
    Tween tween(0, 1, 0, 10, EaseType::LINEAR);
    EXPECT_FLOAT_EQ(tween.update(1), 10);
    EXPECT_TRUE(tween.isFinished());
    Tween expo(0, 1, 0, 1024, EaseType::EXPONENTIAL_OUT);
    // Time is clamped to 1 and the curve is evaluated there, giving 1024 * 1023/1024. The end
    // value is not substituted.
    EXPECT_FLOAT_EQ(expo.update(2), 1023);  // just short of its end
}

TEST(Tween, ResetKeepsTheStoredValueUntilTheNextUpdate) {
    Tween tween(0, 1.5f, -10, 0, EaseType::SINE_IN_OUT);
    tween.update(2.0f);
    ASSERT_TRUE(tween.isFinished());
    // Gives a new start and end and rewinds time, but leaves the duration, initialStart and the
    // stored value alone. Until the next update, value still shows the old end 0 and not the new
    // start 1.25.
    tween.reset(1.25f, 1.15f);
    EXPECT_FALSE(tween.isFinished());
    EXPECT_FLOAT_EQ(tween.time, 0);
    EXPECT_FLOAT_EQ(tween.value, 0);
    EXPECT_FLOAT_EQ(tween.initialStart, -10);
    EXPECT_FLOAT_EQ(tween.duration, 1.5f);
    EXPECT_FLOAT_EQ(tween.update(0.3f), ease::sineInOut(0.3f, 1.5f, 1.25f, 1.15f));

    tween.finish();
    EXPECT_TRUE(tween.isFinished());
    tween.restart();
    EXPECT_FALSE(tween.isFinished());
    EXPECT_FLOAT_EQ(tween.time, 0);
}

TEST(Tween, NegativeStepsMoveBack) {
    Tween tween(0, 2, 0, 10, EaseType::LINEAR);
    EXPECT_FLOAT_EQ(tween.update(1), 5);
    EXPECT_FLOAT_EQ(tween.update(-0.5f), 2.5f);
    // Time goes from 0.5 to -0.5 and is not held at zero, so the value drops below the start.
    EXPECT_FLOAT_EQ(tween.update(-1), -2.5f);
}

TEST(Tween, NoCurveOrNoLengthNeverGivesNaN) {
    // An unknown curve type leaves the function pointer null; the first update then keeps the
    // start value and finishes.
    Tween noCurve(0, 1, 3, 7, static_cast<EaseType>(19));
    EXPECT_EQ(noCurve.ease, nullptr);
    EXPECT_FLOAT_EQ(noCurve.update(0.5f), 3);
    EXPECT_TRUE(noCurve.isFinished());

    // Dividing by a zero duration could give NaN, so an empty tween goes straight to its end
    // value, even on a negative step after restart().
    for (float duration : {0.0f, -1.0f}) {
        Tween empty(0, duration, 3, 7, EaseType::QUADRATIC_IN);
        EXPECT_FLOAT_EQ(empty.update(0.1f), 7);
        EXPECT_TRUE(empty.isFinished());
        empty.restart();
        EXPECT_FLOAT_EQ(empty.update(-0.1f), 7);
    }
}

// --- typed easing -----------------------------------------------------------

TEST(ValueEasing, TableHasEveryCurveForEveryKind) {
    for (std::size_t row = 0; row < kEaseTableRows; ++row) {
        for (std::size_t slot = 0; slot < kEaseTableSlots; ++slot) {
            // Slots beyond the last curve stay null, so a lookup there reports no routine.
            if (slot < kEaseTypeCount) {
                EXPECT_NE(easeByKind[row][slot], nullptr) << row << "," << slot;
            } else {
                EXPECT_EQ(easeByKind[row][slot], nullptr) << row << "," << slot;
            }
        }
    }
    EXPECT_EQ(findEaseRoutine(1, static_cast<EaseType>(24)), nullptr);
    EXPECT_EQ(findEaseRoutine(1, static_cast<EaseType>(-3)), nullptr);
    // Kind 0 finds nothing although row 0 of the table is filled, so a kind is not itself a row
    // index.
    EXPECT_EQ(findEaseRoutine(0, EaseType::LINEAR), nullptr);
    EXPECT_EQ(findEaseRoutine(11, EaseType::LINEAR), nullptr);
}

TEST(ValueEasing, FloatFollowsTheScalarCurves) {
    for (std::size_t e = 0; e < kEaseTypeCount; ++e) {
        const auto type = static_cast<EaseType>(e);
        for (float t : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
            Variant out;
            ASSERT_TRUE(Variant::interpolate(out, Variant(3.0f), Variant(-5.0f), t, type));
            // With a duration of 1, time equals the fraction, so both forms should agree.
            EXPECT_FLOAT_EQ(out.get<float>(), easeFunction(type)(t, 1.0f, 3.0f, -5.0f)) << e << " " << t;
        }
    }
    EXPECT_FLOAT_EQ(easeValue<EaseType::EXPONENTIAL_IN>(0.0f, 0.0f, 1000.0f), 0.9765625f);
}

TEST(ValueEasing, IntegersTruncateTowardZero) {
    EXPECT_EQ((easeValue<EaseType::LINEAR, signed char>(0, 0.55f, 10)), 5);
    // 10 - 5.5 = 4.5 becomes 4. Truncating the change to -5 first would give 5, so it is the final
    // sum that is cut.
    EXPECT_EQ((easeValue<EaseType::LINEAR, signed char>(10, 0.55f, 0)), 4);
    EXPECT_EQ((easeValue<EaseType::LINEAR, signed char>(0, 0.55f, -10)), -5);
    // The value is 2^24 + 1, which a float cannot hold, so an int can lose its last digit even at
    // fraction 0.
    EXPECT_EQ((easeValue<EaseType::LINEAR, int>(16777217, 0.0f, 16777217)), 16777216);
    EXPECT_EQ((easeValue<EaseType::QUADRATIC_IN_OUT, short>(-100, 0.5f, 100)), 0);
    // The curve gives 2 * 0.25 * 0.25 = 0.125, and -100 + 0.125 * 200 = -75.
    EXPECT_EQ((easeValue<EaseType::QUADRATIC_IN_OUT, short>(-100, 0.25f, 100)), -75);
    EXPECT_EQ((easeValue<EaseType::EXPONENTIAL_IN, int>(0, 0.0f, 1000)), 0);
    EXPECT_EQ((easeValue<EaseType::LINEAR, std::int64_t>(-4000, 0.5f, 6000)), 1000);
    // Differences that overflow the operand type are formed wide enough.
    EXPECT_EQ((easeValue<EaseType::LINEAR, int>(-2000000000, 1.0f, 2000000000)), 2000000000);
    // As a float, 2147483647 rounds up to 2^31, which does not fit an int.
    EXPECT_EQ((easeValue<EaseType::LINEAR, int>(0, 1.0f, 2147483647)), 2147483647);  // saturates, not UB
    EXPECT_EQ((easeValue<EaseType::LINEAR, std::int64_t>(INT64_MIN, 1.0f, INT64_MAX)), INT64_MAX);

    // Stored in the kind's own width.
    Variant out;
    ASSERT_TRUE(Variant::interpolate(out, Variant(static_cast<short>(-100)), Variant(static_cast<short>(100)),
                                     0.25f, EaseType::QUADRATIC_IN_OUT));
    EXPECT_EQ(out.kind(), Variant::Int16);
    EXPECT_EQ(out.get<short>(), -75);
}

TEST(ValueEasing, CompositeKindsEaseEachComponent) {
    EXPECT_EQ((easeValue<EaseType::LINEAR>(glm::vec3(0), 0.5f, glm::vec3(2, 4, 8))), glm::vec3(1, 2, 4));
    // The fraction is 0.25, so x is 0.25 * 4 = 1 and y is 10 - 0.25 * 8 = 8.
    const glm::vec2 q = easeValue<EaseType::QUADRATIC_IN>(glm::vec2(0, 10), 0.5f, glm::vec2(4, 2));
    EXPECT_FLOAT_EQ(q.x, 1);
    EXPECT_FLOAT_EQ(q.y, 8);
    const Color c = easeValue<EaseType::LINEAR>(Color(0, 0, 0, 1), 0.5f, Color(4, 4, 4, 1));
    EXPECT_EQ(c, Color(2, 2, 2, 1));  // not clamped

    const Rect2f from(0, 0, 10, 10), to(2, 2, 4, 4);
    // The four corner numbers are eased one by one: 10 towards 4 gives 7 at half way.
    EXPECT_EQ(easeValue<EaseType::LINEAR>(from, 0.5f, to), Rect2f(1, 1, 7, 7));
    EXPECT_EQ(easeValue<EaseType::LINEAR>(from, 1.0f, to), to);
    EXPECT_EQ(easeValue<EaseType::LINEAR>(from, 0.0f, to), from);
}
