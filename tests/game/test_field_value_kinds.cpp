// A field given a value of the wrong kind in a level or prefab file — text
// where a number is wanted, a number where true or false is, an array where
// a vector's object is — is named in one error line: the file, the entity,
// the field, the kind of value wanted and the value as it was written. The
// field keeps its default, the value a missing key gives, never a 0 or an
// empty text standing in for it. The same holds for a component's fields, a
// compiled behaviour's and a Lua behaviour's; in a prefab the line is said
// once for the file, however many instances are made. Before, each of these
// was silent and most read as 0, false or "".

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_text_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/ai/ks_angled_drone.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_utilities.h"
#include "game/behaviors/player_behavior.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

// Used three times over: as the file written to disk, as the key of the script's values in the
// JSON, and as part of the field path in the error line.
constexpr const char* kFieldsScript = "assets/scripts/fields.lua";
// The end of a line about a rejected value. kindLines picks lines by it, so a change of this
// wording in the engine would leave it finding none.
constexpr const char* kKept = "; the field keeps its default.";

struct FieldValueKinds : test::InitializedWorldFixture {
    // Both scripts are written before the base set-up runs, so they are on disk whenever the
    // engine comes to look for them.
    void SetUp() override {
        test::writeInitScript();
        // onInit sets the defaults 1.5 and "none". onIO passes each current value to fn and stores
        // what comes back, so for a rejected value fn has to return the value it was given; that
        // is how "speed": "fast" leaves 1.5.
        test::writeTextFile(kFieldsScript, R"(
function onInit(owner, inst)
    inst.speed = 1.5
    inst.label = "none"
end
function onIO(owner, inst, data, fn)
    inst.speed = fn(inst.speed, "speed", data)
    inst.label = fn(inst.label, "label", data)
end
)");
        InitializedWorldFixture::SetUp();
        area = std::make_unique<Area>(&engine.generalAllocator());
    }
    // The reverse of SetUp: the entities go first, then the area, and the engine whose allocator
    // the area uses is taken down last.
    void TearDown() override {
        area->clearEntities();
        area.reset();
        InitializedWorldFixture::TearDown();
    }
    // A pointer, so that the area can be made after the engine is set up and destroyed before it
    // is torn down. A plain member would live until the fixture's destructor, after TearDown.
    std::unique_ptr<Area> area;
};

// The lines said about values of the wrong kind.
std::vector<std::string> kindLines(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& e : log.entries()) {
        // Both tests are needed: other errors may be logged during a load, and they must not count
        // as wrong values. The order of the log is kept, which lets callers compare line by line.
        if (e.level == LOG_ERROR && e.text.find(kKept) != std::string::npos) lines.push_back(e.text);
    }
    return lines;
}

std::string allText(const test::LogCapture& log) {
    std::string text;
    for (const auto& e : log.entries()) text += e.text + "\n";
    return text;
}

