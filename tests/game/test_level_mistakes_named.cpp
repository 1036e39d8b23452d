// What a level or a prefab holds that the engine cannot use is said, once,
// where it is: a component or behaviour name nothing answers to, a field
// spelt wrong, a list or object of the wrong shape, a number an integer
// field cannot hold as written, a key written twice. Each of these passed in
// silence before (an unknown behaviour was said once per entity, with neither
// the file nor the entity), so an author saw something vanish and no line
// said why. Each row is one mistake pasted into every entity of a level of
// 500; read and played 300 steps, the level gives the row's one line and no
// second line.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_component_types.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

// Loads areas that hold deliberate mistakes through the world fixture and compares the logged
// lines with the expected wording. The table from rows() drives the first test: a row writes its
// prefab or script files, its entity function is called for 1 to kMany to build one area text, and
// the captured lines are matched against the row's fragments. The other tests build their own text
// for a prefab with several mistakes, a repeated key deep in a large file, and mistakes at the top
// of the level. Files must be on disk and a LogCapture in place before the area is loaded, because
// the load is where the messages are expected. The tests share one level path, and those that walk
// a table empty the area after each row.
constexpr int kSteps = 300;
// With this many copies, a message given once per entity would be counted 500 times instead of
// once.
constexpr int kMany = 500;

// Rows are filled by position, so the member order matters and only `check` may be left out. The
// test calls `files` and `entity` without looking whether they are set; a row with nothing to
// write passes an empty lambda.
struct Row {
    // Goes into the scoped trace, so a failure names the row it came from.
    const char* mistake;
    // Writes the files the level names (prefabs).
    std::function<void()> files;
    // The i-th entity (from 1) of the level, as written in its "entities".
    std::function<std::string(int)> entity;
    // What the one line holds; `about` is in that line alone.
    std::vector<std::string> line;
    // Counted on its own over the captured mistake lines. It should be short and particular to the
    // mistake, so that a second message in other words is caught too, which the longer `line`
    // would miss.
    std::string about;
    // What the entities end as, when it matters (checked on the first).
    std::function<void(Area&)> check = {};
};

// Joins name and number with a space: named(3, "Box", R"("is active": true)") gives {"name": "Box
// 3", "is active": true}. Both texts are pasted in unescaped, and `rest` must hold at least one
// complete member, or a comma is left hanging before the closing brace.
std::string named(int i, const std::string& name, const std::string& rest) {
    return R"({"name": ")" + name + " " + std::to_string(i) + R"(", )" + rest + "}";
}

constexpr const char* kLevel = "assets/areas/mistakes.area.json";
// Written with different contents by the last row of the table and by the prefab test, so each
// writes it anew before its own load.
constexpr const char* kCrate = "assets/prefabs/odd_crate.prefab.json";
constexpr const char* kPost = "assets/prefabs/odd_post.prefab.json";
constexpr const char* kDrum = "assets/prefabs/odd_drum.prefab.json";
constexpr const char* kBarrel = "assets/prefabs/odd_barrel.prefab.json";

