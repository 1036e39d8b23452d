// Timelines driven by Lua chunks: the tween system's script API and the
// appliers that write track values into Lua fields.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_timeline_lua.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/animation/oska_variant.h"
#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_lua_values.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_lua_test_support.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Each test gets a fresh engine with its own tween system and temporary directory. Lua chunks act
// through the script API, and the C++ side then inspects the system's timelines and track pools
// directly. Globals set in one run call stay visible to the next, while locals are gone once their
// chunk returns, and several tests rely on that difference.
class TimelineLua : public ::testing::Test {
protected:
    // The init script is written and the tween system added before initialize runs. The value
    // globals come last because they are pushed through the script environment's Lua state.
    TimelineLua() {
        test::writeInitScript();
        tween = engine.addSystem<TweenAnimationSystem>();
        engine.initialize();
        // These globals are userdata holding a Variant of a fixed kind. Chunks can so hand over
        // exactly a float, an integer or a vector, where a bare Lua number would leave the choice
        // of kind to the binding.
        setValue("zero", Variant(0.0f));
        setValue("one", Variant(1.0f));
        setValue("flt", Variant(2.5f));
        setValue("int", Variant(7));
        setValue("v2", Variant(glm::vec2(1.0f, 2.0f)));
        setValue("col", Variant(Color(0.25f, 0.5f, 0.75f, 1.0f)));
    }
    // The body of a destructor runs before the members are destroyed, so the finalizers of
    // leftover script values run while the engine and its tween system still exist.
    ~TimelineLua() override { env().collectGarbage(); }

    ScriptEnvironment& env() { return *engine.scriptEnvironment(); }
    lua_State* L() { return env().state(); }

    // The push adds one stack slot and lua_setglobal pops it again, so the Lua stack is level
    // afterwards.
    void setValue(const char* name, const Variant& value) {
        lua::pushOwned<Variant>(L(), value);
        lua_setglobal(L(), name);
    }
    // The result is the Lua error text. An empty string means the chunk ran to its end and all the
    // assert calls it reached held.
    std::string run(const std::string& code) { return test::runLua(L(), code); }
    std::string eval(const std::string& expression) { return test::evalLua(L(), expression); }

    // Declared before the engine so that it is built first and destroyed last; the directory is
    // there for the engine's whole life.
    test::TempWorkingDirectory dir;
    Engine engine{0, nullptr};
    TweenAnimationSystem* tween = nullptr;
};

}  // namespace

// The play head moves by step times speed and only while playing: 0.5 at speed 1 gives 0.5, then a
// step of 1 at speed 2 adds 2 and gives 2.5. A restart returns to 0 but keeps the play state, so
// the paused timeline stays paused and the playing one goes on.
TEST_F(TimelineLua, NewTimelineAndItsPlayHead) {
    EXPECT_EQ(run(R"(
        assert(TweenAnimationSystem.new == nil and TimelineTrack.new == nil and Timeline.new == nil)
        local tl = oska.tweenSystem:makeTimeline()
        assert(tl:isPlaying() == false and tl:isPaused() == true)
        assert(tl:currentTime() == 0 and tl:speed() == 1 and tl:numTracks() == 0)
        assert(math.type(tl:numTracks()) == "integer")
        tl:step(1)
        assert(tl:currentTime() == 0, "a paused timeline does not advance")
        tl:play()
        tl:step(0.5)
        assert(tl:currentTime() == 0.5)
        tl:setSpeed(2)
        tl:step(1)
        assert(tl:currentTime() == 2.5 and tl:speed() == 2)
        tl:seekAndPause(3)
        assert(tl:currentTime() == 3 and tl:isPaused())
        tl:restart()
        assert(tl:currentTime() == 0 and tl:isPaused())
        tl:play()
        tl:restart()
        assert(tl:isPlaying())
        tl:seek(4)
        assert(tl:currentTime() == 4)
    )"),
              "");
    // The chunk's local is out of reach by now, yet the timeline is still listed because no update
    // has run since.
    ASSERT_EQ(tween->getTimelines().size(), 1u);
    const Timeline& timeline = *tween->getTimelines()[0];
    EXPECT_FLOAT_EQ(timeline.length(), 10.0f);
    EXPECT_EQ(timeline.loopMode(), static_cast<std::int32_t>(LoopMode::PingPong));
    EXPECT_EQ(timeline.target(), nullptr);
}

