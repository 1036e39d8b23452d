// A script's assignment to an engine field is checked against what the field
// holds: a value of another kind (text where a number is wanted, a number
// where true or false is, a table, nil) or out of the field's range (NaN, an
// infinity, a number the integer type cannot hold, an enumeration's number
// outside its list) is said in one line naming the script's line, the field
// by its whole path, the entity and the value as written, and the field keeps
// what it held. Before, "heavy" and "red" became 0, -1 became 4294967295, 99
// stayed in an enumeration and the text "false" became true, without a word.
// An engine call given an argument of another kind names the method and the
// argument. Each mistake is said once, however many steps run it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_text_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_script_engine_test.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// The entity every row's script runs on, as a level gives it: a circle
// collider, a sprite, a text and a transform whose values the rows check.
constexpr const char* kThing = R"({"name": "Thing",
    "transform": {"position": {"x": 3e38, "y": 2, "z": 0}, "rotation": {"x": 0, "y": 0, "z": 0.5}},
    "components": {
        "Collider": {"type": "Circle", "is_trigger": false, "circle_radius": 0.5, "density": 2},
        "Sprite": {"color": {"r": 0.25, "g": 0.5, "b": 0.75, "a": 1}, "flags": 6,
                   "texture uvs": {"x": 0, "y": 0, "width": 1, "height": 1}},
        "Text": {"text": "hello"}, "Animation": {"speed": 1}},
    "behaviors": {"Lua Behavior": {"__scriptList__": ["SCRIPT"]}}})";

struct Row {
    const char* statement;  // line 2 of onUpdate; `c`, `s`, `t` and `x` are at hand
    const char* says;       // the line's text from the field (or the failure) on
    std::function<bool(Entity&)> kept;
};

const ColliderComponent& collider(Entity& e) { return *e.getComponent<ColliderComponent>(); }
const SpriteComponent& sprite(Entity& e) { return *e.getComponent<SpriteComponent>(); }

bool colliderKept(Entity& e) {
    const ColliderComponent& c = collider(e);
    return c.type == ColliderType::Circle && !c.is_trigger && c.circle_radius == 0.5f && c.density == 2.0f;
}
bool spriteKept(Entity& e) {
    const SpriteComponent& s = sprite(e);
    // The renderer sets and clears the culled bit as it draws.
    const std::uint32_t flags = s.flags & ~static_cast<std::uint32_t>(SpriteComponent::CULLED);
    return s.color.r == 0.25f && s.color.g == 0.5f && s.color.b == 0.75f && flags == 6u && s.uvs.x() == 0.0f;
}
bool transformKept(Entity& e) {
    const Transform& t = e.transform();
    return t.localPosition() == glm::vec3(3e38f, 2.0f, 0.0f) && t.localRotation() == glm::vec3(0.0f, 0.0f, 0.5f);
}

// Assignments refused: the line is the script's own.
const Row kAssignments[] = {
    {R"(c.density = "heavy")",
     R"(field "density" of the entity [Thing]: the value "heavy" is text, not a number; it is ignored.)", colliderKept},
    {R"(s.color.g = "red")",
     R"(field "color.g" of the entity [Thing]: the value "red" is text, not a number; it is ignored.)", spriteKept},
    {"s.flags = 0/0",
     R"(field "flags" of the entity [Thing]: the value NaN is not a whole number from 0 to 4294967295; it is ignored.)",
     spriteKept},
    {"s.flags = 1e20",
     R"(field "flags" of the entity [Thing]: the value 1e20 is not a whole number from 0 to 4294967295; it is ignored.)",
     spriteKept},
    {R"(s.flags = "lots")",
     R"(field "flags" of the entity [Thing]: the value "lots" is text, not a whole number from 0 to 4294967295; it is ignored.)",
     spriteKept},
    {"s.flags = -1",
     R"(field "flags" of the entity [Thing]: the value -1 is not a whole number from 0 to 4294967295; it is ignored.)",
     spriteKept},
    {"c.type = 99",
     R"(field "type" of the entity [Thing]: the value 99 is not one of 0 ("Polygon") or 1 ("Circle"); it is ignored.)",
     colliderKept},
    {R"(c.is_trigger = "false")",
     R"(field "is_trigger" of the entity [Thing]: the value "false" is text, not true or false; it is ignored.)",
     colliderKept},
    {R"(c.circle_radius = "big")",
     R"(field "circle_radius" of the entity [Thing]: the value "big" is text, not a number; it is ignored.)",
     colliderKept},
    {"c.circle_radius = {}", R"(field "circle_radius" of the entity [Thing]: a table is not a number; it is ignored.)",
     colliderKept},
    {"c.circle_radius = nil",
     R"(field "circle_radius" of the entity [Thing]: the value nil is not a number; it is ignored.)", colliderKept},
    {"s.color.r = 0/0",
     R"(field "color.r" of the entity [Thing]: the value NaN is not a finite number; it is ignored.)", spriteKept},
    {"s.color = 5", R"(field "color" of the entity [Thing]: the value 5 is not a Color; it is ignored.)", spriteKept},
    {R"(s.uvs:x("wide"))",
     R"(field "uvs.x" of the entity [Thing]: the value "wide" is text, not a number; it is ignored.)", spriteKept},
    {R"(c.density = "a\0b" .. string.rep("z", 60))",
     R"(field "density" of the entity [Thing]: the value "a\x00bzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz..." is text, not a number; it is ignored.)",
     colliderKept},
    {"t:setRotationRadf(0/0)",
     R"(field "rotation" of the entity [Thing]: the value NaN is not a finite number; it is ignored.)", transformKept},
    {"t:setPosition(Vec3.new(1/0, 0, 0))",
     R"(field "position" of the entity [Thing]: the value's x, infinity, is not a finite number; it is ignored.)",
     transformKept},
    {"t:translate(Vec3.new(3e38, 0, 0))",
     R"(field "position" of the entity [Thing]: the position's x would not be a finite number; it is ignored.)",
     transformKept},
};