// The instance has only its name and its link, so any mistake reported for it has to come from the
// prefab's file.
std::string crateInstance(int i) {
    return named(i, "Crate",
                 std::string(R"("is instance": true, "prefab_link": {"prefab_path": ")") + kCrate + R"("})");
}

// A script reading "Blast Radius" and "fuse" as it is loaded, and one with
// no data of its own (no onIO).
constexpr const char* kBomb = "assets/scripts/bomb.lua";
constexpr const char* kQuiet = "assets/scripts/quiet.lua";
// Shared by the three rows about script data. The names passed to `fn` in onIO are the ones the
// data keys are held against: "Blast Radus" is expected to bring the proposal "Blast Radius".
void writeBombScripts() {
    // onIO hands `fn` the field's present value, the key and the data, and stores what comes back.
    test::writeTextFile(kBomb, R"(
function onInit(owner, inst)
    inst.radius = 10
    inst.fuse = 1
end
function onIO(owner, inst, data, fn)
    inst.radius = fn(inst.radius, "Blast Radius", data)
    inst.fuse = fn(inst.fuse, "fuse", data)
end
)");
    // No function here names a data key, so the row that gives this script "volume" expects a line
    // without a proposal.
    test::writeTextFile(kQuiet, "function onUpdate(owner, inst, dt) end\n");
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. In a fragment list, neighbouring literals without a comma join into one fragment,
// while a comma starts another that must be found in the same line; a comma lost or added changes
// what is tested. Fragments starting with "] field" begin at the bracket that closes the file
// name.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"an unknown component name", [] {},
         [](int i) { return named(i, "Ghost", R"("components": {"Spriet": {}, "Combat": {"max_health": 3}})"); },
         {"] field \"components/Spriet\" of the entity [Ghost 1]: there is no component of this name here (did you "
          "mean \"Sprite\"?); it is not read, and a save leaves it out."},
         "Spriet",
         [](Area& area) {
             // A failed ASSERT leaves only this lambda, not the test, so the row's clean-up still
             // runs. It also keeps the lines below from using a null entity.
             Entity* ghost = area.findEntity("Ghost 1");
             ASSERT_NE(ghost, nullptr);
             EXPECT_NE(ghost->getComponent<CombatComponent>(), nullptr) << "the other components are read";
         }},
        {"a misspelt entity field", [] {},
         [](int i) { return named(i, "Lamp", R"("tranform": {"position": {"x": 3, "y": 0, "z": 0}})"); },
         {"] field \"tranform\" of the entity [Lamp 1]: there is no field of this name here (did you mean "
          "\"transform\"?)"},
         "tranform"},
        {"a misspelt field inside a transform", [] {},
         [](int i) { return named(i, "Post", R"("transform": {"positon": {"x": 3, "y": 0, "z": 0}})"); },
         {"] field \"transform/positon\" of the entity [Post 1]: there is no field of this name here (did you mean "
          "\"position\"?)"},
         "positon"},
        {"a misspelt component field", [] {},
         [](int i) { return named(i, "Barrel", R"("components": {"Combat": {"max_helth": 40}})"); },
         {"] field \"Combat/max_helth\" of the entity [Barrel 1]: there is no field of this name here (did you mean "
          "\"max_health\"?)"},
         "max_helth"},
        {"a field nothing is near", [] {},
         [](int i) { return named(i, "Barrel", R"("components": {"Combat": {"loot table": 4}})"); },
         {"] field \"Combat/loot table\" of the entity [Barrel 1]: there is no field of this name here; it is not "
          "read, and a save leaves it out."},
         "loot table"},
        {"components as a list", [] {}, [](int i) { return named(i, "Rock", R"("components": [])"); },
         {"] field \"components\" of the entity [Rock 1]: the value [] is an array, not an object of components by "
          "name; no component is read."},
         "components\""},
        {"a component as a number", [] {},
         [](int i) { return named(i, "Lamp", R"("components": {"Sprite": -1e30, "Combat": {"max_health": 3}})"); },
         {"] field \"Sprite\" of the entity [Lamp 1]: the value -1e30 is a number, not an object of the "
          "component's fields; the component is read with its defaults."},
         "-1e30"},
        {"a prefab's component as a list",
         [] { test::writeTextFile(kPost, R"({"name": "Post", "flags": 1, "components": {"Collider": []}})"); },
         [](int i) {
             // The instances are well formed and the list stands in the prefab, so the line is
             // expected to name the prefab's file and its entity [Post], without an instance
             // number.
             return named(i, "Post",
                          std::string(R"("is instance": true, "prefab_link": {"prefab_path": ")") + kPost + R"("})");
         },
         {"odd_post.prefab.json] field \"Collider\" of the entity [Post]: the value [] is an array, not an "
          "object of the component's fields; the component is read with its defaults."},
         "the value []"},
        {"children as text", [] {}, [](int i) { return named(i, "Tree", R"("children": "none")"); },
         {"] field \"children\" of the entity [Tree 1]: the value \"none\" is text, not a list of entities; no child "
          "is read."},
         "\"none\""},
        {"behaviours as a number", [] {}, [](int i) { return named(i, "Bot", R"("behaviors": 5)"); },
         {"] field \"behaviors\" of the entity [Bot 1]: the value 5 is a number, not an object of behaviours by name; "
          "no behaviour is read."},
         "behaviors\""},
        {"a number among the level's entities", [] {}, [](int i) { return i == 1 ? std::string("7") : named(i, "Box", R"("is active": true)"); },
         {"] field \"entities\": the value 7 is a number, not an entity's object; no entity is made of it."},
         "the value 7",
         [](Area& area) {
             // Only the first element is the bare 7; Box 2 to Box 500 are proper objects. An
             // entity made from the number would have no name, hence the search for the empty one.
             EXPECT_EQ(area.findEntity(""), nullptr) << "no entity without a name is made of it";
         }},
        {"text among an entity's children", [] {},
         [](int i) { return named(i, "Pole", R"("children": ["flag", {"name": "Top"}])"); },
         {"] field \"children\" of the entity [Pole 1]: the value \"flag\" is text, not an entity's object; no entity "
          "is made of it."},
         "\"flag\"",
         [](Area& area) {
             // The text stands before the object in the list, so finding "Top" shows that reading
             // goes on past the bad element.
             Entity* pole = area.findEntity("Pole 1");
             ASSERT_NE(pole, nullptr);
             // Of the two elements only the object may count, which gives 1. The check is fatal
             // because the next line takes element 0.
             ASSERT_EQ(pole->children().size(), 1u);
             EXPECT_EQ(pole->children()[0]->name(), "Top");
         }},
        {"-1 in an unsigned field", [] {},
         [](int i) { return named(i, "Tile", R"("components": {"Sprite": {"flags": -1}})"); },
         {"] field \"Sprite/flags\" of the entity [Tile 1]: the value -1 is outside what this field holds (whole numbers "
          "from 0 to 4294967295); the field keeps its default."},
         "the value -1"},
        {"2^32 in an unsigned field", [] {},
         [](int i) { return named(i, "Tile", R"("components": {"Sprite": {"flags": 4294967296}})"); },
         {"] field \"Sprite/flags\" of the entity [Tile 1]: the value 4294967296 is outside what this field holds "
          "(whole numbers from 0 to 4294967295)"},
         "4294967296 is"},
        {"a fraction in an unsigned field", [] {},
         [](int i) { return named(i, "Tile", R"("components": {"Sprite": {"flags": 1.5}})"); },
         {"] field \"Sprite/flags\" of the entity [Tile 1]: the value 1.5 is not a whole number; 1 is "
          "read."},
         "1.5"},
        {"a misspelt key of a sound", [] {},
         [](int i) {
             // The path in the line follows the nesting: component, "handles", the slot's key
             // "honk", then the field. "isLoopin" is also the start of "isLooping", so `about`
             // ends with the closing quote; without it a line naming only the correct key would
             // count as well.
             return named(i, "Horn", R"("components": {"Audio": {"handles": {"honk": {"name": "honk", "isLoopin": true}}}})");
         },
         {"] field \"Audio/handles/honk/isLoopin\" of the entity [Horn 1]: there is no field of this name here (did "
          "you mean \"isLooping\"?)"},
         "isLoopin\""},
        {"a sound's loop as text", [] {},
         [](int i) {
             // The sound's name is valid, leaving the loop value as the one thing to report. Text
             // is not turned into a truth value: "yes" is expected to end as a sound that does not
             // loop.
             return named(i, "Horn", R"("components": {"Audio": {"handles": {"honk": {"name": "honk", "isLooping": "yes"}}}})");
         },
         {"] field \"Audio/handles/honk/isLooping\" of the entity [Horn 1]: the value \"yes\" is text, not true or "
          "false; the sound does not loop."},
         "\"yes\""},
        {"a sound's name as a number", [] {},
         [](int i) {
             // The slot's key is still the valid "honk"; it is the sound named inside the slot
             // that is a number.
             return named(i, "Horn", R"("components": {"Audio": {"handles": {"honk": {"name": 7, "isLooping": false}}}})");
         },
         {"] field \"Audio/handles/honk/name\" of the entity [Horn 1]: the value 7 is a number, not a sound's name; "
          "the slot is left without a sound."},
         "the value 7"},
        {"a polygon without a finite mass", [] {},
         [](int i) {
             // The triangle's area, about 5e29, still fits a 32-bit float, but the square of the
             // -1e30 coordinate, 1e60, is far past the float maximum of about 3.4e38. The two raw
             // literals join into one JSON text, and the second closes the braces opened in the
             // first.
             return named(i, "Wall", R"("components": {"Collider": {"type": "Polygon", "polygon_vertices": )"
                                     R"([{"x": 0, "y": -1e30}, {"x": 1, "y": 0}, {"x": 0, "y": 1}]}})");
         },
         {"] field \"Collider/polygon_vertices\" of the entity [Wall 1]: the polygon gives no finite mass with the "
          "density 1; it is ignored."},
         "no finite mass"},
        {"a circle without a finite mass", [] {},
         [](int i) {
             // The expected line shows this radius rounded to six digits, 1.28849e+10, whereas
             // rows such as the one for 4294967296 expect the number as written. The radius
             // squared is about 1.7e20 and fits a float; its fourth power, about 2.8e40, does not.
             return named(i, "Ball", R"("components": {"Collider": {"type": "Circle", "circle_radius": 12884901888}})");
         },
         {"] field \"Collider/circle_radius\" of the entity [Ball 1]: the radius 1.28849e+10 gives no finite mass "
          "with the density 1; it is ignored."},
         "no finite mass"},
        {"a name holding a slash", [] {}, [](int i) { return named(i, "Crate/Lid", R"("is active": true)"); },
         {"] field \"name\" of the entity [Crate/Lid 1]: the name [Crate/Lid 1] holds '/', which a name may not "
          "(paths are made of names): the entity is named [CrateLid 1]."},
         "[CrateLid 1]"},
        {"an unknown behaviour name", [] {},
         [](int i) { return named(i, "Runner", R"("behaviors": {"PlayerMovment": {}})"); },
         {"] field \"PlayerMovment\" of the entity [Runner 1]: Could not create behavior [PlayerMovment] as it was not "
          "registered (did you mean \"PlayerMovement\"?)."},
         "PlayerMovment"},
        {"a misspelt behaviour field", [] {},
         [](int i) { return named(i, "Keg", R"("behaviors": {"Explode On Death": {"Blast Radus": 30}})"); },
         {"] field \"Explode On Death/Blast Radus\" of the entity [Keg 1]: there is no field of this name here (did "
          "you mean \"Blast Radius\"?); it is not read, and a save leaves it out."},
         "Blast Radus"},
        {"a behaviour's data as a list", [] {},
         [](int i) { return named(i, "Keg", R"("behaviors": {"Explode On Death": []})"); },
         {"] field \"Explode On Death\" of the entity [Keg 1]: the value [] is an array, not an object of the "
          "behaviour's data; the behaviour is made with its defaults."},
         "the value []"},
        {"a prefab's behaviour data as a number",
         [] {
             // A prefab keeps its behaviours under "behavior_data", where the level's entities use
             // "behaviors".
             test::writeTextFile(kDrum, R"({"name": "Drum", "flags": 1, "behavior_data": {"Explode On Death": 5}})");
         },
         [](int i) {
             // The first fragment stops at "[Drum", so the line may name either the prefab's
             // entity or a numbered instance; the second fragment then fixes the rest of the
             // message.
             return named(i, "Drum",
                          std::string(R"("is instance": true, "prefab_link": {"prefab_path": ")") + kDrum + R"("})");
         },
         {"odd_drum.prefab.json] field \"Explode On Death\" of the entity [Drum", "the value 5 is a number, not an "
          "object of the behaviour's data; the behaviour is made with its defaults."},
         "the value 5"},
        {"an instance's children as a number",
         [] { test::writeTextFile(kBarrel, R"({"name": "Barrel", "flags": 1, "children": [{"name": "Lid"}]})"); },
         [](int i) {
             // The last literal closes the prefab link before adding "children", so the number
             // belongs to the instance and not to the link.
             return named(i, "Barrel",
                          std::string(R"("is instance": true, "prefab_link": {"prefab_path": ")") + kBarrel +
                              R"("}, "children": -1e30)");
         },
         {"] field \"children\" of the entity [Barrel 1]: the value -1e30 is a number, not a list of entities; the "
          "children its prefab gives keep the prefab's looks, and no other child is read."},
         "-1e30",
         [](Area& area) {
             Entity* barrel = area.findEntity("Barrel 1");
             ASSERT_NE(barrel, nullptr);
             // The one child is the "Lid" from the prefab's file: the instance's number neither
             // removes it nor adds another.
             EXPECT_EQ(barrel->children().size(), 1u) << "the prefab's child is made";
         }},
        {"a misspelt Lua behaviour's script list", [] {},
         [](int i) { return named(i, "Sign", R"("behaviors": {"Lua Behavior": {"__scriptLst__": []}})"); },
         {"] field \"Lua Behavior/__scriptLst__\" of the entity [Sign 1]: there is no field of this name here (did "
          "you mean \"__scriptList__\"?)"},
         "__scriptLst__"},
        {"a Lua behaviour's script list as a number", [] {},
         [](int i) { return named(i, "Sign", R"("behaviors": {"Lua Behavior": {"__scriptList__": 5}})"); },
         {"] field \"Lua Behavior/__scriptList__\" of the entity [Sign 1]: the value 5 is a number, not a list of "
          "scripts; no script is attached."},
         "list of scripts"},
        {"a misspelt key in a Lua behaviour's own data", writeBombScripts,
         [](int i) {
             // The script's path is written twice, as an element of the list and as the key of
             // that script's data. "fuse" is spelt as the script asks for it, so only "Blast
             // Radus" is at fault.
             return named(i, "Bomb", std::string(R"("behaviors": {"Lua Behavior": {"__scriptList__": [")") + kBomb +
                                         R"("], ")" + kBomb + R"(": {"Blast Radus": 30, "fuse": 2}}})");
         },
         {"] field \"Lua Behavior/assets/scripts/bomb.lua/Blast Radus\" of the entity [Bomb 1]: there is no field "
          "of this name here (did you mean \"Blast Radius\"?); it is not read, and a save leaves it out."},
         "Blast Radus"},
        {"a Lua script's data whose script is not listed", writeBombScripts,
         [](int i) {
             // The data is spelt correctly but the list is empty, so the complaint is expected for
             // the script's key as a whole and not for "Blast Radius".
             return named(i, "Bomb", std::string(R"("behaviors": {"Lua Behavior": {"__scriptList__": [], ")") + kBomb +
                                         R"(": {"Blast Radius": 30}}})");
         },
         {"] field \"Lua Behavior/assets/scripts/bomb.lua\" of the entity [Bomb 1]: the script "
          "[assets/scripts/bomb.lua] is not in \"__scriptList__\"; its data is not read, and a save leaves it out."},
         "bomb.lua"},
        {"data for a Lua script that reads none", writeBombScripts,
         [](int i) {
             // The script is listed here, which sets this row apart from the one before: the key
             // itself has no reader.
             return named(i, "Bomb", std::string(R"("behaviors": {"Lua Behavior": {"__scriptList__": [")") + kQuiet +
                                         R"("], ")" + kQuiet + R"(": {"volume": 3}}})");
         },
         {"] field \"Lua Behavior/assets/scripts/quiet.lua/volume\" of the entity [Bomb 1]: there is no field of this "
          "name here; it is not read, and a save leaves it out."},
         "volume"},
        {"a key written twice", [] {},
         [](int i) { return named(i, "Barrel", R"("components": {"Combat": {"max_health": 5, "max_health": 6}})"); },
         {"mistakes.area.json] line 1, column ", ": the key \"max_health\" is written twice in one object; the later "
                                                 "value is read and the earlier one left out."},
         "written twice"},
        {"a prefab's unknown component and misspelt field",
         [] {
             // This prefab holds three mistakes, and the row looks at the unknown component alone.
             // Lines about "tranform" and "max_helth" do not disturb the count, since `about` is
             // "Spriet".
             test::writeTextFile(kCrate, R"({"name": "Crate", "flags": 1, "tranform": {},
                 "components": {"Spriet": {}, "Combat": {"max_helth": 3}}})");
         },
         crateInstance,
         {"odd_crate.prefab.json] field \"components/Spriet\" of the entity [Crate]: there is no component"},
         "Spriet"},
    };
    return table;
}

