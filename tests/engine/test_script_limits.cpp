// What a script may take: a call from the engine into Lua that runs too long
// is stopped with an error naming the script and the game goes on; a pending
// SIGTERM or SIGINT stops it at once; the state's memory has a ceiling; load
// and its kin read text only; a level's script paths stay inside the assets
// folder. Before, `while true do end` froze the program for good (SIGTERM
// included), an allocating loop took the machine's memory, a damaged binary
// chunk crashed it and a level could run a script from anywhere.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>

#include <imgui.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_activity.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_stop_signals.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/input/oska_event.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_lua_test_support.h"
#include "support/oska_script_engine_test.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

class ScriptLimits : public test::ScriptEngineTest {
protected:
    ScriptLimits() { env().setCallTimeLimit(kLimit); }
    // A level of one entity running the scripts.
    void loadLevel(const std::vector<std::string>& scripts) {
        std::string list;
        for (const std::string& s : scripts) list += (list.empty() ? "\"" : ", \"") + s + "\"";
        test::writeTextFile("assets/areas/level.area.json",
                            R"({"entities": [{"name": "Thing", "behaviors": {"Lua Behavior": {"__scriptList__": [)" +
                                list + "]}}}]}");
        area->load("assets/areas/level.area.json");
    }
    static std::size_t linesWith(const test::LogCapture& log, const std::string& needle) {
        std::size_t n = 0;
        for (const auto& e : log.entries()) n += e.level == LOG_ERROR && e.text.find(needle) != std::string::npos;
        return n;
    }

    static constexpr double kLimit = 0.25;
};

// Puts back whatever handled the two signals before the test, with no signal
// left recorded (installing the handlers clears them).
struct SavedHandlers {
    SavedHandlers() {
        sigaction(SIGTERM, nullptr, &term);
        sigaction(SIGINT, nullptr, &interrupt);
    }
    ~SavedHandlers() {
        installStopSignalHandlers();
        takeStopSignal();
        sigaction(SIGTERM, &term, nullptr);
        sigaction(SIGINT, &interrupt, nullptr);
    }
    struct sigaction term {};
    struct sigaction interrupt {};
};

}  // namespace

TEST_F(ScriptLimits, EndlessHooksAreStoppedAndTheGameStepsOn) {
    struct Case {
        const char* path;
        const char* source;
        const char* hook;
        int line;
    };
    const Case cases[] = {
        {"assets/scripts/endless_init.lua",
         "function onInit(owner, inst) while true do end end\n"
         "function onUpdate(owner, inst, dt) _G.steps = (_G.steps or 0) + 1 end\n",
         "onInit", 1},
        {"assets/scripts/endless_update.lua",
         "function onUpdate(owner, inst, dt)\n"
         "    _G.steps = (_G.steps or 0) + 1\n"
         "    while true do end\n"
         "end\n",
         "onUpdate", 3},
        // Catching the error does not keep a script going: its time stays used up.
        {"assets/scripts/catching.lua",
         "function onUpdate(owner, inst, dt)\n"
         "    _G.steps = (_G.steps or 0) + 1\n"
         "    while true do pcall(function() while true do end end) end\n"
         "end\n",
         "onUpdate", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::writeTextFile(c.path, c.source);
        lua_pushnil(L());
        lua_setglobal(L(), "steps");
        test::LogCapture log;
        loadLevel({c.path});
        ASSERT_NE(area->findEntity("Thing"), nullptr);
        engine.setArea(area.get());
        for (int i = 0; i < 3; ++i) engine.fixedUpdate(0.016f);
        // The game went on; the script, stopped once, is switched off: none
        // of its hooks runs after the stop.
        const bool inInit = std::string(c.hook) == "onInit";
        EXPECT_EQ(globalInteger("steps"), inInit ? 0 : 1);
        const std::string stopped = std::string("the script [") + c.path + "] ran longer than 0.25 seconds and was stopped at line ";
        EXPECT_EQ(linesWith(log, stopped + std::to_string(c.line)), 1u);
        EXPECT_EQ(linesWith(log, std::string("LuaBehavior->") + c.hook), 1u) << "logged by the hook";
        engine.setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
    }
}

// SIGTERM or SIGINT while a script loops: the script stops at once, whatever
// its time limit, and the signal stays for the frame loop to take. From then
// on the program is ending: short scripts still run, endless ones stop.
TEST_F(ScriptLimits, AStopSignalEndsTheRunningScript) {
    SavedHandlers saved;
    env().setCallTimeLimit(600.0);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignalName(signal));
        ASSERT_TRUE(installStopSignalHandlers());
        ASSERT_EQ(std::raise(signal), 0);
        test::LogCapture log;
        EXPECT_FALSE(env().runString("while true do end", "=endless"));
        EXPECT_TRUE(log.contains(std::string("the script [endless] was stopped at line 1: the program is ending (") +
                                 stopSignalName(signal) + ")"));
        EXPECT_EQ(takeStopSignal(), signal) << "left for the frame loop";
        EXPECT_TRUE(env().runString("x = 0 for i = 1, 1000 do x = x + i end", "=short"));
        log.clear();
        EXPECT_FALSE(env().runString("while true do end", "=again"));
        EXPECT_TRUE(log.contains("the script [again] was stopped at line 1: the program is ending"));
        for (const auto& e : log.entries()) EXPECT_EQ(e.level, LOG_VERBOSE) << "a normal stop, no mistake: " << e.text;
    }
}