// Engine calls with arguments of another kind: an error naming the method
// and the argument, said once as the hook's failure.
const Row kCalls[] = {
    {R"(t:setPosition("x"))", R"(setPosition: argument 1 is text "x", not a Vec3)", transformKept},
    {"t:setRotationRadf()", "setRotationRadf: takes 1 argument, 0 given", transformKept},
    {R"(owner:setActive("yes"))", R"(setActive: argument 1 is text "yes", not true or false)",
     [](Entity& e) { return e.isActive(); }},
    {"owner:addChild(3)", "addChild: argument 1 is the number 3, not text or an Entity",
     [](Entity& e) { return e.children().empty(); }},
    {"owner.name()", "name: called on nothing, not on an Entity (a method is called with ':')",
     [](Entity& e) { return e.name() == "Thing"; }},
    {"owner:findChildByIndex(0/0)", "findChildByIndex: argument 1 is the number NaN, not a whole number",
     [](Entity& e) { return e.children().empty(); }},
    {"owner.getSprite(c)", "getSprite: called on a ColliderComponent, not on an Entity (a method is called with ':')",
     colliderKept},
    {R"(t:setPosition(Vec3.new("a")))", R"(Vec3.new: argument 1 is text "a", not a number, a Vec3 or a Vec4)",
     transformKept},
    {"t:setPosition(Vec3.new(1, 2))", "Vec3.new: argument 2 is the number 2, not a Vec2", transformKept},
};

class LuaFieldChecks : public test::ScriptEngineTest {
protected:
    // Runs the row's statement at every step of 300 on the entity; the error
    // lines logged meanwhile.
    std::vector<std::string> run(const Row& row, const std::string& script) {
        test::writeTextFile(script, std::string("function onUpdate(owner, inst, dt)\n"
                                                "    local c, s, t, x = owner:getCollider(), owner:getSprite(), "
                                                "owner:transform(), owner:getText() ") +
                                        row.statement + "\nend\n");
        std::string level = kThing;
        level.replace(level.find("SCRIPT"), 6, script);
        test::writeTextFile("assets/areas/level.area.json", "{\"entities\": [" + level + "]}");
        test::LogCapture log;
        area->load("assets/areas/level.area.json");
        engine.setArea(area.get());
        for (int step = 0; step < 300; ++step) engine.fixedUpdate(0.016f);
        std::vector<std::string> lines;
        for (const auto& e : log.entries()) {
            if (e.level == LOG_ERROR) lines.push_back(e.text);
        }
        return lines;
    }
    void clear() {
        engine.setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
    }
};

// The whole line from the script's place on, as the log holds it.
bool endsWith(const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST_F(LuaFieldChecks, AnAssignmentThatDoesNotFitIsSaidOnceAndTheFieldKeepsItsValue) {
    int index = 0;
    for (const Row& row : kAssignments) {
        SCOPED_TRACE(row.statement);
        const std::string script = "assets/scripts/assign" + std::to_string(index++) + ".lua";
        const std::vector<std::string> lines = run(row, script);
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "no line" : lines[0] + (lines.size() > 1 ? lines[1] : ""));
        EXPECT_TRUE(endsWith(lines[0], "[" + script + ":2] " + row.says + "\n")) << lines[0];
        Entity* thing = area->findEntity("Thing");
        ASSERT_NE(thing, nullptr);
        EXPECT_TRUE(row.kept(*thing));
        clear();
    }
}

