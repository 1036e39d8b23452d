/*
 * Checks how a timeline track stores and edits its items, which are of one kind at a time:
 * keyframes, clips or markers. Small helpers build tracks of a chosen kind, the tests edit them
 * through the track's methods, and then they read back times, values, easing and order. A second
 * theme is refusal: wrong indices and wrong kinds must leave the items as they were, reported by
 * an assert, an exception or both. The later tests convert between kinds, where some data is
 * merged or dropped by fixed rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/animation/oska_timeline_track.h"
#include "tests/support/oska_test_support.h"

using namespace oska;
using oska::test::AssertCapture;

namespace {

// An empty applier is enough here, because the tests using this helper only edit items and never
// apply a value.
TimelineTrack makeTrack() { return TimelineTrack(nullptr, "Sprite/color", TrackApplier{}); }

// A new track starts as an empty keyframe list and addClip refuses that kind, so the conversion
// has to come first.
TimelineTrack makeClipTrack() {
    TimelineTrack track = makeTrack();
    track.convertTo(TrackType::Clips);
    return track;
}

// Keyframes (time, float value) with LINEAR ease.
TimelineTrack makeKeyTrack(std::initializer_list<std::pair<float, float>> keys) {
    // The pairs go through addKeyframe one by one, so they may be listed out of order, and times
    // that nearly coincide would merge into one key.
    TimelineTrack track = makeTrack();
    for (const auto& [time, value] : keys) track.addKeyframe(EaseType::LINEAR, Variant(value), time);
    return track;
}

// Times come out in stored order without sorting, so comparing the result also tests the track's
// ordering.
std::vector<float> keyTimes(const TimelineTrack& track) {
    std::vector<float> out;
    for (const auto& k : track.trackData.keyframes()) out.push_back(k.time);
    return out;
}

// Looks at the newest report only, so it must be called straight after the step under test. Path
// and line are compared exactly, which means that moving an assert in the engine source requires
// new numbers in these tests.
bool lastAssertIs(const AssertCapture& capture, const char* path, int line, const char* message) {
    if (capture.entries().empty()) return false;
    const auto& e = capture.entries().back();
    return e.path == path && e.line == line && e.message == message;
}

}  // namespace

TEST(TimelineTrack, NewTrackHoldsAnEmptyKeyframeList) {
    int calls = 0;
    // The counter shows that the applier passed in is kept and can be called. Building the track
    // does not call it, since the count is 1 after the single direct call below.
    TimelineTrack track(nullptr, "name", [&](void*, const Variant&) { ++calls; });
    EXPECT_EQ(track.getType(), TrackType::Keyframes);
    EXPECT_EQ(track.numItems(), 0u);
    EXPECT_EQ(track.name, "name");
    EXPECT_FALSE(track.sampler);
    EXPECT_TRUE(track.lastValue.isNone());
    EXPECT_FALSE(track.recording);
    EXPECT_EQ(track.previousTime, 0.0f);
    EXPECT_EQ(track.currentTime, 0.0f);
    track.applier(nullptr, Variant());
    EXPECT_EQ(calls, 1);
}

// Unlike several other calls, addClip does not switch an empty track's kind; the caller must
// convert it first. Two clips over the same span are both kept, with indices 0 and 1, so overlap
// is allowed.
TEST(TimelineTrack, AddClipNeedsAClipTrack) {
    TimelineTrack track = makeTrack();
    EXPECT_THROW(track.addClip(EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 0, 1), std::bad_cast);
    EXPECT_EQ(track.getType(), TrackType::Keyframes);
    track.convertTo(TrackType::Clips);
    EXPECT_EQ(track.addClip(EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 0, 1), 0u);
    EXPECT_EQ(track.addClip(EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 0, 1), 1u);
}

TEST(TimelineTrack, ClipPlacement) {
    TimelineTrack track = makeClipTrack();
    Variant a(1.0f), b(2.0f);
    ASSERT_EQ(track.addClip(EaseType::SINE_IN, std::move(a), std::move(b), 2.0f, 0.5f), 0u);
    // The clip takes the values by move, leaving the caller's variables as none. Pass copies when
    // the values are needed afterwards.
    EXPECT_TRUE(a.isNone());  // NOLINT: values are moved into the clip
    EXPECT_TRUE(b.isNone());  // NOLINT
    // Clip 0 runs from 2 to 2.5. The new clip starts at that end and lasts 1, so it spans 2.5 to
    // 3.5.
    ASSERT_EQ(track.addAfter(0, EaseType::LINEAR, Variant(3.0f), Variant(4.0f), 1.0f), 1u);
    // The start would be 2 - 3 = -1 and is raised to 0. The full duration is kept, so the clip
    // ends at 3 and overlaps clip 0 instead of being cut at its start.
    ASSERT_EQ(track.addBefore(0, EaseType::LINEAR, Variant(5.0f), Variant(6.0f), 3.0f), 2u);
    // A NaN duration makes the computed start NaN as well, and the clamp must still give 0. Its
    // outcome depends on the order of the comparison, so a rewritten clamp can break this case.
    ASSERT_EQ(track.addBefore(0, EaseType::LINEAR, Variant(5.0f), Variant(6.0f), std::numeric_limits<float>::quiet_NaN()), 3u);

    const TimelineClip& first = track.getClip(0);
    EXPECT_EQ(first.startTime, 2.0f);
    EXPECT_EQ(first.endTime, 2.5f);
    EXPECT_EQ(first.easeType, EaseType::SINE_IN);
    EXPECT_EQ(first.startValue.get<float>(), 1.0f);
    EXPECT_EQ(first.endValue.get<float>(), 2.0f);
    EXPECT_EQ(track.getClip(1).startTime, 2.5f);
    EXPECT_EQ(track.getClip(1).endTime, 3.5f);
    EXPECT_EQ(track.getClip(2).startTime, 0.0f);  // 2.0 - 3.0 raised to 0
    EXPECT_EQ(track.getClip(2).endTime, 3.0f);
    EXPECT_EQ(track.getClip(3).startTime, 0.0f);
}

// Removal does not keep order: the last clip fills the gap, so starts 1, 2, 3 become 3, 2. Clip
// indices held by a caller may therefore be wrong after a removal.
TEST(TimelineTrack, RemoveClipMovesTheLastIntoTheGap) {
    TimelineTrack track = makeClipTrack();
    for (float v : {1.0f, 2.0f, 3.0f}) track.addClip(EaseType::LINEAR, Variant(v), Variant(v), v, 1);
    track.removeClip(0);
    ASSERT_EQ(track.numItems(), 2u);
    EXPECT_EQ(track.getClip(0).startTime, 3.0f);
    EXPECT_EQ(track.getClip(1).startTime, 2.0f);

    AssertCapture asserts;
    // This report comes from the shared swap-and-pop helper, not from the track's own index check,
    // hence the different path and message.
    track.removeClip(5);
    EXPECT_TRUE(lastAssertIs(asserts, "engine/data_structures/oska_template_utils", 53,
                             "It is an error to pass an invalid index into 'swapAndPopAtIndex'"));
    EXPECT_EQ(track.numItems(), 2u);
    // removeItem follows the track's current kind, so here it removes a clip.
    track.removeItem(1);
    EXPECT_EQ(track.numItems(), 1u);
}

// getClip returns a reference and has nothing to give for a bad index, so it throws after the
// assert. The two adding calls return kInvalidIndex instead, and each of the three calls reports
// once.
TEST(TimelineTrack, BadClipIndicesChangeNothing) {
    TimelineTrack track = makeClipTrack();
    track.addClip(EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 0, 1);
    AssertCapture asserts;
    EXPECT_THROW(track.getClip(1), std::out_of_range);
    EXPECT_TRUE(lastAssertIs(asserts, "engine/animation/oska_timeline_track", 222, "Invalid clip index"));
    EXPECT_EQ(track.addAfter(3, EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 1), TimelineTrack::kInvalidIndex);
    EXPECT_EQ(track.addBefore(3, EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 1), TimelineTrack::kInvalidIndex);
    EXPECT_EQ(asserts.entries().size(), 3u);
    EXPECT_EQ(track.numItems(), 1u);
}

TEST(TimelineTrack, AddKeyframeKeepsTimeOrderAndMergesNearTimes) {
    TimelineTrack track = makeKeyTrack({{2, 20}, {0, 0}});
    EXPECT_EQ(keyTimes(track), (std::vector<float>{0, 2}));
    EXPECT_EQ(track.addKeyframe(EaseType::QUADRATIC_IN, Variant(10.0f), 1.0f), 1u);
    EXPECT_EQ(track.getKeyframe(1).easeType, EaseType::QUADRATIC_IN);

    // The next float above 1 counts as the same time. The existing key takes the new value and
    // ease but keeps its own time, so repeated edits do not make keys drift.
    const float nearOne = std::nextafter(1.0f, 2.0f);
    EXPECT_EQ(track.addKeyframe(EaseType::CUBIC_OUT, Variant(11.0f), nearOne), 1u);
    ASSERT_EQ(track.numItems(), 3u);
    EXPECT_EQ(track.getKeyframe(1).time, 1.0f);  // the time stays
    EXPECT_EQ(track.getKeyframe(1).value.get<float>(), 11.0f);
    EXPECT_EQ(track.getKeyframe(1).easeType, EaseType::CUBIC_OUT);

    // Three ulps away still merges; a clearly different time does not.
    float threeUlps = 1.0f;
    // Walks three representable floats down from 1, to show that the tolerance covers more than
    // direct neighbours.
    for (int i = 0; i < 3; ++i) threeUlps = std::nextafter(threeUlps, 0.0f);
    EXPECT_EQ(track.addKeyframe(EaseType::LINEAR, Variant(12.0f), threeUlps), 1u);
    // A gap of 0.001 is far outside the tolerance, so this becomes a key of its own, sorted in
    // between 1 and 2.
    EXPECT_EQ(track.addKeyframe(EaseType::LINEAR, Variant(15.0f), 1.001f), 2u);
    EXPECT_EQ(keyTimes(track), (std::vector<float>{0, 1, 1.001f, 2}));
    EXPECT_EQ(track.addKeyframe(EaseType::LINEAR, Variant(30.0f), 3.0f), 4u);
}

TEST(TimelineTrack, SetValueAt) {
    TimelineTrack track = makeKeyTrack({{0, 0}, {2, 20}});
    track.getKeyframe(1).easeType = EaseType::SINE_OUT;
    // With the last argument false a time without a key is ignored. With true a key is inserted
    // there, using LINEAR.
    track.setValueAt(1.5f, Variant(15.0f), false);
    EXPECT_EQ(keyTimes(track), (std::vector<float>{0, 2}));
    track.setValueAt(1.5f, Variant(15.0f), true);
    ASSERT_EQ(keyTimes(track), (std::vector<float>{0, 1.5f, 2}));
    EXPECT_EQ(track.getKeyframe(1).easeType, EaseType::LINEAR);
    EXPECT_EQ(track.getKeyframe(1).value.get<float>(), 15.0f);
    // An existing key takes the value and keeps its ease.
    track.setValueAt(std::nextafter(2.0f, 0.0f), Variant(7.0f), true);
    EXPECT_EQ(track.numItems(), 3u);
    EXPECT_EQ(track.getKeyframe(2).value.get<float>(), 7.0f);
    EXPECT_EQ(track.getKeyframe(2).easeType, EaseType::SINE_OUT);
    // Own value: nothing happens.
    track.setValueAt(2.0f, track.getKeyframe(2).value, true);
    EXPECT_EQ(track.getKeyframe(2).value.get<float>(), 7.0f);

    // An empty clip track becomes a keyframe track.
    TimelineTrack clips = makeClipTrack();
    // Only an empty track may change kind like this; a filled clip track throws, as a later test
    // shows.
    clips.setValueAt(1.0f, Variant(1.0f), true);
    EXPECT_EQ(clips.getType(), TrackType::Keyframes);
    EXPECT_EQ(clips.numItems(), 1u);
}

// The moved key wins: value 5 and QUARTIC_IN replace what stood at time 2, and one key remains.
// Without a clash the key is sorted in again, so moving index 0 to 1.5 makes it index 1 and old
// indices no longer hold.
TEST(TimelineTrack, MoveKeyframeMergesOntoAnExistingTime) {
    TimelineTrack track = makeKeyTrack({{0, 5}, {2, 20}});
    track.getKeyframe(0).easeType = EaseType::QUARTIC_IN;
    track.moveKeyframe(0, 2.0f);
    ASSERT_EQ(track.numItems(), 1u);
    EXPECT_EQ(track.getKeyframe(0).time, 2.0f);
    EXPECT_EQ(track.getKeyframe(0).value.get<float>(), 5.0f);
    EXPECT_EQ(track.getKeyframe(0).easeType, EaseType::QUARTIC_IN);

    TimelineTrack order = makeKeyTrack({{0, 0}, {1, 1}, {2, 2}});
    order.moveKeyframe(0, 1.5f);
    EXPECT_EQ(keyTimes(order), (std::vector<float>{1, 1.5f, 2}));
    EXPECT_EQ(order.getKeyframe(1).value.get<float>(), 0.0f);
}

// Five calls with bad indices give five reports. The removing and moving calls simply return,
// while getKeyframe throws, as it has to return a reference.
TEST(TimelineTrack, BadKeyframeIndicesChangeNothing) {
    TimelineTrack track = makeKeyTrack({{0, 0}, {1, 1}});
    AssertCapture asserts;
    track.removeKeyframe(2);
    EXPECT_TRUE(lastAssertIs(asserts, "engine/animation/oska_timeline_track", 264, "Invalid keyframe index"));
    track.moveKeyframe(7, 3.0f);
    track.removeItem(9);
    EXPECT_EQ(keyTimes(track), (std::vector<float>{0, 1}));
    EXPECT_THROW(track.getKeyframe(2), std::out_of_range);
    EXPECT_TRUE(lastAssertIs(asserts, "engine/animation/oska_timeline_track", 264, "Invalid keyframe index"));
    // The const reference selects the other getKeyframe overload, whose own check reports a
    // different line.
    const TimelineTrack& constTrack = track;
    EXPECT_THROW(constTrack.getKeyframe(2), std::out_of_range);
    EXPECT_TRUE(lastAssertIs(asserts, "engine/animation/oska_timeline_track", 258, "Invalid keyframe index"));
    EXPECT_EQ(asserts.entries().size(), 5u);

    track.removeKeyframe(0);
    EXPECT_EQ(keyTimes(track), (std::vector<float>{1}));
}

// Lookup uses the same kind of tolerance as adding. A miss, between keys or before the first,
// gives a null pointer, so callers have to test the result.
TEST(TimelineTrack, FindKeyframe) {
    TimelineTrack track = makeKeyTrack({{0, 0}, {1, 1}, {2, 2}});
    ASSERT_NE(track.findKeyframe(std::nextafter(1.0f, 0.0f)), nullptr);
    EXPECT_EQ(track.findKeyframe(1.0f)->value.get<float>(), 1.0f);
    EXPECT_EQ(track.findKeyframe(1.5f), nullptr);
    EXPECT_EQ(track.findKeyframe(-1.0f), nullptr);
}

// Calls on a track that holds items of another kind refuse and keep the items.
TEST(TimelineTrack, WrongKindCallsOnFilledTracksChangeNothing) {
    // Both tracks must hold items, because an empty one would switch kind in some of these calls
    // instead of throwing.
    TimelineTrack keys = makeKeyTrack({{0, 0}, {1, 1}});
    EXPECT_THROW(keys.getClip(0), std::bad_cast);
    EXPECT_THROW(keys.removeClip(0), std::bad_cast);
    EXPECT_THROW(keys.addAfter(0, EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 1), std::bad_cast);
    EXPECT_THROW(keys.addBefore(0, EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 1), std::bad_cast);
    EXPECT_THROW(keys.addClip(EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 0, 1), std::bad_cast);
    EXPECT_EQ(keys.getType(), TrackType::Keyframes);
    EXPECT_EQ(keyTimes(keys), (std::vector<float>{0, 1}));

    TimelineTrack clips = makeClipTrack();
    clips.addClip(EaseType::LINEAR, Variant(0.0f), Variant(1.0f), 0, 1);
    EXPECT_THROW(clips.addKeyframe(EaseType::LINEAR, Variant(0.0f), 0.5f), std::bad_cast);
    EXPECT_THROW(clips.setValueAt(0.5f, Variant(0.0f), true), std::bad_cast);
    EXPECT_THROW(clips.moveKeyframe(0, 0.5f), std::bad_cast);
    EXPECT_THROW(clips.removeKeyframe(0), std::bad_cast);
    EXPECT_THROW(clips.getKeyframe(0), std::bad_cast);
    EXPECT_THROW(clips.findKeyframe(0.0f), std::bad_cast);
    EXPECT_EQ(clips.getType(), TrackType::Clips);
    EXPECT_EQ(clips.numItems(), 1u);
}

TEST(TimelineTrack, EmptyTracksSwitchKindForTheCall) {
    AssertCapture asserts;
    TimelineTrack track = makeTrack();  // empty keyframes
    // The switch to clips happens before the index check, so the track has changed kind even
    // though the call fails. removeKeyframe then turns it back in the same way.
    EXPECT_THROW(track.getClip(0), std::out_of_range);
    EXPECT_EQ(track.getType(), TrackType::Clips);
    EXPECT_TRUE(lastAssertIs(asserts, "engine/animation/oska_timeline_track", 222, "Invalid clip index"));
    track.removeKeyframe(0);
    EXPECT_EQ(track.getType(), TrackType::Keyframes);
    EXPECT_TRUE(lastAssertIs(asserts, "engine/animation/oska_timeline_track", 264, "Invalid keyframe index"));
    // getKeyframe and findKeyframe never switch.
    track.convertTo(TrackType::Clips);
    EXPECT_THROW(track.getKeyframe(0), std::bad_cast);
    EXPECT_THROW(track.findKeyframe(0), std::bad_cast);
    EXPECT_EQ(track.getType(), TrackType::Clips);
}

// A round trip loses data. The clips 0 to 1 (a to b) and 1 to 2 (c to d) share time 1, where the
// first clip's b is kept and c is dropped, leaving keys at 0, 1 and 2.
TEST(TimelineTrack, ClipsToKeyframesAndBack) {
    const Variant a(1.0f), b(2.0f), c(3.0f), d(4.0f);
    TimelineTrack track = makeClipTrack();
    track.addClip(EaseType::QUADRATIC_IN, a, b, 0, 1);
    track.addClip(EaseType::LINEAR, c, d, 1, 1);

    track.convertTo(TrackType::Keyframes);
    ASSERT_EQ(track.getType(), TrackType::Keyframes);
    ASSERT_EQ(keyTimes(track), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(track.getKeyframe(0).value, a);
    EXPECT_EQ(track.getKeyframe(0).easeType, EaseType::QUADRATIC_IN);
    EXPECT_EQ(track.getKeyframe(1).value, b);
    EXPECT_EQ(track.getKeyframe(1).easeType, EaseType::QUADRATIC_IN);
    EXPECT_EQ(track.getKeyframe(2).value, d);
    EXPECT_EQ(track.getKeyframe(2).easeType, EaseType::LINEAR);

    // Each pair of neighbouring keys becomes one clip with the ease of its first key. The second
    // clip so starts at b and carries QUADRATIC_IN, although the original one was LINEAR.
    track.convertTo(TrackType::Clips);
    ASSERT_EQ(track.numItems(), 2u);
    const TimelineClip& first = track.getClip(0);
    EXPECT_EQ(first.startTime, 0.0f);
    EXPECT_EQ(first.endTime, 1.0f);
    EXPECT_EQ(first.startValue, a);
    EXPECT_EQ(first.endValue, b);
    EXPECT_EQ(first.easeType, EaseType::QUADRATIC_IN);
    const TimelineClip& second = track.getClip(1);
    EXPECT_EQ(second.startTime, 1.0f);
    EXPECT_EQ(second.endTime, 2.0f);
    EXPECT_EQ(second.startValue, b);
    EXPECT_EQ(second.endValue, d);
    EXPECT_EQ(second.easeType, EaseType::QUADRATIC_IN);
}

TEST(TimelineTrack, ConversionEdgeCases) {
    // Unsorted clips come out sorted; 0 and -0 are one time; nearly equal
    // but different times both stay.
    TimelineTrack clips = makeClipTrack();
    clips.addClip(EaseType::LINEAR, Variant(5.0f), Variant(6.0f), 3, 1);
    // This clip ends one float below 3, where the first clip starts. Conversion merges only equal
    // times, unlike addKeyframe, so both keys remain. At time 0 this clip's value 1 stays because
    // it was added before the one holding 9.
    clips.addClip(EaseType::LINEAR, Variant(1.0f), Variant(2.0f), -0.0f, std::nextafter(3.0f, 0.0f));
    clips.addClip(EaseType::LINEAR, Variant(9.0f), Variant(9.0f), 0.0f, 0.0f);
    clips.convertTo(TrackType::Keyframes);
    EXPECT_EQ(keyTimes(clips), (std::vector<float>{0, std::nextafter(3.0f, 0.0f), 3, 4}));
    EXPECT_EQ(clips.getKeyframe(0).value.get<float>(), 1.0f);

    // A clip needs two keys, so n keys give n - 1 clips, and a lone key disappears in the
    // conversion.
    TimelineTrack single = makeKeyTrack({{1, 1}});
    single.convertTo(TrackType::Clips);
    EXPECT_EQ(single.getType(), TrackType::Clips);
    EXPECT_EQ(single.numItems(), 0u);
    TimelineTrack three = makeKeyTrack({{0, 0}, {1, 1}, {2, 2}});
    three.convertTo(TrackType::Clips);
    EXPECT_EQ(three.numItems(), 2u);

    AssertCapture asserts;
    // Markers and None are refused as targets, and the two clips stay as they are.
    three.convertTo(TrackType::Markers);
    EXPECT_EQ(three.getType(), TrackType::Clips);
    three.convertTo(TrackType::None);
    EXPECT_TRUE(lastAssertIs(asserts, "engine/animation/oska_timeline_track", 35, "None is only for internal use."));
    EXPECT_EQ(three.getType(), TrackType::Clips);
    EXPECT_EQ(three.numItems(), 2u);
}

TEST(TimelineTrack, MarkerTracks) {
    TimelineTrack track = makeTrack();
    // Markers are put in through the track data directly. removeItem and convertTo leave such a
    // track unchanged, so a caller cannot count on either having taken effect.
    track.trackData.set(TrackData::Markers{{0.5f}, {1.0f}, {2.0f}});
    EXPECT_EQ(track.getType(), TrackType::Markers);
    EXPECT_EQ(track.numItems(), 3u);
    track.removeItem(0);
    EXPECT_EQ(track.numItems(), 3u);
    track.convertTo(TrackType::Keyframes);
    EXPECT_EQ(track.getType(), TrackType::Markers);
    // Bare track data has no kind at all, whereas a newly built track already holds an empty
    // keyframe list.
    EXPECT_EQ(TrackData().size(), 0u);
    EXPECT_EQ(TrackData().type(), TrackType::None);
}
