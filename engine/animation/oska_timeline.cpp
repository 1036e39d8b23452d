/*
 * Plays a set of tracks that live in two pools of the owning tween system, pool 0 for active
 * tracks and pool 1 for inactive ones. The timeline itself keeps only an ordered list of handles,
 * each with a flag that says which pool issued it. step works out the next time from speed and
 * loop mode, and seek limits it and copies it into the tracks; no value is applied here. Tracks
 * cannot be added, removed or moved between pools while the owner is applying them. Loading finds
 * each track's applier and sampler by name among the owner's generators.
 */
#include "engine/animation/oska_timeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/animation/oska_timeline_json.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {
constexpr const char* kTimelineSource = "engine/animation/oska_timeline";
constexpr const char* kPoolsBusy = "Timeline tracks cannot be added, moved or removed while the tween system applies them.";

// The smaller of hi and t, then the larger of that and 0; NaN gives 0.
float limitTime(float t, float hi) {
    // std::min(hi, t) would return hi for a NaN time and jump to the end, so NaN is handled first.
    if (std::isnan(t)) return 0.0f;
    const float a = std::min(hi, t);
    // The lower limit comes last, so a negative hi still gives 0.
    return std::max(a, 0.0f);
}
}  // namespace

Timeline::Timeline(TweenAnimationSystem* owner) : m_owner(owner) {}

// clear gives the tracks back to the owner's pools, so the owner must still exist here or have
// called detachFromOwner before.
Timeline::~Timeline() { clear(); }

// Forgets the handles without touching the pools. With the owner null, later calls, the
// destructor's clear included, no longer reach for it.
void Timeline::detachFromOwner() {
    m_owner = nullptr;
    m_tracks.clear();
}

// New tracks start active, in pool 0, and without a sampler from here. Returns null when there is
// no owner, while tracks are being applied, or when the pool gives no handle; the list is then
// unchanged.
TimelineTrack* Timeline::addTrack(std::string name, const TrackApplier& applier) {
    if (m_owner == nullptr) return nullptr;
    if (!OSKA_ASSERT(!m_owner->isApplyingTracks(), kPoolsBusy)) return nullptr;
    auto& pool = m_owner->getTrackPool(0);
    const ComponentHandle handle = pool.emplace(this, std::move(name), applier);
    if (handle == kNoComponent) return nullptr;
    m_tracks.push_back(TrackHandle{handle, true});
    return &pool.get(handle);
}

void Timeline::removeTrack(std::uint64_t index) {
    if (index >= m_tracks.size()) {
        assertHandler(kTimelineSource, 204, "Invalid index passed into Timeline::removeTrack");
        return;
    }
    if (m_owner != nullptr && !OSKA_ASSERT(!m_owner->isApplyingTracks(), kPoolsBusy)) return;
    const TrackHandle h = m_tracks[index];
    if (m_owner != nullptr) m_owner->getTrackPool(h.active ? 0 : 1).remove(h.handle);
    // Later tracks move down one index: after removing 1 of three, the former track 2 is track 1.
    m_tracks.erase(m_tracks.begin() + static_cast<std::ptrdiff_t>(index));
}

void Timeline::clear() {
    // removeTrack refuses to erase while tracks are being applied, which would keep the loop below
    // running for ever, so the check is made once up front.
    if (m_owner != nullptr && !m_tracks.empty() && !OSKA_ASSERT(!m_owner->isApplyingTracks(), kPoolsBusy)) return;
    while (!m_tracks.empty()) removeTrack(0);
    restart();
}

TimelineTrack* Timeline::getTrack(std::uint64_t index) {
    if (index >= m_tracks.size()) {
        assertHandler(kTimelineSource, 158, "Invalid track index used.");
        return nullptr;
    }
    return trackFromHandle(m_tracks[index]);
}

// A handle has meaning only in the pool that issued it, so the flag and the handle must always
// change together. Gives null without an owner or when the pool no longer knows the handle.
TimelineTrack* Timeline::trackFromHandle(TrackHandle handle) const {
    if (m_owner == nullptr) return nullptr;
    auto& pool = m_owner->getTrackPool(handle.active ? 0 : 1);
    if (!pool.isValid(handle.handle)) return nullptr;
    return &pool.get(handle.handle);
}

// Moves the track to the other pool under a new handle, stored in the same slot, so its index
// stays the same. Pointers to the track taken earlier must be fetched again.
void Timeline::setTrackActive(std::uint64_t index, bool active) {
    if (!OSKA_ASSERT(index < m_tracks.size(), "Invalid index passed into Timeline::setTrackActive")) return;
    TrackHandle& h = m_tracks[index];
    if (h.active == active || m_owner == nullptr) return;
    if (!OSKA_ASSERT(!m_owner->isApplyingTracks(), kPoolsBusy)) return;
    auto& from = m_owner->getTrackPool(h.active ? 0 : 1);
    auto& to = m_owner->getTrackPool(active ? 0 : 1);
    if (!from.isValid(h.handle)) return;
    // The track is added to the new pool before it leaves the old one, so a failed add loses
    // nothing.
    const ComponentHandle moved = to.add(from.get(h.handle));
    if (moved == kNoComponent) return;  // the other pool is full: the track stays
    from.remove(h.handle);
    h = TrackHandle{moved, active};
    // An inactive track does not record, and switching it back on here does not restore the flag.
    if (!active) to.get(moved).recording = false;
}

