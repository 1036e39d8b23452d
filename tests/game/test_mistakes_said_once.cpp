// A mistake in content is said once: it is known by its file and its place
// there (a field's path within its component or behaviour, a script's line),
// never by the entity that met it. A mistake pasted into 500 entities gives
// one line naming the first, and when the level ends one more line counting
// the other 499; played on for 300 steps, the level says nothing more. The
// same holds for what is met in play rather than read: a body a script moves
// to no number, a player without the children its behaviours need, an effect
// file that is not JSON, an event queue that overflows. Before, the entity's
// name was part of a field's place (500 entities gave 500 lines), a prefab
// instance's bad position was said twice, the event queue said every dropped
// event, and behaviours kept flags of their own, one entity at a time; and
// entities sharing a name in the file were one entity to the count.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_stop_signals.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/ecs/oska_entity.h"
#include "engine/input/oska_event.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

constexpr int kSteps = 300;
constexpr int kMany = 500;

// One mistake as a content author makes it.
struct Row {
    const char* mistake;
    // Writes the files the level names (scripts, prefabs, damaged files).
    std::function<void()> files;
    // The i-th entity (from 1) of the level, as its JSON object.
    std::function<std::string(int)> entity;
    int entities;
    // What the one line of the mistake holds; `about` is in that line alone.
    std::vector<std::string> line;
    std::string about;
    // What the line said when the level ends holds; empty when none is said.
    std::vector<std::string> countLine;
    // Done at every step of play (beside the step itself).
    std::function<void(Engine&)> during = {};
};

std::string named(int i, const std::string& name, const std::string& rest) {
    return R"({"name": ")" + name + " " + std::to_string(i) + R"(", )" + rest + "}";
}

std::string counted(int others) { return "was met by " + std::to_string(others) + " other entities as well."; }

