/*
 * Converts colour components to and from the 0 to 255 scale and maintains a gradient's keys.
 * Evaluation scans for the first key not earlier than the asked time, so it relies on ascending
 * order: adding a key sorts again, but code that changes a key's time through a reference must
 * call sortKeys itself. The selection is stored as an id, not a position, so sorting does not
 * disturb it.
 */
#include "engine/graphics/oska_color.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace oska {

namespace {

// The single-precision constant for 1/255.
constexpr float kInv255 = 0.003921569f;

std::int32_t to8(float component) {
    const double v = static_cast<double>(component) * 255.0;
    // NaN would pass both limit checks below, and converting it to an integer is undefined.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

void Color::setR8(std::uint8_t v) { r = static_cast<float>(v) * kInv255; }
void Color::setG8(std::uint8_t v) { g = static_cast<float>(v) * kInv255; }
void Color::setB8(std::uint8_t v) { b = static_cast<float>(v) * kInv255; }
void Color::setA8(std::uint8_t v) { a = static_cast<float>(v) * kInv255; }

std::int32_t Color::r8() const { return to8(r); }
std::int32_t Color::g8() const { return to8(g); }
std::int32_t Color::b8() const { return to8(b); }
std::int32_t Color::a8() const { return to8(a); }

ColorInterpolation::ColorInterpolation(const Color& color) { addKey(color, 0.0f, true); }

void ColorInterpolation::addKey(const Color& color, float time, bool select) {
    // A gradient read from a file may carry a counter below its keys' ids;
    // never hand out an id that is already in use.
    for (const Key& k : colors) uid_track = std::max(uid_track, k.i);
    // With uid_track at 2 and a highest id of 7, the loop raises it to 7 and the new key gets 8.
    uid_track = uid_track + 1;
    colors.push_back(Key{color, time, uid_track});
    sortKeys();
    if (select) selected = uid_track;
}

void ColorInterpolation::removeKey(std::int32_t id) {
    for (auto it = colors.begin(); it != colors.end(); ++it) {
        if (it->i == id) {
            colors.erase(it);
            return;
        }
    }
}

ColorInterpolation::Key& ColorInterpolation::key(std::uint32_t index) { return colors[index]; }
const ColorInterpolation::Key& ColorInterpolation::key(std::uint32_t index) const {
    return colors[index];
}

ColorInterpolation::Key* ColorInterpolation::findKey(std::int32_t id) {
    for (Key& k : colors)
        if (k.i == id) return &k;
    return nullptr;
}

const ColorInterpolation::Key* ColorInterpolation::findKey(std::int32_t id) const {
    for (const Key& k : colors)
        if (k.i == id) return &k;
    return nullptr;
}

ColorInterpolation::Key* ColorInterpolation::selectedKey() {
    if (selected == 0) return nullptr;
    // The selected key may have been removed since; the search then finds nothing and gives null.
    return findKey(selected);
}

void ColorInterpolation::selectKey(std::uint32_t index) { selected = colors[index].i; }

void ColorInterpolation::sortKeys() {
    // Stable: stays in bounds even when a time is NaN.
    std::stable_sort(colors.begin(), colors.end(),
                     [](const Key& x, const Key& y) { return x.t < y.t; });
}

Color ColorInterpolation::evaluate(float t) const {
    if (colors.empty()) return Color(0.0f, 0.0f, 0.0f, 1.0f);

    const std::size_t n = colors.size();
    // A NaN time fails the comparison at once and so yields the first key's colour.
    std::size_t index = 0;
    while (index < n && t > colors[index].t) ++index;

    const Key* previous;
    const Key* next;
    if (index == n) {
        previous = &colors[n - 1];
        next = &colors[0];
    } else if (index == 0) {
        previous = next = &colors[0];
    } else {
        previous = &colors[index - 1];
        next = &colors[index];
    }

    const float d = next->t - previous->t;
    // Past the last key, next wraps round to the first, so d is zero or negative and the last
    // colour is returned; before the first key both are the same and d is 0.
    if (!(d > 0.0f)) return previous->c;

    const float inv = 1.0f / d;
    // Each key is weighted by the distance to the other: keys at 2 and 6 with t = 3 give 3/4 of
    // the previous and 1/4 of the next.
    const float wp = next->t - t;
    const float wn = t - previous->t;
    const Color& p = previous->c;
    const Color& q = next->c;
    return Color((p.r * wp + q.r * wn) * inv, (p.g * wp + q.g * wn) * inv,
                 (p.b * wp + q.b * wn) * inv, (p.a * wp + q.a * wn) * inv);
}

}  // namespace oska