// The chunk stores tl as a global so that the later calls reach the same timeline. It ends with
// one track, "left", which makes 0 the only valid index for the checks below.
TEST_F(TimelineLua, TracksAddRemoveAndClear) {
    test::AssertCapture asserts;
    EXPECT_EQ(run(R"(
        tl = oska.tweenSystem:makeTimeline()
        local t = {}
        local track = tl:addTrack("fade", t, "alpha")
        assert(track ~= nil and tl:numTracks() == 1)
        tl:addTrack("move", t, "pos")
        assert(tl:numTracks() == 2)
        tl:removeTrack(0)
        assert(tl:numTracks() == 1)
        tl:setTrackActive(0, false)
        assert(tl:numTracks() == 1)
        tl:addTrack("other", t, "x")
        tl:seek(2)
        tl:clear()
        assert(tl:numTracks() == 0 and tl:currentTime() == 0)
        tl:addTrack("left", t, "x")
    )"),
              "");
    // Clearing gave back the entries of the earlier tracks, so the pool holds just the one added
    // after it.
    EXPECT_EQ(tween->getTrackPool(0).size(), 1u);
    EXPECT_EQ(tween->getTrackPool(1).size(), 0u);

    // Indices past the end: reported, nothing changes.
    EXPECT_EQ(run("tl:removeTrack(5)"), "");
    // removeTrack reports a bad index through the engine's assert and returns normally to Lua, so
    // the chunk itself succeeds. setTrackActive instead raises a Lua error, for one past the end
    // as well as for a negative index.
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "Invalid index passed into Timeline::removeTrack");
    EXPECT_NE(run("tl:setTrackActive(1, false)").find("Invalid index"), std::string::npos);
    EXPECT_NE(run("tl:setTrackActive(-1, false)").find("Invalid index"), std::string::npos);
    EXPECT_EQ(eval("tl:numTracks()"), "1");
    EXPECT_EQ(tween->getTrackPool(0).size(), 1u);

    // Wrong argument types are refused by the binding.
    EXPECT_NE(run("tl:addTrack(1, {}, 'x')").find(lua::kNoMatchingCall), std::string::npos);
    EXPECT_NE(run("tl:addTrack('n', {})").find(lua::kNoMatchingCall), std::string::npos);
    // A single argument of the wrong type is named in the message with its position and its text,
    // unlike the general no-match error of the two calls before.
    EXPECT_NE(run("tl:seek('soon')").find(R"(seek: argument 1 is text "soon", not a number)"), std::string::npos);
    EXPECT_EQ(eval("tl:numTracks()"), "1");
}

// timeline.apply binds a table and a field name and returns a function taking a target and a
// value. The target is nil in these calls, as the table to write to was already fixed by apply.
// Kinds that do not fit leave the old field content instead of clearing it, which is why "old"
// survives both the integer and the empty value.
TEST_F(TimelineLua, ApplyWritesMatchingValuesIntoTheField) {
    EXPECT_EQ(run(R"(
        t = { x = "old" }
        local f = timeline.apply(t, "x")
        assert(type(f) == "function")
        f(nil, int)
        assert(t.x == "old", "integer kinds leave the field")
        f(nil, TimelineValue.new())
        assert(t.x == "old", "none leaves the field")
        f(nil, flt)
        assert(t.x == 2.5)
        f(nil, v2)
        assert(t.x.x == 1 and t.x.y == 2)
        f(nil, col)
        assert(t.x.b == 0.75)
    )"),
              "");
    // A userdata whose usertype accepts the field.
    EXPECT_EQ(run("c = Color.new() timeline.apply(c, 'g')(nil, flt) assert(c.g == 2.5)"), "");
    // __newindex takes part.
    EXPECT_EQ(run(R"(
        seen = nil
        local p = setmetatable({}, { __newindex = function(_, k, v) seen = k .. "=" .. v end })
        timeline.apply(p, "w")(nil, flt)
        assert(seen == "w=2.5")
    )"),
              "");
    // Plain Lua values are values of their kind.
    EXPECT_EQ(run("p = {} timeline.apply(p, 'x')(nil, 2.5) assert(p.x == 2.5)"), "");
    EXPECT_EQ(run("timeline.apply(p, 'v')(nil, Vec3.new(1, 2, 3)) assert(p.v.z == 3)"), "");
    // Lua itself would turn the text '2.5' into a number, and the number 3 into a string key. The
    // binding does neither, so a wrong type shows up as an error at the call.
    EXPECT_NE(run("timeline.apply({}, 'x')(nil, '2.5')").find(lua::kNoMatchingCall), std::string::npos);
    EXPECT_NE(run("timeline.apply({}, 'x')(nil, {})").find(lua::kNoMatchingCall), std::string::npos);
    EXPECT_NE(run("timeline.apply({}, 3)").find(lua::kNoMatchingCall), std::string::npos);
}

