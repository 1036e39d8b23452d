// The Lua behaviour's JSON round trip through onIO, its creation from Lua and
// its hooks' error handling.

#include <gtest/gtest.h>

#include <memory>

#include <imgui.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_behavior_system.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_lua_values.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_script_engine_test.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// The tests below also spell these paths out inside their JSON and Lua text, where the constants
// cannot reach, so a path changed here has to be changed there too.
constexpr const char* kCounter = "assets/scripts/counter.lua";
constexpr const char* kPlain = "assets/scripts/plain.lua";

// Writes two scripts before each test body runs. The tests watch the hooks from outside:
// counter.lua counts its calls in Lua globals, which outlive any instance, and keeps its own data
// in the instance table, where a test can read or plant values.
class LuaBehaviorIo : public test::ScriptEngineTest {
protected:
    LuaBehaviorIo() {
        // inst.name doubles as a switch for onUpdate: "clear me" makes the script remove its
        // owner's behaviours, "fail" makes it raise an error, and other names do nothing. onIO
        // assigns whatever fn returns, so the same hook serves reading and writing.
        test::writeTextFile(kCounter, R"(
function onInit(owner, inst)
    inst.count = 1
    inst.name = "fresh"
    _G.inits = (_G.inits or 0) + 1
end
function onIO(owner, inst, data, fn)
    _G.keptData = data
    inst.count = fn(inst.count, "count", data)
    inst.name = fn(inst.name, "name", data)
end
function onUpdate(owner, inst, dt)
    if inst.name == "clear me" then owner:clearSelf() end
    if inst.name == "fail" then error("update failed") end
end
function onDeInit(owner, inst) _G.deinits = (_G.deinits or 0) + 1 end
function onInspect(owner, inst) _G.inspected = (_G.inspected or 0) + 1 end
)");
        // Has none of the hooks onInit, onIO, onDeInit or onInspect, so it stands for a script
        // that leaves most hooks out.
        test::writeTextFile(kPlain, "function onUpdate(owner, inst, dt) end\n");
    }
    // Field of the instance table of script i.
    std::string instanceField(const LuaBehavior& behavior, std::size_t i, const char* field) {
        // Pushes the instance table and then the field, hence the two values popped at the end.
        // Index i must be below the number of instances; nothing here checks it.
        behavior.instances()[i].push();
        lua_getfield(L(), -1, field);
        // lua_tostring converts a number in place, but only the copy on the stack, so the table
        // keeps its number. A field that is neither a string nor a number also reads as "nil". The
        // text is copied before the pop, since the pointer is only good while the value stays on
        // the stack.
        std::string text = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "nil";
        lua_pop(L(), 2);
        return text;
    }
};

}  // namespace

TEST_F(LuaBehaviorIo, ReadingAttachesScriptsThenLoadsTheirData) {
    JsonValue data;
    ASSERT_TRUE(JsonValue::parse(data, R"({
        "__scriptList__": ["assets/scripts/counter.lua", "assets/scripts/plain.lua"],
        "assets/scripts/counter.lua": {"count": 5, "name": "loaded"}
    })"));
    Entity* entity = area->createEntity("E");
    LuaBehavior* behavior = entity->add<LuaBehavior>();
    behavior->deserialize(data);
    // Stops the test here if a script is absent, because the lines below index the instances
    // directly.
    ASSERT_EQ(behavior->scripts().size(), 2u);
    EXPECT_EQ(globalInteger("inits"), 1);  // onInit before onIO
    // onInit sets the integer 1, so an onInit that ran after onIO would leave "1" and "fresh". The
    // ".0" shows that the number read from JSON reached Lua as a float.
    EXPECT_EQ(instanceField(*behavior, 0, "count"), "5.0");
    EXPECT_EQ(instanceField(*behavior, 0, "name"), "loaded");
    // The JSON object is gone after the hook: a kept reference raises.
    EXPECT_FALSE(env().runString("io.load(1, 'count', keptData)"));

    // Reading again attaches nothing twice.
    behavior->deserialize(data);
    // The second read finds both paths already attached: the list stays at two and onInit has
    // still run once, so the existing instance was kept.
    EXPECT_EQ(behavior->scripts().size(), 2u);
    EXPECT_EQ(globalInteger("inits"), 1);

    JsonValue out;
    behavior->serialize(out);
    ASSERT_TRUE(out.isObject());
    const JsonValue* saved = out.find(kCounter);
    ASSERT_NE(saved, nullptr);
    EXPECT_DOUBLE_EQ(saved->find("count")->getNumber(), 5.0);
    EXPECT_EQ(saved->find("name")->getString(), "loaded");
    EXPECT_EQ(out.find(kPlain), nullptr);  // no onIO, no member of its own
    const JsonValue* list = out.find("__scriptList__");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    // The saved list keeps the order in which the scripts were attached.
    EXPECT_EQ(list->getArray()[0].getString(), kCounter);
    EXPECT_EQ(list->getArray()[1].getString(), kPlain);
}

