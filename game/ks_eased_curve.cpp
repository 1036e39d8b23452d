/*
 * Writes a curve's value to its shared target by walking the segments in insertion order, and
 * builds sets of such curves whose starts are spaced by a stagger.
 */
#include "game/ks_eased_curve.h"

#include <cmath>

namespace game {

void EasedCurve::evaluate(float time) {
    if (!target) return;
    float x = time;
    // Wraps the time into the period: with period 2, time 5 reads as 1, and time 2 reads as 0, not
    // as the end.
    if (period != 0.0f) x = std::fmod(x, period);
    for (const Segment& s : segments) {
        if (x < s.start || x > s.start + s.duration) continue;
        if (!(s.duration > 0.0f)) {
            if (x == s.start) *target = s.to;
            continue;
        }
        const oska::EaseFunction ease = oska::easeFunction(static_cast<oska::EaseType>(s.easing));
        if (!ease) {
            *target = s.from;
            continue;
        }
        *target = ease(x - s.start, s.duration, s.from, s.to);
    }
}

void addStaggeredSlideCurves(oska::EaseType easing, float stagger, float duration, float from, float to,
                             SharedFloat* slots, int count, CurveList& list) {
    for (int i = 0; i < count; ++i) {
        slots[i] = std::make_shared<float>(from);
        list.add(slots[i]).add(static_cast<float>(i) * stagger, duration, easing, from, to);
    }
}

}  // namespace game