constexpr const char* kFieldsScript = "assets/scripts/fields.lua";
constexpr const char* kNanScript = "assets/scripts/nan.lua";
constexpr const char* kCrate = "assets/prefabs/crate.prefab.json";
constexpr const char* kRedTrail = "assets/particle_fx/JumpTrailVFXRed.pfx";

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"a component's field of another kind", [] {},
         [](int i) { return named(i, "Barrel", R"("components": {"Combat": {"max_health": "lots"}})"); }, kMany,
         {"] field \"Combat/max_health\" of the entity [Barrel 1]: the value \"lots\" is text, not a number; the "
          "field keeps its default."},
         "max_health",
         {"] field \"Combat/max_health\": the mistake said for the entity [Barrel 1]", counted(kMany - 1)}},
        {"a component's field of another kind in namesakes", [] {},
         [](int) { return std::string(R"({"name": "Crate", "components": {"Combat": {"max_health": "lots"}}})"); },
         kMany,
         {"] field \"Combat/max_health\" of the entity [Crate]: the value \"lots\" is text, not a number; the "
          "field keeps its default."},
         "max_health",
         {"] field \"Combat/max_health\": the mistake said for the entity [Crate]", counted(kMany - 1)}},
        {"a behaviour's field of another kind", [] {},
         [](int i) { return named(i, "Barrel", R"("behaviors": {"Explode On Death": {"Blast Radius": "big"}})"); },
         kMany,
         {"] field \"Explode On Death/Blast Radius\" of the entity [Barrel 1]: the value \"big\" is text, not a "
          "number"},
         "Blast Radius",
         {"] field \"Explode On Death/Blast Radius\": the mistake said for the entity [Barrel 1]",
          counted(kMany - 1)}},
        {"a Lua behaviour's field of another kind",
         [] {
             test::writeTextFile(kFieldsScript, "function onInit(owner, inst) inst.speed = 1.5 end\n"
                                                "function onIO(owner, inst, data, fn)\n"
                                                "    inst.speed = fn(inst.speed, \"speed\", data)\n"
                                                "end\n");
         },
         [](int i) {
             return named(i, "Sign",
                          std::string(R"("behaviors": {"Lua Behavior": {"__scriptList__": [")") + kFieldsScript +
                              R"("], ")" + kFieldsScript + R"(": {"speed": "fast"}}})");
         },
         kMany,
         {"] field \"Lua Behavior/assets/scripts/fields.lua/speed\" of the entity [Sign 1]: the value \"fast\" is "
          "text, not a number"},
         "fields.lua/speed",
         {"] field \"Lua Behavior/assets/scripts/fields.lua/speed\": the mistake said for the entity [Sign 1]",
          counted(kMany - 1)}},
        {"a texture in an Audio handle", [] {},
         [](int i) {
             return named(i, "Hum", R"("components": {"Audio": {"handles":
                 {"hum": {"name": "assets/graphics/hero.png", "isLooping": false}}}})");
         },
         kMany,
         {"] field \"Audio/handles/hum", "\" of the entity [Hum 1]: the asset [assets/graphics/hero.png] is a "
                                         "texture, not a sound; the field is left empty."},
         "hero.png",
         {"] field \"Audio/handles/hum", "the mistake said for the entity [Hum 1]", counted(kMany - 1)}},
        {"a script path outside the assets folder", [] {},
         [](int i) {
             return named(i, "Stray", R"("behaviors": {"Lua Behavior": {"__scriptList__": ["/tmp/outside.lua"]}})");
         },
         kMany,
         {"] field \"Lua Behavior/__scriptList__\" of the entity [Stray 1]: the script path [/tmp/outside.lua] is "
          "refused"},
         "outside.lua",
         {"] field \"Lua Behavior/__scriptList__\": the mistake said for the entity [Stray 1]", counted(kMany - 1)}},
        {"a prefab instance's position of another kind",
         [] { test::writeTextFile(kCrate, R"({"name": "Crate", "flags": 1})"); },
         [](int i) {
             return named(i, "Crate", std::string(R"("is instance": true, "prefab_link": {"prefab_path": ")") +
                                          kCrate + R"("}, "transform": {"position": {"x": "far", "y": 0, "z": 0}})");
         },
         kMany,
         {"] field \"transform/position/x\" of the entity [Crate 1]: the value \"far\" is text, not a number"},
         "\"far\"",
         {"] field \"transform/position/x\": the mistake said for the entity [Crate 1]", counted(kMany - 1)}},
        {"a script moving its body to no number",
         [] {
             test::writeTextFile(kNanScript,
                                 "function onUpdate(owner, inst, dt) owner:transform():setPosition(Vec3.new(0/0, 0, 0)) "
                                 "end\n");
         },
         [](int i) {
             return named(i, "Ball", std::string(R"("transform": {"position": {"x": )") + std::to_string(i * 3) +
                                         R"(, "y": 0, "z": 0}},
                 "components": {"RigidBody": {}, "Collider": {"type": "Circle", "circle_radius": 0.5}},
                 "behaviors": {"Lua Behavior": {"__scriptList__": [")" + kNanScript + R"("]}})");
         },
         kMany,
         {"nan.lua:1", "of the entity [Ball 1]", "the value's x, NaN, is not a finite number"},
         "not a finite",
         {"nan.lua", "the mistake said for the entity [Ball 1]", counted(kMany - 1)}},
        {"a player without its \"mask\" child", [] {},
         [](int i) { return named(i, "Runner", R"("behaviors": {"PlayerMovement": {}})"); }, kMany,
         {"Runner 1 has no \"mask\" child"},
         "has no \"mask\" child",
         {"the mistake said for the entity [Runner 1]", "has no \"mask\" child", counted(kMany - 1)}},
        {"an effect file that is not JSON, read by every player",
         [] { test::writeTextFile(kRedTrail, "{\"particles\": 12,"); },
         [](int i) { return named(i, "Runner", R"("behaviors": {"PlayerMovement": {}})"); }, kMany,
         {"JSON_PARSE_ERROR", kRedTrail},
         "JSON_PARSE_ERROR",
         {}},
        {"a shooting player without its camera target", [] {},
         [](int i) { return named(i, "Shooter", R"("behaviors": {"PlayerMovement": {}, "Player Shoot": {}})"); },
         kMany,
         {"Entity Shooter 1 lacks cam target child expected by player_shoot_behavior"},
         "lacks cam target",
         {"the mistake said for the entity [Shooter 1]", "lacks cam target", counted(kMany - 1)}},
        {"a striking player without its camera target", [] {},
         [](int i) { return named(i, "Striker", R"("behaviors": {"Melee_behavior": {}})"); }, kMany,
         {"Entity Striker 1 lacks cam target child expected by player_mele_behavior"},
         "lacks cam target",
         {"the mistake said for the entity [Striker 1]", "lacks cam target", counted(kMany - 1)}},
        {"an event queue flooded at every step", [] {},
         [](int i) { return named(i, "Idle", R"("components": {})"); }, 1,
         {"The event queue is full"},
         "event queue",
         {},
         [](Engine& engine) {
             for (std::uint32_t i = 0; i < EventQueue::kCapacity + 20; ++i) {
                 Event press(EVENT_KEY_PRESS);
                 press.key.key = static_cast<std::int32_t>(i);
                 engine.eventQueue().append(press);
             }
         }},
    };
    return table;
}

