#pragma once
// Easing of the numeric Variant kinds: one routine per (curve, value type),
// reached through one table indexed by kind and EaseType.

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/animation/oska_easing.h"
#include "engine/animation/oska_variant.h"

namespace oska {

namespace detail {

// Float to integer by truncation toward zero, saturating at the type's range
// (NaN gives 0).
template <typename I>
I truncateSaturated(float value) {
    if (std::isnan(value)) return I(0);
    constexpr float lo = static_cast<float>(std::numeric_limits<I>::min());
    // 2^(bits-1) is exact in float; anything at or above it is out of range.
    constexpr float hi = -lo;
    if (value <= lo) return std::numeric_limits<I>::min();
    if (value >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}

template <EaseType E>
inline float easeUnit(float a, float t, float b) {
    const float delta = b - a;
    return easeDelta<E>(t, 1.0f, a, delta);
}

template <EaseType E, typename I>
inline I easeInteger(I a, float t, I b) {
    float delta;
    if constexpr (sizeof(I) < 8) {
        // Formed in 64 bits so that no int32 pair overflows.
        delta = static_cast<float>(static_cast<std::int64_t>(b) - static_cast<std::int64_t>(a));
    } else {
        std::int64_t d64;
        if (__builtin_sub_overflow(b, a, &d64)) {
            delta = static_cast<float>(b) - static_cast<float>(a);
        } else {
            delta = static_cast<float>(d64);
        }
    }
    const float r = easeDelta<E>(t, 1.0f, static_cast<float>(a), delta);
    return truncateSaturated<I>(r);
}

}  // namespace detail

// The value between a (t = 0) and b (t = 1) on curve E. Vector, colour and
// rectangle components are eased independently; integers are eased in
// single precision and truncated toward zero. Nothing is clamped.
template <EaseType E, typename T>
T easeValue(const T& a, float t, const T& b) {
    if constexpr (std::is_same_v<T, float>) {
        return detail::easeUnit<E>(a, t, b);
    } else if constexpr (std::is_same_v<T, glm::vec2> || std::is_same_v<T, glm::vec3> ||
                         std::is_same_v<T, glm::vec4>) {
        T r;
        for (int i = 0; i < T::length(); ++i) r[i] = detail::easeUnit<E>(a[i], t, b[i]);
        return r;
    } else if constexpr (std::is_same_v<T, Color>) {
        return Color(detail::easeUnit<E>(a.r, t, b.r), detail::easeUnit<E>(a.g, t, b.g),
                     detail::easeUnit<E>(a.b, t, b.b), detail::easeUnit<E>(a.a, t, b.a));
    } else if constexpr (std::is_same_v<T, Rect2f>) {
        // The stored corners, not re-sorted.
        return Rect2f(detail::easeUnit<E>(a.x0, t, b.x0), detail::easeUnit<E>(a.y0, t, b.y0),
                      detail::easeUnit<E>(a.x1, t, b.x1), detail::easeUnit<E>(a.y1, t, b.y1));
    } else {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
        return detail::easeInteger<E, T>(a, t, b);
    }
}

// Type-erased routine: reads a and b as the row's value type and writes the
// result into out (a payload of at least 16 bytes).
using ValueEaseRoutine = void (*)(const void* a, float t, const void* b, void* out);

inline constexpr std::size_t kEaseTableSlots = 24;
inline constexpr std::size_t kEaseTableRows = 10;

// Row r holds the routines of Variant kind r + 1 (float ... Rect2f); slot e
// the routine of EaseType e. Slots 19..23 are null.
extern const ValueEaseRoutine easeByKind[kEaseTableRows][kEaseTableSlots];

// The routine of a kind (1..10) and ease; null for anything outside the table
// or a null slot.
ValueEaseRoutine findEaseRoutine(std::uint64_t kind, EaseType ease);

}  // namespace oska