// A number as the checks compare it.
std::string num(double value) {
    // to_chars gives the shortest text that reads back as the same double, at most 24 characters,
    // and writes no terminator, hence the string built from two pointers. A float is widened
    // first: 0.2f gives 0.20000000298023224, not 0.2, so expected values must be built from the
    // same float.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Throws instead of returning null because it is called inside functions that return a value,
// where gtest's ASSERT macros cannot be used. An exception fails the running test and the message
// says what was missing.
template <typename B>
B& the(Entity& e) {
    B* b = e.get<B>();
    if (!b) throw std::runtime_error("behaviour missing");
    return *b;
}
template <typename C>
C& component(Entity& e) {
    C* c = e.getComponent<C>();
    if (!c) throw std::runtime_error("component missing");
    return *c;
}

// A field of the script's instance table, as text.
std::string scriptField(Engine& engine, Entity& e, const char* name) {
    lua_State* L = engine.scriptEnvironment()->state();
    const LuaBehavior& behaviour = the<LuaBehavior>(e);
    // A script that failed to load has no instance table to look into; the text returned then
    // shows up in the failed comparison.
    if (behaviour.instances().empty()) return "no instance";
    behaviour.instances()[0].push();
    lua_getfield(L, -1, name);
    // lua_tostring turns a number into text on the stack only, so the script's table keeps its
    // number. It gives null for nil, hence the fallback. The text belongs to Lua and is copied
    // before the pop, which removes both the value and the table.
    const char* text = lua_tostring(L, -1);
    std::string out = text ? text : "nil";
    lua_pop(L, 2);
    return out;
}

// One mistake: the entity's sections ("components" or "behaviors") as
// JSON; the lines it gives, each as the field path below the entity and what
// follows it; what the field holds afterwards and its default.
struct Said {
    std::string field;
    std::string says;  // from "the value" up to the field's default
};
struct KindCase {
    const char* what;
    // Members without the braces around them, because loadThing pastes them into the entity's
    // object after its name.
    std::string sections;
    // In the order in which they are logged; the test compares them by position.
    std::vector<Said> lines;
    std::function<std::string(Engine&, Entity&)> held;
    // Mostly taken from a freshly made object, so a changed default in the engine does not need a
    // change here.
    std::string byDefault;
};

// The members must be a whole JSON object with its own braces. For {"speed": 3} the result lists
// the script under "__scriptList__" and adds the key "assets/scripts/fields.lua" with {"speed": 3}
// as its value.
std::string luaFields(const std::string& members) {
    return std::string(R"("behaviors": {"Lua Behavior": {"__scriptList__": [")") + kFieldsScript + R"("], ")" +
           kFieldsScript + "\": " + members + "}}";
}

// Built on the first call and kept for the rest of the program, so the reference stays valid and
// the default components are made while a test runs, not during static initialisation.
const std::vector<KindCase>& kindCases() {
    // The numbers are chosen by where they stop fitting. 1e39 is a good double but above the
    // largest float, about 3.4e38. 3e-50 is a good double but becomes 0 as a float. 3e-400 is
    // already 0 as a double, and 1e400 is past the largest double, so these two can only be
    // reported from the text as written.
    static const std::vector<KindCase> cases = {
        // ---- a component's fields ----
        {"number as text", R"("components": {"Combat": {"max_health": "lots"}})",
         {{"Combat/max_health", "the value \"lots\" is text, not a number"}},
         [](Engine&, Entity& e) { return num(component<CombatComponent>(e).max_health); },
         num(CombatComponent().max_health)},
        {"bool as a number", R"("components": {"Animation": {"is_playing": 1}})",
         {{"Animation/is_playing", "the value 1 is not true or false"}},
         [](Engine&, Entity& e) { return std::to_string(component<AnimationComponent>(e).is_playing); },
         std::to_string(AnimationComponent().is_playing)},
        {"text as a number", R"("components": {"Combat": {"ingame_name": 42}})",
         {{"Combat/ingame_name", "the value 42 is not text"}},
         [](Engine&, Entity& e) { return component<CombatComponent>(e).ingame_name; },
         CombatComponent().ingame_name},
        {"vector as an array", R"("components": {"ParticleEmitter": {"direction": [1, 0]}})",
         {{"ParticleEmitter/direction", "the value [1, 0] is not an object with \"x\" and \"y\""}},
         [](Engine&, Entity& e) {
             // Both members are compared, since a rejected array must not leave one of its numbers
             // behind.
             const glm::vec2 d = component<ParticleEmitterComponent>(e).direction;
             return num(d.x) + "," + num(d.y);
         },
         num(ParticleEmitterComponent().direction.x) + "," + num(ParticleEmitterComponent().direction.y)},
        {"vector member as text", R"("components": {"ParticleEmitter": {"direction": {"x": "left", "y": 1}}})",
         {{"ParticleEmitter/direction/x", "the value \"left\" is text, not a number"}},
         [](Engine&, Entity& e) { return num(component<ParticleEmitterComponent>(e).direction.x); },
         num(ParticleEmitterComponent().direction.x)},
        {"colour as text", R"("components": {"Sprite": {"color": "red"}})",
         {{"Sprite/color", "the value \"red\" is text, not an object with \"r\", \"g\", \"b\" and \"a\""}},
         [](Engine&, Entity& e) { return num(component<SpriteComponent>(e).color.g); },
         num(SpriteComponent().color.g)},
        {"asset name as a number", R"("components": {"Sprite": {"material": 5}})",
         {{"Sprite/material", "the value 5 is not an asset name"}},
         [](Engine&, Entity& e) {
             // No entry means that no asset was set, which is the default for this field.
             const AssetEntry* entry = component<SpriteComponent>(e).material.entry();
             return entry ? entry->name : std::string("none");
         },
         "none"},
        {"enumeration as a number", R"("components": {"Combat": {"type": 0}})",
         {{"Combat/type", "the value 0 is not one of \"PLAYER\", \"ENEMY\" or \"NEUTRAL\""}},
         [](Engine&, Entity& e) { return std::to_string(static_cast<int>(component<CombatComponent>(e).type)); },
         std::to_string(static_cast<int>(CombatComponent().type))},
        {"enumeration misspelt", R"("components": {"Combat": {"type": "ENEMIES"}})",
         {{"Combat/type", "the value \"ENEMIES\" is not one of \"PLAYER\", \"ENEMY\" or \"NEUTRAL\""}},
         [](Engine&, Entity& e) { return std::to_string(static_cast<int>(component<CombatComponent>(e).type)); },
         std::to_string(static_cast<int>(CombatComponent().type))},
        {"a number too large for its field", R"("components": {"Combat": {"min_damage_taken": 1e39}})",
         {{"Combat/min_damage_taken", "the value 1e39 is too large for this field"}},
         [](Engine&, Entity& e) { return num(component<CombatComponent>(e).min_damage_taken); },
         num(CombatComponent().min_damage_taken)},
        // As written, not as the double it reads as.
        {"a number far too large for its field",
         R"("components": {"Combat": {"armor": 1.5E+300}})",
         {{"Combat/armor", "the value 1.5E+300 is too large for this field"}},
         [](Engine&, Entity& e) { return num(component<CombatComponent>(e).armor); },
         num(CombatComponent().armor)},
        // Too small: no 0 as written, but the field would hold 0 (or lose
        // its precision below a float's least normal number), and a text
        // set at size 0 would vanish.
        {"a font size too small for a float",
         R"("components": {"Text": {"font_size": 3e-50}})",
         {{"Text/font_size", "the value 3e-50 is too small for this field, which would hold it as 0"}},
         [](Engine&, Entity& e) { return num(component<TextComponent>(e).font_size); },
         num(TextComponent().font_size)},
        {"a font size too small for any number",
         R"("components": {"Text": {"font_size": 3e-400}})",
         {{"Text/font_size", "the value 3e-400 is too small for this field, which would hold it as 0"}},
         [](Engine&, Entity& e) { return num(component<TextComponent>(e).font_size); },
         num(TextComponent().font_size)},
        {"a number a float holds without its precision",
         R"("components": {"Combat": {"armor": -1e-40}})",
         {{"Combat/armor", "the value -1e-40 is too small for this field, which would hold it as -1e-40"}},
         [](Engine&, Entity& e) { return num(component<CombatComponent>(e).armor); },
         num(CombatComponent().armor)},
        {"a combat value too small for any number",
         R"("components": {"Combat": {"min_damage_taken": 1e-400}})",
         {{"Combat/min_damage_taken", "the value 1e-400 is too small for this field, which would hold it as 0"}},
         [](Engine&, Entity& e) { return num(component<CombatComponent>(e).min_damage_taken); },
         num(CombatComponent().min_damage_taken)},
        {"a position too small for any number",
         R"("transform": {"position": {"x": 2, "y": 1e-400}})",
         {{"transform/position/y", "the value 1e-400 is too small for this field, which would hold it as 0"}},
         [](Engine&, Entity& e) { return num(e.transform().localPosition().y); },
         num(0.0)},
        // Named as written, never as "infinity".
        {"a number beyond any number", R"("components": {"Combat": {"armor": -1e400}})",
         {{"Combat/armor", "the value -1e400 is not a finite number"}},
         [](Engine&, Entity& e) { return num(component<CombatComponent>(e).armor); },
         num(CombatComponent().armor)},
        {"a count beyond any number", R"("components": {"ParticleEmitter": {"max_particles": 1e99999}})",
         {{"ParticleEmitter/max_particles",
           "the value 1e99999 is outside what this field holds (whole numbers from 0 to 4294967295)"}},
         [](Engine&, Entity& e) { return num(component<ParticleEmitterComponent>(e).max_particles); },
         num(ParticleEmitterComponent().max_particles)},
        {"list as text", R"("components": {"Sprite": {"mask_layers": "all"}})",
         {{"Sprite/mask_layers", "the value \"all\" is text, not an array"}},
         [](Engine&, Entity& e) { return std::to_string(component<SpriteComponent>(e).mask_layers.size()); },
         std::to_string(SpriteComponent().mask_layers.size())},

        // ---- a compiled behaviour's fields ----
        {"blast radius as text", R"("behaviors": {"Explode On Death": {"Blast Radius": "big"}})",
         {{"Explode On Death/Blast Radius", "the value \"big\" is text, not a number"}},
         [](Engine&, Entity& e) { return num(the<game::ExplodeOnDeath>(e).blastRadius()); }, num(0.0)},
        {"cooldown as text", R"("behaviors": {"Player Shoot": {"Cooldown Time": "fast"}})",
         {{"Player Shoot/Cooldown Time", "the value \"fast\" is text, not a number"}},
         [](Engine&, Entity& e) { return num(the<game::Shoot>(e).cooldown); }, num(0.2f)},
        {"velocity as a bool", R"("behaviors": {"Player Shoot": {"Velocity": true}})",
         {{"Player Shoot/Velocity", "the value true is not a number"}},
         [](Engine&, Entity& e) { return num(the<game::Shoot>(e).velocity); }, num(10.0f)},
        {"bool as text", R"("behaviors": {"Player Shoot": {"Beam Weapon": "yes"}})",
         {{"Player Shoot/Beam Weapon", "the value \"yes\" is text, not true or false"}},
         [](Engine&, Entity& e) { return std::to_string(the<game::Shoot>(e).beamMode); }, std::to_string(false)},
        {"inner radius as text", R"("behaviors": {"AudioToEntity": {"inner radius": "abc"}})",
         {{"AudioToEntity/inner radius", "the value \"abc\" is text, not a number"}},
         [](Engine&, Entity& e) { return num(the<game::AudioToEntity>(e).innerRadius()); },
         num(game::AudioToEntity::kDefaultDataValue)},
        {"volume as null", R"("behaviors": {"AudioToEntity": {"max_volume": null}})",
         {{"AudioToEntity/max_volume", "the value null is not a number"}},
         [](Engine&, Entity& e) { return num(the<game::AudioToEntity>(e).maxVolume()); },
         num(game::AudioToEntity::kDefaultDataValue)},
        {"sound name as a number", R"("behaviors": {"AudioToEntity": {"sound name": 7}})",
         {{"AudioToEntity/sound name", "the value 7 is not text"}},
         [](Engine&, Entity& e) { return the<game::AudioToEntity>(e).soundName(); }, ""},
        {"arena radius as text", R"("behaviors": {"ArenaStarterBehavior": {"radius": "huge"}})",
         {{"ArenaStarterBehavior/radius", "the value \"huge\" is text, not a number"}},
         [](Engine&, Entity& e) { return num(the<game::ArenaStarterBehavior>(e).radius()); },
         num(game::ArenaStarterBehavior::kDefaultRadius)},
        {"arena offset as an array", R"("behaviors": {"ArenaStarterBehavior": {"offset": [1, 2]}})",
         {{"ArenaStarterBehavior/offset", "the value [1, 2] is not an object with \"x\" and \"y\""}},
         [](Engine&, Entity& e) { return num(the<game::ArenaStarterBehavior>(e).offset().y); }, num(0.0)},
        {"arena material as a number", R"("behaviors": {"ArenaStarterBehavior": {"block material": 3}})",
         {{"ArenaStarterBehavior/block material", "the value 3 is not an asset name"}},
         [](Engine&, Entity& e) {
             const AssetEntry* entry = the<game::ArenaStarterBehavior>(e).blockMaterial().entry();
             return entry ? entry->name : std::string("none");
         },
         "none"},
        {"attack range as an array", R"("behaviors": {"Angled Drone": {"m_AttackRange": [10]}})",
         {{"Angled Drone/m_AttackRange", "the value [10] is not a number"}},
         [](Engine&, Entity& e) { return num(the<game::AngledDrone>(e).m_AttackRange); },
         num(game::AngledDrone::kDefaultDataAttackRange)},
        {"record as a number", R"("behaviors": {"Angled Drone": {"bullet": 5}})",
         {{"Angled Drone/bullet", "the value 5 is not an object"}},
         [](Engine&, Entity& e) { return num(the<game::AngledDrone>(e).m_Bullet.life_time); },
         num(game::ShootData().life_time)},

        // ---- a Lua behaviour's fields ----
        {"Lua fields", luaFields(R"({"speed": "fast", "label": 42})"),
         {{"Lua Behavior/assets/scripts/fields.lua/speed", "the value \"fast\" is text, not a number"},
          {"Lua Behavior/assets/scripts/fields.lua/label", "the value 42 is not text"}},
         [](Engine& engine, Entity& e) {
             // Two mistakes in one object: the first must not stop the second field from being
             // read and reported.
             return scriptField(engine, e, "speed") + " " + scriptField(engine, e, "label");
         },
         "1.5 none"},
        {"Lua field beyond any number", luaFields(R"({"speed": 1e400, "label": "none"})"),
         {{"Lua Behavior/assets/scripts/fields.lua/speed", "the value 1e400 is not a finite number"}},
         [](Engine& engine, Entity& e) {
             // The label is given as its default, "none", so it adds no line and the one expected
             // line is about the speed.
             return scriptField(engine, e, "speed") + " " + scriptField(engine, e, "label");
         },
         "1.5 none"},
        {"Lua field too small for any number",
         luaFields(R"({"speed": -2.5e-400, "label": "none"})"),
         {{"Lua Behavior/assets/scripts/fields.lua/speed",
           "the value -2.5e-400 is too small for this field, which would hold it as 0"}},
         [](Engine& engine, Entity& e) {
             return scriptField(engine, e, "speed") + " " + scriptField(engine, e, "label");
         },
         "1.5 none"},
    };
    return cases;
}

// The entity "Thing" with the case's sections, read from an area file, or
// from a prefab file made into three instances; the entities made.
std::vector<Entity*> loadThing(FieldValueKinds& f, bool fromPrefab, const std::string& path,
                               const std::string& sections) {
    std::vector<Entity*> made;
    if (!fromPrefab) {
        // For the sections "components": {} the file holds one entity, {"name": "Thing",
        // "components": {}}, in its list of entities.
        test::writeTextFile(path, R"({"entities": [{"name": "Thing", )" + sections + "}]}");
        f.area->load(path);
        // The result of the load is not checked here; if it fails, the search may find nothing, so
        // callers test each pointer before they use it.
        made.push_back(f.area->findEntity("Thing"));
        return made;
    }
    std::string text = R"({"name": "Thing", "flags": 1, )" + sections + "}";
    const std::size_t data = text.find("\"behaviors\"");
    // A prefab file keeps its behaviours under another key than a level does. 11 is the length of
    // "behaviors" with its two quotes. Only the first match is replaced, so the sections may hold
    // that key once.
    if (data != std::string::npos) text.replace(data, 11, "\"behavior_data\"");
    test::writeTextFile(path, text);
    // Three instances of one file: a caller that expects a single line thereby checks that a
    // mistake is said for the file and not for each instance.
    for (int i = 0; i < 3; ++i) made.push_back(f.assets().instantiatePrefab(*f.area, path));
    return made;
}

}  // namespace