TEST_F(LuaBehaviorIo, AddedFromLuaAndDestroyedInsideItsOwnHook) {
    Entity* entity = area->createEntity("E");
    pushEntity(L(), entity);
    lua_setglobal(L(), "e");
    // Adding the same path twice must leave one script on one behaviour, with onInit run once.
    ASSERT_TRUE(env().runString("e:addLuaBehavior('assets/scripts/counter.lua') "
                                "e:addLuaBehavior('assets/scripts/counter.lua')"));
    LuaBehavior* behavior = entity->get<LuaBehavior>();
    ASSERT_NE(behavior, nullptr);
    EXPECT_EQ(behavior->scripts().size(), 1u);
    EXPECT_EQ(globalInteger("inits"), 1);

    // A hook error is logged, not thrown.
    ASSERT_TRUE(env().runString("for _, b in ipairs(e:behaviors()) do end"));
    // Plants a name in the instance table to choose the branch onUpdate takes. lua_setfield pops
    // the string but leaves the table, so one pop afterwards balances the stack.
    behavior->instances()[0].push();
    lua_pushstring(L(), "fail");
    lua_setfield(L(), -2, "name");
    lua_pop(L(), 1);
    {
        // The inner block limits this capture to the one failing update.
        test::LogCapture capture;
        behavior->onUpdate(0.016f);
        EXPECT_TRUE(capture.contains("update failed"));
        EXPECT_TRUE(capture.contains("ERR: ("));
    }

    // The script removes every behaviour of its owner, this one included.
    behavior->instances()[0].push();
    lua_pushstring(L(), "clear me");
    lua_setfield(L(), -2, "name");
    lua_pop(L(), 1);
    // This call destroys the object it is made on. The script still runs its next line after
    // clearSelf, reading inst.name, so the instance table has to last until the hook returns.
    behavior->onUpdate(0.016f);
    // behavior dangles from here on, so the result is asked of the entity instead.
    EXPECT_EQ(entity->get<LuaBehavior>(), nullptr);
    EXPECT_EQ(globalInteger("deinits"), 1);
}

TEST_F(LuaBehaviorIo, ScriptThatMakesNoTableHasNoHooks) {
    // Replaces the function that builds a script's table, so loading yields the number 42. That is
    // why number.lua is never written to disk by this test.
    ASSERT_TRUE(env().runString("function oska.makeEnvironmentFile(p) return 42 end"));
    Entity* entity = area->createEntity("E");
    test::LogCapture capture;
    LuaBehavior* behavior = entity->addLuaBehavior("assets/scripts/number.lua");
    ASSERT_NE(behavior, nullptr);
    EXPECT_TRUE(capture.contains("did not make a table"));
    // With no table there is no hook to look up; the update must simply pass.
    behavior->onUpdate(0.016f);
    JsonValue out;
    behavior->serialize(out);
    // The list is written even though the script has no hooks.
    EXPECT_NE(out.find("__scriptList__"), nullptr);
}

TEST_F(LuaBehaviorIo, EntityJsonRoundTripThroughTheFactory) {
    JsonValue in;
    ASSERT_TRUE(JsonValue::parse(in, R"({
        "name": "Scripted",
        "behaviors": {
            "Lua Behavior": {
                "m_UpdateFrequency": 1,
                "__scriptList__": ["assets/scripts/counter.lua"],
                "assets/scripts/counter.lua": {"count": 12, "name": "from file"}
            }
        }
    })"));
    Entity* entity = area->createEntity("Scripted");
    // The test never adds a behaviour itself: the key "Lua Behavior" alone has to make the right
    // type. The script's data is then applied over what onInit set, so the name ends as "from
    // file" and not "fresh".
    Entity::read(*entity, in);
    LuaBehavior* behavior = entity->get<LuaBehavior>();
    ASSERT_NE(behavior, nullptr);
    ASSERT_EQ(behavior->scripts().size(), 1u);
    EXPECT_EQ(instanceField(*behavior, 0, "name"), "from file");

    JsonValue out;
    Entity::write(*entity, out);
    const JsonValue* saved = out.find("behaviors");
    ASSERT_NE(saved, nullptr);
    // Each find steps one level down inside out, and the result is checked before the next step
    // because an absent key gives null.
    saved = saved->find("Lua Behavior");
    ASSERT_NE(saved, nullptr);
    const JsonValue* data = saved->find(kCounter);
    ASSERT_NE(data, nullptr);
    EXPECT_DOUBLE_EQ(data->find("count")->getNumber(), 12.0);
    EXPECT_EQ(data->find("name")->getString(), "from file");
    ASSERT_NE(saved->find("__scriptList__"), nullptr);
    EXPECT_EQ(saved->find("__scriptList__")->getArray()[0].getString(), kCounter);
}