struct MistakesSaidOnce : test::LevelWorldFixture {
    // Writes and reads the level of `entities` entity objects.
    void loadLevel(const std::string& path, int entities, const std::function<std::string(int)>& entity) {
        std::string text = R"({"entities": [)";
        for (int i = 1; i <= entities; ++i) text += (i > 1 ? ", " : "") + entity(i);
        text += "]}";
        test::writeTextFile(path, text);
        ASSERT_TRUE(area->load(path)) << area->loadError();
    }
};

}  // namespace

TEST_F(MistakesSaidOnce, EachMistakeIsSaidOnceHoweverManyEntitiesMeetItAndHoweverLongTheLevelPlays) {
    int index = 0;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.mistake);
        const std::string path = "assets/areas/row" + std::to_string(index++) + ".area.json";
        row.files();
        test::LogCapture log;
        loadLevel(path, row.entities, row.entity);
        engine.setArea(area.get());
        for (int step = 0; step < kSteps; ++step) {
            if (row.during) row.during(engine);
            engine.fixedUpdate(1.0f / 60.0f);
        }
        std::vector<std::string> lines = test::mistakeLines(log);
        EXPECT_EQ(test::linesWith(lines, row.line), 1u) << test::joinedLines(lines);
        EXPECT_EQ(test::linesWith(lines, {row.about}), 1u) << "no second line\n" << test::joinedLines(lines);

        // The level ends: one more line counts the other entities.
        log.clear();
        engine.setArea(nullptr);
        lines = test::mistakeLines(log);
        if (row.countLine.empty()) {
            EXPECT_EQ(test::linesWith(lines, {row.about}), 0u) << test::joinedLines(lines);
        } else {
            EXPECT_EQ(test::linesWith(lines, row.countLine), 1u) << test::joinedLines(lines);
            EXPECT_EQ(test::linesWith(lines, {row.about}), 1u) << test::joinedLines(lines);
        }
        area->clearEntities();
        area->flushDestroyed();
    }
}

// The memory forgets the least recently met mistakes, never a new one: after
// a level with 1,100 bad fields (more places than are remembered), a new
// script failure is said, and a damaged sound requested 20 times is said once.
TEST_F(MistakesSaidOnce, AFullMemoryForgetsTheOldestAndSaysEveryNewMistake) {
    constexpr int kFields = 1100;
    const std::string script = "assets/scripts/many.lua";
    test::writeTextFile(script, "function onInit(owner, inst) for i = 1, " + std::to_string(kFields) +
                                    " do inst['f' .. i] = 0 end end\n"
                                    "function onIO(owner, inst, data, fn)\n"
                                    "    for i = 1, " + std::to_string(kFields) +
                                    " do inst['f' .. i] = fn(inst['f' .. i], 'f' .. i, data) end\n"
                                    "end\n");
    std::string fields;
    for (int i = 1; i <= kFields; ++i) {
        fields += std::string(i > 1 ? ", " : "") + R"("f)" + std::to_string(i) + R"(": "lots")";
    }
    test::writeTextFile("assets/areas/crowded.area.json",
                        R"({"entities": [{"name": "Crate", "behaviors": {"Lua Behavior": {"__scriptList__": [")" +
                            script + R"("], ")" + script + R"(": {)" + fields + "}}}}]}");
    test::writeTextFile("assets/scripts/broken.lua", "function onUpdate(owner, inst, dt) error('fresh failure') end\n");
    const std::string sound = "assets/audio/sfx_json/damaged.audiosfx.json";
    test::writeTextFile(sound, R"({"name": "damaged", "path": 5})");
    assets().addAsset(AssetType::AUDIO, "damaged", sound);

    test::LogCapture log;
    ASSERT_TRUE(area->load("assets/areas/crowded.area.json"));
    EXPECT_EQ(test::linesWith(test::mistakeLines(log), {"many.lua/f", "the value \"lots\" is text"}),
              static_cast<std::size_t>(kFields))
        << "each field is its own place";
    EXPECT_EQ(test::linesWith(test::mistakeLines(log), {"as many places as are remembered"}), 1u);
    EXPECT_LE(engine.mistakes().placesRemembered(), SaidOnce::kPlaces);

    log.clear();
    Entity* runner = area->createEntity("Runner");
    ASSERT_NE(runner, nullptr);
    runner->addLuaBehavior("assets/scripts/broken.lua");
    engine.setArea(area.get());
    for (int step = 0; step < 5; ++step) engine.fixedUpdate(1.0f / 60.0f);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(assets().getAudioSfx("damaged", false).isLoaded());
    const std::vector<std::string> lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"fresh failure", "[Runner]"}), 1u) << test::joinedLines(lines);
    EXPECT_EQ(test::linesWith(lines, {sound, "field \"path\": the value 5 is not text"}), 1u) << test::joinedLines(lines);
    EXPECT_LE(engine.mistakes().placesRemembered(), SaidOnce::kPlaces);
    EXPECT_LE(engine.mistakes().bytesRemembered(), SaidOnce::kBytes);
}

