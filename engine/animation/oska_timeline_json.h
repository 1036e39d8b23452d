#pragma once
// The JSON forms of timelines: member tables of the track items, the tagged
// forms of Variant and TrackData, and EaseType by name. Include this header
// wherever these types are reflected or read and written.

#include <cstdint>

#include "engine/animation/oska_easing.h"
#include "engine/animation/oska_timeline_track.h"
#include "engine/animation/oska_variant.h"
#include "engine/scripting/oska_reflection.h"

namespace oska {

template <>
struct JsonEnumNames<EaseType> {
    static constexpr const auto& names = kEaseTypeNames;
};

template <>
struct MemberTable<TimelineClip> {
    static auto make() {
        return std::make_tuple(makeMember("startValue", &TimelineClip::startValue),
                               makeMember("endValue", &TimelineClip::endValue),
                               makeMember("startTime", &TimelineClip::startTime),
                               makeMember("endTime", &TimelineClip::endTime),
                               makeMember("easeType", &TimelineClip::easeType));
    }
};

template <>
struct MemberTable<TimelineKeyframe> {
    static auto make() {
        return std::make_tuple(makeMember("value", &TimelineKeyframe::value),
                               makeMember("time", &TimelineKeyframe::time),
                               makeMember("easeType", &TimelineKeyframe::easeType));
    }
};

template <>
struct MemberTable<TimelineMarker> {
    static auto make() { return std::make_tuple(makeMember("time", &TimelineMarker::time)); }
};

template <>
struct MemberTable<TimelineTrack> {
    static auto make() {
        return std::make_tuple(makeMember("name", &TimelineTrack::name),
                               makeMember("trackData", &TimelineTrack::trackData));
    }
};

namespace timeline_json_detail {
// The "type" of a tagged form as an index; false when "type" or "value" is
// absent or the type is negative or not below `count`.
bool taggedIndex(const JsonValue& json, std::uint64_t count, std::uint64_t* index, const JsonValue** value);
}  // namespace timeline_json_detail

// {"type": kind, "value": ...}. Reading a missing "type" or "value", type 0
// or a type outside 0..11 changes nothing; otherwise the variant starts as its
// kind's start value and "value" is read into it.
template <>
struct JsonCodec<Variant> {
    static void read(Variant& value, const JsonValue& json);
    static void write(const Variant& value, JsonValue& out);
};

// {"type": track type, "value": [items]}. Reading as for Variant; a known
// type replaces the list with the items of "value" (not an array: none).
template <>
struct JsonCodec<TrackData> {
    static void read(TrackData& value, const JsonValue& json);
    static void write(const TrackData& value, JsonValue& out);
};

}  // namespace oska
