#pragma once
// Eased curves: a float shared with the screen that draws it, moved through
// a list of timed segments by the screen's clock. The menu screens animate
// their slides, fades and pulses with them.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/animation/oska_easing.h"

namespace game {

using SharedFloat = std::shared_ptr<float>;

class EasedCurve {
public:
    struct Segment {
        float start = 0.0f;     // seconds
        float duration = 0.0f;  // seconds
        std::int32_t easing = 0;  // oska::EaseType
        float from = 0.0f;
        float to = 0.0f;
    };

    explicit EasedCurve(SharedFloat target) : target(std::move(target)) {}
    virtual ~EasedCurve() = default;

    EasedCurve& add(float start, float duration, oska::EaseType easing, float from, float to) {
        segments.push_back(Segment{start, duration, static_cast<std::int32_t>(easing), from, to});
        return *this;
    }

    // Sets the target from every segment that covers the time (later ones
    // win); outside all segments the target keeps its last value. A non-zero
    // period repeats the curve.
    virtual void evaluate(float time);

    SharedFloat target;
    std::vector<Segment> segments;
    float period = 0.0f;
};

// A screen's curves and their clock.
struct CurveList {
    std::vector<std::unique_ptr<EasedCurve>> curves;
    float clock = 0.0f;

    EasedCurve& add(SharedFloat target) {
        curves.push_back(std::make_unique<EasedCurve>(std::move(target)));
        return *curves.back();
    }
    // Advances the clock by dt and evaluates every curve at the new time.
    void advance(float dt) {
        clock += dt;
        evaluate();
    }
    void evaluate() {
        for (auto& curve : curves) curve->evaluate(clock);
    }
};

// For i in 0..count-1: slot i becomes a new float set to `from`, moved by
// one segment (i x stagger, duration, easing, from -> to).
void addStaggeredSlideCurves(oska::EaseType easing, float stagger, float duration, float from, float to,
                             SharedFloat* slots, int count, CurveList& list);

}  // namespace game
