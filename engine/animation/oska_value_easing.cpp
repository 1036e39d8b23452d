/*
 * Looks up an easing routine for a value type known only at run time. Each table entry is an
 * easeErased instance for one type and one curve, reached through untyped pointers, and
 * findEaseRoutine turns a kind and an ease into that entry or null.
 */
#include "engine/animation/oska_value_easing.h"

#include <cstring>

namespace oska {
namespace {

// Copying through locals avoids any alignment demand on the pointers and lets `out` be the same
// storage as `a` or `b`. T must be trivially copyable.
template <typename T, EaseType E>
void easeErased(const void* a, float t, const void* b, void* out) {
    T va;
    T vb;
    std::memcpy(&va, a, sizeof(T));
    std::memcpy(&vb, b, sizeof(T));
    const T r = easeValue<E, T>(va, t, vb);
    std::memcpy(out, &r, sizeof(T));
}

}  // namespace

// The column is the numeric EaseType, so the order here must follow the enum. Nineteen curves are
// followed by five null slots.
#define OSKA_EASE_ROW(T)                                                                          \
    {                                                                                             \
        &easeErased<T, EaseType::LINEAR>, &easeErased<T, EaseType::QUADRATIC_IN>,                 \
            &easeErased<T, EaseType::QUADRATIC_OUT>, &easeErased<T, EaseType::QUADRATIC_IN_OUT>,  \
            &easeErased<T, EaseType::CUBIC_IN>, &easeErased<T, EaseType::CUBIC_OUT>,              \
            &easeErased<T, EaseType::CUBIC_IN_OUT>, &easeErased<T, EaseType::QUARTIC_IN>,         \
            &easeErased<T, EaseType::QUARTIC_OUT>, &easeErased<T, EaseType::QUARTIC_IN_OUT>,      \
            &easeErased<T, EaseType::EXPONENTIAL_IN>, &easeErased<T, EaseType::EXPONENTIAL_OUT>,  \
            &easeErased<T, EaseType::EXPONENTIAL_IN_OUT>, &easeErased<T, EaseType::SINE_IN>,      \
            &easeErased<T, EaseType::SINE_OUT>, &easeErased<T, EaseType::SINE_IN_OUT>,            \
            &easeErased<T, EaseType::CIRCULAR_IN>, &easeErased<T, EaseType::CIRCULAR_OUT>,        \
            &easeErased<T, EaseType::CIRCULAR_IN_OUT>, nullptr, nullptr, nullptr, nullptr, nullptr \
    }

// Rows follow the kind numbers starting at 1, so reordering them changes which type a kind reads.
const ValueEaseRoutine easeByKind[kEaseTableRows][kEaseTableSlots] = {
    OSKA_EASE_ROW(float),       OSKA_EASE_ROW(glm::vec2),    OSKA_EASE_ROW(glm::vec3),
    OSKA_EASE_ROW(glm::vec4),   OSKA_EASE_ROW(signed char),  OSKA_EASE_ROW(short),
    OSKA_EASE_ROW(int),         OSKA_EASE_ROW(std::int64_t), OSKA_EASE_ROW(Color),
    OSKA_EASE_ROW(Rect2f),
};

#undef OSKA_EASE_ROW

ValueEaseRoutine findEaseRoutine(std::uint64_t kind, EaseType ease) {
    const auto e = static_cast<std::int64_t>(static_cast<std::int32_t>(ease));
    // Kind 0 has no row and would wrap around in `kind - 1`; kind 2 reads row 1, glm::vec2.
    if (kind < 1 || kind > kEaseTableRows) return nullptr;
    if (e < 0 || e >= static_cast<std::int64_t>(kEaseTableSlots)) return nullptr;
    // This can still be null for an ease in the unused slots, so callers must test the result even
    // when both numbers are in range.
    return easeByKind[kind - 1][e];
}

}  // namespace oska