// Adds nothing to the fixture, which supplies `area` and `engine`; it gives these tests a suite
// name of their own.
struct LevelMistakesNamed : test::LevelWorldFixture {};

}  // namespace

// Every row goes through the same area and engine: write, load, play, count, check, empty. The
// lines are counted only after playing, so one count covers both the load and the steps.
TEST_F(LevelMistakesNamed, EachIsSaidOnceWithItsFileFieldAndEntityAndPlayingSaysNoMore) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.mistake);
        // Has to come before the load, which reads the prefabs and scripts that the entities name.
        row.files();
        std::string text = R"({"entities": [)";
        for (int i = 1; i <= kMany; ++i) text += (i > 1 ? ", " : "") + row.entity(i);
        text += "]}";
        test::writeTextFile(kLevel, text);
        // Declared inside the loop, so each row has a capture of its own.
        test::LogCapture log;
        // The mistakes must not make the load fail. A failure here ends the test, and the rows
        // after it are not run.
        ASSERT_TRUE(area->load(kLevel)) << area->loadError();
        engine.setArea(area.get());
        // 300 steps of 1/60 s are 5 s of play, enough for a message repeated on each step to show
        // up as extra lines.
        for (int step = 0; step < kSteps; ++step) engine.fixedUpdate(1.0f / 60.0f);
        const std::vector<std::string> lines = test::mistakeLines(log);
        EXPECT_EQ(test::linesWith(lines, row.line), 1u) << test::joinedLines(lines);
        // Catches a second message about the same mistake even when its wording differs from
        // `line`.
        EXPECT_EQ(test::linesWith(lines, {row.about}), 1u) << "no second line\n" << test::joinedLines(lines);
        // An empty std::function is false here; calling it would throw.
        if (row.check) row.check(*area);
        // The engine lets go of the area before its entities are removed. The next row loads into
        // the same area object, so nothing may be left over for its name and child checks to find.
        engine.setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
    }
}

