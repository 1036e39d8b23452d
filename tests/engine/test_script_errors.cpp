// A script that fails is said in one line naming the script, the line and the
// entity, once for each failure: a hook failing at every step does not flood
// the log (and does not cost the step a line), and a script that does not
// load, or whose onInit fails, is not reported through the init script.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/input/oska_event.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_script_engine_test.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

class ScriptErrors : public test::ScriptEngineTest {
protected:
    // A level whose entities (given as JSON objects) are read as a designer's
    // level is.
    void loadLevel(const std::string& entities) {
        test::writeTextFile("assets/areas/level.area.json", R"({"entities": [)" + entities + "]}");
        area->load("assets/areas/level.area.json");
        area->flushDestroyed();
    }
    static std::string scripted(const std::string& name, const std::string& script) {
        return R"({"name": ")" + name + R"(", "behaviors": {"Lua Behavior": {"__scriptList__": [")" + script +
               R"("]}}})";
    }
    static std::vector<std::string> errorLines(const test::LogCapture& log) {
        std::vector<std::string> lines;
        for (const auto& e : log.entries()) {
            if (e.level == LOG_ERROR) lines.push_back(e.text);
        }
        return lines;
    }
    static std::size_t count(const std::vector<std::string>& lines, const std::vector<std::string>& needles) {
        std::size_t n = 0;
        for (const std::string& line : lines) {
            bool all = true;
            for (const std::string& needle : needles) all = all && line.find(needle) != std::string::npos;
            n += all;
        }
        return n;
    }
    // Each line is one line, with no traceback and nothing of the init script
    // (the first that is not is shown).
    static void expectPlainLines(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (line.find('\n') != line.size() - 1 || line.find("traceback") != std::string::npos ||
                line.find("oska_init.lua") != std::string::npos ||
                line.find("There was a lua error.") != std::string::npos) {
                ADD_FAILURE() << "not one plain line: " << line;
                return;
            }
        }
    }
};

}  // namespace

// 100 steps of a script failing at every one, on two entities: one line per
// failure (its place in the script and its message), naming the first entity
// that met it; the hook is still called at every step. When play stops (the
// editor's trial run ends), one more line per failure says that the other
// entity met it too.
TEST_F(ScriptErrors, AHookFailingAtEveryStepIsSaidOncePerFailure) {
    constexpr const char* kScript = "assets/scripts/fails.lua";
    test::writeTextFile(kScript,
                        "function onUpdate(owner, inst, dt)\n"                              // 1
                        "    _G[owner:name()] = (_G[owner:name()] or 0) + 1\n"              // 2
                        "    if _G[owner:name()] > 60 then error('worn out') end\n"         // 3
                        "    local target = nil\n"                                          // 4
                        "    inst.speed = target.speed\n"                                   // 5
                        "end\n");
    loadLevel(scripted("Runner", kScript) + R"(, {"name": "Robot", "children": [)" + scripted("Arm", kScript) +
              "]}");
    engine.setArea(area.get());
    test::LogCapture log;
    for (int step = 0; step < 100; ++step) engine.fixedUpdate(0.016f);

    EXPECT_EQ(globalInteger("Runner"), 100) << "the hook is called at every step";
    EXPECT_EQ(globalInteger("Arm"), 100);
    std::vector<std::string> lines = errorLines(log);
    const std::string nilIndex = "assets/scripts/fails.lua:5: attempt to index a nil value";
    const std::string wornOut = "assets/scripts/fails.lua:3: worn out";
    EXPECT_EQ(count(lines, {nilIndex, "in onUpdate of the script [assets/scripts/fails.lua]", "[Runner]"}), 1u);
    EXPECT_EQ(count(lines, {wornOut, "in onUpdate of the script [assets/scripts/fails.lua]", "[Runner]"}), 1u);
    EXPECT_EQ(count(lines, {"fails.lua"}), 2u);
    expectPlainLines(lines);

    log.clear();
    engine.setPendingMode(MODE_EDITOR);
    engine.fixedUpdate(0.016f);
    lines = errorLines(log);
    EXPECT_EQ(lines.size(), 2u);
    for (const std::string& failure : {nilIndex, wornOut}) {
        EXPECT_EQ(count(lines, {failure, "for the entity [Runner]", "met by 1 other entity as well"}), 1u)
            << failure;
    }
}