TEST_F(FieldValueKinds, AValueOfAnotherKindIsNamedOnceAndTheFieldKeepsItsDefault) {
    // Gives each run a file of its own: kind0.area.json, kind1.prefab.json, kind2.area.json and so
    // on. With a shared path, a mistake already reported for that file could stay silent and the
    // count below would be wrong.
    int index = 0;
    for (const KindCase& c : kindCases()) {
        for (const bool fromPrefab : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fromPrefab ? ", prefab" : ", area"));
            const std::string path = fromPrefab ? "assets/prefabs/kind" + std::to_string(index++) + ".prefab.json"
                                                : "assets/areas/kind" + std::to_string(index++) + ".area.json";
            test::LogCapture log;
            const std::vector<Entity*> made = loadThing(*this, fromPrefab, path, c.sections);
            const std::vector<std::string> lines = kindLines(log);
            // Has to stop the test on a mismatch, because the loop below indexes both lists up to
            // the same length.
            ASSERT_EQ(lines.size(), c.lines.size()) << allText(log);
            for (std::size_t i = 0; i < c.lines.size(); ++i) {
                // The first case gives: [assets/areas/kind0.area.json] field "Combat/max_health"
                // of the entity [Thing]: the value "lots" is text, not a number; the field keeps
                // its default.
                const std::string expected =
                    "[" + path + "] field \"" + c.lines[i].field + "\" of the entity [Thing]: " + c.lines[i].says + kKept;
                EXPECT_NE(lines[i].find(expected), std::string::npos) << lines[i] << "\nwanted: " << expected;
            }
            for (Entity* thing : made) {
                ASSERT_NE(thing, nullptr);
                // For a prefab this runs on the later instances too, which must hold the default
                // although the line was said only once.
                EXPECT_EQ(c.held(engine, *thing), c.byDefault);
            }
            // The next load makes another "Thing", and the search by name must not meet this one.
            area->clearEntities();
            area->flushDestroyed();
        }
    }
}

