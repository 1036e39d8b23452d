/*
 * Covers how timelines are written to JSON and read back, including what the reader does with
 * incomplete or wrong input. A file stores a track's name and data but not its callables, so
 * reading looks each name up among the system's generators and takes the applier and sampler from
 * there. The fixture registers three such generators by hand, which makes their names the only
 * ones a loaded track can have. Reading an object replaces the tracks and overrides just the
 * settings it gives, while a document of another kind changes nothing. Values inside tracks are
 * tagged with a numeric type, and the tests near the end read that form without a timeline.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_timeline_json.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// A syntax error marks the test as failed but does not stop it. Texts for the malformed cases must
// therefore still be valid JSON and be wrong only in shape or kind.
JsonValue parse(const std::string& text) {
    JsonValue value;
    EXPECT_TRUE(JsonValue::parse(value, text)) << text;
    return value;
}

class TimelineFileTest : public ::testing::Test {
protected:
    TimelineFileTest() {
        // The lambdas capture the path as a pointer, which stays valid because string literals
        // live as long as the program.
        for (const char* path : {"Sprite/color", "Entity/transform/position/x", "Text/visible"}) {
            system.generators.emplace_back(
                path, [path, this](void*, const Variant&) { applied.push_back(path); },
                [](void*) { return Variant(0.25f); });
        }
        timeline = system.makeTimeline();
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (std::uint64_t i = 0; i < timeline->numTracks(); ++i) out.push_back(timeline->getTrack(i)->name);
        return out;
    }

    TweenAnimationSystem system;
    std::shared_ptr<Timeline> timeline;
    // Gets a generator's path each time its applier runs, so a test can tell which generator a
    // loaded track was given.
    std::vector<std::string> applied;
};

// Reads the text on top of start and returns the result as T. If the reader rejects the text,
// start's content comes back unchanged, which lets a test tell "rejected" from "read as zero".
template <typename T>
T readVariantAs(const std::string& text, Variant start = Variant()) {
    readJsonValue(start, parse(text));
    return start.get<T>();
}

}  // namespace

TEST_F(TimelineFileTest, RoundTripThroughText) {
    // All of these differ from the defaults of a new timeline (length 10, speed 1, mode 2,
    // paused), so a setting lost on the way would show.
    timeline->setLength(6.5f);
    timeline->setSpeed(-2.0f);
    timeline->setLoopMode(LoopMode::Wrap);
    timeline->play();

    // The appliers are left empty on purpose: any callable found after loading must have come from
    // a generator.
    TimelineTrack* clips = timeline->addTrack("Sprite/color", TrackApplier{});
    // A new track holds keyframes, so it has to be converted before clips are added.
    clips->convertTo(TrackType::Clips);
    clips->addClip(EaseType::SINE_IN_OUT, Variant(Color(0.1f, 0.2f, 0.3f, 0.4f)), Variant(Color(1, 0, 0, 1)), 0.5f, 1.25f);
    clips->addClip(EaseType::CIRCULAR_OUT, Variant(Rect2f(1, 2, 4, 8)), Variant(Rect2f(-1, -2, 0, 0)), 2, 1);

    TimelineTrack* keys = timeline->addTrack("Entity/transform/position/x", TrackApplier{});
    // Each key holds a different kind of value, down to an empty one, and together with the Color
    // and Rect2f clips above they take the tagged form through its kinds. The last key repeats
    // float with a value that decimals cannot hold exactly.
    keys->addKeyframe(EaseType::QUARTIC_IN, Variant(1.5f), 0);
    keys->addKeyframe(EaseType::EXPONENTIAL_OUT, Variant(glm::vec2(1, 2)), 1);
    keys->addKeyframe(EaseType::LINEAR, Variant(glm::vec3(1, 2, 3)), 2);
    keys->addKeyframe(EaseType::CUBIC_IN, Variant(glm::vec4(1, 2, 3, 4)), 3);
    keys->addKeyframe(EaseType::LINEAR, Variant(static_cast<signed char>(-7)), 4);
    keys->addKeyframe(EaseType::LINEAR, Variant(static_cast<short>(3000)), 5);
    keys->addKeyframe(EaseType::LINEAR, Variant(-123456), 6);
    // 2^40 does not fit in 32 bits but is well below 2^53, so it passes through a JSON number,
    // held as a double, without loss.
    keys->addKeyframe(EaseType::LINEAR, Variant(std::int64_t{1} << 40), 7);
    keys->addKeyframe(EaseType::LINEAR, Variant(true), 8);
    keys->addKeyframe(EaseType::CIRCULAR_IN_OUT, Variant(), 9);
    keys->addKeyframe(EaseType::LINEAR, Variant(1.0f / 3.0f), 10);

    TimelineTrack* markers = timeline->addTrack("Text/visible", TrackApplier{});
    markers->trackData.set(TrackData::Markers{{0.25f}, {3.0f}});
    timeline->setTrackActive(2, false);

    JsonValue document;
    timeline->writeJson(document);
    const std::string text = JsonValue::toString(document, true);

    // The second timeline comes from the same system, so it finds the same generators.
    auto loaded = system.makeTimeline();
    loaded->readJson(parse(text));
    EXPECT_EQ(loaded->length(), 6.5f);
    EXPECT_EQ(loaded->speed(), -2.0f);
    EXPECT_EQ(loaded->loopMode(), 1);
    EXPECT_TRUE(loaded->isPlaying());
    ASSERT_EQ(loaded->numTracks(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(loaded->isTrackActive(i));  // activity is not kept
        EXPECT_EQ(loaded->getTrack(i)->name, timeline->getTrack(i)->name);
        EXPECT_EQ(loaded->getTrack(i)->getType(), timeline->getTrack(i)->getType());
        EXPECT_EQ(loaded->getTrack(i)->numItems(), timeline->getTrack(i)->numItems());
    }

    const TimelineTrack& c = *loaded->getTrack(0);
    for (std::uint64_t i = 0; i < 2; ++i) {
        const TimelineClip& a = timeline->getTrack(0)->trackData.clips()[i];
        const TimelineClip& b = c.trackData.clips()[i];
        EXPECT_EQ(a.startValue, b.startValue) << i;
        EXPECT_EQ(a.endValue, b.endValue) << i;
        EXPECT_EQ(a.startTime, b.startTime);
        EXPECT_EQ(a.endTime, b.endTime);
        EXPECT_EQ(a.easeType, b.easeType);
    }

    const auto& original = timeline->getTrack(1)->trackData.keyframes();
    const auto& read = loaded->getTrack(1)->trackData.keyframes();
    for (std::size_t i = 0; i < original.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].time, original[i].time);
        EXPECT_EQ(read[i].easeType, original[i].easeType);
        EXPECT_EQ(read[i].value.kind(), original[i].value.kind());
        // The empty value is compared by kind only, and key 10 is left for the tolerance check
        // below because its text is rounded.
        if (!original[i].value.isNone() && i != 10) {
            EXPECT_EQ(read[i].value, original[i].value);
        }
    }
    // 1/3 is written as 0.333333, about 3.3e-7 too small, which lies within the tolerance of 1e-6.
    EXPECT_NEAR(read[10].value.get<float>(), 1.0f / 3.0f, 1e-6f);  // six decimals

    EXPECT_EQ(loaded->getTrack(2)->trackData.markers()[1].time, 3.0f);
    // Appliers and samplers come from the generators.
    ASSERT_TRUE(loaded->getTrack(1)->applier);
    // The original track had an empty applier, so the path recorded by this call proves that the
    // loaded one came from the generator.
    loaded->getTrack(1)->applier(nullptr, Variant());
    EXPECT_EQ(applied, (std::vector<std::string>{"Entity/transform/position/x"}));
    ASSERT_TRUE(loaded->getTrack(1)->sampler);
    EXPECT_EQ(loaded->getTrack(1)->sampler(nullptr).get<float>(), 0.25f);
}

TEST_F(TimelineFileTest, WrittenForm) {
    JsonValue document;
    timeline->writeJson(document);
    // A timeline without tracks writes null here, not an empty array.
    EXPECT_TRUE(document.find("tracks")->isNull());
    EXPECT_EQ(document.find("length")->getNumber(), 10.0);
    EXPECT_EQ(document.find("loopMode")->getNumber(), 2.0);
    EXPECT_FALSE(document.find("isPlaying")->getBool());

    JsonValue none;
    writeJsonValue(Variant(), none);
    EXPECT_EQ(none.find("type")->getNumber(), 0.0);
    EXPECT_TRUE(none.find("value")->isNull());

    JsonValue big;
    // 2^53 + 1 is the first whole number a double cannot hold. It is written as 9007199254740992,
    // one less than the value given.
    writeJsonValue(Variant((std::int64_t{1} << 53) + 1), big);
    EXPECT_EQ(big.find("value")->getNumber(), 9007199254740992.0);

    TimelineTrack* track = timeline->addTrack("Sprite/color", TrackApplier{});
    track->addKeyframe(EaseType::SINE_OUT, Variant(Color(1, 0.5f, 0, 1)), 2);
    // Writes into the document used above, so the null under "tracks" has to be replaced by an
    // array.
    timeline->writeJson(document);
    const JsonValue& entry = document.find("tracks")->getArray().at(0);
    EXPECT_EQ(entry.find("name")->getString(), "Sprite/color");
    const JsonValue& data = *entry.find("trackData");
    // Track data is tagged as well: 1 stands for clips, 2 for keyframes and 3 for markers.
    EXPECT_EQ(data.find("type")->getNumber(), 2.0);
    const JsonValue& key = data.find("value")->getArray().at(0);
    EXPECT_EQ(key.find("easeType")->getString(), "SINE_OUT");
    EXPECT_EQ(key.find("time")->getNumber(), 2.0);
    // The key's "value" is a tagged record of its own, with 9 for a color, and the channels sit
    // one level deeper in that record's "value".
    EXPECT_EQ(key.find("value")->find("type")->getNumber(), 9.0);
    EXPECT_EQ(key.find("value")->find("value")->find("g")->getNumber(), 0.5);
}

TEST_F(TimelineFileTest, TopLevelSettings) {
    timeline->setSpeed(3);
    timeline->setLoopMode(LoopMode::Wrap);
    timeline->play();
    timeline->addTrack("Sprite/color", TrackApplier{});
    timeline->seek(2);
    timeline->readJson(parse(R"({"length": 4})"));
    // Only length was given, so speed, loop mode and play state stay. The tracks and the current
    // time do not: reading an object clears them even when it has no "tracks".
    EXPECT_EQ(timeline->length(), 4.0f);
    EXPECT_EQ(timeline->speed(), 3.0f);
    EXPECT_EQ(timeline->loopMode(), 1);
    EXPECT_TRUE(timeline->isPlaying());
    EXPECT_EQ(timeline->numTracks(), 0u);
    EXPECT_EQ(timeline->currentTime(), 0.0f);
    EXPECT_EQ(system.getTrackPool(0).size(), 0u);

    // Values of another kind are named and leave the settings as they were.
    timeline->readJson(parse(R"({"length": "long", "isPlaying": 1, "loopMode": 1.7, "speed": 2})"));
    // A value of the wrong kind does not end the reading: speed comes last in the text and is
    // still taken as 2.
    EXPECT_EQ(timeline->length(), 4.0f);
    EXPECT_TRUE(timeline->isPlaying());
    EXPECT_EQ(timeline->loopMode(), 1);
    EXPECT_EQ(timeline->speed(), 2.0f);

    timeline->readJson(parse(R"({"loopMode": "wrap"})"));
    EXPECT_EQ(timeline->loopMode(), 1);
    timeline->readJson(parse("[1, 2]"));
    EXPECT_EQ(timeline->speed(), 2.0f);
}

TEST_F(TimelineFileTest, TracksWithoutGeneratorsAreSkipped) {
    timeline->readJson(parse(R"({"tracks": [
        {"name": "Sprite/nothing", "trackData": {"type": 2, "value": []}},
        {"name": "Text/visible", "trackData": {"type": 3, "value": [{"time": 1}]}},
        {"name": "sprite/color"}
    ]})"));
    // Only the middle entry names a registered generator. The first is unknown, and the third
    // differs in case alone, which is enough to miss because names are matched exactly.
    EXPECT_EQ(names(), (std::vector<std::string>{"Text/visible"}));
    EXPECT_EQ(timeline->getTrack(0)->getType(), TrackType::Markers);
}

TEST_F(TimelineFileTest, MalformedTrackEntriesLeaveTheTimelineAlone) {
    timeline->addTrack("Sprite/color", TrackApplier{});
    timeline->setLength(7);
    // The first two texts put a valid entry before the broken one. The names are thus checked
    // before the timeline is touched; otherwise the exception would leave it with a new length or
    // half of the new tracks.
    for (const char* text : {R"({"length": 1, "tracks": [{"name": "Text/visible"}, {"name": 5}]})",
                             R"({"length": 1, "tracks": [{"name": "Text/visible"}, 3]})",
                             R"({"length": 1, "tracks": [{"trackData": {}}]})"}) {
        EXPECT_THROW(timeline->readJson(parse(text)), std::bad_cast) << text;
        EXPECT_EQ(names(), (std::vector<std::string>{"Sprite/color"}));
        EXPECT_EQ(timeline->length(), 7.0f);
    }
    // "tracks" that is not an array reads no track.
    timeline->readJson(parse(R"({"tracks": {"name": "Text/visible"}})"));
    // The old track is gone as well, since an object still replaces the tracks when it brings
    // none.
    EXPECT_EQ(timeline->numTracks(), 0u);
}

TEST_F(TimelineFileTest, DocumentsThatAreNotObjectsLeaveTheTimelineAlone) {
    timeline->addTrack("Sprite/color", TrackApplier{});
    timeline->setLength(7);
    timeline->setSpeed(3);
    for (const char* text : {"[1, 2, 3]", "42", "\"tracks\"", "null", "true"}) {
        SCOPED_TRACE(text);
        // A new capture for each document, so a message logged for an earlier one cannot satisfy
        // the check.
        test::LogCapture capture;
        timeline->readJson(parse(text));
        EXPECT_TRUE(capture.contains("must be a JSON object"));
        EXPECT_EQ(names(), (std::vector<std::string>{"Sprite/color"}));
        EXPECT_EQ(timeline->length(), 7.0f);
        EXPECT_EQ(timeline->speed(), 3.0f);
    }
}

TEST_F(TimelineFileTest, ItemDefaultsAndOrder) {
    // The first track mixes complete, partial and wrong items; the other five each have one oddity
    // in their track data. An oddity in the data does not drop a track, so six are expected.
    timeline->readJson(parse(R"({"tracks": [
        {"name": "Sprite/color", "trackData": {"type": 2, "value": [
            {"time": 3, "value": {"type": 1, "value": 3}},
            {"time": 1, "easeType": "linear"},
            {"time": 2, "easeType": "SINE_IN"},
            {"easeType": 4},
            7
        ]}},
        {"name": "Text/visible", "trackData": {"type": 1, "value": [{"startTime": 2}]}},
        {"name": "Text/visible", "trackData": {"type": 0, "value": null}},
        {"name": "Text/visible", "trackData": {"type": 3, "value": {}}},
        {"name": "Text/visible", "trackData": {"type": 9, "value": []}},
        {"name": "Text/visible", "trackData": {"type": 1}}
    ]})"));
    ASSERT_EQ(timeline->numTracks(), 6u);
    const auto& keys = timeline->getTrack(0)->trackData.keyframes();
    // An item is never skipped: even the bare 7 becomes a key, with default contents.
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].time, 3.0f);  // file order, not sorted
    EXPECT_EQ(keys[0].value.get<float>(), 3.0f);
    // Ease names that are not recognised and eases that are not strings end as LINEAR, the same as
    // a missing one.
    EXPECT_EQ(keys[1].easeType, EaseType::LINEAR);
    EXPECT_EQ(keys[2].easeType, EaseType::SINE_IN);
    EXPECT_EQ(keys[3].easeType, EaseType::LINEAR);
    EXPECT_EQ(keys[3].time, 0.0f);
    EXPECT_TRUE(keys[4].value.isNone());

    const TimelineClip& clip = timeline->getTrack(1)->trackData.clips().at(0);
    EXPECT_EQ(clip.startTime, 2.0f);
    // The missing end time takes its default of 1 although the start is 2; the reader does not put
    // the two in order.
    EXPECT_EQ(clip.endTime, 1.0f);
    EXPECT_TRUE(clip.startValue.isNone());

    EXPECT_EQ(timeline->getTrack(2)->getType(), TrackType::Keyframes);
    EXPECT_EQ(timeline->getTrack(2)->numItems(), 0u);
    // The type is applied before the items are looked at, so an object in place of the array still
    // gives a marker track, only an empty one.
    EXPECT_EQ(timeline->getTrack(3)->getType(), TrackType::Markers);
    EXPECT_EQ(timeline->getTrack(3)->numItems(), 0u);
    EXPECT_EQ(timeline->getTrack(4)->getType(), TrackType::Keyframes);  // unknown type: unchanged
    EXPECT_EQ(timeline->getTrack(5)->getType(), TrackType::Keyframes);  // no "value": unchanged
}

TEST(TimelineVariantJson, TaggedForms) {
    // Missing color channels become 1, while missing or non-numeric vector parts, as in the next
    // two checks, become 0.
    EXPECT_EQ(readVariantAs<Color>(R"({"type": 9, "value": {"r": 0.5}})"), Color(0.5f, 1, 1, 1));
    EXPECT_EQ(readVariantAs<glm::vec2>(R"({"type": 2, "value": 3})"), glm::vec2(0, 0));
    EXPECT_EQ(readVariantAs<glm::vec3>(R"({"type": 3, "value": {"y": 2, "z": "a"}})"), glm::vec3(0, 2, 0));
    // The file stores a size but Rect2f is built from two corners: 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(readVariantAs<Rect2f>(R"({"type": 10, "value": {"x": 1, "y": 2, "width": 3, "height": 4}})"),
              Rect2f(1, 2, 4, 6));
    // Integers are cut to their width without limiting: 300 - 256 = 44. In the next check -70000.9
    // first loses its fraction and then keeps its low 16 bits, which gives -4464.
    EXPECT_EQ(readVariantAs<signed char>(R"({"type": 5, "value": 300})"), 44);
    EXPECT_EQ(readVariantAs<short>(R"({"type": 6, "value": -70000.9})"), static_cast<short>(-70000));
    // The fraction is dropped towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(readVariantAs<int>(R"({"type": 7, "value": -2.9})"), -2);
    EXPECT_EQ(readVariantAs<std::int64_t>(R"({"type": 8, "value": 1e15})"), 1000000000000000);
    // There is no conversion between JSON kinds: the number 1 is not true, and the string "2"
    // below is not 2. Both give the type's zero value.
    EXPECT_EQ(readVariantAs<bool>(R"({"type": 11, "value": 1})"), false);
    EXPECT_EQ(readVariantAs<float>(R"({"type": 1, "value": "2"})"), 0.0f);
    // The tag itself is cut to a whole number, so 1.9 is read as type 1, a float.
    EXPECT_EQ(readVariantAs<float>(R"({"type": 1.9, "value": 2.5})"), 2.5f);

    // Missing parts, type 0 and types out of range keep the previous content.
    for (const char* text : {R"({"type": 9})", R"({"value": 1})", R"({"type": 0, "value": null})",
                             R"({"type": 12, "value": 1})", R"({"type": -1, "value": 1})",
                             R"({"type": "1", "value": 1})", "5"}) {
        EXPECT_EQ(readVariantAs<int>(text, Variant(42)), 42) << text;
    }
}

// A track names what it animates; a name the timeline's entity offers
// nothing for is said with the file and the track's place, and left out
// (it was skipped without a word).
TEST_F(TimelineFileTest, AnUnknownTrackNameIsSaidWithItsFileAndPlace) {
    test::LogCapture log;
    {
        // Messages logged while this object lives carry its file name, so the read has to happen
        // inside the scope.
        const AssetSourceFile source("assets/timelines/door.timeline.json");
        timeline->readJson(parse(R"({"length": 2, "tracks": [{"name": "Sprite/color"}, {"name": "Sprite/colour"}]})"));
    }
    EXPECT_EQ(names(), std::vector<std::string>{"Sprite/color"});
    const std::vector<std::string> lines = test::mistakeLines(log);
    // Places count from 0, so the second entry is "tracks/1". All the fragments must be found in
    // one line, and exactly one line may match.
    EXPECT_EQ(test::linesWith(lines, {"[assets/timelines/door.timeline.json] field \"tracks/1/name\": ",
                                      "\"Sprite/colour\" names nothing the timeline can animate"}),
              1u)
        << test::joinedLines(lines);
}
