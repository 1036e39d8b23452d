/*
 * Drives TweenAnimationSystem with small timelines and checks what reaches the animated object. An
 * update moves playing timelines by the step, lets recording tracks compare the target with what
 * they last wrote, and then applies active tracks through their appliers. The tests position the
 * play head with seek, call update and read the logged writes, so both values and number of writes
 * count. The system shares ownership of its timelines and frees one, with its tracks, once nobody
 * else holds it. The last tests cover changes attempted during an update, engine modes and
 * updating a single timeline.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "tests/support/oska_test_support.h"

using namespace oska;

namespace {

// A float property reached through the timeline's target; every write is kept.
struct Property {
    // Holds the latest write. Tests also assign it directly to imitate a change made from outside
    // the timeline.
    float value = 0.0f;
    // Grows even when the same value is written again, so a repeated write and a skipped one can
    // be told apart.
    std::vector<float> writes;
};

TrackApplier propertyApplier() {
    // The target arrives as an untyped pointer and the cast is unchecked, so a timeline using this
    // applier must point at a Property or at null.
    return [](void* target, const Variant& v) {
        auto* p = static_cast<Property*>(target);
        if (p == nullptr) return;
        p->value = Variant::toFloat(v);
        p->writes.push_back(p->value);
    };
}

TrackSampler propertySampler() {
    return [](void* target) -> Variant {
        auto* p = static_cast<Property*>(target);
        // An empty Variant means there was nothing to read, which the recorder must not mistake
        // for a value of zero.
        return p == nullptr ? Variant() : Variant(p->value);
    };
}

class TweenSystemTest : public ::testing::Test {
protected:
    // A timeline on `property` with one track of the given kind.
    TimelineTrack* makeTrack(TrackType type) {
        // The previous case's timeline goes first, so it writes nothing more.
        timeline.reset();
        // Dropping the handle is not enough, because the system keeps its own reference until
        // unused timelines are released.
        system.releaseUnusedTimelines();
        timeline = system.makeTimeline();
        timeline->setTarget(&property);
        TimelineTrack* track = timeline->addTrack("value", propertyApplier());
        // The kind is fixed while the track is still empty, before clips or keyframes go in.
        track->convertTo(type);
        return track;
    }
    TimelineTrack* track() { return timeline->getTrack(0); }
    void addClip(float start, float end, float from, float to, EaseType ease = EaseType::LINEAR) {
        // Callers give an end time, but the track expects a duration: a clip from 1 to 3 is passed
        // on as start 1, length 2.
        track()->addClip(ease, Variant(from), Variant(to), start, end - start);
    }
    // Plays one step from `from` to `to` (forward at speed 1, or backward).
    void stepBetween(float from, float to) {
        // The play head is placed first and the log cleared last, so what remains is the output of
        // one update. The step is always positive and the sign of the speed gives the direction:
        // 2.5 to 1.5 is speed -1 with a step of 1.
        timeline->seek(from);
        timeline->setSpeed(to >= from ? 1.0f : -1.0f);
        timeline->play();
        property.writes.clear();
        system.update(to >= from ? to - from : from - to);
    }

    // Members are destroyed in reverse order, so the timeline handle is released before the system
    // that made it.
    TweenAnimationSystem system;
    std::shared_ptr<Timeline> timeline;
    Property property;
};

}  // namespace

TEST_F(TweenSystemTest, NothingRunsWithoutTimelines) {
    int calls = 0;
    // A track in the active pool that no timeline owns.
    const ComponentHandle h = system.getTrackPool(0).emplace(nullptr, "orphan", [&](void*, const Variant&) { ++calls; });
    TimelineTrack& orphan = system.getTrackPool(0).get(h);
    orphan.addKeyframe(EaseType::LINEAR, Variant(0.0f), 0.0f);
    orphan.addKeyframe(EaseType::LINEAR, Variant(1.0f), 1.0f);
    system.update(0.5f);
    // Evaluation starts from timelines and not from the pool, so a track without an owner is never
    // applied, even with a valid pair of keyframes.
    EXPECT_EQ(calls, 0);
}

TEST_F(TweenSystemTest, PausedTimelineReappliesAndShowsASeek) {
    makeTrack(TrackType::Clips);
    addClip(0, 2, 0, 10);
    timeline->seek(1.0f);
    system.update(0.016f);
    system.update(0.016f);
    // Halfway through a clip from 0 to 10 gives 5. It is written twice because a paused timeline
    // applies its value on each update although its time stands still.
    EXPECT_EQ(property.writes, (std::vector<float>{5, 5}));
    timeline->seek(1.5f);
    property.writes.clear();
    system.update(0.016f);
    EXPECT_EQ(property.writes, (std::vector<float>{7.5f}));
    EXPECT_EQ(timeline->currentTime(), 1.5f);
}

TEST_F(TweenSystemTest, ClipWindowCases) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 4>> clips;  // start, end, from, to
        // Play head before and after the step; together they form the window that clips are tested
        // against.
        float from;
        float to;
        std::vector<float> writes;
    };
    // Clips touching the closed window between the two times are applied in order, with time
    // clamped to the clip. From 0.9 to 1.1, the first clip gives its end value 1 and the second
    // gives 10 + 0.1 * 10 = 11. A zero-length clip has no ratio to interpolate: it gives its start
    // value when the play head stops on it and its end value once passed.
    const std::vector<Case> cases = {
        {"two clips crossed in one step", {{0, 1, 0, 1}, {1, 2, 10, 20}}, 0.9f, 1.1f, {1, 11}},
        {"a clip jumped over applies its end", {{1, 2, 0, 1}}, 0.5f, 3.5f, {1}},
        {"backward over a clip applies its start", {{2, 3, 5, 9}}, 2.5f, 1.5f, {5}},
        {"a clip ending at the window's start", {{0, 1, 3, 4}}, 1.0f, 2.0f, {4}},
        {"a clip starting at the window's end", {{2, 3, 3, 4}}, 1.0f, 2.0f, {3}},
        {"a clip outside the window", {{3, 4, 3, 4}}, 1.0f, 2.0f, {}},
        {"a zero-length clip at the play head", {{1, 1, 6, 8}}, 0.0f, 1.0f, {6}},
        {"a zero-length clip passed over", {{1, 1, 6, 8}}, 0.5f, 1.5f, {8}},
        {"overlapping clips: the later one wins", {{0, 4, 0, 4}, {0, 4, 100, 104}}, 1.0f, 2.0f, {2, 102}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        property = Property{};
        makeTrack(TrackType::Clips);
        for (const auto& clip : c.clips) addClip(clip[0], clip[1], clip[2], clip[3]);
        stepBetween(c.from, c.to);
        // Bounded by the shorter list so that a missing write is reported by the size check below
        // and not by reading past the end.
        for (std::size_t i = 0; i < c.writes.size() && i < property.writes.size(); ++i) {
            EXPECT_FLOAT_EQ(property.writes[i], c.writes[i]) << i;
        }
        EXPECT_EQ(property.writes.size(), c.writes.size());
    }
}

TEST_F(TweenSystemTest, KeyframePairs) {
    makeTrack(TrackType::Keyframes);
    track()->addKeyframe(EaseType::LINEAR, Variant(0.0f), 1.0f);
    track()->addKeyframe(EaseType::LINEAR, Variant(10.0f), 3.0f);
    const struct {
        float time;
        std::vector<float> writes;
    } cases[] = {{0.5f, {}}, {4.0f, {}}, {2.0f, {5}}, {3.0f, {10}}, {1.0f, {0}}};
    for (const auto& c : cases) {
        timeline->seek(c.time);
        property.writes.clear();
        system.update(0);
        EXPECT_EQ(property.writes, c.writes) << c.time;
    }
}

TEST_F(TweenSystemTest, KeyframesAtAPairBoundaryUseTheEarlierPair) {
    makeTrack(TrackType::Keyframes);
    track()->addKeyframe(EaseType::LINEAR, Variant(0.0f), 0.0f);
    // The later pair has no curve: it would write nothing if it were chosen.
    track()->addKeyframe(static_cast<EaseType>(20), Variant(10.0f), 1.0f);
    track()->addKeyframe(EaseType::LINEAR, Variant(100.0f), 2.0f);
    timeline->seek(1.0f);
    system.update(0);
    // Time 1.0 belongs to both pairs. The first pair, ending there, supplies the 10; the ease of a
    // pair comes from its first key, so the curve missing on the middle key does not matter yet.
    EXPECT_EQ(property.writes, (std::vector<float>{10}));
    timeline->seek(1.5f);
    system.update(0);
    // At 1.5 the second pair is the one in use, and without a curve it adds no write, so the log
    // is unchanged.
    EXPECT_EQ(property.writes, (std::vector<float>{10}));
}

TEST_F(TweenSystemTest, SingleKeyframesAndFailedInterpolationsWriteNothing) {
    makeTrack(TrackType::Keyframes);
    track()->addKeyframe(EaseType::LINEAR, Variant(3.0f), 0.0f);
    // One key forms no pair, so there is no output even at the key's exact time.
    for (float t : {0.0f, 0.5f}) {
        timeline->seek(t);
        system.update(0);
    }
    EXPECT_TRUE(property.writes.empty());

    makeTrack(TrackType::Clips);
    addClip(0, 2, 0, 10);
    track()->addClip(EaseType::LINEAR, Variant(1.0f), Variant(5), 0, 2);  // mismatched kinds
    timeline->seek(1.0f);
    system.update(0);
    // The float-to-int clip covers the same time but cannot be interpolated, so it is skipped
    // without disturbing the result of the clip before it.
    EXPECT_EQ(property.writes, (std::vector<float>{5}));
    EXPECT_EQ(track()->lastValue.get<float>(), 5.0f);  // kept from the clip that worked
}

TEST_F(TweenSystemTest, TracksWithoutApplierOrInactiveAreNotEvaluated) {
    makeTrack(TrackType::Clips);
    addClip(0, 2, 0, 10);
    timeline->setTrackActive(0, false);
    timeline->seek(1);
    system.update(0);
    EXPECT_TRUE(property.writes.empty());
    timeline->setTrackActive(0, true);
    track()->applier = nullptr;
    // The track is active again here, so the missing applier alone has to stop the evaluation.
    system.update(0);
    EXPECT_TRUE(property.writes.empty());
}

TEST_F(TweenSystemTest, RecordingIntoKeyframes) {
    makeTrack(TrackType::Keyframes);
    track()->addKeyframe(EaseType::LINEAR, Variant(5.0f), 0.0f);
    track()->addKeyframe(EaseType::LINEAR, Variant(5.0f), 4.0f);
    track()->setSampler(propertySampler());
    timeline->seek(2.0f);
    // Run before recording is switched on so that the track has a last written value of 5 to
    // compare samples with.
    system.update(0);  // writes 5
    EXPECT_EQ(property.value, 5.0f);
    track()->setRecording(true);
    system.update(0);  // 5 came from the track: nothing recorded
    EXPECT_EQ(track()->numItems(), 2u);

    property.value = 7.0f;  // changed by someone else
    system.update(0);
    ASSERT_EQ(track()->numItems(), 3u);
    // The new key lands at the play head and is sorted between the existing keys at 0 and 4, hence
    // index 1.
    EXPECT_EQ(track()->getKeyframe(1).time, 2.0f);
    EXPECT_EQ(track()->getKeyframe(1).value.get<float>(), 7.0f);
    EXPECT_EQ(track()->getKeyframe(1).easeType, EaseType::LINEAR);
    // Recording happens before evaluation in the same update. In the other order the old keys
    // would have written 5 over the outside change before it was sampled.
    EXPECT_EQ(property.value, 7.0f);

    system.update(0);  // unchanged: nothing added
    EXPECT_EQ(track()->numItems(), 3u);

    // An existing key at the time takes the new value.
    property.value = 9.0f;
    system.update(0);
    // The key at 2.0 is overwritten in place; a second key at the same time would create a
    // zero-length pair.
    EXPECT_EQ(track()->numItems(), 3u);
    EXPECT_EQ(track()->getKeyframe(1).value.get<float>(), 9.0f);
}

TEST_F(TweenSystemTest, RecordingIntoClipsRebuildsThemEndToEnd) {
    makeTrack(TrackType::Clips);
    addClip(0, 4, 5, 5);
    track()->setSampler(propertySampler());
    track()->setRecording(true);
    timeline->seek(2.0f);
    system.update(0);
    property.value = 7.0f;
    system.update(0);
    ASSERT_EQ(track()->getType(), TrackType::Clips);
    // A value recorded inside a clip splits it at the play head: 5 to 5 over 0..4 becomes 5 to 7
    // over 0..2 and 7 to 5 over 2..4. The outer values stay and neighbours share the recorded one,
    // so no gap or jump appears.
    ASSERT_EQ(track()->numItems(), 2u);
    const TimelineClip& first = track()->getClip(0);
    const TimelineClip& second = track()->getClip(1);
    EXPECT_EQ(first.startTime, 0.0f);
    EXPECT_EQ(first.endTime, 2.0f);
    EXPECT_EQ(first.startValue.get<float>(), 5.0f);
    EXPECT_EQ(first.endValue.get<float>(), 7.0f);
    EXPECT_EQ(second.startTime, 2.0f);
    EXPECT_EQ(second.endTime, 4.0f);
    EXPECT_EQ(second.startValue.get<float>(), 7.0f);
    EXPECT_EQ(second.endValue.get<float>(), 5.0f);
}

TEST_F(TweenSystemTest, EmptySamplesAndSilentTracksRecordNothing) {
    makeTrack(TrackType::Keyframes);
    track()->addKeyframe(EaseType::LINEAR, Variant(5.0f), 0.0f);
    track()->addKeyframe(EaseType::LINEAR, Variant(5.0f), 4.0f);
    track()->setSampler(propertySampler());
    track()->setRecording(true);
    timeline->setTarget(nullptr);  // the sampler cannot read anything
    timeline->seek(2.0f);
    // Repeated because an empty sample must be ignored on every update, not just the first.
    for (int i = 0; i < 3; ++i) system.update(0.016f);
    EXPECT_EQ(track()->numItems(), 2u);

    // Without the recording flag the sampler is not even asked.
    int samples = 0;
    track()->setRecording(false);
    track()->setSampler([&](void*) {
        ++samples;
        return Variant(1.0f);
    });
    system.update(0);
    EXPECT_EQ(samples, 0);
}

TEST_F(TweenSystemTest, ReleasesTimelinesNobodyElseHolds) {
    auto t1 = system.makeTimeline();
    auto t2 = system.makeTimeline();
    auto t3 = system.makeTimeline();
    t1->addTrack("a", TrackApplier{});
    t2->addTrack("b", TrackApplier{});
    t3->addTrack("c", TrackApplier{});
    // A raw pointer does not count as a holder, so it can identify the survivor without keeping it
    // alive.
    Timeline* kept = t3.get();
    t1.reset();
    t2.reset();
    system.update(0.016f);
    ASSERT_EQ(system.getTimelines().size(), 1u);
    EXPECT_EQ(system.getTimelines()[0].get(), kept);
    // Tracks leave the pool together with their timeline. The survivor's index must still lead to
    // its own track after the two added before it are gone.
    EXPECT_EQ(system.getTrackPool(0).size(), 1u);
    EXPECT_EQ(kept->getTrack(0)->name, "c");

    t3.reset();
    system.update(0.016f);
    EXPECT_TRUE(system.getTimelines().empty());
    EXPECT_EQ(system.getTrackPool(0).size(), 0u);
}

TEST_F(TweenSystemTest, AdvancesPlayingTimelinesByTheStep) {
    makeTrack(TrackType::Clips);
    addClip(0, 10, 0, 10);
    timeline->setLoopMode(LoopMode::Clamp);
    timeline->play();
    system.update(0.5f);
    system.update(0.25f);
    // 0.5 and 0.25 are exact in binary, so the sum can be compared exactly. The clip maps time to
    // an equal value, which makes the written value 0.75 too.
    EXPECT_EQ(timeline->currentTime(), 0.75f);
    EXPECT_FLOAT_EQ(property.value, 0.75f);
}

TEST_F(TweenSystemTest, AppliersCannotChangeThePools) {
    makeTrack(TrackType::Clips);
    addClip(0, 2, 0, 10);
    Timeline* self = timeline.get();
    int calls = 0;
    // Tries four structural changes from inside an update, when the system is walking the same
    // tracks. Each must be refused with an assert, and addTrack reports it by returning null.
    track()->applier = [&](void*, const Variant&) {
        ++calls;
        EXPECT_EQ(self->addTrack("more", TrackApplier{}), nullptr);
        self->removeTrack(0);
        self->setTrackActive(0, false);
        self->clear();
    };
    timeline->seek(1);
    {
        // Scoped to the one update, so the capture has ended before the legal addTrack at the end
        // of the test.
        oska::test::AssertCapture asserts;
        system.update(0);
        EXPECT_EQ(asserts.entries().size(), 4u);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(timeline->numTracks(), 1u);
    EXPECT_TRUE(timeline->isTrackActive(0));
    EXPECT_EQ(timeline->currentTime(), 1.0f);
    EXPECT_FALSE(system.isApplyingTracks());
    // The refusal lasts only as long as tracks are being applied; afterwards the same call
    // succeeds.
    EXPECT_NE(timeline->addTrack("after", TrackApplier{}), nullptr);
}

TEST(TweenSystemInEngine, EditorModeAdvancesNothing) {
    Engine engine(0, nullptr);
    // Uses the engine's allocator, so it has to be destroyed before the engine; declaring it
    // second ensures that.
    Area area(&engine.generalAllocator());
    auto* system = engine.addSystem<TweenAnimationSystem>();
    ASSERT_TRUE(engine.initialize());
    EXPECT_STREQ(system->getName(), "Tween Animation");
    engine.setArea(&area);

    Property property;
    auto timeline = system->makeTimeline();
    timeline->setTarget(&property);
    TimelineTrack* track = timeline->addTrack("value", propertyApplier());
    track->convertTo(TrackType::Clips);
    track->addClip(EaseType::LINEAR, Variant(0.0f), Variant(10.0f), 0, 10);
    timeline->setLoopMode(LoopMode::Clamp);
    timeline->play();

    engine.setPendingMode(MODE_EDITOR);
    // The pending mode is in effect by this step. In editor mode a playing timeline neither
    // advances nor applies its tracks.
    engine.fixedUpdate(1.0f);
    EXPECT_EQ(timeline->currentTime(), 0.0f);
    EXPECT_TRUE(property.writes.empty());

    engine.setPendingMode(MODE_PAUSED);
    engine.fixedUpdate(1.0f);
    EXPECT_EQ(timeline->currentTime(), 0.0f);
    // Paused mode differs from editor mode: time stands still, but the value at time 0 is applied
    // once for this step.
    EXPECT_EQ(property.writes, (std::vector<float>{0}));

    engine.setPendingMode(MODE_PLAYING);
    engine.fixedUpdate(1.0f);
    EXPECT_FLOAT_EQ(timeline->currentTime(), 1.0f);
    EXPECT_FLOAT_EQ(property.value, 1.0f);

    // The handle is dropped and the area detached while the engine is still running, ahead of
    // shutdown.
    timeline.reset();
    engine.setArea(nullptr);
    engine.shutdown();
}

TEST_F(TweenSystemTest, OneTimelineIsPlayedRecordedAndAppliedAlone) {
    TimelineTrack* played = makeTrack(TrackType::Keyframes);
    played->addKeyframe(EaseType::LINEAR, Variant(0.0f), 0.0f);
    played->addKeyframe(EaseType::LINEAR, Variant(10.0f), 1.0f);
    timeline->play();

    // Another timeline of the system stays where it is.
    Property other;
    std::shared_ptr<Timeline> still = system.makeTimeline();
    still->setTarget(&other);
    TimelineTrack* stillTrack = still->addTrack("value", propertyApplier());
    stillTrack->addKeyframe(EaseType::LINEAR, Variant(0.0f), 0.0f);
    stillTrack->addKeyframe(EaseType::LINEAR, Variant(10.0f), 1.0f);
    // Set playing as well, so that its unchanged time shows that updating one timeline leaves the
    // others alone, and not merely that it was paused.
    still->play();

    system.updateTimeline(*timeline, 0.25f);
    EXPECT_FLOAT_EQ(timeline->currentTime(), 0.25f);
    EXPECT_FLOAT_EQ(property.value, 2.5f);
    EXPECT_FLOAT_EQ(still->currentTime(), 0.0f);
    EXPECT_TRUE(other.writes.empty());

    // A recording track takes the target's value at the play head; an
    // inactive track is neither recorded nor applied.
    timeline->pause();
    TimelineTrack* recorded = timeline->addTrack("value", propertyApplier());
    recorded->setSampler(propertySampler());
    recorded->setRecording(true);
    timeline->seek(0.5f);
    property.value = 7.0f;
    property.writes.clear();
    system.updateTimeline(*timeline, 0.0f);
    // The first track would write 5 at time 0.5, so a recorded 7 shows that sampling comes before
    // any track is applied. A recording track with no keys yet takes the current value as its
    // first.
    ASSERT_EQ(timeline->getTrack(1)->trackData.keyframes().size(), 1u);
    EXPECT_FLOAT_EQ(timeline->getTrack(1)->trackData.keyframes()[0].value.get<float>(), 7.0f);
    timeline->setTrackActive(0, false);
    property.writes.clear();
    system.updateTimeline(*timeline, 0.0f);
    // With the first track off, the recording track is the one left, and its single key forms no
    // pair to evaluate.
    EXPECT_TRUE(property.writes.empty());
    // The system outlives this test body and still holds the timeline, so the pointer to the local
    // property is cleared before that property goes away.
    still->setTarget(nullptr);
}