// SIGTERM while a script shared by many entities loops: the first call is
// stopped within the grace, and that hook is not called again at any entity
// while the program ends (each call taking the grace, 500 entities kept the
// program running 25 s, past the watchdog's 4 s, which then ended it as the
// signal does instead of the clean stop). The other scripts of the entities
// still run theirs. The stop is said as the program's, never as the script's
// mistake: no error line, nothing counted for the quit's summary, and no hook
// switched off (the script is not at fault).
TEST_F(ScriptLimits, AStopSignalDuringHooksIsNoScriptError) {
    SavedHandlers saved;
    env().setCallTimeLimit(600.0);
    constexpr const char* kPath = "assets/scripts/busy.lua";
    constexpr const char* kQuick = "assets/scripts/quick.lua";
    test::writeTextFile(kPath,
                        "function onUpdate(owner, inst, dt)\n"
                        "    _G.updates = (_G.updates or 0) + 1\n"
                        "    while true do end\n"
                        "end\n");
    test::writeTextFile(kQuick, "function onUpdate(owner, inst, dt) _G.quick = (_G.quick or 0) + 1 end\n");
    constexpr int kEntities = 6;
    std::string entities;
    for (int i = 1; i <= kEntities; ++i) {
        entities += std::string(i > 1 ? ", " : "") + R"({"name": "Busy )" + std::to_string(i) +
                    R"(", "behaviors": {"Lua Behavior": {"__scriptList__": [")" + kPath + R"(", ")" + kQuick +
                    R"("]}}})";
    }
    test::writeTextFile("assets/areas/level.area.json", "{\"entities\": [" + entities + "]}");
    area->load("assets/areas/level.area.json");
    engine.setArea(area.get());
    ASSERT_TRUE(installStopSignalHandlers());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    test::LogCapture log;
    engine.fixedUpdate(0.016f);
    engine.fixedUpdate(0.016f);
    EXPECT_EQ(globalInteger("updates"), 1) << "the stopped hook ran at one entity only";
    EXPECT_EQ(globalInteger("quick"), 2 * kEntities) << "the other script ran at every entity and step";
    EXPECT_EQ(takeStopSignal(), SIGTERM);
    EXPECT_FALSE(env().hookSwitchedOff(kPath, "onUpdate"));
    EXPECT_FALSE(area->findEntity("Busy 1")->get<LuaBehavior>()->scriptSwitchedOff(0));
    std::size_t stops = 0;
    for (const auto& e : log.entries()) {
        stops += e.text.find("the script [assets/scripts/busy.lua] was stopped at line 3: the program is ending "
                             "(SIGTERM) (onUpdate of the entity [Busy 1])") != std::string::npos;
    }
    EXPECT_EQ(stops, 1u);
    // Leaving the level says what was met at more than one entity: nothing here.
    engine.setArea(nullptr);
    area->clearEntities();
    area->flushDestroyed();
    for (const auto& e : log.entries()) EXPECT_EQ(e.level, LOG_VERBOSE) << "a normal stop, no mistake: " << e.text;
}

