// A script that fails is said in one line naming the script, the line and the
// entity, once for each failure: a hook failing at every step does not flood
// the log (and does not cost the step a line), and a script that does not
// load, or whose onInit fails, is not reported through the init script.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/input/oska_event.h"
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

// 100 steps of a script failing at every one: one line per entity and
// message, and the hook is still called at every step.
TEST_F(ScriptErrors, AHookFailingAtEveryStepIsSaidOncePerScriptEntityAndMessage) {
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
    const std::vector<std::string> lines = errorLines(log);
    const std::string nilIndex = "assets/scripts/fails.lua:5: attempt to index a nil value";
    const std::string wornOut = "assets/scripts/fails.lua:3: worn out";
    for (const char* entity : {"[Runner]", "[Robot/Arm]"}) {
        SCOPED_TRACE(entity);
        EXPECT_EQ(count(lines, {nilIndex, "onUpdate", "[assets/scripts/fails.lua]", entity}), 1u);
        EXPECT_EQ(count(lines, {wornOut, "onUpdate", "[assets/scripts/fails.lua]", entity}), 1u);
    }
    EXPECT_EQ(count(lines, {"fails.lua"}), 4u);
    expectPlainLines(lines);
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

    // Two entities with the script: a line for each, however often it is read.
    test::writeTextFile("assets/scripts/broken.lua", cases[0].code);
    test::LogCapture log;
    loadLevel(scripted("First", "assets/scripts/broken.lua") + ", " + scripted("Second", "assets/scripts/broken.lua"));
    loadLevel(scripted("First", "assets/scripts/broken.lua") + ", " + scripted("Second", "assets/scripts/broken.lua"));
    const std::vector<std::string> lines = errorLines(log);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(count(lines, {cases[0].expected, "[First]"}), 1u);
    EXPECT_EQ(count(lines, {cases[0].expected, "[Second]"}), 1u);
    expectPlainLines(lines);
}

// A failure whose message changes at every step (a counter in it) is said ten
// times, then once more to say that its further failures are not logged.
TEST_F(ScriptErrors, AScriptFailingDifferentlyAtEveryStepStopsBeingSaid) {
    test::writeTextFile("assets/scripts/counting.lua",
                        "function onUpdate(owner, inst, dt)\n"
                        "    inst.n = (inst.n or 0) + 1\n"
                        "    error('failure number ' .. inst.n)\n"
                        "end\n");
    loadLevel(scripted("Counter", "assets/scripts/counting.lua"));
    engine.setArea(area.get());
    test::LogCapture log;
    for (int step = 0; step < 100; ++step) engine.fixedUpdate(0.016f);
    const std::vector<std::string> lines = errorLines(log);
    ASSERT_EQ(lines.size(), ScriptEnvironment::kFailureLinesPerScript + 1);
    EXPECT_NE(lines[0].find("failure number 1)"), std::string::npos) << lines[0];
    EXPECT_NE(lines.back().find("further failures are not logged"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("[assets/scripts/counting.lua]"), std::string::npos) << lines.back();
    expectPlainLines(lines);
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