// Every hook goes through the same call: each failing hook gives its line
// once, however often it is called.
TEST_F(ScriptErrors, EveryHookFailureIsSaidOnce) {
    const std::vector<std::string> hooks = {"onKeyDown", "onKeyHeld", "onKeyUp", "onCollisionEnter",
                                            "onCollisionStay", "onCollisionExit", "onEvent"};
    std::string code;
    for (std::size_t i = 0; i < hooks.size(); ++i) {
        code += "function " + hooks[i] + "(owner, inst, e) error('" + hooks[i] + " broke') end\n";
    }
    test::writeTextFile("assets/scripts/hooks.lua", code);
    loadLevel(scripted("Hooked", "assets/scripts/hooks.lua"));
    LuaBehavior* behavior = area->findEntity("Hooked")->get<LuaBehavior>();
    ASSERT_NE(behavior, nullptr);
    test::LogCapture log;
    const KeyEvent key{0, 65};
    const CollisionEvent collision{};
    const Event event(EVENT_MOUSE_MOVE);
    for (int i = 0; i < 30; ++i) {
        behavior->onKeyDown(key);
        behavior->onKeyHeld(key);
        behavior->onKeyUp(key);
        behavior->onCollisionEnter(collision);
        behavior->onCollisionStay(collision);
        behavior->onCollisionExit(collision);
        behavior->onEvent(event);
    }
    const std::vector<std::string> lines = errorLines(log);
    EXPECT_EQ(lines.size(), hooks.size());
    for (std::size_t i = 0; i < hooks.size(); ++i) {
        SCOPED_TRACE(hooks[i]);
        const std::string where = "assets/scripts/hooks.lua:" + std::to_string(i + 1) + ": " + hooks[i] + " broke";
        EXPECT_EQ(count(lines, {where, "in " + hooks[i] + " of the script [assets/scripts/hooks.lua]",
                                "[Hooked]"}),
                  1u);
    }
    expectPlainLines(lines);
}

// A script that does not load, or whose onInit fails, gives one line naming
// the script, the line and the entity: not a traceback through the init
// script, nor a second line saying only that there was an error.
TEST_F(ScriptErrors, AScriptThatDoesNotStartIsSaidInOneLine) {
    struct Case {
        const char* name;
        const char* code;
        const char* expected;  // the failure, from the script's name on
    };
    const Case cases[] = {
        {"syntax error", "function onInit(owner, inst)\n    local x = = 3\nend\n",
         "assets/scripts/broken.lua:2: unexpected symbol near '='"},
        {"error in the script's body", "local settings = nil\nlocal speed = settings.speed\n",
         "assets/scripts/broken.lua:2: attempt to index a nil value"},
        {"error in onInit", "function onInit(owner, inst)\n    local x = nil\n    return x.field\nend\n",
         "assets/scripts/broken.lua:3: attempt to index a nil value"},
        // Raised by the engine, which gives no place: the line is the script's.
        {"engine refusal in onInit", "function onInit(owner, inst)\n\n    owner.colour = 3\nend\n",
         "assets/scripts/broken.lua:3: no field 'colour' to assign in Entity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeTextFile("assets/scripts/broken.lua", c.code);
        test::LogCapture log;
        loadLevel(scripted("Starter", "assets/scripts/broken.lua"));
        const std::vector<std::string> lines = errorLines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.expected), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("the script [assets/scripts/broken.lua] for the entity [Starter]"),
                  std::string::npos)
            << lines[0];
        expectPlainLines(lines);
        // Attached all the same, so that saving the level keeps it.
        const LuaBehavior* behavior = area->findEntity("Starter")->get<LuaBehavior>();
        ASSERT_NE(behavior, nullptr);
        EXPECT_EQ(behavior->scripts().size(), 1u);
        area->clearEntities();
        area->flushDestroyed();
    }

    // Two entities with the script: one line, naming the first, however
    // often it is read; the second is counted.
    test::writeTextFile("assets/scripts/broken.lua", cases[0].code);
    test::LogCapture log;
    loadLevel(scripted("First", "assets/scripts/broken.lua") + ", " + scripted("Second", "assets/scripts/broken.lua"));
    loadLevel(scripted("First", "assets/scripts/broken.lua") + ", " + scripted("Second", "assets/scripts/broken.lua"));
    std::vector<std::string> lines = errorLines(log);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(count(lines, {cases[0].expected, "[First]"}), 1u);
    expectPlainLines(lines);
    log.clear();
    engine.mistakes().sayCounts();
    lines = errorLines(log);
    EXPECT_EQ(count(lines, {cases[0].expected, "[First]", "met by 1 other entity as well"}), 1u);
}