// A rectangle keeps its corners: far from 0 they cannot be a small size
// apart, and the size held is said with the size written, in a level and
// in a prefab alike.
TEST_F(FieldValueKinds, ASizeAFarRectangleCannotHoldIsSaid) {
    struct Case {
        const char* uvs;
        const char* field;
        const char* says;
        // The sizes the rectangle reports after the load, worked out from its corners, not the
        // sizes written in the file.
        float width, height;
    };
    // Near 1e30 neighbouring floats lie about 7.6e22 apart, so adding 0.5 gives the same corner
    // and the width is 0. Near 1.3e10 they are 1024 apart, so a height of 100 is lost in the same
    // way. 3e38 plus 1e38 passes the largest float, about 3.4e38, and the height becomes infinite.
    // The other size starts at 0 and is held exactly as 1.
    const Case cases[] = {
        {R"({"x": -1e30, "y": 0, "width": 0.5, "height": 1})", "Sprite/texture uvs/width",
         "the width 0.5 cannot be held where x is -1e30", 0.0f, 1.0f},
        {R"({"x": 0, "y": 1.3e10, "width": 1, "height": 100})", "Sprite/texture uvs/height",
         "the height 100 cannot be held where y is 1.3e10", 1.0f, 0.0f},
        {R"({"x": 0, "y": 3e38, "width": 1, "height": 1e38})", "Sprite/texture uvs/height",
         "the height 1e38 cannot be held where y is 3e38", 1.0f, std::numeric_limits<float>::infinity()},
    };
    int index = 0;
    for (const Case& c : cases) {
        for (const bool fromPrefab : {false, true}) {
            SCOPED_TRACE(std::string(c.uvs) + (fromPrefab ? ", prefab" : ", area"));
            const std::string path = fromPrefab ? "assets/prefabs/far" + std::to_string(index++) + ".prefab.json"
                                                : "assets/areas/far" + std::to_string(index++) + ".area.json";
            test::LogCapture log;
            const std::vector<Entity*> made =
                loadThing(*this, fromPrefab, path, std::string(R"("components": {"Sprite": {"texture uvs": )") + c.uvs + "}}");
            const std::vector<std::string> lines = test::mistakeLines(log);
            EXPECT_EQ(test::linesWith(lines, {"[" + path + "] field \"" + c.field + "\" of the entity [Thing]: " + c.says}),
                      1u)
                << test::joinedLines(lines);
            // Together with the check above this means the wanted line and no other, even where
            // three instances were made.
            EXPECT_EQ(lines.size(), 1u) << test::joinedLines(lines);
            for (Entity* thing : made) {
                ASSERT_NE(thing, nullptr);
                // An exact comparison is right here: the expected sizes are 0, 1 or infinity, none
                // of which is rounded.
                EXPECT_EQ(component<SpriteComponent>(*thing).uvs.width(), c.width);
                EXPECT_EQ(component<SpriteComponent>(*thing).uvs.height(), c.height);
            }
            area->clearEntities();
            area->flushDestroyed();
        }
    }
}