// Traces one clip from script to table field: addClip takes a start time and a duration, so this
// clip runs from 1 to 2.
TEST_F(TimelineLua, ScriptTracksAnimateTheirTableThroughTheSystem) {
    EXPECT_EQ(run(R"(
        t = { alpha = -1 }
        tl = oska.tweenSystem:makeTimeline()
        track = tl:addTrack("fade", t, "alpha")
        assert(track:addClip(EaseType.LINEAR, zero, one, 1, 1) == 0)
        tl:play()
    )"),
              "");
    // 1.5 is halfway through the clip from 1 to 2, so the linear blend from 0 to 1 writes 0.5. The
    // next 0.25 seconds bring it to 0.75.
    tween->update(1.5f);
    EXPECT_EQ(eval("t.alpha"), "0.5");
    tween->update(0.25f);
    EXPECT_EQ(eval("t.alpha"), "0.75");

    // addAfter starts at clip 0's end and lasts 2, giving 2 to 4 at index 1. addBefore ends at
    // clip 0's start, giving 0.5 to 1 at index 2. Removing clip 0 moves index 2 into its slot, so
    // clip indices a script has kept may name another clip after a removal.
    EXPECT_EQ(run(R"(
        assert(track:addAfter(0, EaseType.LINEAR, one, zero, 2) == 1)
        assert(track:addBefore(0, EaseType.QUADRATIC_IN, zero, zero, 0.5) == 2)
        track:removeClip(0)
    )"),
              "");
    const auto& clips = tween->getTimelines()[0]->getTrack(0)->trackData.clips();
    ASSERT_EQ(clips.size(), 2u);  // the last clip took the removed one's place
    EXPECT_FLOAT_EQ(clips[0].startTime, 0.5f);
    EXPECT_FLOAT_EQ(clips[0].endTime, 1.0f);
    EXPECT_EQ(clips[0].easeType, EaseType::QUADRATIC_IN);
    EXPECT_FLOAT_EQ(clips[1].startTime, 2.0f);
    EXPECT_FLOAT_EQ(clips[1].endTime, 4.0f);

    // Bad ease types and mismatched values are Lua errors.
    EXPECT_NE(run("track:addClip(99, zero, one, 0, 1)").find("unknown ease type"), std::string::npos);
    // The message lists the accepted kinds word for word, so a new value kind in the binding needs
    // this text changed too.
    const std::string value = "a number, true or false, a Vec2, a Vec3, a Vec4, a Color or a Rect2f";
    EXPECT_NE(
        run("track:addClip(EaseType.LINEAR, 'a', 'b', 0, 1)").find(R"(addClip: argument 2 is text "a", not )" + value),
        std::string::npos);
    EXPECT_NE(run("track:addClip(EaseType.LINEAR, {}, one, 0, 1)").find("addClip: argument 2 is a table, not " + value),
              std::string::npos);
}