// A failure whose message changes at every step (a counter in it) is one
// mistake: said once with its first value, the others counted when the level
// ends. Before, it was said ten times, then a line closed its place.
TEST_F(ScriptErrors, AScriptFailingDifferentlyAtEveryStepIsSaidOnce) {
    test::writeTextFile("assets/scripts/counting.lua",
                        "function onUpdate(owner, inst, dt)\n"
                        "    inst.n = (inst.n or 0) + 1\n"
                        "    error('failure number ' .. inst.n)\n"
                        "end\n");
    loadLevel(scripted("Counter", "assets/scripts/counting.lua"));
    engine.setArea(area.get());
    test::LogCapture log;
    for (int step = 0; step < 100; ++step) engine.fixedUpdate(0.016f);
    std::vector<std::string> lines = errorLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("failure number 1)"), std::string::npos) << lines[0];
    expectPlainLines(lines);
    log.clear();
    engine.mistakes().sayCounts();
    lines = errorLines(log);
    EXPECT_EQ(count(lines, {"[assets/scripts/counting.lua] in onUpdate at line 3: the mistake said for the entity "
                            "[Counter]",
                            "was met again with 99 other values."}),
              1u);
}

// A script read again (the editor's reload) has its failures said again: the
// designer who mended another part sees that this one still fails.
TEST_F(ScriptErrors, AScriptReadAgainHasItsFailuresSaidAgain) {
    constexpr const char* kScript = "assets/scripts/again.lua";
    test::writeTextFile(kScript, "function onUpdate(owner, inst, dt)\n    error('still broken')\nend\n");
    loadLevel(scripted("Again", kScript));
    engine.setArea(area.get());
    test::LogCapture log;
    for (int step = 0; step < 5; ++step) engine.fixedUpdate(0.016f);
    EXPECT_EQ(count(errorLines(log), {"again.lua:2: still broken", "[Again]"}), 1u);
    engine.assets().reloadScript(area->findEntity("Again")->get<LuaBehavior>()->scripts()[0]);
    for (int step = 0; step < 5; ++step) engine.fixedUpdate(0.016f);
    EXPECT_EQ(count(errorLines(log), {"again.lua:2: still broken", "[Again]"}), 2u);
    EXPECT_EQ(errorLines(log).size(), 2u);
}

