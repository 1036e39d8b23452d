/*
 * Defines one easeDelta specialisation for each easing type, computing the value at time t from
 * the start s and the whole change c. Most curves first reduce time to a progress of 0 to 1, or to
 * -1 to 0 for the mirrored out curves. Most in-out curves double the progress to 0 to 2 and switch
 * formula at 1, where both halves must meet at s + c / 2. Nothing guards the division, so d must
 * not be 0.
 */
#pragma once
// Curve formulas shared by the scalar curves and the typed easing of values.
// Included from oska_easing.h only.

#include <cmath>

namespace oska::detail {

// A progress of 0 to 1 times this covers a quarter wave, which takes the cosine from 1 to 0 and
// the sine from 0 to 1.
inline constexpr float kEaseHalfPi = 1.5707964f;  // bits 0x3FC90FDB
inline constexpr float kEasePi = 3.1415927f;      // bits 0x40490FDB

template <>
inline float easeDelta<EaseType::LINEAR>(float t, float d, float s, float c) {
    const float u = t / d;
    return s + u * c;
}
template <>
inline float easeDelta<EaseType::QUADRATIC_IN>(float t, float d, float s, float c) {
    const float u = t / d;
    return s + c * u * u;
}
template <>
inline float easeDelta<EaseType::QUADRATIC_OUT>(float t, float d, float s, float c) {
    const float u = t / d;
    // At u = 0.5 the product u * (u - 2) is -0.75, so three quarters of the change is done at half
    // time.
    return s - c * u * (u - 2.0f);
}
template <>
inline float easeDelta<EaseType::QUADRATIC_IN_OUT>(float t, float d, float s, float c) {
    const float u = t / d;
    const float v = u + u;
    if (v < 1.0f) return s + 0.5f * c * v * v;
    // At v = 1 the bracket is -1 and gives s + c / 2, joining the first half; at v = 2 it is -2
    // and gives s + c.
    return s - ((v - 1.0f) * (v - 3.0f) - 1.0f) * c * 0.5f;
}
template <>
inline float easeDelta<EaseType::CUBIC_IN>(float t, float d, float s, float c) {
    const float u = t / d;
    return s + c * u * u * u;
}
template <>
inline float easeDelta<EaseType::CUBIC_OUT>(float t, float d, float s, float c) {
    const float w = t / d - 1.0f;
    // w runs from -1 to 0, so its cube plus 1 runs from 0 to 1; half time gives 0.875 of the
    // change.
    return s + (w * w * w + 1.0f) * c;
}
template <>
inline float easeDelta<EaseType::CUBIC_IN_OUT>(float t, float d, float s, float c) {
    const float v = t * (2.0f / d);
    if (v < 1.0f) return s + 0.5f * c * v * v * v;
    const float w = v - 2.0f;
    return s + (w * w * w + 2.0f) * 0.5f * c;
}
template <>
inline float easeDelta<EaseType::QUARTIC_IN>(float t, float d, float s, float c) {
    const float u = t / d;
    return s + c * u * u * u * u;
}
template <>
inline float easeDelta<EaseType::QUARTIC_OUT>(float t, float d, float s, float c) {
    const float w = t / d - 1.0f;
    // The fourth power loses the sign of w, hence the subtraction: w = -0.5 gives 0.0625 - 1, so
    // 0.9375 of the change is added.
    return s - (w * w * w * w - 1.0f) * c;
}
template <>
inline float easeDelta<EaseType::QUARTIC_IN_OUT>(float t, float d, float s, float c) {
    const float v = t * (2.0f / d);
    if (v < 1.0f) return s + 0.5f * c * v * v * v * v;
    const float w = v - 2.0f;
    return s - (w * w * w * w - 2.0f) * c * 0.5f;
}
template <>
inline float easeDelta<EaseType::EXPONENTIAL_IN>(float t, float d, float s, float c) {
    const float u = t / d;
    // The power is 1/1024 at t = 0, so the curve starts slightly off s but ends at s + c.
    return s + c * std::pow(2.0f, 10.0f * (u - 1.0f));
}
template <>
inline float easeDelta<EaseType::EXPONENTIAL_OUT>(float t, float d, float s, float c) {
    // The reverse of the in curve: it starts at s and reaches 1023/1024 of the change at t = d.
    return s + (1.0f - std::pow(2.0f, (-10.0f * t) / d)) * c;
}
template <>
inline float easeDelta<EaseType::EXPONENTIAL_IN_OUT>(float t, float d, float s, float c) {
    const float v = t * (2.0f / d);
    if (v < 1.0f) return s + 0.5f * c * std::pow(2.0f, 10.0f * (v - 1.0f));
    return s + 0.5f * c * (2.0f - std::pow(2.0f, -10.0f * (v - 1.0f)));
}
template <>
inline float easeDelta<EaseType::SINE_IN>(float t, float d, float s, float c) {
    const float u = t / d;
    return s + (c - c * std::cos(u * kEaseHalfPi));
}
template <>
inline float easeDelta<EaseType::SINE_OUT>(float t, float d, float s, float c) {
    const float u = t / d;
    return s + c * std::sin(u * kEaseHalfPi);
}
template <>
inline float easeDelta<EaseType::SINE_IN_OUT>(float t, float d, float s, float c) {
    return s - (std::cos((t * kEasePi) / d) - 1.0f) * c * 0.5f;
}
template <>
inline float easeDelta<EaseType::CIRCULAR_IN>(float t, float d, float s, float c) {
    const float u = t / d;
    // Past u = 1 the root's argument turns negative and the result is NaN, so the circular curves
    // need t within the duration.
    return s - (std::sqrt(1.0f - u * u) - 1.0f) * c;
}
template <>
inline float easeDelta<EaseType::CIRCULAR_OUT>(float t, float d, float s, float c) {
    const float w = t / d - 1.0f;
    return s + c * std::sqrt(1.0f - w * w);
}
template <>
inline float easeDelta<EaseType::CIRCULAR_IN_OUT>(float t, float d, float s, float c) {
    const float v = t * (2.0f / d);
    if (v < 1.0f) return s - (std::sqrt(1.0f - v * v) - 1.0f) * c * 0.5f;
    const float w = v - 2.0f;
    // w runs from -1 to 0 here: the root is 0 at the middle, giving half the change, and 1 at the
    // end, giving all of it.
    return s + (std::sqrt(1.0f - w * w) + 1.0f) * 0.5f * c;
}

}  // namespace oska::detail