TEST_F(LuaBehaviorIo, InspectorRunsTheScriptsOpenSection) {
    Entity* entity = area->createEntity("E");
    // The plain script goes first so that the counter script gets index 1, the number pushed as an
    // ImGui ID below.
    LuaBehavior* behavior = entity->addLuaBehavior(kPlain);
    ASSERT_NE(behavior, nullptr);
    entity->addLuaBehavior(kCounter);
    ASSERT_EQ(behavior->scripts().size(), 2u);

    // ImGui keeps one current context for the whole program, so the earlier one is remembered and
    // put back at the end.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(200.0f, 200.0f);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Nothing is drawn and the pixels are not used. The call is made because it builds the font
    // atlas, which has to be ready, like the display size, before a frame can start.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("inspector");
        // Open the second script's section, as a click on it would.
        ImGui::PushID(1);
        // An ImGui ID is a hash of the label and the IDs pushed around it. This one only matches
        // the section in onInspect if both use the same window, the same index and the script path
        // as label.
        const ImGuiID id = ImGui::GetID(kCounter);
        ImGui::PopID();
        // The open state is kept per window, so it has to be set between Begin and End.
        ImGui::GetStateStorage()->SetInt(id, 1);
        behavior->onInspect();
        ImGui::End();
        ImGui::EndFrame();
    }
    // The context is destroyed first because doing so while it is current leaves no current
    // context; restoring the earlier one has to come after.
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    // One call for each of the two frames. The plain script has no onInspect and adds nothing.
    EXPECT_EQ(globalInteger("inspected"), 2);

    EXPECT_TRUE(behavior->removeScript(0));  // the editor's "X": the last script moves up
    ASSERT_EQ(behavior->scripts().size(), 1u);
    EXPECT_EQ(behavior->scripts()[0].entry()->path, kCounter);
}

namespace {

// A behaviour that, while it is destroyed with its entity, tries to keep the
// entity: in Lua and through an entity reference.
EntityRef g_lateRef;

class Clinger final : public Behavior {
public:
    explicit Clinger(Entity* owner) : Behavior(owner) {}
    // Runs while the entity is being torn down, when owner() still gives a pointer. Both attempts
    // below must end up as references to nothing.
    ~Clinger() override {
        Engine* engine = getEngine();
        if (engine) {
            pushEntity(engine->scriptEnvironment()->state(), owner());
            lua_setglobal(engine->scriptEnvironment()->state(), "clung");
        }
        // Kept at namespace scope because the behaviour is gone by the time the test looks at the
        // result.
        g_lateRef.set(owner());
    }
    const char* getName() const override { return "Clinger"; }
};

}  // namespace

TEST_F(LuaBehaviorIo, NoReferenceOutlivesItsEntityAcrossAreas) {
    test::writeTextFile("assets/scripts/farewell.lua", R"(
function onDeInit(owner, inst)
    _G.dying = owner
    _G.usedWhileDying = pcall(function() return owner:name() end)
end
)");
    test::writeTextFile("assets/scripts/keeper.lua", "function onInit(owner, inst) _G.kept = owner end\n");
    test::writeTextFile("a.area.json", R"({"entities": [{"name": "A", "behaviors": {"Lua Behavior": {
        "m_UpdateFrequency": 1, "__scriptList__": ["assets/scripts/farewell.lua"]}}}]})");
    test::writeTextFile("b.area.json", R"({"entities": [{"name": "B", "behaviors": {"Lua Behavior": {
        "m_UpdateFrequency": 1, "__scriptList__": ["assets/scripts/keeper.lua"]}}}]})");

    // A's farewell hook sees its owner only as a reference that is gone.
    area->load("a.area.json");
    area->flushDestroyed();
    ASSERT_NE(area->findEntity("A"), nullptr);
    // Destroys A and so runs its onDeInit, which stores both its owner and the outcome of using it
    // in globals for the checks that follow.
    area->clearEntities();
    EXPECT_TRUE(env().runString("assert(usedWhileDying == false)"));

    // B is built where A was; the reference B's script keeps dies with B.
    area->load("b.area.json");
    area->flushDestroyed();
    ASSERT_NE(area->findEntity("B"), nullptr);
    ASSERT_TRUE(env().runString("assert(kept:name() == 'B')"));
    area->clearEntities();
    // "kept" was taken while B was alive, "dying" while A was being destroyed. Both have to raise
    // an error, for calls that change the entity as well as for calls that only read it.
    for (const char* code : {"kept:removeAllBehaviors()", "dying:removeAllBehaviors()", "kept:name()",
                             "dying:isActive()"}) {
        SCOPED_TRACE(code);
        // Empties the stack so that nothing from an earlier round is still in slot 1 when it is
        // examined after the loop.
        lua_settop(L(), 0);
        test::LogCapture capture;
        EXPECT_FALSE(env().runString(code));
        EXPECT_TRUE(capture.contains("no longer exists"));
    }
    EXPECT_EQ(toEntity(L(), 1), nullptr);

    // A reference taken from C++ while the entity dies is just as dead.
    Entity* clinging = area->createEntity("Clinging");
    clinging->add<Clinger>();
    area->clearEntities();
    // The destructor did call set, but on an entity already being destroyed, so the reference must
    // not count as set.
    EXPECT_FALSE(g_lateRef.isSet());
    // A new entity may take the place of the destroyed one. "clung" must still fail then, and not
    // answer with the name "Reused".
    Entity* reused = area->createEntity("Reused");
    ASSERT_NE(reused, nullptr);
    {
        test::LogCapture capture;
        EXPECT_FALSE(env().runString("clung:name()"));
        EXPECT_TRUE(capture.contains("no longer exists"));
    }
    g_lateRef.clear();
}