// A failure is known by its script and its place there (the hook and the
// line), never by the entity that met it: the first entity is named, the
// others are counted, and a new failure of the script — at another line, in
// another hook — is said however many entities met the first one.
TEST_F(ScriptErrors, ANewFailureOfASharedScriptIsAlwaysSaid) {
    struct Case {
        const char* script;
        int entities;
        const char* code;
        std::vector<std::string> said;  // each in exactly one line, naming the first entity
        bool keys;                      // key hooks are called as well
    };
    const Case cases[] = {
        {"another_line", 12,
         "function onUpdate(owner, inst, dt)\n"                     // 1
         "    inst.steps = (inst.steps or 0) + 1\n"                 // 2
         "    if inst.steps <= 3 then\n"                            // 3
         "        local target = nil; return target.speed\n"        // 4
         "    end\n"                                                // 5
         "    error('worn out')\n"                                  // 6
         "end\n",
         {"another_line.lua:4: attempt to index a nil value", "another_line.lua:6: worn out"}, false},
        {"another_hook", 12,
         "function onUpdate(owner, inst, dt) local target = nil; return target.speed end\n"
         "function onKeyDown(owner, inst, key) error('no keys here') end\n",
         {"another_hook.lua:1: attempt to index a nil value", "another_hook.lua:2: no keys here"}, true},
        {"fifty", 50, "function onUpdate(owner, inst, dt) error('always') end\n", {"fifty.lua:1: always"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string script = std::string("assets/scripts/") + c.script + ".lua";
        test::writeTextFile(script, c.code);
        std::string level;
        for (int i = 1; i <= c.entities; ++i) {
            level += (i > 1 ? ", " : "") + scripted("Sharer " + std::to_string(i), script);
        }
        test::LogCapture log;
        loadLevel(level);
        engine.setArea(area.get());
        const KeyEvent key{0, 65};
        for (int step = 0; step < 10; ++step) {
            engine.fixedUpdate(0.016f);
            if (!c.keys) continue;
            for (int i = 1; i <= c.entities; ++i) {
                area->findEntity("Sharer " + std::to_string(i))->get<LuaBehavior>()->onKeyDown(key);
            }
        }
        std::vector<std::string> lines = errorLines(log);
        EXPECT_EQ(lines.size(), c.said.size());
        for (const std::string& failure : c.said) {
            EXPECT_EQ(count(lines, {failure, "[" + script + "]", "[Sharer 1]"}), 1u) << failure;
            EXPECT_EQ(count(lines, {failure}), 1u) << failure;
        }
        EXPECT_EQ(count(lines, {"different ways"}), 0u);
        expectPlainLines(lines);

        // When the level ends, each failure says how many other entities met it.
        log.clear();
        engine.setArea(nullptr);
        lines = errorLines(log);
        EXPECT_EQ(lines.size(), c.said.size());
        const std::string others = "met by " + std::to_string(c.entities - 1) + " other entities";
        for (const std::string& failure : c.said) {
            EXPECT_EQ(count(lines, {failure, "[Sharer 1]", others}), 1u) << failure;
        }
        area->clearEntities();
        area->flushDestroyed();
    }
}

// A script's failure stops only its own hook: the scripts after it on the
// entity still run theirs, in every hook.
TEST_F(ScriptErrors, AFailingScriptStopsNoOtherScriptOnItsEntity) {
    struct Case {
        const char* hook;
        std::function<void(LuaBehavior&)> call;  // one call of the hook
    };
    const KeyEvent key{0, 65};
    const CollisionEvent collision{};
    const Event event(EVENT_MOUSE_MOVE);
    const Case cases[] = {
        {"onUpdate", [](LuaBehavior& b) { b.onUpdate(0.016f); }},
        {"onKeyDown", [&](LuaBehavior& b) { b.onKeyDown(key); }},
        {"onKeyUp", [&](LuaBehavior& b) { b.onKeyUp(key); }},
        {"onCollisionEnter", [&](LuaBehavior& b) { b.onCollisionEnter(collision); }},
        {"onEvent", [&](LuaBehavior& b) { b.onEvent(event); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        const std::string hook = c.hook;
        const std::string first = "assets/scripts/first_" + hook + ".lua";
        const std::string second = "assets/scripts/second_" + hook + ".lua";
        test::writeTextFile(first, "function " + hook + "(owner, inst, arg) error('first broke') end\n");
        test::writeTextFile(second,
                            "function " + hook + "(owner, inst, arg) _G.second_ran = _G.second_ran + 1 end\n");
        ASSERT_TRUE(env().runString("second_ran = 0"));
        loadLevel(R"({"name": "Pair", "behaviors": {"Lua Behavior": {"__scriptList__": [")" + first + R"(", ")" +
                  second + R"("]}}})");
        LuaBehavior* behavior = area->findEntity("Pair")->get<LuaBehavior>();
        ASSERT_NE(behavior, nullptr);
        ASSERT_EQ(behavior->scripts().size(), 2u);
        test::LogCapture log;
        for (int i = 0; i < 5; ++i) c.call(*behavior);
        EXPECT_EQ(globalInteger("second_ran"), 5);
        const std::vector<std::string> lines = errorLines(log);
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(count(lines, {"first_" + hook + ".lua:1: first broke", "in " + hook, "[Pair]"}), 1u);
        area->clearEntities();
        area->flushDestroyed();
    }
}

