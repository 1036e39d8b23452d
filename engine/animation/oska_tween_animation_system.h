#pragma once
// Runs timelines: owns every timeline track in two pools, keeps a reference
// to every timeline it made, and each step advances them, records changed
// values into recording tracks and applies every active track.

#include <memory>
#include <string>
#include <vector>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_timeline_generator.h"
#include "engine/animation/oska_timeline_track.h"
#include "engine/core/oska_system.h"
#include "engine/ecs/oska_component_pool.h"

namespace oska {

class LinearAllocator;

class TweenAnimationSystem final : public System {
public:
    TweenAnimationSystem() = default;
    ~TweenAnimationSystem() override;
    TweenAnimationSystem(const TweenAnimationSystem&) = delete;
    TweenAnimationSystem& operator=(const TweenAnimationSystem&) = delete;

    const char* getName() const override { return "Tween Animation"; }
    // Builds the generator list (path texts are composed in the engine's
    // per-step scratch arena), then publishes the timeline API to the
    // engine's scripts.
    void onInitialize(Engine& engine) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onDeInitialize(Engine& engine) override;

    // A new timeline owned by this system (no tracks, length 10, speed 1,
    // paused, ping-pong). The system keeps a reference until it is the last.
    std::shared_ptr<Timeline> makeTimeline();

    // 0: active tracks, 1: inactive tracks.
    ComponentPool<TimelineTrack>& getTrackPool(int index) { return trackPools[index == 0 ? 0 : 1]; }

    // Exact, case-sensitive lookup by path; null when there is none. The
    // pointer stays valid while the system lives.
    TimelineGenerator* findGenerator(const std::string& path);

    // Fills `generators` with one generator per animatable member of the
    // entity and of the component types, in walk order: "Entity" first, then
    // componentNames in order. Path texts are composed in `scratch` and
    // released before returning. Replaces whatever the list held.
    void buildGenerators(LinearAllocator& scratch);

    // Appends the generators of T's members, with paths under displayName.
    // Defined in oska_generator_visitor.h.
    template <typename T>
    static void addGenerators(LinearAllocator& scratch, const char* displayName,
                              std::vector<TimelineGenerator>& generators);
    // addGenerators for each component type, paired by position with
    // componentNames.
    static void addComponentGenerators(LinearAllocator& scratch, std::vector<TimelineGenerator>& generators);

    // Display names of the animated component types, the first element of
    // their paths, in registration order.
    static constexpr int kAnimatedComponentCount = 11;
    static constexpr const char* componentNames[kAnimatedComponentCount] = {
        "Sprite", "RigidBody", "Collider", "ParticleEmitter", "Animation", "CameraTarget",
        "Light",  "Audio",     "Parallax", "Text",            "Combat"};

    // Lets go of every timeline reference (shutdown); timelines held
    // elsewhere live on.
    void releaseTimelines();

    // Drops the timelines that only this system still refers to.
    void releaseUnusedTimelines();

    // The step without the engine: advance, record, apply, release.
    void update(float dt);
    // The same step for one timeline alone (advance, record, apply), for a
    // timeline previewed while the engine's systems stand still.
    void updateTimeline(Timeline& timeline, float dt);

    const std::vector<std::shared_ptr<Timeline>>& getTimelines() const { return timelines; }

    // True while the update samples and applies tracks: the pools must not
    // change then (timelines refuse to add, move or remove tracks), since
    // the update holds references into them.
    bool isApplyingTracks() const { return m_applying; }

    ComponentPool<TimelineTrack> trackPools[2];
    std::vector<std::shared_ptr<Timeline>> timelines;
    std::vector<TimelineGenerator> generators;

private:
    void recordTracks();
    void applyTracks();
    static void recordTrack(TimelineTrack& track);
    static void applyTrack(TimelineTrack& track);

    // Timelines let go at shutdown while someone else still held them; they
    // are detached if they outlive the system.
    std::vector<std::weak_ptr<Timeline>> m_releasedAtShutdown;
    bool m_applying = false;
};

}  // namespace oska