// The prefab's other mistakes are said too, each once, by the prefab's file.
TEST_F(LevelMistakesNamed, APrefabsMistakesAreSaidByItsFileOnce) {
    // Four mistakes in four places: an entity field, the child list, a component's field and a
    // behaviour's name. The list below has one entry for each.
    test::writeTextFile(kCrate, R"({"name": "Crate", "flags": 1, "tranform": {}, "children": "none",
        "components": {"Combat": {"max_helth": 3}}, "behavior_data": {"Explode On Deth": {}}})");
    std::string text = R"({"entities": [)";
    // Twenty instances share the file, so a report per instance would give 20 lines where 1 is
    // expected.
    for (int i = 1; i <= 20; ++i) text += (i > 1 ? ", " : "") + crateInstance(i);
    text += "]}";
    test::writeTextFile(kLevel, text);
    test::LogCapture log;
    ASSERT_TRUE(area->load(kLevel));
    engine.setArea(area.get());
    for (int step = 0; step < 30; ++step) engine.fixedUpdate(1.0f / 60.0f);
    const std::vector<std::string> lines = test::mistakeLines(log);
    // Each inner list is one expected line: the first fragment gives file and field, the second
    // the reason or proposal, and both must be in the same line. The type is spelt out because
    // nested braces alone cannot be deduced in a range-for.
    for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
             {"odd_crate.prefab.json] field \"tranform\"", "(did you mean \"transform\"?)"},
             {"odd_crate.prefab.json] field \"children\"", "the value \"none\" is text, not a list of entities"},
             {"odd_crate.prefab.json] field \"Combat/max_helth\"", "(did you mean \"max_health\"?)"},
             {"odd_crate.prefab.json] field \"Explode On Deth\"", "(did you mean \"Explode On Death\"?)"}}) {
        // Prints the first fragment, so a failure tells which of the four is missing or repeated.
        EXPECT_EQ(test::linesWith(lines, line), 1u) << line[0] << "\n" << test::joinedLines(lines);
    }
}

