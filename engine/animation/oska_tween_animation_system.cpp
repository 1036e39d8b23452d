/*
 * Drives timelines frame by frame: update steps them, samples recording tracks, writes
 * interpolated values to the targets and then drops timelines nobody else holds. Recording
 * precedes applying, because applying would overwrite the outside change that recording looks for.
 * A track's lastValue links the two phases: applying stores its result there, and recording
 * compares the next sample with it. The m_applying flag covers both phases, while references into
 * the track pools are in use. Setup builds the list of generators that findGenerator searches, and
 * shutdown detaches surviving timelines before the pools disappear.
 */
#include "engine/animation/oska_tween_animation_system.h"

#include <algorithm>
#include <cmath>

#include "engine/animation/oska_generator_visitor.h"
#include "engine/animation/oska_timeline_lua.h"
#include "engine/core/oska_engine.h"
#include "engine/scripting/oska_script_environment.h"

namespace oska {

namespace {

// Carries a list of types as a function argument so that the pack can be deduced; it holds no
// data.
template <typename... Ts>
struct TypeList {};

// The animated component types, in the order of componentNames.
using AnimatedComponentTypes =
    TypeList<SpriteComponent, RigidBodyComponent, ColliderComponent, ParticleEmitterComponent, AnimationComponent,
             CameraTargetComponent, LightComponent, AudioComponent, ParallaxComponent, TextComponent,
             CombatComponent>;

template <typename... Ts>
void addGeneratorsOfEach(TypeList<Ts...>, LinearAllocator& scratch, std::vector<TimelineGenerator>& generators) {
    // Guards the number of types only. Their order must be kept in step with componentNames by
    // hand, since a swapped pair would still compile and put members under the wrong path.
    static_assert(sizeof...(Ts) == TweenAnimationSystem::kAnimatedComponentCount);
    // The comma fold runs left to right, so index++ pairs the first type with the first name, and
    // so on.
    int index = 0;
    (TweenAnimationSystem::addGenerators<Ts>(scratch, TweenAnimationSystem::componentNames[index++], generators),
     ...);
}

// Normalised time limited to [0, 1]; NaN gives 0.
float clampUnit(float t) {
    // Clips and segments of zero length divide by zero: a positive infinity becomes 1 and a
    // negative one 0. The negated comparison is what catches NaN from 0/0.
    if (t > 1.0f) t = 1.0f;
    if (!(t >= 0.0f)) t = 0.0f;
    return t;
}

}  // namespace

TweenAnimationSystem::~TweenAnimationSystem() {
    generators.clear();
    // Timelines still alive elsewhere must not reach into the pools below
    // once they are gone.
    for (auto& timeline : timelines) {
        if (timeline) timeline->detachFromOwner();
    }
    // These left the main list in releaseTimelines. lock() returns null for those destroyed since
    // then.
    for (auto& weak : m_releasedAtShutdown) {
        if (auto timeline = weak.lock()) timeline->detachFromOwner();
    }
    timelines.clear();
}

std::shared_ptr<Timeline> TweenAnimationSystem::makeTimeline() {
    auto timeline = std::make_shared<Timeline>(this);
    // The caller must keep the returned pointer: once this list holds the only reference, the next
    // update drops the timeline.
    timelines.push_back(timeline);
    return timeline;
}

TimelineGenerator* TweenAnimationSystem::findGenerator(const std::string& path) {
    for (auto& generator : generators) {
        if (generator.path == path) return &generator;
    }
    return nullptr;
}

void TweenAnimationSystem::releaseUnusedTimelines() {
    for (std::size_t i = 0; i < timelines.size();) {
        // A count of 1 means this list is the sole holder.
        if (timelines[i] && timelines[i].use_count() == 1) {
            // Taken out of the list first, so the timeline's destructor sees
            // a consistent list.
            std::shared_ptr<Timeline> last = std::move(timelines[i]);
            // The next element slides into position i, so i is not advanced in this branch.
            timelines.erase(timelines.begin() + static_cast<std::ptrdiff_t>(i));
            last.reset();
        } else {
            ++i;
        }
    }
}

void TweenAnimationSystem::addComponentGenerators(LinearAllocator& scratch,
                                                  std::vector<TimelineGenerator>& generators) {
    addGeneratorsOfEach(AnimatedComponentTypes{}, scratch, generators);
}

void TweenAnimationSystem::buildGenerators(LinearAllocator& scratch) {
    // Calling this again destroys the generators that pointers from findGenerator refer to.
    generators.clear();
    dbg_push("Setting Up the Timeline Applier Generators");
    {
        // Rewinds the scratch arena when the block ends, after both groups of paths have been
        // composed.
        LinearAllocatorMarker marker(scratch);
        addGenerators<Entity>(scratch, "Entity", generators);
        addComponentGenerators(scratch, generators);
    }
    dbg_pop(1);
}

void TweenAnimationSystem::onInitialize(Engine& engine) {
    buildGenerators(engine.stepAllocator());
    ScriptEnvironment* scripts = engine.scriptEnvironment();
    if (scripts && scripts->state()) registerTimelineBindings(scripts->state(), *this);
}

void TweenAnimationSystem::onDeInitialize(Engine&) { releaseTimelines(); }

void TweenAnimationSystem::releaseTimelines() {
    for (auto& timeline : timelines) {
        // Only a weak reference is kept, so shutdown does not prolong the timeline's life, yet the
        // destructor can still find and detach it.
        if (timeline && timeline.use_count() > 1) m_releasedAtShutdown.push_back(timeline);
    }
    timelines.clear();
}

void TweenAnimationSystem::onFrameUpdate(Engine&, Area&, float dt) { update(dt); }

void TweenAnimationSystem::update(float dt) {
    if (timelines.empty()) return;
    // Indexed: a step never changes the list, but stay safe if it grows.
    for (std::size_t i = 0; i < timelines.size(); ++i) {
        if (timelines[i]) timelines[i]->step(dt);
    }
    // Clears the flag on every way out, including an exception from a sampler or applier; a flag
    // left set would make updateTimeline return early from then on.
    struct ApplyingScope {
        bool& flag;
        explicit ApplyingScope(bool& f) : flag(f) { flag = true; }
        ~ApplyingScope() { flag = false; }
    };
    {
        ApplyingScope scope(m_applying);
        recordTracks();
        applyTracks();
    }
    // Waits until the flag is down and the pool loops have ended, because the pools must not
    // change while those run.
    releaseUnusedTimelines();
}

void TweenAnimationSystem::updateTimeline(Timeline& timeline, float dt) {
    // Ignores calls made from inside a sampler or applier, and timelines that belong to another
    // system or have none.
    if (m_applying || timeline.owner() != this) return;
    timeline.step(dt);
    struct ApplyingScope {
        bool& flag;
        explicit ApplyingScope(bool& f) : flag(f) { flag = true; }
        ~ApplyingScope() { flag = false; }
    } scope(m_applying);
    // Two separate passes, so every active track is sampled before any applier writes to the
    // target.
    for (const TrackHandle& h : timeline.trackHandles()) {
        if (!h.active) continue;
        if (TimelineTrack* track = timeline.trackFromHandle(h)) recordTrack(*track);
    }
    for (const TrackHandle& h : timeline.trackHandles()) {
        if (!h.active) continue;
        if (TimelineTrack* track = timeline.trackFromHandle(h)) applyTrack(*track);
    }
}

void TweenAnimationSystem::recordTracks() {
    // Pool 0 holds the active tracks, so inactive ones cost nothing here.
    auto& pool = trackPools[0];
    for (std::size_t i = 0; i < pool.size(); ++i) recordTrack(pool.elementAt(i).value);
}

void TweenAnimationSystem::recordTrack(TimelineTrack& track) {
    if (!track.recording || !track.sampler) return;
    void* target = track.owner != nullptr ? track.owner->target() : nullptr;
    Variant sampled = track.sampler(target);
    // Nothing to record when the property could not be read (no target,
    // or the target lacks the component).
    if (sampled.isNone()) return;
    // A value equal to the last one applied was not changed from outside, so no key is made.
    if (sampled == track.lastValue) return;
    switch (track.getType()) {
        case TrackType::Clips:
            // Clips cannot take a single value, so the track passes through keyframes. A clip from
            // 0 to 2 sampled at 1 gains a key there and returns as clips 0 to 1 and 1 to 2, the
            // second with LINEAR ease.
            track.convertTo(TrackType::Keyframes);
            track.setValueAt(track.currentTime, sampled, true);
            track.convertTo(TrackType::Clips);
            break;
        case TrackType::Keyframes:
            track.setValueAt(track.currentTime, sampled, true);
            break;
        default:
            break;
    }
}

void TweenAnimationSystem::applyTracks() {
    auto& pool = trackPools[0];
    for (std::size_t i = 0; i < pool.size(); ++i) applyTrack(pool.elementAt(i).value);
}

void TweenAnimationSystem::applyTrack(TimelineTrack& track) {
    if (!track.applier) return;
    void* target = track.owner != nullptr ? track.owner->target() : nullptr;
    // Ordering the two times makes the overlap test below work for backward play too.
    const float lo = std::min(track.previousTime, track.currentTime);
    const float hi = std::max(track.previousTime, track.currentTime);
    const float cur = track.currentTime;

    switch (track.getType()) {
        case TrackType::Clips: {
            const auto& clips = track.trackData.clips();
            for (std::size_t c = 0; c < clips.size(); ++c) {
                const TimelineClip& clip = clips[c];
                // Tests the whole span travelled in this step, so a short clip is not skipped.
                // Going from 0.5 to 2.5 over a clip from 1 to 2 gives t = 1.5, limited to 1, and
                // its end value is applied. Where several clips overlap the span, the later one in
                // the list writes last.
                if (!(hi >= clip.startTime && clip.endTime >= lo)) continue;
                const float t = clampUnit((cur - clip.startTime) / (clip.endTime - clip.startTime));
                // When interpolation fails, the applier is not called and the target keeps its
                // value.
                if (Variant::interpolate(track.lastValue, clip.startValue, clip.endValue, t, clip.easeType)) {
                    track.applier(target, track.lastValue);
                }
            }
            break;
        }
        case TrackType::Keyframes: {
            const auto& keys = track.trackData.keyframes();
            if (keys.size() < 2) break;
            for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
                // Looks only at the current time, so nothing is applied before the first key or
                // after the last.
                if (!(keys[k].time <= cur && cur <= keys[k + 1].time)) continue;
                const float t = clampUnit((cur - keys[k].time) / (keys[k + 1].time - keys[k].time));
                if (Variant::interpolate(track.lastValue, keys[k].value, keys[k + 1].value, t, keys[k].easeType)) {
                    track.applier(target, track.lastValue);
                }
                // Stops at the first segment found. With keys at 0, 1 and 2 and the time at 1, the
                // first segment applies with t = 1 and the second is not used.
                break;
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace oska