bool Timeline::isTrackActive(std::uint64_t index) const {
    return index < m_tracks.size() && m_tracks[index].active;
}

void Timeline::swapTracks(std::uint64_t a, std::uint64_t b) {
    if (m_tracks.empty() || a == b) return;
    const std::uint64_t last = m_tracks.size() - 1;
    // Indices past the end mean the last track: with three tracks, swapping 0 and 9 swaps 0 and 2.
    // Only the handles trade places; the tracks stay where they are in their pools.
    std::swap(m_tracks[std::min(a, last)], m_tracks[std::min(b, last)]);
}

void Timeline::seek(float t) {
    m_previousTime = m_currentTime;
    m_currentTime = limitTime(t, m_length);
    // Inactive tracks get the times too, so one that is switched on later already agrees with the
    // timeline.
    for (const TrackHandle& h : m_tracks) {
        if (TimelineTrack* track = trackFromHandle(h)) {
            track->previousTime = m_previousTime;
            track->currentTime = m_currentTime;
        }
    }
}

void Timeline::step(float dt) {
    if (!m_playing) return;
    float t = m_currentTime + dt * m_speed;
    switch (m_loopMode) {
        case 1:  // wrap: the overshoot is dropped
            if (t > m_length) {
                // The current time is reset as well because seek copies it into the previous time.
                // With length 2, a step from 1.9 to 2.3 leaves both at 0, so tracks see no
                // backward jump. Landing exactly on 2 does not wrap until the next step.
                m_currentTime = 0.0f;
                t = 0.0f;
            } else if (!(t >= 0.0f)) {
                // Playing backwards wraps to the end in the same way; the negated test also brings
                // a NaN time here.
                m_currentTime = m_length;
                t = m_length;
            }
            break;
        case 2:  // ping-pong
            if (t > m_length || !(t >= 0.0f)) {
                t = limitTime(t, m_length);
                // The excess is dropped, not reflected: with length 2 and speed 1, 1.9 plus 0.3
                // stops at 2, and the next step of 0.3 gives 1.7.
                m_speed = -m_speed;
            }
            break;
        // Any other mode value lands here too. The timeline stays playing at the limit, with its
        // speed unchanged.
        default:  // clamp: seek limits the time
            break;
    }
    seek(t);
}

void Timeline::writeJson(JsonValue& out) const {
    if (!out.isObject()) out.setObject();
    out["length"].setNumber(m_length);
    out["speed"].setNumber(m_speed);
    out["isPlaying"].setBool(m_playing);
    out["loopMode"].setNumber(m_loopMode);
    JsonValue& tracks = out["tracks"];
    // Drops tracks left from an earlier write. With no tracks the value stays null, which readJson
    // takes as no tracks.
    tracks.setNull();
    for (const TrackHandle& h : m_tracks) {
        const TimelineTrack* track = trackFromHandle(h);
        if (track == nullptr) continue;
        JsonValue entry;
        writeJsonValue(*track, entry);
        tracks.append(entry);
    }
}

void Timeline::readJson(const JsonValue& document) {
    if (!document.isObject()) {
        OSKA_ERROR("A timeline document must be a JSON object; the timeline is left unchanged.");
        return;
    }
    const JsonValue* tracks = document.find("tracks");
    if (tracks != nullptr && !tracks->isArray()) tracks = nullptr;
    // A malformed entry refuses the whole document before the timeline
    // changes, so a bad file never leaves half a timeline behind.
    if (tracks != nullptr) {
        for (const JsonValue& entry : tracks->getArray()) {
            const JsonValue* name = entry.find("name");
            if (name == nullptr || !name->isString()) throw BadCast();
        }
    }

    clear();
    // Each under its key, should its value be of another kind.
    const auto field = [&](auto* out, const char* key) {
        const AssetSourceField named(key);
        readJsonField(out, key, &document);
    };
    field(&m_length, "length");
    field(&m_speed, "speed");
    field(&m_playing, "isPlaying");
    field(&m_loopMode, "loopMode");
    // Without an owner there are no generators or pools, so only the playback settings are read.
    if (tracks == nullptr || m_owner == nullptr) return;

    const AssetSourceField tracksField("tracks");
    std::size_t index = 0;
    for (const JsonValue& entry : tracks->getArray()) {
        const std::string place = std::to_string(index++);
        // The first pass has shown that every entry has a string name, so the result of find can
        // be dereferenced.
        const JsonValue& name = *entry.find("name");
        // The name is a generator path such as "Sprite/color/r", and the generator supplies the
        // functions that a document cannot hold.
        const TimelineGenerator* generator = m_owner->findGenerator(name.getString());
        if (generator == nullptr) {
            // A track names what it animates: a name the timeline's entity
            // offers nothing for is said, and the track left out.
            const AssetSourceField at(place);
            const AssetSourceField field("name");
            reportContentMistake("oska::Timeline::readJson", __LINE__,
                                 "the track %s names nothing the timeline can animate; the track is left out.",
                                 jsonValueAsWritten(name).c_str());
            continue;
        }
        TimelineTrack* track = addTrack("__newTrack__", generator->applier);
        // Tracks read before this one stay in the timeline.
        if (track == nullptr) return;  // the pool is full
        readJsonValue(*track, entry);
        track->setSampler(TrackSampler(generator->sampler));
    }
}

}  // namespace oska