// A key written twice in a large level (read in parts on several threads)
// is said as in a small one, where the later key is.
TEST_F(LevelMistakesNamed, AKeyWrittenTwiceIsSaidWhereItIsInALargeLevel) {
    std::string text = "{\"entities\": [\n";
    for (int i = 1; i <= 20000; ++i) {
        text += (i > 1 ? ",\n" : "") + named(i, "Box", i == 15000 ? R"("is active": true, "is active": false)" : R"("is active": true)");
    }
    text += "\n]}";
    test::writeTextFile(kLevel, text);
    test::LogCapture log;
    ASSERT_TRUE(area->load(kLevel));
    // The fragment stops after "column ", so the test fixes the line but leaves the column open.
    // No steps are run, as the message is expected from the load itself.
    EXPECT_EQ(test::linesWith(test::mistakeLines(log), {"mistakes.area.json] line 15001, column ", "the key \"is active\" is written twice"}),
              1u)
        << test::joinedLines(test::mistakeLines(log));
}

// What the level itself holds beside its entities: a key that is none of
// its own, a camera that is no object, a camera zoom past what the camera
// takes. Each is said in one line naming the file and the field; before,
// a misspelt "entities" read an empty level in silence.
TEST_F(LevelMistakesNamed, TheLevelsOwnMistakesAreSaidWithTheirField) {
    // Holds a whole area text instead of an entity to repeat, and one unbroken fragment for the
    // expected line.
    struct LevelRow {
        const char* mistake;
        std::string text;
        std::string line;
    };
    // In the zoom rows the other two axes are 1, so one field is at fault. The value is expected
    // to be replaced by a limit: 12884901888 for x is read as 6, and -1e30 for z as 0.001.
    const std::vector<LevelRow> table = {
        {"a misspelt key of the level", R"({"camera": {}, "entitis": [{"name": "Box"}]})",
         "mistakes.area.json] field \"entitis\": there is no field of this name here (did you mean \"entities\"?)"},
        {"the camera as a list", R"({"camera": [], "entities": []})",
         "mistakes.area.json] field \"camera\": the value [] is an array, not the camera's object; the camera "
         "keeps its place."},
        {"a camera zoom too large", R"({"camera": {"scale": {"x": 12884901888, "y": 1, "z": 1}}, "entities": []})",
         "mistakes.area.json] field \"camera/scale/x\": the value 12884901888 is outside the camera's zoom; 6 is "
         "read."},
        {"a camera depth zoom too small", R"({"camera": {"scale": {"x": 1, "y": 1, "z": -1e30}}, "entities": []})",
         "mistakes.area.json] field \"camera/scale/z\": the value -1e30 is outside the camera's zoom; 0.001 is "
         "read."},
    };
    // The area is never handed to the engine here, so the clean-up needs no setArea(nullptr)
    // first.
    for (const LevelRow& row : table) {
        SCOPED_TRACE(row.mistake);
        test::writeTextFile(kLevel, row.text);
        test::LogCapture log;
        ASSERT_TRUE(area->load(kLevel)) << area->loadError();
        const std::vector<std::string> lines = test::mistakeLines(log);
        EXPECT_EQ(test::linesWith(lines, {row.line}), 1u) << test::joinedLines(lines);
        // The same area object takes the next row's text, so it is emptied first.
        area->clearEntities();
        area->flushDestroyed();
    }
}