// The start and end of a clip may be plain Lua values, TimelineValue wrappers or one of each, as
// in the Vec3 row. Every clip runs from 0 to 2 and is sampled at 1, so the expected result is the
// mean of both ends: for Vec2, (0, 0) and (2, 4) give (1, 2).
TEST_F(TimelineLua, ClipsMadeOfPlainLuaValuesAnimate) {
    struct Case {
        const char* start;
        const char* end;
        const char* check;  // of t.v at the clip's middle
    };
    const Case cases[] = {
        {"0", "10", "t.v == 5"},
        {"TimelineValue.new(0)", "TimelineValue.new(10)", "t.v == 5"},
        {"Vec2.new(0, 0)", "Vec2.new(2, 4)", "t.v.x == 1 and t.v.y == 2"},
        {"Vec3.new(0, 0, 0)", "TimelineValue.new(Vec3.new(2, 4, 6))", "t.v.z == 3"},
        {"Vec4.new(0)", "Vec4.new(8)", "t.v.w == 4"},
        {"Color.new(0, 0, 0, 0)", "Color.new(1, 1, 1, 1)", "t.v.g == 0.5"},
        {"Rect2f.new(0, 0, 2, 2)", "Rect2f.new(2, 2, 4, 4)", "t.v:x() == 1 and t.v:width() == 2"},
    };
    // The names t, tl and track are globals on purpose, since the check after the update runs in a
    // separate chunk.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(run(std::string("t = {} tl = oska.tweenSystem:makeTimeline() track = tl:addTrack('v', t, 'v') ") +
                      "assert(track:addClip(EaseType.LINEAR, " + c.start + ", " + c.end + ", 0, 2) == 0) tl:play()"),
                  "");
        tween->update(1.0f);
        // The second argument of assert becomes the error text, so a failing row shows the value
        // that was really written.
        EXPECT_EQ(run(std::string("assert(") + c.check + ", tostring(t.v))"), "");
        // Dropping both script values and collecting them lets the zero-length update below remove
        // the timeline, so a row does not leave its timeline behind for the next one.
        EXPECT_EQ(run("tl:pause() tl = nil track = nil collectgarbage()"), "");
        tween->update(0.0f);
    }
    // A boolean steps at the end of its clip and is kept by the TimelineValue.
    EXPECT_EQ(run("b = TimelineValue.new(true) assert(b ~= nil)"), "");
    EXPECT_EQ(run("t = {} tl = oska.tweenSystem:makeTimeline() track = tl:addTrack('b', t, 'b') "
                  "assert(track:addClip(EaseType.LINEAR, false, true, 0, 1) == 0) tl:play()"),
              "");
    // The newest timeline is the last in the list. The kind is checked as well as the values,
    // because a boolean stored as a number would pass a looser test.
    const auto& clips = tween->getTimelines().back()->getTrack(0)->trackData.clips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].startValue.kind(), Variant::Bool);
    EXPECT_FALSE(clips[0].startValue.get<bool>());
    EXPECT_TRUE(clips[0].endValue.get<bool>());
    // Two texts are accepted, as the refusal may come from overload matching or from the
    // constructor itself. What matters is that a string never becomes a value.
    const std::string refused = run("local v = TimelineValue.new('x')");
    EXPECT_TRUE(refused.find(lua::kNoMatchingCall) != std::string::npos ||
                refused.find("TimelineValue.new: ") != std::string::npos)
        << refused;
}

// A script's track value must notice that its track is gone, even when another track has been
// added since. Here a is removed and c is added right after, so a must raise instead of putting
// its clip on c.
TEST_F(TimelineLua, StaleTrackValuesRaiseInsteadOfTouchingAnotherTrack) {
    EXPECT_EQ(run(R"(
        tl = oska.tweenSystem:makeTimeline()
        a = tl:addTrack("a", {}, "x")
        b = tl:addTrack("b", {}, "x")
        tl:removeTrack(0)
        c = tl:addTrack("c", {}, "x")
    )"),
              "");
    EXPECT_NE(run("a:addClip(EaseType.LINEAR, zero, one, 0, 1)").find("no longer exists"), std::string::npos);
    // b moved from index 0's neighbour to index 0 when a was removed, and its script value still
    // works: it follows the track, not the position.
    EXPECT_EQ(run("b:addClip(EaseType.LINEAR, zero, one, 0, 1)"), "");
    // Index 0 is b at this point. Switching it inactive makes the script's value for b stale too,
    // so a script cannot keep using a track value across setTrackActive.
    EXPECT_EQ(run("tl:setTrackActive(0, false)"), "");
    EXPECT_NE(run("b:removeClip(0)").find("no longer exists"), std::string::npos);
    // Collecting the timeline's script value is not enough by itself; the update afterwards
    // removes the timeline with its tracks, and only then is c checked.
    EXPECT_EQ(run("tl = nil collectgarbage()"), "");
    tween->update(0.0f);
    EXPECT_NE(run("c:addClip(EaseType.LINEAR, zero, one, 0, 1)").find("no longer exists"), std::string::npos);
}