TEST_F(ScriptLimits, TheStateHasAMemoryCeiling) {
    env().setCallTimeLimit(600.0);  // the ceiling stops the script, however slow the machine
    env().collectGarbage();
    const std::size_t before = env().memoryUsed();
    const std::size_t limit = before + (std::size_t{16} << 20);
    env().setMemoryLimit(limit);
    test::LogCapture log;
    EXPECT_FALSE(env().runString("hoard = {} for i = 1, 1e9 do hoard[i] = string.rep('x', 4000) .. i end"));
    EXPECT_TRUE(log.contains("not enough memory"));
    EXPECT_LE(env().memoryUsed(), limit);
    // The state is still whole: what the script held goes, and it runs on.
    EXPECT_TRUE(env().runString("hoard = nil"));
    env().collectGarbage();
    EXPECT_LT(env().memoryUsed(), before + (std::size_t{1} << 20));
    EXPECT_EQ(test::evalLua(L(), "#string.rep('y', 1000)"), "1000");
}

TEST_F(ScriptLimits, ChunksAreTextOnlyAndTheLibrariesStayOpen) {
    const char* checks = R"(
local dumped = string.dump(function() return 1 end)
local f, err = load(dumped)
assert(f == nil and err:find("binary"), "load took a binary chunk")
assert(load(dumped, "b", "b") == nil, "load took a binary chunk in mode b")
local io = require("io")
local out = assert(io.open("dumped.luac", "wb"))
out:write(dumped)
out:close()
assert(loadfile("dumped.luac") == nil, "loadfile took a binary chunk")
assert(loadfile("dumped.luac", "b", {}) == nil, "loadfile took a binary chunk with an env")
assert(not pcall(dofile, "dumped.luac"), "dofile ran a binary chunk")
package.path = "./?.luac"
assert(not pcall(require, "dumped"), "require ran a binary chunk")
-- Text still loads, with and without an environment.
assert(load("return 1 + 1")() == 2)
assert(load("return x", "c", "t", {x = 5})() == 5)
assert(load("return x", "c", "bt", {x = 6})() == 6)
local src = assert(io.open("text.lua", "w"))
src:write("return 7")
src:close()
assert(loadfile("text.lua")() == 7 and dofile("text.lua") == 7)
package.path = "./?.lua"
assert(require("text") == 7)
-- The whole standard library is there.
assert(os.time and os.execute and io.popen and debug.traceback and package.loadlib and coroutine.wrap
       and utf8.char and table.concat and math.floor and string.format)
)";
    EXPECT_EQ(test::runLua(L(), checks), "");
}

// A level names its scripts as it names every other asset: a path inside the
// assets folder. Anything else is refused and never run.
TEST_F(ScriptLimits, ScriptPathsOutsideTheAssetsFolderAreRefused) {
    const std::string outside = dir.path() + "/outside.lua";
    test::writeTextFile(outside, "_G.ran = (_G.ran or 0) + 1\n");
    test::writeTextFile("assets/scripts/fine.lua", "_G.fine = (_G.fine or 0) + 1\n");
    const std::vector<std::string> refused = {outside, "assets/../outside.lua", "assets/scripts/../../outside.lua",
                                              "../outside.lua", "outside.lua"};
    std::vector<std::string> scripts = refused;
    scripts.push_back("assets/./scripts/fine.lua");
    test::LogCapture log;
    loadLevel(scripts);
    for (const std::string& path : refused) {
        EXPECT_TRUE(log.contains("[assets/areas/level.area.json] field \"Lua Behavior/__scriptList__\" of the entity "
                                 "[Thing]: the script path [" + path + "] is refused: scripts are read from inside the "
                                 "assets folder."))
            << path;
    }
    EXPECT_EQ(globalInteger("ran"), 0);
    EXPECT_EQ(globalInteger("fine"), 1);
    const auto* lua = area->findEntity("Thing")->get<LuaBehavior>();
    ASSERT_NE(lua, nullptr);
    ASSERT_EQ(lua->scripts().size(), 1u);
    EXPECT_EQ(lua->scripts()[0].entry()->name, "assets/scripts/fine.lua");
}

