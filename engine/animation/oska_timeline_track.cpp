/*
 * Stores one track's items as clips, keyframes or markers, one kind at a time, and edits or
 * converts them. Edits typically pass through requireType, which may switch an empty track to the
 * needed kind, then check the index and work on the list that TrackData hands out. Keyframes are
 * kept in ascending time order because searches, insertions and the conversion to clips depend on
 * it; clips stay in whatever order additions and removals leave. An index or reference is
 * therefore good only until the next edit of the list.
 */
#include "engine/animation/oska_timeline_track.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "engine/data_structures/oska_log.h"
#include "engine/data_structures/oska_template_utils.h"

namespace oska {

namespace {
constexpr const char* kTrackSource = "engine/animation/oska_timeline_track";
constexpr int kTimeUlps = 3;
}  // namespace

// --- TrackData ---------------------------------------------------------------

void TrackData::reset(TrackType type) {
    // type() casts the variant's index straight to TrackType, so the order of the variant's
    // alternatives must match the enum's numbers: Clips is 1 in both. None lands in the default
    // branch and leaves no list at all.
    switch (type) {
        case TrackType::Clips: m_data.emplace<Clips>(); break;
        case TrackType::Keyframes: m_data.emplace<Keyframes>(); break;
        case TrackType::Markers: m_data.emplace<Markers>(); break;
        default: m_data.emplace<std::monostate>(); break;
    }
}

// Generates the const and non-const accessor for one list. get_if yields null when another
// alternative is held, which turns a wrong kind into BadCast instead of a bad reference.
#define OSKA_TRACK_DATA_ACCESS(Type, name)                          \
    TrackData::Type& TrackData::name() {                            \
        if (auto* p = std::get_if<Type>(&m_data)) return *p;        \
        throw BadCast();                                            \
    }                                                               \
    const TrackData::Type& TrackData::name() const {                \
        if (const auto* p = std::get_if<Type>(&m_data)) return *p;  \
        throw BadCast();                                            \
    }

OSKA_TRACK_DATA_ACCESS(Clips, clips)
OSKA_TRACK_DATA_ACCESS(Keyframes, keyframes)
OSKA_TRACK_DATA_ACCESS(Markers, markers)

#undef OSKA_TRACK_DATA_ACCESS

std::uint64_t TrackData::size() const {
    // The plain std::get calls match the index that type() has just read. A track without a list
    // counts as empty, which lets requireType switch it.
    switch (type()) {
        case TrackType::Clips: return std::get<Clips>(m_data).size();
        case TrackType::Keyframes: return std::get<Keyframes>(m_data).size();
        case TrackType::Markers: return std::get<Markers>(m_data).size();
        default: return 0;
    }
}

// --- TimelineTrack -------------------------------------------------------------

TimelineTrack::TimelineTrack(Timeline* owner, std::string name, TrackApplier applier)
    : owner(owner), name(std::move(name)), applier(std::move(applier)), trackData(TrackType::Keyframes) {}

void TimelineTrack::requireType(TrackType type) {
    if (trackData.type() == type) return;
    // Switching an empty track loses nothing; items of another kind are kept
    // and the call is refused.
    if (trackData.size() != 0) throw BadCast();
    // The switch stays even if the caller's index check fails next: addAfter on a new track
    // returns kInvalidIndex and leaves an empty clip track behind.
    trackData.reset(type);
}

// The track must already hold clips, or clips() throws before the comparison. The index is
// unsigned, so kInvalidIndex fails here like any other index past the end.
bool TimelineTrack::checkClipIndex(std::uint64_t index) const {
    if (index < trackData.clips().size()) return true;
    assertHandler(kTrackSource, 222, "Invalid clip index");
    return false;
}

// `line` is only passed on to the report, letting each caller supply its own number.
bool TimelineTrack::checkKeyframeIndex(std::uint64_t index, int line) const {
    if (index < trackData.keyframes().size()) return true;
    assertHandler(kTrackSource, line, "Invalid keyframe index");
    return false;
}

std::uint64_t TimelineTrack::addClip(EaseType ease, Variant start, Variant end, float startTime, float duration) {
    auto& clips = trackData.clips();  // throws on any other type
    // The end time is stored rather than the duration, so later changes to startTime alone also
    // change the clip's length.
    clips.push_back(TimelineClip{std::move(start), std::move(end), startTime, startTime + duration, ease});
    return clips.size() - 1;
}

std::uint64_t TimelineTrack::addAfter(std::uint64_t index, EaseType ease, Variant start, Variant end, float duration) {
    requireType(TrackType::Clips);
    if (!checkClipIndex(index)) return kInvalidIndex;
    const float startTime = trackData.clips()[index].endTime;
    return addClip(ease, std::move(start), std::move(end), startTime, duration);
}

std::uint64_t TimelineTrack::addBefore(std::uint64_t index, EaseType ease, Variant start, Variant end, float duration) {
    requireType(TrackType::Clips);
    if (!checkClipIndex(index)) return kInvalidIndex;
    float startTime = trackData.clips()[index].startTime - duration;
    // With a clip starting at 2 and a duration of 3, the start would be -1 and becomes 0, so the
    // new clip runs from 0 to 3. The negated test sends NaN to 0 as well.
    if (!(startTime > 0.0f)) startTime = 0.0f;
    return addClip(ease, std::move(start), std::move(end), startTime, duration);
}

void TimelineTrack::removeClip(std::uint64_t index) {
    requireType(TrackType::Clips);
    swapAndPopAtIndex(trackData.clips(), index);
}

TimelineClip& TimelineTrack::getClip(std::uint64_t index) {
    requireType(TrackType::Clips);
    if (!checkClipIndex(index)) throw std::out_of_range("Invalid clip index");
    return trackData.clips()[index];
}

std::uint64_t TimelineTrack::addKeyframe(EaseType ease, Variant value, float time) {
    requireType(TrackType::Keyframes);
    auto& keys = trackData.keyframes();
    for (std::uint64_t i = 0; i < keys.size(); ++i) {
        // A matching key keeps its own time and position; only value and ease change. This keeps
        // two keys from sharing nearly the same time, which would make a segment of almost no
        // length.
        if (nearlyEqual(keys[i].time, time, kTimeUlps)) {
            keys[i].value = std::move(value);
            keys[i].easeType = ease;
            return i;
        }
    }
    // Finds the first key later than `time`, so inserting there keeps the order: with keys at 0, 1
    // and 3, time 2 goes in at index 2.
    const auto at = std::upper_bound(keys.begin(), keys.end(), time,
                                     [](float t, const TimelineKeyframe& k) { return t < k.time; });
    const auto inserted = keys.insert(at, TimelineKeyframe{std::move(value), time, ease});
    return static_cast<std::uint64_t>(inserted - keys.begin());
}

void TimelineTrack::setValueAt(float time, const Variant& value, bool insert) {
    requireType(TrackType::Keyframes);
    auto& keys = trackData.keyframes();
    for (auto& key : keys) {
        // A key a few ulps above the time is the same key.
        if (nearlyEqual(key.time, time, kTimeUlps)) {
            // `value` may refer to this very key's value, in which case there is nothing to copy.
            // Unlike addKeyframe, this path leaves the key's ease alone.
            if (&key.value != &value) key.value = value;
            return;
        }
        if (key.time > time) break;
    }
    // The explicit copy is made before the list can grow, so `value` may refer to an element of
    // this list.
    if (insert) addKeyframe(EaseType::LINEAR, Variant(value), time);
}

void TimelineTrack::moveKeyframe(std::uint64_t index, float newTime) {
    requireType(TrackType::Keyframes);
    if (!checkKeyframeIndex(index, 264)) return;
    // A copy, because the erase below invalidates references to the element.
    TimelineKeyframe moved = trackData.keyframes()[index];
    // Removal comes first so the key cannot match itself in addKeyframe, which would keep the old
    // time on a tiny move. The index can change: with keys at 0, 1 and 2, moving index 0 to 1.5
    // puts it at index 1.
    removeKeyframe(index);
    addKeyframe(moved.easeType, std::move(moved.value), newTime);
}

void TimelineTrack::removeKeyframe(std::uint64_t index) {
    requireType(TrackType::Keyframes);
    if (!checkKeyframeIndex(index, 264)) return;
    auto& keys = trackData.keyframes();
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(index));
}