// The table has no name in Lua, so the track's applier holds the only reference to it. Its __gc
// handler sets the flag, which shows exactly when that reference is let go.
TEST_F(TimelineLua, CapturedTablesLiveAsLongAsTheirTrack) {
    EXPECT_EQ(run(R"(
        collected = false
        tl = oska.tweenSystem:makeTimeline()
        tl:addTrack("t", setmetatable({}, { __gc = function() collected = true end }), "x")
        collectgarbage() collectgarbage()
    )"),
              "");
    EXPECT_EQ(eval("collected"), "false");
    // Clearing destroys the track and with it the reference, so the table can be finalized by the
    // collections that follow.
    EXPECT_EQ(run("tl:clear() collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(eval("collected"), "true");
}

// Removal takes two steps: Lua collects the script's value, then the next update erases the
// timeline. Collection alone leaves the list unchanged, so a garbage collection never alters it
// between updates.
TEST_F(TimelineLua, DroppedTimelinesGoAtTheFirstUpdateAfterCollection) {
    EXPECT_EQ(run(R"(
        t = { v = 0 }
        local tl = oska.tweenSystem:makeTimeline()
        tl:addTrack("v", t, "v"):addClip(EaseType.LINEAR, zero, one, 0, 1)
        tl:play()
    )"),
              "");
    tween->update(0.25f);  // the script's value is not yet collected: the track applies
    EXPECT_EQ(eval("t.v"), "0.25");
    EXPECT_EQ(tween->getTimelines().size(), 1u);
    env().collectGarbage();
    EXPECT_EQ(tween->getTimelines().size(), 1u);
    tween->update(0.25f);
    EXPECT_TRUE(tween->getTimelines().empty());
    // The pool entry goes with the timeline, so dropped timelines do not leave tracks behind.
    EXPECT_EQ(tween->getTrackPool(0).size(), 0u);
}

// The first track targets the number 5, which has no fields, so each store fails. The error must
// not stop the update: the second track still reaches 0.5 + 0.25 = 0.75.
TEST_F(TimelineLua, FailingStoresAreLoggedOnceAndSkipped) {
    test::LogCapture logs;
    EXPECT_EQ(run(R"(
        tl = oska.tweenSystem:makeTimeline()
        tl:addTrack("bad", 5, "x"):addClip(EaseType.LINEAR, zero, one, 0, 1)
        t = {}
        tl:addTrack("good", t, "x"):addClip(EaseType.LINEAR, zero, one, 0, 1)
        tl:play()
    )"),
              "");
    tween->update(0.5f);
    tween->update(0.25f);
    EXPECT_EQ(eval("t.x"), "0.75");
    int reports = 0;
    // The failing store was tried in two updates, and a count of one shows that the second failure
    // stayed silent. Without that, a broken track would fill the log on each frame.
    for (const auto& e : logs.entries())
        reports += e.text.find("could not set the Lua field \"x\"") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

// A polygon drawn in place (as a vertex drag in the editor leaves it) keeps
// that mark whatever a script or a timeline tries: scripts read it and cannot
// assign it, no timeline track animates it (a file's track on it is left
// out), so a save and a read give the polygon back where it was drawn rather
// than moved onto its centroid.
TEST_F(TimelineLua, APolygonDrawnInPlaceStaysWhereItWasDrawnWhateverScriptsAndTimelinesDo) {
    Area area(&engine.generalAllocator());
    Entity* wall = area.createEntity("Wall");
    auto* collider = wall->addComponent<ColliderComponent>(ColliderType::Polygon);
    // The triangle's centroid is (2, 2/3), away from the origin. If the mark were lost and the
    // polygon recentred, (3, 0) would become (1, -2/3), so the comparisons below would catch it.
    const std::vector<glm::vec2> drawn = {{3, 0}, {3, 1}, {0, 1}};
    pushEntity(L(), wall);
    lua_setglobal(L(), "wall");
    // The shared pointer keeps this timeline alive across all attempts, with no script value
    // involved.
    std::shared_ptr<Timeline> timeline = tween->makeTimeline();
    timeline->setTarget(wall);

    const struct {
        const char* name;
        std::function<void()> attempt;
    } attempts[] = {
        {"a script clears it",
         [&] {
             const std::string error = run("wall:getCollider().vertices_in_place = false");
             EXPECT_NE(error.find("vertices_in_place"), std::string::npos) << error;
             EXPECT_NE(error.find("read-only"), std::string::npos) << error;
         }},
        {"a script sets it on a centred polygon",
         [&] {
             // The C++ side clears the flag directly to check the other direction, that a script
             // cannot switch it on either. It is set again at the end because the shared checks
             // after each attempt expect true.
             collider->vertices_in_place = false;
             EXPECT_NE(run("wall:getCollider().vertices_in_place = true"), "");
             EXPECT_FALSE(collider->vertices_in_place);
             collider->vertices_in_place = true;
         }},
        {"a script reads it", [&] { EXPECT_EQ(eval("wall:getCollider().vertices_in_place"), "true"); }},
        {"a timeline offers no track for it",
         [&] {
             TimelineGenerator* generator = tween->findGenerator("Collider/vertices_in_place");
             EXPECT_EQ(generator, nullptr);
             // Runs only if a generator turns up after all. Its write would then also fail the
             // flag check in the loop, showing the damage and not just the unexpected track.
             if (generator) generator->applier(wall, Variant(false));
         }},
        {"a timeline file keys it off",
         [&] {
             JsonValue document;
             // A failed ASSERT inside the lambda returns from the lambda only, and the checks in
             // the loop still run.
             ASSERT_TRUE(
                 JsonValue::parse(document, R"({"isPlaying": true, "tracks": [{"name": "Collider/vertices_in_place",
                 "trackData": {"type": 2, "value": [{"time": 0, "easeType": "LINEAR", "value": {"type": 11, "value": false}},
                                                    {"time": 1, "easeType": "LINEAR", "value": {"type": 11, "value": false}}]}}]})"));
             timeline->readJson(document);
             // The unknown track name is skipped while reading, without failing the whole file.
             // Playing afterwards confirms that nothing is left to act on the collider.
             EXPECT_EQ(timeline->numTracks(), 0u);
             timeline->play();
             tween->updateTimeline(*timeline, 0.5f);
         }},
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.name);
        // Polygon and flag are set anew for each attempt, so one that did change something cannot
        // affect the next.
        ASSERT_TRUE(collider->setPolygonInPlace(drawn));
        collider->vertices_in_place = true;
        a.attempt();
        EXPECT_TRUE(collider->vertices_in_place);
        EXPECT_EQ(collider->polygon_vertices, drawn);

        // The round trip goes through a second entity, so the values compared come from the saved
        // JSON and not from the live collider.
        JsonValue saved;
        Entity::write(*wall, saved);
        Entity* reread = area.createEntity("Read back");
        Entity::read(*reread, saved);
        const auto* back = reread->getComponent<ColliderComponent>();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->polygon_vertices, drawn) << "the polygon comes back where it was drawn";
        reread->deleteSelf();
    }
    // The test still holds the timeline, so its target is cleared before the area removes the
    // entity it points to.
    timeline->setTarget(nullptr);
    area.clearEntities();
}

