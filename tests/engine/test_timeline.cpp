/*
 * Exercises a timeline's clock, its ordered track list and the pools its tracks live in. A
 * TweenAnimationSystem makes each timeline and stores the tracks, pool 0 for active ones and pool
 * 1 for inactive ones, while the timeline keeps their order and reaches them by index or handle.
 * Tests therefore check both sides: names through the timeline, sizes through the pools. Removing
 * or moving a track can relocate others in the pool, so track pointers are fetched again after
 * such calls. The last test covers a timeline whose system has been destroyed first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "tests/support/oska_test_support.h"

using namespace oska;
using oska::test::AssertCapture;

namespace {

class TimelineTest : public ::testing::Test {
protected:
    // Reads by timeline index, so the result shows the timeline's own order, which can differ from
    // the order inside a pool.
    std::vector<std::string> trackNames(Timeline& timeline) {
        std::vector<std::string> out;
        for (std::uint64_t i = 0; i < timeline.numTracks(); ++i) out.push_back(timeline.getTrack(i)->name);
        return out;
    }
    // The appliers are empty because these tracks only serve checks of order, count and pool;
    // nothing here may call them.
    void addTracks(Timeline& timeline, std::initializer_list<const char*> names) {
        for (const char* n : names) timeline.addTrack(n, TrackApplier{});
    }

    TweenAnimationSystem system;
};

}  // namespace

TEST_F(TimelineTest, NewTimelineDefaults) {
    auto timeline = system.makeTimeline();
    EXPECT_EQ(timeline->owner(), &system);
    EXPECT_EQ(timeline->length(), 10.0f);
    EXPECT_EQ(timeline->speed(), 1.0f);
    EXPECT_EQ(timeline->loopMode(), 2);
    EXPECT_FALSE(timeline->isPlaying());
    EXPECT_TRUE(timeline->isPaused());
    EXPECT_EQ(timeline->numTracks(), 0u);
    EXPECT_EQ(timeline->currentTime(), 0.0f);
    EXPECT_EQ(timeline->target(), nullptr);
    // A new timeline is paused, so this step must not move the clock; the same step after play()
    // does.
    timeline->step(1.0f);
    EXPECT_EQ(timeline->currentTime(), 0.0f);
    timeline->play();
    timeline->step(1.0f);
    EXPECT_EQ(timeline->currentTime(), 1.0f);
}

TEST_F(TimelineTest, StepUnderEachLoopMode) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int mode;
        float start;
        float speed;
        float dt;
        float time;
        float previous;
        float speedAfter;
    };
    // Each row gives the state before one step, then the time, previous time and speed expected
    // after it. Length stays at the default 10. In the first wrap row 9.5 + 1 = 10.5 passes the
    // end, so the time becomes 0 rather than 0.5, and previous becomes 0 too. In the first
    // ping-pong row the same 10.5 is held at 10 and the speed turns from 1 to -1.
    const Case cases[] = {
        {0, 9.5f, 1, 1, 10, 9.5f, 1},      // clamp stops at the end
        {0, 10, 1, 1, 10, 10, 1},          // and stays there
        {0, 0.5f, -1, 1, 0, 0.5f, -1},     // or at 0 backwards
        {7, 9.5f, 1, 1, 10, 9.5f, 1},      // unknown modes clamp
        {1, 9.5f, 1, 1, 0, 0, 1},          // wrap drops the overshoot, no span
        {1, 0.5f, -1, 1, 10, 10, -1},      // wrap backwards
        {1, 9, 1, 1, 10, 9, 1},            // exactly the length does not wrap
        {1, 3, 1, nan, 10, 10, 1},         // NaN wraps to the length
        {2, 9.5f, 1, 1, 10, 9.5f, -1},     // ping-pong turns at the end
        {2, 0.5f, -1, 1, 0, 0.5f, 1},      // and at 0
        {2, 9, 1, 1, 10, 9, 1},            // exactly the length does not turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " from " << c.start << " speed " << c.speed);
        auto timeline = system.makeTimeline();
        timeline->setLoopMode(c.mode);
        timeline->setSpeed(c.speed);
        timeline->seek(c.start);
        timeline->play();
        timeline->step(c.dt);
        EXPECT_EQ(timeline->currentTime(), c.time);
        EXPECT_EQ(timeline->previousTime(), c.previous);
        EXPECT_EQ(timeline->speed(), c.speedAfter);
        // Reaching an end does not pause the timeline, not even when the mode clamps.
        EXPECT_TRUE(timeline->isPlaying());
    }
}

TEST_F(TimelineTest, PingPongComesBack) {
    auto timeline = system.makeTimeline();
    timeline->seek(9.5f);
    timeline->play();
    // The first step goes from 9.5 to 10 and flips the speed to -1; the second then runs from 10
    // back to 9.
    timeline->step(1);
    timeline->step(1);
    EXPECT_EQ(timeline->currentTime(), 9.0f);
    EXPECT_EQ(timeline->previousTime(), 10.0f);
}

TEST_F(TimelineTest, SeekLimitsTheTimeAndReachesEveryTrack) {
    auto timeline = system.makeTimeline();
    addTracks(*timeline, {"a", "b"});
    // One track is made inactive to show that seek updates the times of inactive tracks as well.
    timeline->setTrackActive(1, false);
    const struct {
        float to;
        float expected;
    } cases[] = {{-5, 0}, {25, 10}, {std::numeric_limits<float>::quiet_NaN(), 0}, {3, 3}, {10, 10}};
    // Holds the limited result of the seek before, not the value asked for: after seek(25) the
    // time is 10, so the NaN seek that follows reports 10 as previous and 0 as current.
    float previous = 0;
    for (const auto& c : cases) {
        timeline->seek(c.to);
        EXPECT_EQ(timeline->currentTime(), c.expected) << c.to;
        EXPECT_EQ(timeline->previousTime(), previous);
        for (std::uint64_t i = 0; i < 2; ++i) {
            EXPECT_EQ(timeline->getTrack(i)->currentTime, c.expected);
            EXPECT_EQ(timeline->getTrack(i)->previousTime, previous);
        }
        previous = c.expected;
    }
    // With a negative length the lower bound wins, so seek(5) ends at 0 and not at -1.
    timeline->setLength(-1);
    timeline->seek(5);
    EXPECT_EQ(timeline->currentTime(), 0.0f);
}

TEST_F(TimelineTest, RestartAndSeekAndPause) {
    auto timeline = system.makeTimeline();
    timeline->seek(4);
    timeline->play();
    timeline->restart();
    // restart() only moves the time back to 0; a playing timeline goes on playing.
    EXPECT_TRUE(timeline->isPlaying());
    EXPECT_EQ(timeline->currentTime(), 0.0f);
    timeline->seekAndPause(3);
    EXPECT_TRUE(timeline->isPaused());
    EXPECT_EQ(timeline->currentTime(), 3.0f);
}

TEST_F(TimelineTest, AddTrackGoesIntoTheActivePool) {
    auto timeline = system.makeTimeline();
    int calls = 0;
    TimelineTrack* track = timeline->addTrack("Entity/transform", [&](void*, const Variant&) { ++calls; });
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->owner, timeline.get());
    EXPECT_EQ(track->name, "Entity/transform");
    EXPECT_EQ(track->getType(), TrackType::Keyframes);
    // The stored applier is called directly, which shows that addTrack kept the callable itself
    // and that the counter it captured is reached.
    track->applier(nullptr, Variant());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(system.getTrackPool(0).size(), 1u);
    EXPECT_EQ(system.getTrackPool(1).size(), 0u);
    EXPECT_TRUE(timeline->isTrackActive(0));
    EXPECT_EQ(timeline->trackFromHandle(timeline->trackHandles()[0]), track);
}

TEST_F(TimelineTest, RemoveTrackKeepsTheOrder) {
    auto timeline = system.makeTimeline();
    addTracks(*timeline, {"a", "b", "c"});
    // Later tracks move down one index and keep their order; the last one is not swapped into the
    // gap.
    timeline->removeTrack(0);
    EXPECT_EQ(trackNames(*timeline), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(system.getTrackPool(0).size(), 2u);

    AssertCapture asserts;
    // Two tracks remain, so index 2 is just past the end. The call must report one assert and
    // change nothing.
    timeline->removeTrack(2);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].path, "engine/animation/oska_timeline");
    // Path, line and message are compared exactly, so moving the assert within the engine source
    // means updating this number.
    EXPECT_EQ(asserts.entries()[0].line, 204);
    EXPECT_EQ(asserts.entries()[0].message, "Invalid index passed into Timeline::removeTrack");
    EXPECT_EQ(trackNames(*timeline), (std::vector<std::string>{"b", "c"}));
}

TEST_F(TimelineTest, GetTrackOutOfRange) {
    auto timeline = system.makeTimeline();
    addTracks(*timeline, {"a"});
    AssertCapture asserts;
    EXPECT_EQ(timeline->getTrack(1), nullptr);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].line, 158);
    EXPECT_EQ(asserts.entries()[0].message, "Invalid track index used.");
}

TEST_F(TimelineTest, SetTrackActiveMovesBetweenPools) {
    auto timeline = system.makeTimeline();
    addTracks(*timeline, {"a", "b", "c"});
    TimelineTrack* a = timeline->getTrack(0);
    // Gives the track a keyframe, a sampler and the recording flag, to see which of them survive a
    // change of pool.
    a->addKeyframe(EaseType::SINE_IN, Variant(2.0f), 1.0f);
    a->sampler = [](void*) { return Variant(1.0f); };
    a->setRecording(true);

    timeline->setTrackActive(0, false);
    EXPECT_FALSE(timeline->isTrackActive(0));
    EXPECT_EQ(system.getTrackPool(0).size(), 2u);
    EXPECT_EQ(system.getTrackPool(1).size(), 1u);
    EXPECT_EQ(trackNames(*timeline), (std::vector<std::string>{"a", "b", "c"}));
    // The move puts the track in another pool, so the pointer taken earlier must not be used for
    // it any more.
    TimelineTrack* moved = timeline->getTrack(0);
    // Recording is the one setting dropped by the move, and it stays off when the track returns to
    // the active pool.
    EXPECT_FALSE(moved->recording);
    EXPECT_TRUE(moved->sampler);
    EXPECT_EQ(moved->owner, timeline.get());
    ASSERT_EQ(moved->numItems(), 1u);
    EXPECT_EQ(moved->getKeyframe(0).easeType, EaseType::SINE_IN);

    timeline->setTrackActive(0, false);  // already inactive: nothing
    EXPECT_EQ(system.getTrackPool(1).size(), 1u);
    timeline->setTrackActive(0, true);
    EXPECT_TRUE(timeline->isTrackActive(0));
    EXPECT_EQ(system.getTrackPool(0).size(), 3u);
    EXPECT_EQ(system.getTrackPool(1).size(), 0u);
    EXPECT_FALSE(timeline->getTrack(0)->recording);
    EXPECT_EQ(trackNames(*timeline), (std::vector<std::string>{"a", "b", "c"}));
    // A moved track goes to the end of its new pool.
    EXPECT_EQ(system.getTrackPool(0).elementAt(2).value.name, "a");

    AssertCapture asserts;
    // Valid indices are 0 to 2, so 3 reports an assert and leaves both pools as they were.
    timeline->setTrackActive(3, false);
    EXPECT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(system.getTrackPool(1).size(), 0u);
}

TEST_F(TimelineTest, SwapTracks) {
    auto timeline = system.makeTimeline();
    timeline->swapTracks(0, 1);  // empty: nothing
    addTracks(*timeline, {"a", "b", "c"});
    // An index past the end is limited to the last track: 5 becomes 2, so a and c change places.
    // No index error is expected here.
    timeline->swapTracks(0, 5);
    EXPECT_EQ(trackNames(*timeline), (std::vector<std::string>{"c", "b", "a"}));
    timeline->swapTracks(1, 1);
    EXPECT_EQ(trackNames(*timeline), (std::vector<std::string>{"c", "b", "a"}));
    // The larger index may come first; c, b, a becomes b, c, a.
    timeline->swapTracks(1, 0);
    EXPECT_EQ(trackNames(*timeline), (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(TimelineTest, ClearAndDestructionEmptyBothPools) {
    auto first = system.makeTimeline();
    auto second = system.makeTimeline();
    addTracks(*first, {"a", "b", "c"});
    addTracks(*second, {"x", "y"});
    // Puts one of the first timeline's tracks in pool 1, so that clear() has to empty its share of
    // both pools.
    first->setTrackActive(1, false);
    first->seek(5);
    first->clear();
    EXPECT_EQ(first->numTracks(), 0u);
    EXPECT_EQ(first->currentTime(), 0.0f);
    EXPECT_EQ(system.getTrackPool(0).size(), 2u);
    EXPECT_EQ(system.getTrackPool(1).size(), 0u);
    // The other timeline's tracks are still reachable after the pool moved them.
    EXPECT_EQ(trackNames(*second), (std::vector<std::string>{"x", "y"}));

    // The weak pointer observes the timeline without keeping it alive. After reset() the test
    // holds no reference, and releaseUnusedTimelines() must drop whatever the system still holds,
    // which also frees the two tracks.
    std::weak_ptr<Timeline> watch = second;
    second.reset();
    system.releaseUnusedTimelines();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(system.getTrackPool(0).size(), 0u);
}

TEST(TimelineOwnership, TimelinesOutlivingTheSystemAreDetached) {
    std::shared_ptr<Timeline> kept;
    {
        // The inner scope destroys the system while the test still holds a timeline it made.
        TweenAnimationSystem system;
        kept = system.makeTimeline();
        kept->addTrack("a", TrackApplier{});
        // Empties the system's list only; the shared pointer in the test keeps the timeline and
        // its track alive.
        system.releaseTimelines();
        EXPECT_TRUE(system.getTimelines().empty());
        EXPECT_EQ(kept->numTracks(), 1u);  // still usable while the system lives
    }
    // Destroying the system must cut the link from the timeline too. Without an owner there is no
    // pool to use, so it reports no tracks and addTrack returns null.
    EXPECT_EQ(kept->owner(), nullptr);
    EXPECT_EQ(kept->numTracks(), 0u);
    EXPECT_EQ(kept->addTrack("b", TrackApplier{}), nullptr);
    kept.reset();  // must not touch the gone pools
}
