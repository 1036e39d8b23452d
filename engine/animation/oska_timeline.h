#pragma once
// A playable animation: a play head with a length, speed and loop mode, a
// target object and an ordered list of tracks. The tracks live in the tween
// animation system's two pools (active, inactive); a timeline keeps handles.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/animation/oska_timeline_track.h"
#include "engine/ecs/oska_component_pool.h"
#include "engine/ecs/oska_entity_handle.h"

namespace oska {

class TweenAnimationSystem;
class JsonValue;

struct TrackHandle {
    ComponentHandle handle = kNoComponent;
    bool active = true;  // true: pool 0 (active tracks), false: pool 1
};

enum class LoopMode : std::int32_t {
    Clamp = 0,
    Wrap = 1,
    PingPong = 2,
};

class Timeline {
public:
    explicit Timeline(TweenAnimationSystem* owner);
    // Removes every track from the pools.
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // --- Tracks ----------------------------------------------------------
    // Appends an active track holding an empty keyframe list. The pointer is
    // valid until the active pool next changes. Null when the pool is full.
    TimelineTrack* addTrack(std::string name, const TrackApplier& applier);
    // Later tracks move up one place. An invalid index is reported and
    // nothing changes.
    void removeTrack(std::uint64_t index);
    // Removes every track, then seeks to 0.
    void clear();
    std::uint64_t numTracks() const { return m_tracks.size(); }
    // Null (after an assertion) for an index at or past the count.
    TimelineTrack* getTrack(std::uint64_t index);
    TimelineTrack* trackFromHandle(TrackHandle handle) const;
    // Moves the track to the pool of the new state, keeping its place in the
    // order; a track made inactive stops recording. An invalid index is
    // reported and nothing changes.
    void setTrackActive(std::uint64_t index, bool active);
    bool isTrackActive(std::uint64_t index) const;
    // Exchanges two places; indices past the end mean the last place.
    void swapTracks(std::uint64_t a, std::uint64_t b);
    const std::vector<TrackHandle>& trackHandles() const { return m_tracks; }

    // --- Play head -------------------------------------------------------
    // Moves the play head to t limited to [0, length] (NaN gives 0) and copies
    // the previous and current time into every track.
    void seek(float t);
    // Advances a playing timeline by dt * speed under its loop mode.
    void step(float dt);
    void restart() { seek(0.0f); }
    void seekAndPause(float t) {
        seek(t);
        pause();
    }
    void play() { m_playing = true; }
    void pause() { m_playing = false; }
    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return !m_playing; }

    float speed() const { return m_speed; }
    void setSpeed(float s) { m_speed = s; }
    float currentTime() const { return m_currentTime; }
    float previousTime() const { return m_previousTime; }
    float length() const { return m_length; }
    void setLength(float l) { m_length = l; }
    // 0 clamp, 1 wrap, 2 ping-pong; any other value behaves as clamp.
    std::int32_t loopMode() const { return m_loopMode; }
    void setLoopMode(std::int32_t mode) { m_loopMode = mode; }
    void setLoopMode(LoopMode mode) { m_loopMode = static_cast<std::int32_t>(mode); }
    // What the tracks pose: an object given as it is, or an entity held by
    // its identity (null while the entity is gone; it again once an undo
    // brings it back).
    void* target() const { return m_targetEntity.named() ? static_cast<void*>(m_targetEntity.get()) : m_target; }
    void setTarget(void* target) {
        m_target = target;
        m_targetEntity.reset();
    }
    void setTargetEntity(const Entity* entity) {
        m_target = nullptr;
        m_targetEntity = EntityHandle(entity);
    }
    TweenAnimationSystem* owner() const { return m_owner; }

    // --- Files -------------------------------------------------------------
    // Writes "length", "speed", "isPlaying", "loopMode" and "tracks" (every
    // track, active or not, in track order; null without tracks). out
    // becomes an object.
    void writeJson(JsonValue& out) const;
    // Replaces the settings and tracks with the document's. Tracks take their
    // applier and sampler from the owner's generator of their name; tracks
    // without one are skipped. A track entry that is not an object or whose
    // "name" is not a string throws BadCast before anything changes.
    void readJson(const JsonValue& document);

    // Called by the owning system when it goes away before this timeline:
    // the tracks went with its pools.
    void detachFromOwner();

private:
    TweenAnimationSystem* m_owner = nullptr;
    std::vector<TrackHandle> m_tracks;
    float m_currentTime = 0.0f;
    float m_previousTime = 0.0f;
    float m_length = 10.0f;
    float m_speed = 1.0f;
    bool m_playing = false;
    std::int32_t m_loopMode = 2;
    void* m_target = nullptr;
    EntityHandle m_targetEntity;
};

}  // namespace oska