TEST_F(LuaBehaviorIo, LuaBehavioursFromFilesAndFromCodeReceiveEvents) {
    test::writeTextFile("assets/scripts/listener.lua",
                        "function onEvent(owner, inst, event) _G.heard = (_G.heard or 0) + 1 end\n");
    JsonValue in;
    ASSERT_TRUE(JsonValue::parse(in, R"({"name": "FromFile", "behaviors": {"Lua Behavior": {
        "m_UpdateFrequency": 1, "__scriptList__": ["assets/scripts/listener.lua"]}}})"));
    Entity* fromFile = area->createEntity("FromFile");
    Entity::read(*fromFile, in);
    ASSERT_NE(fromFile->get<LuaBehavior>(), nullptr);
    Entity* fromCode = area->createEntity("FromCode");
    ASSERT_NE(fromCode->addLuaBehavior("assets/scripts/listener.lua"), nullptr);

    BehaviorSystem* system = engine.getSystem<BehaviorSystem>();
    ASSERT_NE(system, nullptr);
    // The event is handed to the system directly, without a running frame loop. Each of the two
    // behaviours should hear it once, giving 2; a total of 1 would mean that one way of adding
    // them leaves the behaviour out.
    system->onEvent(engine, *area, Event(EVENT_MOUSE_MOVE));
    EXPECT_EQ(globalInteger("heard"), 2);
}

TEST_F(LuaBehaviorIo, ScriptThatFailedToLoadIsLoadedAgainWhenFixed) {
    constexpr const char* kScript = "assets/scripts/mended.lua";
    // The second line is a syntax error, so the whole chunk fails to compile and not even the
    // valid function on the first line gets defined.
    test::writeTextFile(kScript, "function onInit(owner, inst) _G.mended = 1 end\nthis is not lua\n");
    AssetHandle<LuaRef> broken;
    {
        test::LogCapture capture;
        broken = engine.assets().loadScript(kScript);
        EXPECT_TRUE(capture.contains("There was a lua error."));
    }
    // A failed script still gives a loaded handle, which lets its holder see the table once the
    // file loads properly.
    ASSERT_TRUE(broken.isLoaded());

    // Still failing: loaded (and reported) again, not served from the cache.
    {
        test::LogCapture capture;
        AssetHandle<LuaRef> again = engine.assets().loadScript(kScript);
        EXPECT_TRUE(capture.contains("There was a lua error."));
    }

    test::writeTextFile(kScript, "function onInit(owner, inst) _G.mended = 1 end\n");
    Entity* entity = area->createEntity("E");
    ASSERT_NE(entity->addLuaBehavior(kScript), nullptr);
    // onInit from the corrected file ran, so the attach did not reuse the failed result.
    EXPECT_EQ(globalInteger("mended"), 1);
    // The handle held since the failure sees the mended table too.
    broken.get()->push();
    lua_getfield(L(), -1, "onInit");
    EXPECT_EQ(lua_type(L(), -1), LUA_TFUNCTION);
    lua_pop(L(), 2);

    // A good script is served from the cache: editing the file changes nothing.
    test::writeTextFile(kScript, "this is not lua either\n");
    // The file now holds invalid text, so reading it again would log an error; the quiet log is
    // what proves the cache was used.
    test::LogCapture capture;
    AssetHandle<LuaRef> cached = engine.assets().loadScript(kScript);
    EXPECT_FALSE(capture.contains("There was a lua error."));
}