TimelineKeyframe& TimelineTrack::getKeyframe(std::uint64_t index) {
    // No requireType here: reading never changes the track's kind, so even an empty clip track
    // throws. Changing `time` through the returned reference can break the ascending order;
    // moveKeyframe keeps it.
    auto& keys = trackData.keyframes();
    if (!checkKeyframeIndex(index, 264)) throw std::out_of_range("Invalid keyframe index");
    return keys[index];
}

const TimelineKeyframe& TimelineTrack::getKeyframe(std::uint64_t index) const {
    const auto& keys = trackData.keyframes();
    if (!checkKeyframeIndex(index, 258)) throw std::out_of_range("Invalid keyframe index");
    return keys[index];
}

TimelineKeyframe* TimelineTrack::findKeyframe(float time) {
    auto& keys = trackData.keyframes();
    for (auto& key : keys) {
        if (nearlyEqual(key.time, time, kTimeUlps)) return &key;
        // Sorted order means no later key can match.
        if (key.time > time) break;
    }
    return nullptr;
}

void TimelineTrack::removeItem(std::uint64_t index) {
    switch (getType()) {
        case TrackType::Clips: removeClip(index); break;
        case TrackType::Keyframes: removeKeyframe(index); break;
        default: break;
    }
}

void TimelineTrack::convertTo(TrackType type) {
    if (type == TrackType::None) {
        assertHandler(kTrackSource, 35, "None is only for internal use.");
        return;
    }
    const TrackType current = getType();
    if (type == current) return;

    if (current == TrackType::Clips && type == TrackType::Keyframes) {
        // Reused between conversions; the main thread is the only caller.
        static std::unordered_set<float> seenTimes;
        seenTimes.clear();
        TrackData::Keyframes keys;
        const auto addKey = [&](const Variant& value, float time, EaseType ease) {
            if (!seenTimes.insert(time).second) return;  // exact duplicate (0 == -0)
            keys.push_back(TimelineKeyframe{value, time, ease});
        };
        for (const TimelineClip& clip : trackData.clips()) {
            // The first key added at a time wins. For clips 0 to 1 and 1 to 2, the key at 1
            // carries the first clip's end value and ease, and the second clip's start value is
            // dropped.
            addKey(clip.startValue, clip.startTime, clip.easeType);
            addKey(clip.endValue, clip.endTime, clip.easeType);
        }
        // Clips can be in any order, but keyframe searches and segments need ascending times.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const TimelineKeyframe& a, const TimelineKeyframe& b) { return a.time < b.time; });
        trackData.set(std::move(keys));
        return;
    }

    if (current == TrackType::Keyframes && type == TrackType::Clips) {
        // Copied before the reset destroys the list. The reset must precede the loop, since
        // addClip throws on a keyframe track.
        const TrackData::Keyframes keys = trackData.keyframes();
        trackData.reset(TrackType::Clips);
        // Each neighbouring pair becomes one clip, so keys at 0, 1 and 3 give clips 0 to 1 and 1
        // to 3. A lone key has no pair and leaves an empty clip track.
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            addClip(keys[i].easeType, keys[i].value, keys[i + 1].value, keys[i].time,
                    keys[i + 1].time - keys[i].time);
        }
    }
    // Other pairs (markers, none) change nothing.
}

}  // namespace oska