TEST_F(LuaFieldChecks, AnEngineCallWithAnArgumentOfAnotherKindNamesTheMethodAndTheArgument) {
    int index = 0;
    for (const Row& row : kCalls) {
        SCOPED_TRACE(row.statement);
        const std::string script = "assets/scripts/call" + std::to_string(index++) + ".lua";
        const std::vector<std::string> lines = run(row, script);
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "no line" : lines[0] + (lines.size() > 1 ? lines[1] : ""));
        EXPECT_NE(lines[0].find("ERR: (" + script + ":2: " + row.says + ") in onUpdate of the script [" + script +
                                "] for the entity [Thing]"),
                  std::string::npos)
            << lines[0];
        Entity* thing = area->findEntity("Thing");
        ASSERT_NE(thing, nullptr);
        EXPECT_TRUE(row.kept(*thing));
        clear();
    }
}

// Values that fit are stored as given: whole numbers as numbers with no
// fraction, an enumeration's numbers, true and false, text, a record.
TEST_F(LuaFieldChecks, ValuesThatFitAreStored) {
    const Row row{
        "x.alignment = 18.0 c.type = 0 c.is_trigger = true x.text = 'bye' s.color = Color.new(1, 0, 0, 1) "
        "t:setRotationDegf(90) c.density = 3",
        "", nullptr};
    const std::vector<std::string> lines = run(row, "assets/scripts/fits.lua");
    EXPECT_TRUE(lines.empty()) << lines[0];
    Entity& thing = *area->findEntity("Thing");
    EXPECT_EQ(thing.getComponent<TextComponent>()->alignment, 18);
    EXPECT_EQ(collider(thing).type, ColliderType::Polygon);
    EXPECT_TRUE(collider(thing).is_trigger);
    EXPECT_EQ(collider(thing).density, 3.0f);
    EXPECT_EQ(thing.getComponent<TextComponent>()->text, "bye");
    EXPECT_EQ(sprite(thing).color.g, 0.0f);
    EXPECT_NEAR(thing.transform().localRotation().z, 1.5707964f, 1e-6f);
}

// Lua's own conversions hold wherever a field takes them: a number given to
// text becomes its text, as Lua writes it, with no line (a score shown in a
// label). The largest float's shortest text is a float.
TEST_F(LuaFieldChecks, ANumberGivenToTextBecomesItsTextAndTheLargestFloatFits) {
    const Row row{"x.text = 42 s.color.a = 3.4028235e38", "", nullptr};
    const std::vector<std::string> lines = run(row, "assets/scripts/score.lua");
    EXPECT_TRUE(lines.empty()) << lines[0];
    Entity& thing = *area->findEntity("Thing");
    EXPECT_EQ(thing.getComponent<TextComponent>()->text, "42");
    EXPECT_EQ(sprite(thing).color.a, std::numeric_limits<float>::max());
    clear();
    const Row fraction{"x.text = 2.5", "", nullptr};
    EXPECT_TRUE(run(fraction, "assets/scripts/half.lua").empty());
    EXPECT_EQ(area->findEntity("Thing")->getComponent<TextComponent>()->text, "2.5");
}

// An integer field takes a fraction's whole part from a script as from a
// file, and says so at the script's line (it rounded to 3 in silence).
TEST_F(LuaFieldChecks, AFractionInAnIntegerFieldReadsItsWholePartAsAFileDoes) {
    const Row row{"s.flags = 2.5 x.alignment = -0.5", "", nullptr};
    const std::vector<std::string> lines = run(row, "assets/scripts/fraction.lua");
    ASSERT_EQ(lines.size(), 2u) << test::joinedLines(lines);
    EXPECT_TRUE(endsWith(lines[0], R"([assets/scripts/fraction.lua:2] field "flags" of the entity [Thing]: the value 2.5 is not a whole number; 2 is read.)"
                                   "\n"))
        << lines[0];
    EXPECT_TRUE(endsWith(lines[1], R"(field "alignment" of the entity [Thing]: the value -0.5 is not a whole number; 0 is read.)"
                                   "\n"))
        << lines[1];
    Entity& thing = *area->findEntity("Thing");
    EXPECT_EQ(sprite(thing).flags & ~static_cast<std::uint32_t>(SpriteComponent::CULLED), 2u);
    EXPECT_EQ(thing.getComponent<TextComponent>()->alignment, 0);
}

// Speed 0 plays no animation; a script giving it is told at its line, once,
// and the frame is held with no assertion however many steps run.
TEST_F(LuaFieldChecks, AnAnimationSpeedOfZeroIsSaidAtTheScriptsLine) {
    test::AssertCapture asserts;
    const Row row{"owner:getAnimation().speed = 0", "", nullptr};
    const std::vector<std::string> lines = run(row, "assets/scripts/stop.lua");
    ASSERT_EQ(lines.size(), 1u) << test::joinedLines(lines);
    EXPECT_NE(lines[0].find(R"([assets/scripts/stop.lua:2] field "speed" of the entity [Thing]: the value 0 is no speed an animation plays at)"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(area->findEntity("Thing")->getComponent<AnimationComponent>()->speed, 0.0f);
    EXPECT_TRUE(asserts.entries().empty());
}
