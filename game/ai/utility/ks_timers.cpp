/*
 * Counts a record's time down inside an action list and reports it through the record's callback.
 * Timer and record point at each other: the constructor attaches, onExit detaches, and isDone and
 * progress read the running time through that link. Each update tests the remaining time before
 * taking the step off, so firing comes one update after the count reaches zero.
 */
#include "game/ai/utility/ks_timers.h"

#include <algorithm>
#include <cmath>

#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"

namespace game {

// ---- TimerData --------------------------------------------------------------------------

bool TimerData::isDone() const {
    // A detached record has no running time to look at: not done.
    if (!OSKA_ASSERT(action != nullptr, "A TimerData must be attached to a Timer Action")) return false;
    return action->remaining <= 0.0f;
}

float TimerData::progress() const {
    if (!OSKA_ASSERT(action != nullptr, "A TimerData must be attached to a Timer Action")) return 0.0f;
    // A period of zero counts as complete, which also avoids dividing by zero.
    if (time == 0.0f) return 1.0f;
    // With a period of 2 and 0.5 remaining the share is 0.75. The clamp is needed because
    // remaining drops below zero after the last step, and because the period can be edited while
    // the timer runs.
    const float share = (time - action->remaining) / time;
    // std::clamp would let a NaN through, since its comparisons with NaN are false.
    if (std::isnan(share)) return 0.0f;
    return std::clamp(share, 0.0f, 1.0f);
}

void TimerData::read(const char* key, const oska::JsonValue& parent) { readRecord(*this, key, parent); }

void TimerData::write(const char* key, oska::JsonValue& parent) const { writeRecord(*this, key, parent); }

// ---- Timer ------------------------------------------------------------------------------

Timer::Timer(TimerData* data) : oska::AIAction("Timer"), data(data), remaining(data ? data->time : 0.0f) {
    if (!data) return;
    OSKA_ASSERT(data->action == nullptr, "A TimerData must not be reused for multiple Timer Actions.");
    data->action = this;
}

void Timer::onEnter() {
    if (data) remaining = data->time;
}

void Timer::update(oska::AIActionList&, float dt) {
    if (!data) return;
    setBlocking((data->flags & TimerData::BLOCK) != 0);
    if (remaining <= 0.0f) {
        // The firing update never blocks, so what waits behind the timer runs once.
        setBlocking(false);
        if (data->callback) data->callback(data->user, 0.0f, data);
        if (data->flags & TimerData::RESTART) {
            // Re-arming sets the full period and drops any overshoot. The step is still taken off
            // below, so a 1 s timer with a step of 0.1 leaves this update at 0.9.
            onEnter();
        } else {
            finish();
        }
    } else if (data->callback) {
        data->callback(data->user, remaining, data);
    }
    remaining -= dt;
}

void Timer::onExit() {
    // Only the timer the record points at clears the link; one whose record has since been
    // attached to another timer must leave that link alone.
    if (data && data->action == this) data->action = nullptr;
}

// ---- PersistentTimer --------------------------------------------------------------------

void PersistentTimer::update(oska::AIActionList& list, float dt) {
    if (isEntered()) onEnter();
    Timer::update(list, dt);
    // Undoes the finish() of a firing without RESTART. The remaining time stays at or below zero,
    // so the next update fires again.
    flags &= ~FINISHED;
}

}  // namespace game