// A script's refused assignment is forgotten with the script: read again
// (the editor's reload), the script says it again.
TEST_F(MistakesSaidOnce, ARefusedAssignmentIsSaidAgainAfterItsScriptIsReadAgain) {
    constexpr const char* kScript = "assets/scripts/shrink.lua";
    test::writeTextFile(kScript, "function onUpdate(owner, inst, dt)\n    owner:getCollider().circle_radius = 1e-50\nend\n");
    loadLevel("assets/areas/shrink.area.json", 3, [&](int i) {
        return named(i, "Ball", std::string(R"("components": {"Collider": {"type": "Circle", "circle_radius": 0.5}},
            "behaviors": {"Lua Behavior": {"__scriptList__": [")") + kScript + R"("]}})");
    });
    engine.setArea(area.get());
    test::LogCapture log;
    for (int step = 0; step < 5; ++step) engine.fixedUpdate(1.0f / 60.0f);
    const std::vector<std::string> said = {"shrink.lua:2] field \"circle_radius\" of the entity [Ball 1]: a radius "
                                           "of 1e-50 is too small"};
    EXPECT_EQ(test::linesWith(test::mistakeLines(log), said), 1u) << test::joinedLines(test::mistakeLines(log));
    engine.assets().reloadScript(area->findEntity("Ball 1")->get<LuaBehavior>()->scripts()[0]);
    for (int step = 0; step < 5; ++step) engine.fixedUpdate(1.0f / 60.0f);
    EXPECT_EQ(test::linesWith(test::mistakeLines(log), said), 2u)
        << test::joinedLines(test::mistakeLines(log));
}

// Names, values and messages from content are shown escaped in the log: a
// NUL byte, a carriage return or an escape code neither cuts the line nor
// rewrites the terminal.
TEST_F(MistakesSaidOnce, ControlBytesFromContentAreShownEscaped) {
    const std::string script = "assets/scripts/odd.lua";
    test::writeTextFile(script, "function onUpdate(owner, inst, dt) error('bad\\0thing\\r\\27[2J here') end\n");
    const std::string level = R"({"entities": [{"name": "Bar\u0000rel\r\u001b[31m", "components": {"Combat":
        {"max_health": "lo\u0000ts"}}, "behaviors": {"Lua Behavior": {"__scriptList__": [")" + script + R"("]}}}]})";
    test::writeTextFile("assets/areas/odd.area.json", level);
    test::LogCapture log;
    ASSERT_TRUE(area->load("assets/areas/odd.area.json"));
    engine.setArea(area.get());
    for (int step = 0; step < 3; ++step) engine.fixedUpdate(1.0f / 60.0f);
    const std::vector<std::string> lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"of the entity [Bar\\x00rel\\r\\x1b[31m]: the value \"lo\\x00ts\" is text, not a "
                                "number; the field keeps its default."}),
              1u)
        << test::joinedLines(lines);
    EXPECT_EQ(test::linesWith(lines, {"bad\\x00thing\\r\\x1b[2J here", "for the entity [Bar\\x00rel\\r\\x1b[31m]"}), 1u)
        << test::joinedLines(lines);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

// SIGTERM while scripts run stops them (the program is ending): that is no
// mistake of theirs, and neither an error line nor a count line says it.
TEST_F(MistakesSaidOnce, AStopSignalWhileScriptsRunIsNoMistake) {
    struct sigaction term {};
    struct sigaction interrupt {};
    sigaction(SIGTERM, nullptr, &term);
    sigaction(SIGINT, nullptr, &interrupt);
    test::writeTextFile("assets/scripts/busy.lua",
                        "function onUpdate(owner, inst, dt) local t = os.clock() while os.clock() - t < 1 do end end\n");
    loadLevel("assets/areas/busy.area.json", 3, [](int i) {
        return named(i, "Worker", R"("behaviors": {"Lua Behavior": {"__scriptList__": ["assets/scripts/busy.lua"]}})");
    });
    engine.setArea(area.get());
    ASSERT_TRUE(installStopSignalHandlers());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    test::LogCapture log;
    engine.fixedUpdate(1.0f / 60.0f);
    engine.setArea(nullptr);
    EXPECT_TRUE(log.contains("the program is ending (SIGTERM)")) << "the stop is still told";
    EXPECT_EQ(test::linesWith(test::mistakeLines(log), {"busy.lua"}), 0u) << test::joinedLines(test::mistakeLines(log));
    installStopSignalHandlers();
    takeStopSignal();
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGINT, &interrupt, nullptr);
}