// A number written as no 0 that a whole-number field reads as 0 is said as
// a fraction is; a font size or a scale of 0 (read as written) draws
// nothing, and says so; 0 written as 0 elsewhere, and tiny numbers a field
// holds, say nothing.
TEST_F(FieldValueKinds, ANumberReadAsZeroOrAZeroThatHidesIsSaid) {
    struct Case {
        const char* what;
        std::string sections;
        std::string field;  // empty: no line
        std::string says;
        std::function<std::string(Entity&)> held;
        std::string expected;
    };
    // The last two cases mark the edge of silence. 0e7 is 0 whatever its exponent, and -0.0 is
    // held with its sign, so num gives "-0". 1.17549435e-38 is the smallest normal float and
    // passes, while -1e-40 in the table above, below that limit in size, is reported.
    const Case cases[] = {
        {"a count written as no 0", R"("components": {"ParticleEmitter": {"max_particles": 1e-400}})",
         "ParticleEmitter/max_particles", "the value 1e-400 is not a whole number; 0 is read.",
         [](Entity& e) { return num(component<ParticleEmitterComponent>(e).max_particles); }, "0"},
        {"a font size of 0", R"("components": {"Text": {"text": "hi", "font_size": 0}})", "Text/font_size",
         "a font size of 0 draws no text, so the text is not seen; it is read as written.",
         [](Entity& e) { return num(component<TextComponent>(e).font_size); }, "0"},
        {"a scale of 0", R"("transform": {"scale": {"x": 1, "y": 0.0, "z": 1}})", "transform/scale/y",
         "a scale of 0 draws the entity and its children at no size, so none of them is seen; it is read as "
         "written.",
         [](Entity& e) { return num(e.transform().localScale().y); }, "0"},
        {"zeros a field holds", R"("components": {"Combat": {"armor": -0.0, "min_damage_taken": 0e7}})", "", "",
         [](Entity& e) { return num(component<CombatComponent>(e).armor); }, "-0"},
        {"a float's least normal number", R"("components": {"Combat": {"armor": 1.17549435e-38}})", "", "",
         [](Entity& e) { return num(component<CombatComponent>(e).armor); }, num(std::numeric_limits<float>::min())},
    };
    int index = 0;
    for (const Case& c : cases) {
        for (const bool fromPrefab : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fromPrefab ? ", prefab" : ", area"));
            const std::string path = fromPrefab ? "assets/prefabs/zero" + std::to_string(index++) + ".prefab.json"
                                                : "assets/areas/zero" + std::to_string(index++) + ".area.json";
            test::LogCapture log;
            const std::vector<Entity*> made = loadThing(*this, fromPrefab, path, c.sections);
            // kindLines would miss these: they end with "0 is read." or "it is read as written.",
            // because the value is used and no default is kept.
            const std::vector<std::string> lines = test::mistakeLines(log);
            if (c.field.empty()) {
                EXPECT_TRUE(lines.empty()) << test::joinedLines(lines);
            } else {
                ASSERT_EQ(lines.size(), 1u) << test::joinedLines(lines);
                const std::string expected =
                    "[" + path + "] field \"" + c.field + "\" of the entity [Thing]: " + c.says;
                EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0] << "\nwanted: " << expected;
            }
            for (Entity* thing : made) {
                ASSERT_NE(thing, nullptr);
                // The value held is the one read, 0 included, not the default of the field; the
                // line is a warning about its effect.
                EXPECT_EQ(c.held(*thing), c.expected);
            }
            area->clearEntities();
            area->flushDestroyed();
        }
    }
}