// A script attaching another keeps to the same rule as a level: a path
// outside the assets folder attaches nothing, runs nothing and says so in one
// line naming the calling line.
TEST_F(ScriptLimits, AddLuaBehaviorFromAScriptKeepsInsideTheAssetsFolder) {
    test::writeTextFile("x.lua", "_G.ran = (_G.ran or 0) + 1\n");
    test::writeTextFile("assets/scripts/x.lua", "_G.fine = (_G.fine or 0) + 1\n");
    struct Case {
        std::string path;
        bool attached;
    };
    const Case cases[] = {
        {"../x.lua", false},
        {dir.path() + "/x.lua", false},
        {"assets/../x.lua", false},
        {"assets/scripts/../../x.lua", false},
        {"assets/scripts/x.lua", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Entity* entity = area->createEntity("Scripted");
        lua::pushEntity(L(), entity);
        lua_setglobal(L(), "scripted");
        test::LogCapture log;
        EXPECT_TRUE(env().runString("scripted:addLuaBehavior('" + c.path + "')", "=probe"));
        const auto* lua = entity->get<LuaBehavior>();
        if (c.attached) {
            ASSERT_NE(lua, nullptr);
            ASSERT_EQ(lua->scripts().size(), 1u);
            EXPECT_EQ(lua->scripts()[0].entry()->name, c.path);
            EXPECT_TRUE(log.entries().empty());
        } else {
            EXPECT_EQ(lua, nullptr) << "nothing attached";
            ASSERT_EQ(log.entries().size(), 1u);
            EXPECT_EQ(log.entries()[0].level, LOG_ERROR);
            EXPECT_NE(log.entries()[0].text.find("[probe:1] field \"addLuaBehavior\": the script path [" + c.path +
                                                 "] is refused: scripts are read from inside the assets folder."),
                      std::string::npos)
                << log.entries()[0].text;
        }
        entity->deleteSelf();
        area->flushDestroyed();
    }
    EXPECT_EQ(globalInteger("ran"), 0);
    EXPECT_EQ(globalInteger("fine"), 1);
}

// One stop is enough: a script stopped for running too long is switched off
// for its entity, with one line naming both, and the steps after it run at
// full speed. Its entity's other scripts and the other entities go on.
TEST_F(ScriptLimits, AScriptStoppedForItsTimeIsSwitchedOffForItsEntity) {
    test::writeTextFile("assets/scripts/endless.lua",
                        "function onUpdate(owner, inst, dt)\n"
                        "    _G.loops = (_G.loops or 0) + 1\n"
                        "    while true do end\n"
                        "end\n");
    test::writeTextFile("assets/scripts/counter.lua",
                        "function onUpdate(owner, inst, dt) _G[owner:name()] = (_G[owner:name()] or 0) + 1 end\n");
    test::writeTextFile("assets/areas/level.area.json", R"({"entities": [
        {"name": "Looper", "behaviors": {"Lua Behavior": {"__scriptList__":
            ["assets/scripts/endless.lua", "assets/scripts/counter.lua"]}}},
        {"name": "Other", "behaviors": {"Lua Behavior": {"__scriptList__": ["assets/scripts/counter.lua"]}}}]})");
    area->load("assets/areas/level.area.json");
    engine.setArea(area.get());
    test::LogCapture log;
    engine.fixedUpdate(0.016f);
    EXPECT_EQ(globalInteger("loops"), 1);
    // The script is not entered again, so no step waits for its limit.
    for (int step = 2; step <= 4; ++step) {
        SCOPED_TRACE(step);
        engine.fixedUpdate(0.016f);
        EXPECT_EQ(globalInteger("loops"), 1) << "switched off after one stop";
        EXPECT_EQ(linesWith(log, "ran longer than"), 1u) << "stopped once only";
    }
    EXPECT_EQ(globalInteger("Looper"), 4) << "the entity's other script goes on, the step of the stop included";
    EXPECT_EQ(globalInteger("Other"), 4);
    std::vector<std::string> lines;
    for (const auto& e : log.entries()) {
        if (e.level == LOG_ERROR) lines.push_back(e.text);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("the script [assets/scripts/endless.lua] ran longer than 0.25 seconds and was stopped at "
                            "line 3"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("switched off for the entity [Looper]"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1) << "one line: " << lines[0];
}

// While a hook runs, the record of what the main thread does (which the stop
// watchdog reports) names the script, the hook and the entity, inside the
// system that called it.
TEST_F(ScriptLimits, TheActivityNamesTheRunningScriptHookAndEntity) {
    lua_pushcfunction(L(), [](lua_State* state) {
        char text[1024];
        describeActivity(text, sizeof text);
        lua_pushstring(state, text);
        return 1;
    });
    lua_setglobal(L(), "activity");
    test::writeTextFile("assets/scripts/probe.lua", "function onUpdate(owner, inst, dt) _G.seen = activity() end\n");
    loadLevel({"assets/scripts/probe.lua"});
    engine.setArea(area.get());
    engine.fixedUpdate(0.016f);
    lua_getglobal(L(), "seen");
    const std::string seen = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "nil";
    lua_pop(L(), 1);
    const std::string expected = "Behavior System > the script [assets/scripts/probe.lua] onUpdate of the entity [Thing]";
    ASSERT_GE(seen.size(), expected.size()) << seen;
    EXPECT_EQ(seen.substr(seen.size() - expected.size()), expected);
    char after[1024];
    describeActivity(after, sizeof after);
    EXPECT_STREQ(after, "nothing recorded") << "every scope closed";
}

// Switched off, a script runs none of its hooks, the editor's onInspect and
// onDeInit included (either could stop the program for the whole limit
// again), except onIO: saving the entity keeps the script's data.
TEST_F(ScriptLimits, ASwitchedOffScriptOnlyKeepsItsData) {
    constexpr const char* kPath = "assets/scripts/stuck.lua";
    test::writeTextFile(kPath, R"(
local function count(name) _G[name] = (_G[name] or 0) + 1 end
function onInit(owner, inst) inst.value = 7 end
function onUpdate(owner, inst, dt) count("updates") while true do end end
function onKeyDown(owner, inst, key) count("keys") end
function onEvent(owner, inst, event) count("events") end
function onInspect(owner, inst) count("inspections") end
function onIO(owner, inst, data, fn) inst.value = fn(inst.value, "value", data) end
function onDeInit(owner, inst) count("deinits") end
)");
    Entity* entity = area->createEntity("Stuck");
    LuaBehavior* behavior = entity->addLuaBehavior(kPath);
    ASSERT_NE(behavior, nullptr);
    behavior->onUpdate(0.016f);
    ASSERT_TRUE(behavior->scriptSwitchedOff(0));

    behavior->onUpdate(0.016f);
    behavior->onKeyDown(KeyEvent{0, 65});
    behavior->onEvent(Event{});
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().DisplaySize = ImVec2(400.0f, 200.0f);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("inspector");
        ImGui::PushID(0);  // the script's section open, as a click leaves it
        ImGui::GetStateStorage()->SetInt(ImGui::GetID(kPath), 1);
        ImGui::PopID();
        behavior->onInspect();
        ImGui::End();
        ImGui::EndFrame();
    }
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    for (const char* hook : {"keys", "events", "inspections"}) EXPECT_EQ(globalInteger(hook), 0) << hook;
    EXPECT_EQ(globalInteger("updates"), 1);

    JsonValue out;
    behavior->serialize(out);
    const JsonValue* saved = out.find(kPath);
    ASSERT_NE(saved, nullptr) << "onIO still writes the script's data";
    ASSERT_NE(saved->find("value"), nullptr);
    EXPECT_DOUBLE_EQ(saved->find("value")->getNumber(), 7.0);
    ASSERT_NE(out.find("__scriptList__"), nullptr);
    EXPECT_EQ(out.find("__scriptList__")->getArray()[0].getString(), kPath);

    entity->deleteSelf();
    area->flushDestroyed();
    EXPECT_EQ(globalInteger("deinits"), 0);
}

