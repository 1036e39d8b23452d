/*
 * Checks which behaviour hooks the engine runs, in what order and with what dt. The fixture's
 * tests call the BehaviorSystem's frame, event and editor entry points by hand on an area of their
 * own; a recording behaviour appends a line to a shared log for each hook, and the log is compared
 * whole, so a missing, extra or misplaced call fails. The pause and area test steps a headless
 * game instead, as it needs real mode changes. The Lua test calls the script behaviour directly
 * and keeps its log inside the Lua state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_behavior_system.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Shared by every Counter, so the entries of several behaviours fall into one sequence. The
// fixture empties it before each test; a test that checks in stages clears it between them.
std::vector<std::string> g_hooks;

class Counter : public Behavior {
public:
    explicit Counter(Entity* owner, std::uint16_t flags = FRAME_HOOKS) : Behavior(owner) { setFlags(flags); }
    const char* getName() const override { return "Counter"; }
    void onFrameBegin() override { g_hooks.push_back("begin"); }
    // std::to_string writes six decimals, so a dt of 1.5 is logged as "update 1.500000".
    void onUpdate(float dt) override { g_hooks.push_back("update " + std::to_string(dt)); }
    void onFrameEnd() override { g_hooks.push_back("end"); }
    void onDebugDraw() override { g_hooks.push_back("debug"); }
    void onKeyDown(const KeyEvent& k) override { g_hooks.push_back("key " + std::to_string(k.key)); }
    // An object value has no text of its own, so loading from one logs "load " with nothing after
    // the space.
    void deserialize(JsonValue& data) override { g_hooks.push_back("load " + data.asString()); }
    void onEvent(const Event& e) override { g_hooks.push_back("event " + std::to_string(e.type)); }
};

// Its getName() differs from the name its factory is registered under, which lets a test tell the
// two names apart.
class Renamed : public Behavior {
public:
    explicit Renamed(Entity* owner) : Behavior(owner) {}
    const char* getName() const override { return "Raycast Test"; }
};

// The area takes the engine's allocator, so engine must stay declared before area: members are
// built in this order and destroyed in reverse.
struct Behaviours : ::testing::Test {
    Behaviours() : engine(0, nullptr), area(&engine.generalAllocator()) {
        system = engine.addSystem<BehaviorSystem>();
        g_hooks.clear();
    }
    Engine engine;
    Area area;
    BehaviorSystem* system;
};

}  // namespace

TEST_F(Behaviours, FactoriesByDisplayName) {
    system->registerFactory<Counter>("Counter");
    system->registerFactory<Renamed>("RaycastTestBehavior");
    system->registerFactory("Counter", &BehaviorSystem::create<Renamed>);  // the first stays
    // Maps the name getName() returns to the registered one, so data written with either name
    // creates the same type.
    system->addAlias("Raycast Test", "RaycastTestBehavior");
    Entity* e = area.createEntity("E");

    // Being an object, even an empty one, is enough for deserialize to be called; the default
    // JsonValue further down is not.
    JsonValue object;
    object.setObject();
    system->createBehavior("Counter", *e, object, false);
    system->createBehavior("Counter", *e, object, false);
    ASSERT_NE(e->get<Counter>(), nullptr);
    EXPECT_EQ(area.activationList.size(), 1u);  // one behaviour, loaded twice
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"load ", "load "}));

    JsonValue null;
    g_hooks.clear();
    system->createBehavior("Counter", *e, null, false);  // the editor's path: nothing reloaded
    EXPECT_TRUE(g_hooks.empty());

    // Starts only now, so the one entry expected comes from the failed lookup alone. Names match
    // by case: "counter" does not find "Counter", and the failure is logged.
    test::LogCapture capture;
    system->createBehavior("counter", *e, object, false);
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].text,
              " e:[BehaviorSystem->createBehavior[50]]: Could not create behavior [counter] as it was not registered.\n");

    system->createBehavior("Raycast Test", *e, object, false);  // the alias
    ASSERT_NE(e->get<Renamed>(), nullptr);
    // The name given is the one of the factory, not the "Raycast Test" that getName() returns.
    EXPECT_STREQ(system->displayNameOf(*e->get<Renamed>()), "RaycastTestBehavior");
}

TEST_F(Behaviours, DueStepsAndScaledUpdates) {
    Entity* e = area.createEntity("E");
    Counter* c = e->add<Counter>();
    // Adds to the FRAME_HOOKS set by the constructor; were the flags replaced, no frame hook would
    // be logged. NO_THROTTLE keeps onFrameEnd from choosing a frequency by distance over the 3 set
    // next.
    c->setFlags(NO_THROTTLE);
    c->setUpdateFrequency(3);
    for (int step = 0; step < 4; ++step) {
        system->onFrameBegin(engine, area);
        system->onFrameUpdate(engine, area, 0.5f);
        system->onFrameEnd(engine, area);
    }
    // Due at ticks 0 and 3, each time with 3 × dt.
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"begin", "update 1.500000", "end", "begin", "update 1.500000", "end"}));
    g_hooks.clear();
    // A frequency of 0 acts as 1: the update runs at once and gets the plain dt, not 0 × dt.
    c->setUpdateFrequency(0);
    system->onFrameUpdate(engine, area, 0.5f);
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"update 0.500000"}));
}

// A behaviour run every fourth step falls due at the same steps of play
// whatever came before them: paused steps (the loading screen, the pause
// menu, however long they last) do not count, and a new area starts the
// count again.
TEST(BehaviourTicks, PausedStepsAndAreaChangesDoNotMoveTheDueSteps) {
    // The behaviours keep pointers to these two locals, so both are declared before the game and
    // outlive it.
    int played = 0;  // steps of play so far
    std::vector<int> due;  // the steps of play the behaviour ran in
    struct Played : Behavior {
        Played(Entity* owner, const int* played, std::vector<int>* due) : Behavior(owner), played(played), due(due) {
            setFlags(FRAME_HOOKS | NO_THROTTLE);
            setUpdateFrequency(4);
        }
        const char* getName() const override { return "Played"; }
        void onUpdate(float dt) override {
            // An update with a dt of 0 is no step of play and is not recorded.
            if (dt > 0.0f) due->push_back(*played);
        }
        const int* played;
        std::vector<int>* due;
    };
    test::HeadlessGame game;
    Engine& engine = game.engine();
    auto play = [&](int steps) {
        engine.setPendingMode(MODE_PLAYING);
        // played goes up after the step, so during a step it holds that step's index, from 0.
        for (int i = 0; i < steps; ++i, ++played) game.step();
    };
    auto pause = [&](int steps) {
        engine.setPendingMode(MODE_PAUSED);
        for (int i = 0; i < steps; ++i) game.step();
    };

    game.createArea("first").createEntity("E")->add<Played>(&played, &due);
    // Seven is no multiple of 4 on purpose: if paused steps counted, play would begin at tick 7
    // and the behaviour would first run at tick 8, recording 1 instead of 0.
    pause(7);  // loading
    play(6);
    pause(3);
    play(6);
    EXPECT_EQ(due, (std::vector<int>{0, 4, 8}));

    due.clear();
    played = 0;
    // The first area's behaviour writes to the same vector, so it would show up as extra entries
    // if it still ran.
    game.createArea("second").createEntity("E")->add<Played>(&played, &due);
    play(3);
    pause(2);
    play(3);
    EXPECT_EQ(due, (std::vector<int>{0, 4}));
}

TEST_F(Behaviours, DistanceThrottling) {
    struct Case {
        float distance;
        float zoom;
        int frequency;
    };
    // Up to and including 5 the behaviour runs each step, just past 5 every second one; 80 and 200
    // both give 14, where the frequency stops growing.
    const Case cases[] = {{5.0f, 1.0f, 1}, {5.01f, 1.0f, 2}, {80.0f, 1.0f, 14}, {200.0f, 1.0f, 14},
                          {20.0f, 0.5f, 2}, {0.0f, 1.0f, 1}};
    Entity* e = area.createEntity("E");
    Counter* c = e->add<Counter>();
    Entity* fixed = area.createEntity("Fixed");
    Counter* f = fixed->add<Counter>(static_cast<std::uint16_t>(FRAME_HOOKS | NO_THROTTLE));
    f->setUpdateFrequency(7);
    for (const Case& k : cases) {
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({k.zoom, k.zoom, 1.0f});
        // With the camera at the origin the distance is measured from (8, 4.5), so this offset
        // makes k.distance the distance under test.
        e->transform().setPosition({8.0f + k.distance, 4.5f, 0.0f});
        fixed->transform().setPosition({1000.0f, 0, 0});
        // The run frequency is worked out here, so no update pass is needed before reading it.
        system->onFrameEnd(engine, area);
        EXPECT_EQ(c->runFrequency(), k.frequency) << k.distance << " at zoom " << k.zoom;
        EXPECT_EQ(c->getUpdateFrequency(), 1) << "the given frequency is what is saved";
        EXPECT_EQ(f->runFrequency(), 7);
    }
}

TEST_F(Behaviours, DebugDrawKeysAndEvents) {
    Entity* e = area.createEntity("E");
    // Without FRAME_HOOKS, the frame below logs no "begin" or "end", only the debug draw.
    e->add<Counter>(static_cast<std::uint16_t>(DEBUG_DRAW | KEY_DOWN));
    system->onFrameBegin(engine, area);
    system->onFrameEnd(engine, area);
    Event key(EVENT_KEY_PRESS);
    key.key = KeyEvent{0, 65};
    system->onEvent(engine, area, key);
    system->onEvent(engine, area, Event(EVENT_MOUSE_MOVE));  // only all-flag behaviours get it
    system->onEditorUpdate(engine, area);
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"debug", "key 65", "debug"}));
    // The one begin and end pair counts as a tick; the events and the editor update do not.
    EXPECT_EQ(system->tick(), 1u);
}

TEST_F(Behaviours, BehaviourDestroyedDuringAPassIsSkipped) {
    struct Killer : Behavior {
        Killer(Entity* owner, Entity* victim) : Behavior(owner), victim(victim) { setFlags(FRAME_HOOKS | NO_THROTTLE); }
        const char* getName() const override { return "Killer"; }
        void onUpdate(float) override { victim->removeAllBehaviors(); }
        Entity* victim;
    };
    Entity* victim = area.createEntity("Victim");
    Entity* killer = area.createEntity("Killer");
    // Added before the victim's Counter, so the pass reaches the Killer first and the Counter is
    // gone before its turn. In the other order the Counter would log an update.
    killer->add<Killer>(victim);
    victim->add<Counter>();
    system->onFrameUpdate(engine, area, 0.1f);
    EXPECT_TRUE(g_hooks.empty());
}

TEST(LuaBehaviour, ScriptsGetInstancesAndHooks) {
    test::TempWorkingDirectory dir;
    // Makes the global table the scripts append to, so it is written before initialize() is
    // called.
    test::writeInitScript("log = {}\n");
    test::writeTextFile("assets/scripts/a.lua", R"(
function onInit(owner, instance) instance.n = 0; table.insert(log, "init a") end
function onUpdate(owner, instance, dt) instance.n = instance.n + 1; table.insert(log, "a " .. instance.n) end
function onDeInit(owner, instance) table.insert(log, "deinit a") end
)");
    test::writeTextFile("assets/scripts/b.lua", R"(
function onUpdate(owner, instance, dt) error("b failed") end
)");
    test::writeTextFile("assets/scripts/c.lua", R"(
function onUpdate(owner, instance, dt) table.insert(log, "c") end
)");
    Engine engine(0, nullptr);
    ASSERT_TRUE(engine.initialize());
    ScriptEnvironment& env = *engine.scriptEnvironment();
    Area area(&engine.generalAllocator());

    auto load = [&](const char* path) {
        auto* entry = new AssetEntry(path, path, nullptr);
        entry->setPayload(7, new LuaRef(env.loadTableFromFile(path)));
        return entry;
    };
    AssetEntry* a = load("assets/scripts/a.lua");
    AssetEntry* b = load("assets/scripts/b.lua");
    AssetEntry* c = load("assets/scripts/c.lua");
    {
        Entity* first = area.createEntity("First");
        Entity* second = area.createEntity("Second");
        LuaBehavior* lb1 = first->add<LuaBehavior>();
        LuaBehavior* lb2 = second->add<LuaBehavior>();
        // onInit runs inside addScript, which is why both "init a" entries come before the first
        // update.
        lb1->addScript(AssetHandle<LuaRef>(a));
        lb1->addScript(AssetHandle<LuaRef>(a));  // once only
        lb2->addScript(AssetHandle<LuaRef>(a));
        EXPECT_EQ(lb1->scripts().size(), 1u);
        lb1->onUpdate(0.016f);
        lb1->onUpdate(0.016f);
        lb2->onUpdate(0.016f);  // its own instance table

        lb1->addScript(AssetHandle<LuaRef>(b));
        lb1->addScript(AssetHandle<LuaRef>(c));
        test::LogCapture capture;
        lb1->onUpdate(0.016f);  // a runs, b fails, c still runs
        EXPECT_TRUE(capture.contains("b failed"));
        // Logs the only "deinit a" expected: the second entity keeps its behaviour until
        // clearEntities(), after the log has been read.
        first->removeAllBehaviors();
    }
    ASSERT_TRUE(env.runString("result = table.concat(log, ',')"));
    lua_getglobal(env.state(), "result");
    EXPECT_STREQ(lua_tostring(env.state(), -1), "init a,init a,a 1,a 2,a 1,a 3,c,deinit a");
    // The popped string may be collected by Lua, so the comparison comes before the pop.
    lua_pop(env.state(), 1);
    // The behaviours hold handles to the entries, so they go first and the entries are deleted
    // after them.
    area.clearEntities();
    delete a;
    delete b;
    delete c;
}
