#pragma once
// Timer actions and their record.

#include <tuple>

#include "engine/ai/oska_action_list.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class JsonValue;
}  // namespace oska

namespace game {

class Timer;

struct TimerData {
    // Bits of `flags`.
    static constexpr int BLOCK = 0x1;    // blocks its lanes while running
    static constexpr int RESTART = 0x2;  // re-arms when it runs out instead of finishing

    // Called on every update of the timer with the time remaining (0 on the
    // update it fires); the result is not used.
    using Callback = bool (*)(void* user, float remaining, TimerData* data);

    explicit TimerData(float time = 1.0f, int flags = 0) : time(time), flags(flags) {}
    // A copy has the same settings but is attached to no timer.
    TimerData(const TimerData& other)
        : time(other.time), flags(other.flags), user(other.user), callback(other.callback) {}
    TimerData& operator=(const TimerData& other) {
        time = other.time;
        flags = other.flags;
        user = other.user;
        callback = other.callback;
        return *this;
    }

    // Whether the attached timer has run out; false when no timer is attached
    // (reported).
    bool isDone() const;
    // Share of the period elapsed, in [0, 1]; 0 when no timer is attached
    // (reported).
    float progress() const;
    // "time", default 1.0.
    void read(const char* key, const oska::JsonValue& parent);
    void write(const char* key, oska::JsonValue& parent) const;
    // One float field on `time` under the label; true when it changed.
    bool inspect(const char* label);
    static auto fields() { return std::make_tuple(field("time", &TimerData::time).orIfMissing(1.0f).notBelow(1e-5f)); }

    float time;
    int flags;
    void* user = nullptr;
    Callback callback = nullptr;
    // The timer attached to this record; set by the timer's constructor,
    // cleared when it finishes.
    Timer* action = nullptr;
};

// Counts the record's time down; fires on the update after it ran out, then
// finishes or (RESTART) re-arms.
class Timer : public oska::AIAction {
public:
    explicit Timer(TimerData* data);
    void onEnter() override;
    void update(oska::AIActionList& list, float dt) override;
    void onExit() override;

    TimerData* data;
    float remaining;
};

// A timer that is never removed: it re-arms whenever its list is entered and,
// without RESTART, fires on every update once it has run out.
class PersistentTimer final : public Timer {
public:
    explicit PersistentTimer(TimerData* data) : Timer(data) {}
    void update(oska::AIActionList& list, float dt) override;
};

}  // namespace game