// What files legitimately hold reads without a word: whole numbers for
// fractional fields, the "<null>" of an empty asset, partial colours and
// vectors, enumerations by name, and what the program itself writes.
TEST_F(FieldValueKinds, ValuesOfTheRightKindSayNothing) {
    // Each entry is near a mistake of the table above: 20 without a fraction for a float, a colour
    // with only "a", a vector with only "x", an empty list, an empty text. A check made too strict
    // would start to report these.
    const std::vector<std::string> sections = {
        R"("components": {"Combat": {"max_health": 20, "type": "ENEMY", "ingame_name": "Drone"},
                          "Sprite": {"material": "<null>", "color": {"a": 0.5}, "mask_layers": []},
                          "Animation": {"is_playing": false, "spritesheet": "<null>"},
                          "ParticleEmitter": {"direction": {"x": 1}}})",
        R"("behaviors": {"Explode On Death": {"Blast Radius": 2},
                         "Player Shoot": {"Cooldown Time": 1, "Velocity": 4.5, "Beam Weapon": true},
                         "AudioToEntity": {"inner radius": 1, "max_volume": 50, "sound name": ""},
                         "ArenaStarterBehavior": {"radius": 8, "offset": {"x": 1, "y": 2}},
                         "Angled Drone": {"m_AttackRange": 10, "bullet": {"speed": 2}}})",
        luaFields(R"({"speed": 3, "label": "named"})"),
    };
    int index = 0;
    for (const std::string& s : sections) {
        for (const bool fromPrefab : {false, true}) {
            const std::string path = fromPrefab ? "assets/prefabs/right" + std::to_string(index++) + ".prefab.json"
                                                : "assets/areas/right" + std::to_string(index++) + ".area.json";
            test::LogCapture log;
            const std::vector<Entity*> made = loadThing(*this, fromPrefab, path, s);
            // Only lines about wrong kinds are ruled out here; other messages of the load are not
            // this test's concern.
            EXPECT_TRUE(kindLines(log).empty()) << allText(log);
            for (Entity* thing : made) ASSERT_NE(thing, nullptr);
            area->clearEntities();
            area->flushDestroyed();
        }
    }
    // The values given are taken.
    Entity* thing = loadThing(*this, false, "assets/areas/taken.area.json", sections[1])[0];
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(the<game::ExplodeOnDeath>(*thing).blastRadius(), 2.0f);
    EXPECT_EQ(the<game::Shoot>(*thing).cooldown, 1.0f);
    EXPECT_EQ(the<game::AngledDrone>(*thing).m_AttackRange, 10.0f);
    EXPECT_EQ(the<game::ArenaStarterBehavior>(*thing).offset().y, 2.0f);
}

