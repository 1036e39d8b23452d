#pragma once
// Easing curves: nineteen named shapes of a value moving from a start to an
// end over a duration.

#include <cstddef>
#include <cstdint>

namespace oska {

enum class EaseType : std::int32_t {
    LINEAR = 0,
    QUADRATIC_IN = 1,
    QUADRATIC_OUT = 2,
    QUADRATIC_IN_OUT = 3,
    CUBIC_IN = 4,
    CUBIC_OUT = 5,
    CUBIC_IN_OUT = 6,
    QUARTIC_IN = 7,
    QUARTIC_OUT = 8,
    QUARTIC_IN_OUT = 9,
    EXPONENTIAL_IN = 10,
    EXPONENTIAL_OUT = 11,
    EXPONENTIAL_IN_OUT = 12,
    SINE_IN = 13,
    SINE_OUT = 14,
    SINE_IN_OUT = 15,
    CIRCULAR_IN = 16,
    CIRCULAR_OUT = 17,
    CIRCULAR_IN_OUT = 18,
};

inline constexpr std::size_t kEaseTypeCount = 19;

// Names indexed by value; timeline files, the JSON codec and Lua's EaseType
// table all take their names from here.
inline constexpr const char* kEaseTypeNames[kEaseTypeCount] = {
    "LINEAR",          "QUADRATIC_IN",       "QUADRATIC_OUT",   "QUADRATIC_IN_OUT",
    "CUBIC_IN",        "CUBIC_OUT",          "CUBIC_IN_OUT",    "QUARTIC_IN",
    "QUARTIC_OUT",     "QUARTIC_IN_OUT",     "EXPONENTIAL_IN",  "EXPONENTIAL_OUT",
    "EXPONENTIAL_IN_OUT", "SINE_IN",         "SINE_OUT",        "SINE_IN_OUT",
    "CIRCULAR_IN",     "CIRCULAR_OUT",       "CIRCULAR_IN_OUT",
};

constexpr bool isValidEaseType(EaseType type) {
    return static_cast<std::int32_t>(type) >= 0 && static_cast<std::int32_t>(type) < static_cast<std::int32_t>(kEaseTypeCount);
}

// The name of a valid type; null otherwise.
constexpr const char* easeTypeName(EaseType type) {
    return isValidEaseType(type) ? kEaseTypeNames[static_cast<std::int32_t>(type)] : nullptr;
}

// Exact, case-sensitive lookup by name. False (out untouched) when no name
// matches.
bool easeTypeFromName(const char* name, EaseType* out);

// (elapsed time, duration, start, end) -> value.
using EaseFunction = float (*)(float t, float d, float s, float e);

namespace ease {

// The curves use single-precision arithmetic throughout and clamp nothing:
// times outside [0, d] extrapolate the formula.
float linear(float t, float d, float s, float e);
float quadraticIn(float t, float d, float s, float e);
float quadraticOut(float t, float d, float s, float e);
float quadraticInOut(float t, float d, float s, float e);
float cubicIn(float t, float d, float s, float e);
float cubicOut(float t, float d, float s, float e);
float cubicInOut(float t, float d, float s, float e);
float quarticIn(float t, float d, float s, float e);
float quarticOut(float t, float d, float s, float e);
float quarticInOut(float t, float d, float s, float e);
float exponentialIn(float t, float d, float s, float e);
float exponentialOut(float t, float d, float s, float e);
float exponentialInOut(float t, float d, float s, float e);
float sineIn(float t, float d, float s, float e);
float sineOut(float t, float d, float s, float e);
float sineInOut(float t, float d, float s, float e);
float circularIn(float t, float d, float s, float e);
float circularOut(float t, float d, float s, float e);
float circularInOut(float t, float d, float s, float e);

}  // namespace ease

// The curve of a type; null for a type outside 0..18.
EaseFunction easeFunction(EaseType type);

namespace detail {

// The curves in terms of the start and the change (end - start), so callers
// that form the change in another arithmetic (integers) share the formulas.
template <EaseType E>
inline float easeDelta(float t, float d, float s, float delta);

}  // namespace detail
}  // namespace oska

#include "engine/animation/oska_easing_impl.h"
