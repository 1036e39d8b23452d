/*
 * Turns an easing name or type into a callable curve. Each of the nineteen functions takes a start
 * and an end, forms the change between them in float and hands it to the easeDelta specialisation
 * of its type, which holds the formula. The name table, the enumerators and the function table
 * share one numbering, so an index found by name also selects the matching function.
 */
#include "engine/animation/oska_easing.h"

#include <cstring>

namespace oska {

bool easeTypeFromName(const char* name, EaseType* out) {
    // strcmp must not be given a null pointer, so null counts as an unknown name.
    if (name == nullptr) return false;
    for (std::size_t i = 0; i < kEaseTypeCount; ++i) {
        // The position becomes the type: "CUBIC_IN" matches at i = 4, which is EaseType::CUBIC_IN.
        if (std::strcmp(name, kEaseTypeNames[i]) == 0) {
            *out = static_cast<EaseType>(i);
            return true;
        }
    }
    return false;
}

namespace ease {

#define OSKA_DEFINE_EASE(fn, type)                                         \
    float fn(float t, float d, float s, float e) {                         \
        const float delta = e - s;                                         \
        return detail::easeDelta<EaseType::type>(t, d, s, delta);          \
    }

OSKA_DEFINE_EASE(linear, LINEAR)
OSKA_DEFINE_EASE(quadraticIn, QUADRATIC_IN)
OSKA_DEFINE_EASE(quadraticOut, QUADRATIC_OUT)
OSKA_DEFINE_EASE(quadraticInOut, QUADRATIC_IN_OUT)
OSKA_DEFINE_EASE(cubicIn, CUBIC_IN)
OSKA_DEFINE_EASE(cubicOut, CUBIC_OUT)
OSKA_DEFINE_EASE(cubicInOut, CUBIC_IN_OUT)
OSKA_DEFINE_EASE(quarticIn, QUARTIC_IN)
OSKA_DEFINE_EASE(quarticOut, QUARTIC_OUT)
OSKA_DEFINE_EASE(quarticInOut, QUARTIC_IN_OUT)
OSKA_DEFINE_EASE(exponentialIn, EXPONENTIAL_IN)
OSKA_DEFINE_EASE(exponentialOut, EXPONENTIAL_OUT)
OSKA_DEFINE_EASE(exponentialInOut, EXPONENTIAL_IN_OUT)
OSKA_DEFINE_EASE(sineIn, SINE_IN)
OSKA_DEFINE_EASE(sineOut, SINE_OUT)
OSKA_DEFINE_EASE(sineInOut, SINE_IN_OUT)
OSKA_DEFINE_EASE(circularIn, CIRCULAR_IN)
OSKA_DEFINE_EASE(circularOut, CIRCULAR_OUT)
OSKA_DEFINE_EASE(circularInOut, CIRCULAR_IN_OUT)

#undef OSKA_DEFINE_EASE

}  // namespace ease

namespace {
// Entries must stay in enumerator order, since the type's value is the index: EXPONENTIAL_IN is 10
// and ease::exponentialIn stands at index 10.
constexpr EaseFunction kEaseFunctions[kEaseTypeCount] = {
    ease::linear,        ease::quadraticIn,      ease::quadraticOut,  ease::quadraticInOut,
    ease::cubicIn,       ease::cubicOut,         ease::cubicInOut,    ease::quarticIn,
    ease::quarticOut,    ease::quarticInOut,     ease::exponentialIn, ease::exponentialOut,
    ease::exponentialInOut, ease::sineIn,        ease::sineOut,       ease::sineInOut,
    ease::circularIn,    ease::circularOut,      ease::circularInOut,
};
}  // namespace

EaseFunction easeFunction(EaseType type) {
    return isValidEaseType(type) ? kEaseFunctions[static_cast<std::int32_t>(type)] : nullptr;
}

}  // namespace oska
