#pragma once
// One animated property of a timeline: its clips, keyframes or markers, the
// function that writes a value into the timeline's target and the one that
// reads it back.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "engine/animation/oska_easing.h"
#include "engine/animation/oska_variant.h"

namespace oska {

class Timeline;

// Writes a value into the target (an entity for generated tracks).
using TrackApplier = std::function<void(void* target, const Variant& value)>;
// Reads the target's current value; an empty Variant when it cannot.
using TrackSampler = std::function<Variant(void* target)>;

struct TimelineClip {
    Variant startValue;
    Variant endValue;
    float startTime = 0.0f;
    float endTime = 1.0f;
    EaseType easeType = EaseType::LINEAR;
};

struct TimelineKeyframe {
    Variant value;
    float time = 0.0f;
    EaseType easeType = EaseType::LINEAR;  // curve towards the next keyframe
};

struct TimelineMarker {
    float time = 0.0f;
};

enum class TrackType : std::uint8_t {
    None = 0,  // internal use only
    Clips = 1,
    Keyframes = 2,
    Markers = 3,
};

// The items of a track, tagged by TrackType.
class TrackData {
public:
    using Clips = std::vector<TimelineClip>;
    using Keyframes = std::vector<TimelineKeyframe>;
    using Markers = std::vector<TimelineMarker>;

    TrackData() = default;
    explicit TrackData(TrackType type) { reset(type); }

    TrackType type() const { return static_cast<TrackType>(m_data.index()); }
    std::uint64_t index() const { return m_data.index(); }

    // Destroys the current list and holds an empty one of the type.
    void reset(TrackType type);

    // Throw BadCast when the track holds another type.
    Clips& clips();
    const Clips& clips() const;
    Keyframes& keyframes();
    const Keyframes& keyframes() const;
    Markers& markers();
    const Markers& markers() const;

    // Takes the list over (the type follows).
    void set(Clips list) { m_data = std::move(list); }
    void set(Keyframes list) { m_data = std::move(list); }
    void set(Markers list) { m_data = std::move(list); }

    std::uint64_t size() const;

private:
    std::variant<std::monostate, Clips, Keyframes, Markers> m_data;
};

class TimelineTrack {
public:
    static constexpr std::uint64_t kInvalidIndex = std::numeric_limits<std::uint64_t>::max();

    // A new track holds an empty keyframe list.
    TimelineTrack(Timeline* owner, std::string name, TrackApplier applier);

    // --- Clips ---------------------------------------------------------
    // The other clip operations on a track of another type: an empty track
    // becomes an empty clip track first; a track that holds items of another
    // type throws BadCast and is left as it was.

    // Appends a clip from startTime to startTime + duration; returns its
    // index. Throws BadCast on any track that is not a clip track (a new
    // track holds keyframes: convertTo(TrackType::Clips) first).
    std::uint64_t addClip(EaseType ease, Variant start, Variant end, float startTime, float duration);
    // A clip starting where clip `index` ends.
    std::uint64_t addAfter(std::uint64_t index, EaseType ease, Variant start, Variant end, float duration);
    // A clip ending where clip `index` starts, moved up to start no earlier than 0.
    std::uint64_t addBefore(std::uint64_t index, EaseType ease, Variant start, Variant end, float duration);
    // The last clip takes the removed one's place.
    void removeClip(std::uint64_t index);
    // An invalid index is reported and throws std::out_of_range.
    TimelineClip& getClip(std::uint64_t index);

    // --- Keyframes -----------------------------------------------------
    // Operations that change keyframes on a track of another type: an empty
    // track becomes an empty keyframe track first; a track holding items of
    // another type throws BadCast and is left as it was.

    // Replaces the value and ease of the keyframe at nearly `time`, or inserts
    // a new one in time order; returns its index.
    std::uint64_t addKeyframe(EaseType ease, Variant value, float time);
    // Sets the value of the keyframe at nearly `time`; otherwise inserts a
    // LINEAR keyframe when `insert` is set.
    void setValueAt(float time, const Variant& value, bool insert);
    // Re-adds the keyframe at newTime (merging with one already there).
    void moveKeyframe(std::uint64_t index, float newTime);
    void removeKeyframe(std::uint64_t index);
    // Throw BadCast on a track of another type; an invalid index is reported
    // and throws std::out_of_range.
    TimelineKeyframe& getKeyframe(std::uint64_t index);
    const TimelineKeyframe& getKeyframe(std::uint64_t index) const;
    // The keyframe at nearly `time`, or null.
    TimelineKeyframe* findKeyframe(float time);

    // --- General -------------------------------------------------------
    std::uint64_t numItems() const { return trackData.size(); }
    TrackType getType() const { return trackData.type(); }
    // removeClip or removeKeyframe; nothing for other types.
    void removeItem(std::uint64_t index);
    // Clips <-> keyframes; other conversions change nothing.
    void convertTo(TrackType type);

    void setApplier(TrackApplier&& a) { applier = std::move(a); }
    void setSampler(TrackSampler&& s) { sampler = std::move(s); }
    void setRecording(bool on) { recording = on; }

    Timeline* owner = nullptr;
    std::string name;
    TrackApplier applier;
    TrackSampler sampler;
    TrackData trackData;
    float previousTime = 0.0f;
    float currentTime = 0.0f;
    Variant lastValue;  // last successful interpolation
    bool recording = false;

private:
    // Makes an empty track hold `type`; throws BadCast when the track holds
    // items of another type.
    void requireType(TrackType type);
    bool checkClipIndex(std::uint64_t index) const;
    bool checkKeyframeIndex(std::uint64_t index, int line) const;
};

}  // namespace oska