// Copying an applier must take a reference of its own and moving must hand one over, or dropping
// one copy would free the table under another. A flag set by the table's __gc handler makes the
// moment of release visible.
TEST(LuaFieldApplier, CopiesHoldTheirOwnReference) {
    test::TempWorkingDirectory dir;
    test::writeInitScript();
    Engine engine{0, nullptr};
    engine.initialize();
    lua_State* L = engine.scriptEnvironment()->state();
    ASSERT_EQ(
        luaL_dostring(L, "collected = false target = setmetatable({}, { __gc = function() collected = true end })"),
        LUA_OK);
    lua_getglobal(L, "target");
    TrackApplier original = makeLuaFieldApplier(LuaRef::fromTop(L), "x");
    TrackApplier copy = original;
    TrackApplier moved = std::move(original);
    // With the global gone, the appliers hold the last references to the table.
    ASSERT_EQ(luaL_dostring(L, "target = nil collectgarbage() collectgarbage()"), LUA_OK);
    // Destroys the reference that went from original to moved. The table must survive this because
    // copy has its own.
    moved = nullptr;
    engine.scriptEnvironment()->collectGarbage();
    lua_getglobal(L, "collected");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    copy(nullptr, Variant(1.5f));  // still writes into the live table
    // The last reference goes here, so the following collections may finalize the table and the
    // flag turns true.
    copy = nullptr;
    engine.scriptEnvironment()->collectGarbage();
    engine.scriptEnvironment()->collectGarbage();
    lua_getglobal(L, "collected");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

// Clears both globals and registers again on the same Lua state, to show that registration builds
// the oska table itself when it is absent instead of failing on a nil value.
TEST_F(TimelineLua, RegistrationWithoutTheOskaTableCreatesIt) {
    test::LogCapture logs;
    EXPECT_EQ(run("oska = nil timeline = nil"), "");
    registerTimelineBindings(L(), *tween);
    EXPECT_TRUE(logs.contains("Setting Up the Lua Bindings for Timeline Based Animations."));
    EXPECT_TRUE(logs.contains("The global table oska does not exist"));
    EXPECT_EQ(eval("type(oska)"), "table");
    EXPECT_EQ(run("local tl = oska.tweenSystem:makeTimeline() assert(tl:numTracks() == 0)"), "");
    EXPECT_EQ(eval("type(timeline.apply)"), "function");
}