// One runaway is enough for every entity that runs the script: the first
// stop switches the hook off on all of them at once, with one line, so that
// a dozen entities sharing the script cost the game one stop, not a dozen.
// Their other hooks go on; the script read again runs the hook again.
TEST_F(ScriptLimits, ARunawayHookIsSwitchedOffForEveryEntityAtOnce) {
    constexpr const char* kPath = "assets/scripts/shared_endless.lua";
    test::writeTextFile(kPath,
                        "function onUpdate(owner, inst, dt)\n"
                        "    _G.updates = (_G.updates or 0) + 1\n"
                        "    while true do end\n"
                        "end\n"
                        "function onEvent(owner, inst, event) _G.events = (_G.events or 0) + 1 end\n");
    constexpr int kEntities = 12;
    std::string entities;
    for (int i = 1; i <= kEntities; ++i) {
        entities += std::string(i > 1 ? ", " : "") + R"({"name": "Runner )" + std::to_string(i) +
                    R"(", "behaviors": {"Lua Behavior": {"__scriptList__": [")" + kPath + R"("]}}})";
    }
    test::writeTextFile("assets/areas/level.area.json", "{\"entities\": [" + entities + "]}");
    area->load("assets/areas/level.area.json");
    engine.setArea(area.get());
    test::LogCapture log;
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        engine.fixedUpdate(0.016f);
        EXPECT_EQ(globalInteger("updates"), 1) << "no other entity enters the hook";
        EXPECT_EQ(linesWith(log, "ran longer than"), 1u);
    }
    std::vector<std::string> lines;
    for (const auto& e : log.entries()) {
        if (e.level == LOG_ERROR) lines.push_back(e.text);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("is switched off for the entity [Runner 1], and its onUpdate for every entity."),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(env().hookSwitchedOff(kPath, "onUpdate"));
    EXPECT_FALSE(env().hookSwitchedOff(kPath, "onEvent"));
    lua_pushinteger(L(), 0);
    lua_setglobal(L(), "events");
    for (int i = 2; i <= kEntities; ++i) {
        EXPECT_FALSE(area->findEntity("Runner " + std::to_string(i))->get<LuaBehavior>()->scriptSwitchedOff(0));
        area->findEntity("Runner " + std::to_string(i))->get<LuaBehavior>()->onEvent(Event{});
    }
    EXPECT_EQ(globalInteger("events"), kEntities - 1) << "the entities that did not run away keep their other hooks";

    // Read again (the editor's reload), the script's hook runs again.
    engine.assets().reloadScript(area->findEntity("Runner 1")->get<LuaBehavior>()->scripts()[0]);
    EXPECT_FALSE(env().hookSwitchedOff(kPath, "onUpdate"));
    engine.fixedUpdate(0.016f);
    EXPECT_EQ(globalInteger("updates"), 2);
    EXPECT_EQ(linesWith(log, "ran longer than"), 2u);
}

