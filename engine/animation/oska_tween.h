#pragma once
// One float moving from a start value to an end value over a duration along
// an easing curve, advanced by the caller's time step. A plain value type.

#include "engine/animation/oska_easing.h"

namespace oska {

class Tween {
public:
    Tween() = default;
    // A type outside 0..18 selects no curve; such a tween keeps its start
    // value and finishes on its first update.
    Tween(float time, float duration, float start, float end, EaseType type)
        : start(start), end(end), initialStart(start), ease(easeFunction(type)), time(time),
          duration(duration), value(start) {}

    // Advances by dt (negative moves back) and returns the value. A finished
    // tween only returns its stored value.
    float update(float dt) {
        if (finished) return value;
        time += dt;
        if (ease == nullptr) {
            // No curve to call: hold the start value.
            finish();
            value = start;
            return value;
        }
        if (!(duration > 0.0f)) {
            // The curves divide by the duration; a tween without length is
            // at its end at once.
            time = duration;
            finish();
            value = end;
            return value;
        }
        if (time >= duration) {
            time = duration;
            finish();
        }
        value = ease(time, duration, start, end);
        return value;
    }

    // Runs again from time 0 between new ends; the stored value stays until
    // the next update.
    void reset(float newStart, float newEnd) {
        restart();
        start = newStart;
        end = newEnd;
    }
    void restart() {
        finished = false;
        time = 0.0f;
    }
    void finish() { finished = true; }
    bool isFinished() const { return finished; }

    float start = 0.0f;
    float end = 0.0f;
    float initialStart = 0.0f;
    EaseFunction ease = nullptr;
    float time = 0.0f;
    float duration = 0.0f;
    float value = 0.0f;
    bool finished = false;
};

}  // namespace oska