// A level read again as it was (the game restarts it) says nothing more: a
// mistake is known by its file and place, not by the play that met it. Once
// the file has changed, what it holds is said again.
TEST_F(FieldValueKinds, ALevelReadAgainUnchangedSaysItsMistakesOnce) {
    // One fixed path for all loads, unlike the numbered files of the other tests, since being said
    // once per file is the point here.
    const std::string path = "assets/areas/again.area.json";
    const std::string sections = R"("components": {"Combat": {"max_health": "lots"}})";
    test::LogCapture log;
    // Each turn writes the same text to the file again, so a rewritten file with equal content has
    // to count as unchanged. One capture spans all three turns, and the count after the loop is
    // their sum.
    for (int play = 0; play < 3; ++play) {
        loadThing(*this, false, path, sections);
        area->clearEntities();
        area->flushDestroyed();
    }
    EXPECT_EQ(kindLines(log).size(), 1u) << allText(log);

    // Without this the line from the first turn would be counted among those of the changed file.
    log.clear();
    // The added behaviour changes the text of the file. The old mistake in Combat is then said a
    // second time along with the new one, which makes two lines and not one.
    loadThing(*this, false, path, sections + R"(, "behaviors": {"Player Shoot": {"Velocity": true}})");
    const std::vector<std::string> lines = kindLines(log);
    ASSERT_EQ(lines.size(), 2u) << allText(log);
    // Components are reported before behaviours, as they stand in the file.
    EXPECT_NE(lines[0].find("Combat/max_health"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Player Shoot/Velocity"), std::string::npos) << lines[1];
}