// While a call runs long, the engine asks whether to stop it (the program
// polls its window there, so Shift+Escape is seen): asked to, the script
// stops with one line naming the script, its line, the reason and the
// entity, however long its time limit, and the hook is switched off as for
// the time limit (a quit held to ask first may be answered no). The user
// asked for the stop: it is said as a stop by SIGTERM is, no error line.
TEST_F(ScriptLimits, AStopAskedWhileAScriptRunsLongEndsIt) {
    env().setCallTimeLimit(600.0);
    static int asked = 0;
    asked = 0;
    env().setStopCheck([](void*) -> const char* { return ++asked >= 3 ? "the player asked to stop" : nullptr; },
                       nullptr);
    test::writeTextFile("assets/scripts/long.lua",
                        "function onUpdate(owner, inst, dt)\n"
                        "    _G.updates = (_G.updates or 0) + 1\n"
                        "    while true do end\n"
                        "end\n");
    loadLevel({"assets/scripts/long.lua"});
    engine.setArea(area.get());
    test::LogCapture log;
    engine.fixedUpdate(0.016f);
    engine.fixedUpdate(0.016f);
    env().setStopCheck(nullptr, nullptr);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(globalInteger("updates"), 1);
    std::size_t stops = 0;
    for (const auto& e : log.entries()) {
        EXPECT_EQ(e.level, LOG_VERBOSE) << "a stop the user asked for, no mistake: " << e.text;
        stops += e.text.find("the script [assets/scripts/long.lua] was stopped at line 3 after ") !=
                     std::string::npos &&
                 e.text.find("seconds: the player asked to stop (onUpdate of the entity [Thing])") !=
                     std::string::npos;
    }
    EXPECT_EQ(stops, 1u);
    EXPECT_TRUE(env().hookSwitchedOff("assets/scripts/long.lua", "onUpdate"));
    // A short call is never asked.
    EXPECT_TRUE(env().runString("local x = 0 for i = 1, 1000 do x = x + i end"));
    EXPECT_EQ(asked, 3);
}