// An assignment the engine refuses, in a script that several entities run,
// is named once: the script and its line, the first entity, the field and
// the value as the script gave it. The field keeps what it held.
TEST_F(ScriptErrors, ARefusedAssignmentNamesTheScriptTheLineTheEntityAndTheValue) {
    struct Case {
        const char* assignment;
        const char* field;
        const char* says;
    };
    const Case cases[] = {
        {"owner:getCollider().circle_radius = 1e-50", "circle_radius", "a radius of 1e-50 is too small"},
        {"owner:getCollider().circle_radius = 1e39", "circle_radius", "a radius of 1e39 is too large"},
        {"owner:getCollider().circle_radius = -2", "circle_radius", "a radius of -2 is not positive"},
        {"owner:getCollider().density = 1e400", "density", "the value infinity is not a finite number"},
        {"owner:getCollider().density = 0/0", "density", "the value NaN is not a finite number"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        const std::string script = "assets/scripts/assign" + std::to_string(index++) + ".lua";
        test::writeTextFile(script, std::string("function onUpdate(owner, inst, dt)\n    ") + c.assignment + "\nend\n");
        std::string level;
        for (int i = 1; i <= 3; ++i) {
            level += std::string(i > 1 ? ", " : "") + R"({"name": "Ball )" + std::to_string(i) +
                     R"(", "components": {"Collider": {"type": "Circle", "circle_radius": 0.5, "density": 2}},
                        "behaviors": {"Lua Behavior": {"__scriptList__": [")" + script + R"("]}}})";
        }
        test::LogCapture log;
        loadLevel(level);
        engine.setArea(area.get());
        for (int step = 0; step < 5; ++step) engine.fixedUpdate(0.016f);
        const std::vector<std::string> lines = errorLines(log);
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(count(lines, {"[" + script + ":2]", std::string("field \"") + c.field + "\"", "[Ball 1]", c.says}),
                  1u)
            << lines[0];
        for (int i = 1; i <= 3; ++i) {
            const ColliderComponent* collider =
                area->findEntity("Ball " + std::to_string(i))->getComponent<ColliderComponent>();
            EXPECT_EQ(collider->circle_radius, 0.5f);
            EXPECT_EQ(collider->density, 2.0f);
        }
        engine.setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
    }
}

// However many places a script fails at, what is remembered of its failures
// stays bounded: every new place is said, one line says the bound is reached
// (from then on the least recently met are forgotten), and a script read
// again has its failures said again.
TEST_F(ScriptErrors, TheMemoryOfFailuresIsBounded) {
    const std::size_t places = SaidOnce::kPlaces + 50;
    std::string code = "function onUpdate(owner, inst, dt)\n    inst.n = (inst.n or 0) + 1\n";
    for (std::size_t i = 1; i <= places; ++i) {
        code += "    if inst.n == " + std::to_string(i) + " then error('failed') end\n";
    }
    code += "end\n";
    constexpr const char* kScript = "assets/scripts/everywhere.lua";
    test::writeTextFile(kScript, code);
    loadLevel(scripted("Wanderer", kScript));
    engine.setArea(area.get());
    test::LogCapture log;
    for (std::size_t step = 0; step < places; ++step) engine.fixedUpdate(0.016f);
    std::vector<std::string> lines = errorLines(log);
    ASSERT_EQ(lines.size(), places + 1);
    EXPECT_EQ(count(lines, {"everywhere.lua:3: failed"}), 1u);
    EXPECT_EQ(count(lines, {"everywhere.lua:" + std::to_string(SaidOnce::kPlaces + 2) + ": failed"}), 1u);
    EXPECT_EQ(count(lines, {"everywhere.lua:" + std::to_string(places + 2) + ": failed"}), 1u);
    EXPECT_EQ(count(lines, {"as many places as are remembered", "the least recently met are forgotten"}), 1u);
    EXPECT_LE(engine.mistakes().placesRemembered(), SaidOnce::kPlaces);

    // Read again, the script's failures are forgotten and said again.
    log.clear();
    engine.assets().reloadScript(area->findEntity("Wanderer")->get<LuaBehavior>()->scripts()[0]);
    lua_State* L = env().state();
    area->findEntity("Wanderer")->get<LuaBehavior>()->instances()[0].push();
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "n");
    lua_pop(L, 1);
    engine.fixedUpdate(0.016f);
    lines = errorLines(log);
    EXPECT_EQ(count(lines, {"everywhere.lua:3: failed"}), 1u);
}