// A stop asked for (Shift+Escape) and a stop signal give the same kind of
// line wherever the stopped call came from: a hook, code run as text, a
// script read as it is attached. One line at the level of the stop, none
// an error.
TEST_F(ScriptLimits, AStopAskedIsSaidAsAStopSignalsStopIs) {
    SavedHandlers saved;
    env().setCallTimeLimit(600.0);
    test::writeTextFile("assets/scripts/stuck_body.lua", "while true do end\n");
    struct Way {
        const char* name;
        bool signal;
        const char* reason;
    };
    // The signal last: once come, the program is ending for good.
    for (const Way way : {Way{"Shift+Escape", false, "seconds: Shift+Escape asks the program to quit"},
                          Way{"SIGTERM", true, ": the program is ending (SIGTERM)"}}) {
        SCOPED_TRACE(way.name);
        if (way.signal) {
            ASSERT_TRUE(installStopSignalHandlers());
            ASSERT_EQ(std::raise(SIGTERM), 0);
        } else {
            env().setStopCheck([](void*) -> const char* { return "Shift+Escape asks the program to quit"; }, nullptr);
        }
        test::LogCapture log;
        EXPECT_FALSE(env().runString("while true do end", "=endless"));
        bool failed = false;
        std::string failure;
        env().loadTableFromFile("assets/scripts/stuck_body.lua", &failed, &failure);
        EXPECT_TRUE(failed);
        EXPECT_EQ(failure, "") << "a stop is no failure of the script's";
        std::size_t endless = 0, body = 0;
        for (const auto& e : log.entries()) {
            EXPECT_EQ(e.level, LOG_VERBOSE) << e.text;
            const bool why = e.text.find(way.reason) != std::string::npos;
            endless += why && e.text.find("the script [endless] was stopped at line 1") != std::string::npos;
            body += why && e.text.find("the script [assets/scripts/stuck_body.lua] was stopped at line 1") !=
                               std::string::npos;
        }
        EXPECT_EQ(endless, 1u);
        EXPECT_EQ(body, 1u);
        env().setStopCheck(nullptr, nullptr);
    }
}

// A script naming, at every step, a new script that is no file attaches
// nothing and leaves nothing behind for the name: no asset is registered,
// and each name is said once at that line (or, past the lines a second the
// log takes, counted as not shown); none closes the place.
TEST_F(ScriptLimits, ScriptNamesThatAreNoFileLeaveNothingBehind) {
    test::writeTextFile("assets/scripts/namer.lua",
                        "function onUpdate(owner, inst, dt)\n"
                        "    inst.n = (inst.n or 0) + 1\n"
                        "    owner:addLuaBehavior('assets/scripts/missing_' .. inst.n .. '.lua')\n"
                        "end\n");
    loadLevel({"assets/scripts/namer.lua"});
    engine.setArea(area.get());
    test::LogCapture log;
    for (int step = 0; step < 200; ++step) engine.fixedUpdate(0.016f);
    const LuaBehavior* behavior = area->findEntity("Thing")->get<LuaBehavior>();
    ASSERT_NE(behavior, nullptr);
    EXPECT_EQ(behavior->scripts().size(), 1u) << "nothing attached";
    EXPECT_EQ(engine.assets().findEntry("assets/scripts/missing_1.lua"), nullptr);
    EXPECT_EQ(engine.assets().findEntry("assets/scripts/missing_200.lua"), nullptr);
    EXPECT_EQ(linesWith(log, "[assets/scripts/namer.lua:3] field \"addLuaBehavior\" of the entity [Thing]: there is no "
                             "script [assets/scripts/missing_1.lua]; nothing is attached."),
              1u);
    EXPECT_EQ(linesWith(log, "field \"addLuaBehavior\"") + engine.mistakes().linesHeldBack(), 200u);
    EXPECT_EQ(linesWith(log, "further ones here are not logged"), 0u);
}
