// The script environment's Lua surface, driven from Lua test scripts.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_lua_values.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_lua_test_support.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Runs a whole engine in a temporary working directory. Member order matters: the directory is
// built before the engine and outlives it, and the area, made with the engine's allocator, is
// destroyed before the engine. Tests bind C++ objects to Lua globals, run a script, then check the
// C++ side.
class LuaApi : public ::testing::Test {
protected:
    LuaApi() {
        // The engine's script environment loads the init script from the working directory, so the
        // file has to be there before initialize().
        test::writeInitScript();
        engine.initialize();
        area = std::make_unique<Area>(&engine.generalAllocator());
    }
    ~LuaApi() override {
        // Unreachable Lua values are collected first, while the entities they may refer to still
        // exist.
        env().collectGarbage();
        area->clearEntities();
    }

    ScriptEnvironment& env() { return *engine.scriptEnvironment(); }
    lua_State* L() { return env().state(); }

    // Returns the error text, or an empty string when the script ran to its end. Tests therefore
    // compare with "" for success and search the text for an expected error.
    std::string run(const std::string& code) { return test::runLua(L(), code); }
    // Leaves the Lua stack as it was, since lua_setglobal pops the value that pushEntity put
    // there. The global lasts across later run() calls.
    void setEntity(const char* name, Entity* entity) {
        pushEntity(L(), entity);
        lua_setglobal(L(), name);
    }
    lua_Number number(const char* global) {
        lua_getglobal(L(), global);
        const lua_Number n = lua_tonumber(L(), -1);
        lua_pop(L(), 1);
        return n;
    }

    test::TempWorkingDirectory dir;
    Engine engine{0, nullptr};
    std::unique_ptr<Area> area;
};

}  // namespace

// Compares the two sets in both directions, so an extra global fails the test just as a lost one
// does. A new global for scripts has to be added to the expected list.
TEST_F(LuaApi, GlobalsAreExactlyTheTabledOnes) {
    // Names a state with only the base library already has.
    lua_State* bare = luaL_newstate();
    // The last argument, 1, also sets the global; the copy left on the stack is popped on the next
    // line.
    luaL_requiref(bare, "_G", luaopen_base, 1);
    lua_pop(bare, 1);
    std::set<std::string> baseNames;
    lua_pushglobaltable(bare);
    lua_pushnil(bare);
    while (lua_next(bare, -2)) {
        // Pops the value but leaves the key, which lua_next needs for the next step. lua_tostring
        // may read that key in place because the global names are strings; a number key would be
        // converted and break the traversal.
        lua_pop(bare, 1);
        baseNames.insert(lua_tostring(bare, -1));
    }
    lua_close(bare);

    // A bare environment: other subsystems add their own tables later.
    ScriptEnvironment fresh;
    // A failed start would leave nothing worth comparing, so the test stops here.
    ASSERT_TRUE(fresh.initialize());
    lua_State* S = fresh.state();
    std::set<std::string> added;
    lua_pushglobaltable(S);
    lua_pushnil(S);
    while (lua_next(S, -2)) {
        lua_pop(S, 1);
        const std::string name = lua_tostring(S, -1);
        // Names from the base library are left out, so the expected list holds just what the
        // environment adds.
        if (!baseNames.count(name)) added.insert(name);
    }
    lua_pop(S, 1);
    const std::set<std::string> expected = {"package",
                                            "require",
                                            "coroutine",
                                            "string",
                                            "os",
                                            "math",
                                            "table",
                                            "debug",
                                            "io",
                                            "utf8",
                                            "dbg_push",
                                            "dbg_verbose",
                                            "dbg_warn",
                                            "dbg_error",
                                            "dbg_pop",
                                            "Entity",
                                            "Transform",
                                            "SpriteComponent",
                                            "RenderMaterialHandle",
                                            "Color",
                                            "Rect2f",
                                            "Vec2",
                                            "Vec3",
                                            "Vec4",
                                            "PhysicsMaterial",
                                            "RigidBodyComponent",
                                            "ColliderComponent",
                                            "ParticleEmitterComponent",
                                            "AnimationComponent",
                                            "CameraTargetComponent",
                                            "LightComponent",
                                            "ParallaxComponent",
                                            "TextComponent",
                                            "CombatComponent",
                                            "EaseType",
                                            "oska"};
    // Gathers the differences into one message: " +name" for a global that is not expected, "
    // -name" for an expected one that is absent.
    std::string difference;
    for (const std::string& name : added)
        if (!expected.count(name)) difference += " +" + name;
    for (const std::string& name : expected)
        if (!added.count(name)) difference += " -" + name;
    EXPECT_EQ(difference, "");

    // The global io holds just load and save, while require("io") still returns the standard
    // library with open; the two must remain separate tables. EaseType has 19 names, with LINEAR
    // at 0 and CIRCULAR_IN_OUT at 18, and the value 19 must not appear among them.
    EXPECT_EQ(run(R"(
        local names = {}
        for k in pairs(io) do names[#names + 1] = k end
        table.sort(names)
        assert(table.concat(names, ",") == "load,save", table.concat(names, ","))
        assert(require("io").open ~= nil and io.open == nil)
        assert(EaseType.SINE_IN == 13 and math.type(EaseType.SINE_IN) == "integer")
        assert(EaseType.LINEAR == 0 and EaseType.CIRCULAR_IN_OUT == 18)
        local count, has19 = 0, false
        for _, v in pairs(EaseType) do count = count + 1; if v == 19 then has19 = true end end
        assert(count == 19 and not has19)
        assert(type(oska.makeEnvironmentFile) == "function")
    )"),
              "");
}

// The engine's members with storage and a setter but no getter (the
// collider's radius, vertices and density, the particle emitter's and the
// animation's sprite sheet and current animation) are Lua fields on purpose:
// a start-up warns of none of them (ReflectedFieldsAndProperties reads and
// writes them in place).
TEST_F(LuaApi, StartUpWarnsOfNoEngineField) {
    // The fixture's engine started before the test body, so its lines are gone. A second engine is
    // started with the capture already in place.
    test::LogCapture capture;
    Engine second(0, nullptr);
    second.initialize();
    std::vector<std::string> warnings;
    for (const auto& entry : capture.entries()) {
        // Warnings are recognised by these two phrases, so the phrases must keep step with the
        // engine's wording or the test would pass without checking anything.
        if (entry.text.find("There is a") != std::string::npos || entry.text.find("god awful") != std::string::npos)
            warnings.push_back(entry.text);
    }
    for (const std::string& warning : warnings) ADD_FAILURE() << warning;
}

// Walks through the entity calls in one script, where each step relies on the tree left by the
// step before. addChild picks its overload by type: text creates a child, an Entity is moved under
// the new parent. findChildByIndex counts from 0 and gives nil outside the range, while the table
// from children() counts from 1 as Lua tables do. Deletion is a mark at this point: a removed
// entity still answers isDeleted(), and a second deleteSelf() does no harm.
TEST_F(LuaApi, EntityMethodsFromAScript) {
    Entity* root = area->createEntity("Root");
    setEntity("root", root);
    EXPECT_EQ(run(R"(
        assert(root:name() == "Root" and root:parent() == nil)
        assert(root:isActive() and not root:isDeleted())
        local a = root:addChild("A")
        local b = root:addChild("B")
        assert(a:parent() == root and a:name() == "A")
        local grand = a:addChild("G")
        assert(root:findChildByIndex(0) == a and root:findChildByIndex(1) == b)
        assert(root:findChildByIndex(2) == nil and root:findChildByIndex(-1) == nil)
        assert(root:findChildByName("A/G") == grand)
        assert(root:findChildByName("A/missing") == nil and root:findChildByName("missing/G") == nil)
        local children = root:children()
        assert(#children == 2 and children[1] == a and children[2] == b and children[3] == nil)

        -- re-parenting an entity through the Entity overload of addChild
        assert(b:addChild(grand) == grand and grand:parent() == b and #a:children() == 0)

        assert(not root:hasCollider() and root:getCollider() == nil)
        local s1 = root:addSprite()
        local s2 = root:addSprite()
        assert(s1 == s2 and root:hasSprite() and root:getSprite() == s1)
        root:removeSprite()
        assert(not root:hasSprite())
        root:addText(); root:addCollider()
        root:removeAllComponents()
        assert(not root:hasText() and not root:hasCollider())

        assert(getmetatable(root:area()) ~= nil)
        assert(#root:behaviors() == 0)
        root:setActive(false)
        assert(not root:isActive() and not a:isActive())
        root:setActive(true)
        b:removeChildByName("G")
        assert(grand:isDeleted())
        root:removeChild(a)
        assert(a:isDeleted())
        b:deleteSelf(); b:deleteSelf()
        assert(b:isDeleted())
        assert(root:prefab() == "")
    )"),
              "");
    // A cycle is refused (after an assertion) and changes nothing.
    {
        // Records the assertions raised by the refused calls, so that the script runs on and can
        // check the results.
        test::AssertCapture asserts;
        // Below is already a child of Top, so the first setParent repeats the present relation.
        // The calls that would close a loop are below:addChild(top), which returns nil, and the
        // setParent that puts Top under Below.
        EXPECT_EQ(run(R"(
            local top = root:addChild("Top")
            local below = top:addChild("Below")
            assert(below:addChild(top) == nil and top:parent() == root)
            below:transform():setParent(top:transform())
            top:transform():setParent(below:transform())
            local audio = top:addAudio()
            assert(audio ~= nil and audio.handles == nil and top.addCombat == nil)
        )"),
                  "");
        // Two refused calls must give at least one assertion each; more are allowed, so the count
        // is a lower bound.
        EXPECT_GE(asserts.entries().size(), 2u);
    }
    // Checked from C++ as well: a half-done move would show as a different parent node even if the
    // script saw the right entity.
    EXPECT_EQ(root->findChild("Top")->transform().parentNode(), root->transform().node());
    // Arguments that fit no signature raise an error naming the method and
    // the argument.
    EXPECT_NE(run("root:addChild(3)").find("addChild: argument 1 is the number 3, not text or an Entity"),
              std::string::npos);
    EXPECT_NE(run("root:findChildByName()").find("findChildByName: takes 1 argument, 0 given"), std::string::npos);
    // With a dot instead of a colon Lua passes no self, so the method has to notice that its first
    // argument is absent.
    EXPECT_NE(run("root.name()").find("name: called on nothing, not on an Entity (a method is called with ':')"),
              std::string::npos);
}

// Transform getters hand out references to stored values, not copies: writing pos.x = 7 changes
// what localPosition() returns next. setRotationDegf(90) replaces the whole rotation, so the
// earlier x and y of 1 and 2 become 0 and z becomes pi / 2. setParent(nil) detaches the transform,
// and copyFrom then brings in p's position, whose x is 2.
TEST_F(LuaApi, TransformMethodsAndReferences) {
    Entity* e = area->createEntity("E");
    Entity* p = area->createEntity("P");
    setEntity("e", e);
    setEntity("p", p);
    EXPECT_EQ(run(R"(
        local t = e:transform()
        t:setPosition(Vec3.new())
        local half = Vec3.new(); half.x = 0.5; half.y = 0.5
        t:translate(half)
        local pos = t:localPosition()
        assert(pos.x == 0.5 and pos.y == 0.5 and pos.z == 0)
        pos.x = 7                               -- writes the stored value itself
        assert(t:localPosition().x == 7)
        local r = Vec3.new(); r.x = 1; r.y = 2; r.z = 3
        t:setRotationRad(r)
        t:setRotationDegf(90)
        local rot = t:localRotation()
        assert(rot.x == 0 and rot.y == 0 and math.abs(rot.z - math.pi / 2) < 1e-6)
        local s = Vec3.new(); s.x = 2; s.y = 2; s.z = 1
        t:setScale(s)
        assert(t:localScale().x == 2)
        p:transform():setPosition(s)
        t:setParent(p:transform())
        assert(t:worldPosition().x ~= t:localPosition().x)
        t:setParent(nil)
        assert(getmetatable(t:worldMatrix()) ~= nil and getmetatable(t:localMatrix()) ~= nil)
        local other = p:transform()
        t:copyFrom(other)
        assert(t:localPosition().x == 2)
        t:setRotationDeg(r); t:setRotationRadf(1); t:setOrigin(r)
        assert(t:origin().z == 3)
    )"),
              "");
    // Reading through the C++ entity shows that the script changed the entity's own transform.
    EXPECT_FLOAT_EQ(e->transform().localPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(e->transform().origin().z, 3.0f);
}

// The flips share one flags field and must not disturb each other: flip X is bit 1 and flip Y is
// bit 2, so the value goes 0, 1, 3, then 2 when X is cleared. A direct write to flags replaces the
// whole field, which is why 4 is left at the end. Nested members such as color, uvs and transform
// are written in place.
TEST_F(LuaApi, SpriteComponentFieldsAndFlips) {
    Entity* e = area->createEntity("E");
    setEntity("e", e);
    EXPECT_EQ(run(R"(
        local s = e:addSprite()
        assert(s.flags == 0)
        s:setFlipX(true);  assert(s.flags == 1)
        s:setFlipY(true);  assert(s.flags == 3)
        s:setFlipX(false); assert(s.flags == 2)
        s.color.r = 0.25
        s.uvs:width(0.5)
        s.flags = 4
        local half = Vec3.new(); half.x = 0.5
        s.transform:setPosition(half)
    )"),
              "");
    // Fetched after the script has run, since the script is what adds the component.
    SpriteComponent* sprite = e->getComponent<SpriteComponent>();
    ASSERT_NE(sprite, nullptr);
    EXPECT_FLOAT_EQ(sprite->color.r, 0.25f);
    EXPECT_FLOAT_EQ(sprite->uvs.width(), 0.5f);
    EXPECT_EQ(sprite->flags, 4u);
    EXPECT_FLOAT_EQ(sprite->transform.localPosition().x, 0.5f);
}

// Script references to a component must find it again on use instead of keeping its address, and
// that holds for a reference to a member inside it, such as color.
TEST_F(LuaApi, ComponentReferencesFollowPoolGrowthAndRemoval) {
    Entity* e = area->createEntity("E");
    setEntity("e", e);
    // sprite and color are globals on purpose: locals would end with this chunk, and the later
    // runs need the same references.
    ASSERT_EQ(run("sprite = e:addSprite(); color = sprite.color; sprite.flags = 5"), "");
    // Many more sprites: the pool reallocates its elements.
    for (int i = 0; i < 300; ++i) area->createEntity("filler " + std::to_string(i))->addComponent<SpriteComponent>();
    // With a kept address, this read and write would touch memory the pool has already given up.
    EXPECT_EQ(run("assert(sprite.flags == 5); color.g = 0.5"), "");
    EXPECT_FLOAT_EQ(e->getComponent<SpriteComponent>()->color.g, 0.5f);
    // After removal both references must raise an error, the one to the component and the one to
    // its color member.
    e->removeComponent<SpriteComponent>();
    EXPECT_NE(run("local f = sprite.flags").find("no longer exists"), std::string::npos);
    EXPECT_NE(run("color.r = 1").find("no longer exists"), std::string::npos);
}

TEST_F(LuaApi, DestroyedEntityRaisesInsteadOfDangling) {
    Entity* e = area->createEntity("E");
    setEntity("e", e);
    ASSERT_EQ(run("t = e:transform()"), "");
    // Destroys the entities while Lua still holds e and t, so both globals now refer to something
    // gone. Using them must end in a Lua error that the script can catch, not in a read of freed
    // memory.
    area->clearEntities();
    EXPECT_NE(run("local n = e:name()").find("no longer exists"), std::string::npos);
    EXPECT_NE(run("local p = t:localPosition()").find("no longer exists"), std::string::npos);
    EXPECT_EQ(toEntity(L(), -1), nullptr);
}

// Covers the two ways a C++ member appears in Lua. A field, such as Vec2's x, is read and
// assigned; a property, such as Rect2f's x, is a function that reads with no argument and writes
// with one. A wrong argument count raises an error, whereas a value of the wrong type is logged
// and the old value kept.
TEST_F(LuaApi, ReflectedFieldsAndProperties) {
    Entity* e = area->createEntity("E");
    setEntity("e", e);
    // Must be in place before the script runs, because the refused assignments are counted from
    // its entries.
    test::LogCapture log;
    // Moving the rectangle with r:x(5) keeps the width at 2. polygon_vertices is a live reference
    // that counts from 1, so writing index n + 1 appends to the collider's own list. Two new Color
    // values compare equal, which shows comparison by value and not by identity.
    EXPECT_EQ(run(R"(
        local v = Vec2.new()
        v.x = 3
        assert(v.x == 3)
        assert(not pcall(function() return v:x() end))

        local r = Rect2f.new()
        r:width(2); r:height(3)
        assert(r:width() == 2 and r:x() == 0)
        r:x(5)
        assert(r:x() == 5 and r:width() == 2)
        r:height(1)
        assert(r:height() == 1 and r:y() == 0)
        assert(type(r.x) == "function")
        local ok, err = pcall(function() r:x(1, 2) end)
        assert(not ok and err:find("x: takes 0 or 1 arguments, 2 given"), err)
        r:x("a")                                   -- refused as an assignment: one line, x kept
        assert(r:x() == 5)

        local text = e:addText()
        text.color.r = 0.5
        local s = text.text
        s = s .. "changed"
        text.font_size = "12"                      -- text is not a number: refused
        text.alignment = 2.5                       -- its whole part, said, as a file's
        local collider = e:addCollider()
        collider.density = 7
        local body = e:addRigidBody()
        body.material["static friction"] = 0.75
        body.collide_against = -2.5                -- no unsigned field holds it: refused
        local c = Color.new(); c.r = 0.25
        assert(c == c and Color.new() == Color.new() and not (c == Color.new()))
        local verts = collider.polygon_vertices
        local n = #verts
        local p = Vec2.new(); p.x = 9
        verts[n + 1] = p
        assert(#collider.polygon_vertices == n + 1 and collider.polygon_vertices[n + 1].x == 9)
        local count = 0
        for i, vtx in pairs(verts) do count = count + 1 end
        assert(count == n + 1)
    )"),
              "");
    TextComponent* text = e->getComponent<TextComponent>();
    EXPECT_FLOAT_EQ(text->color.r, 0.5f);
    // A text member arrives as an ordinary Lua string, so appending to s made a new string and
    // left the component alone.
    EXPECT_EQ(text->text, "");
    // Lua would turn "12" into a number, but the field does not, so the size keeps its value of 1.
    EXPECT_FLOAT_EQ(text->font_size, 1.0f);
    // Unlike the other odd values, 2.5 is still used: the whole part, 2, is stored and a line is
    // logged.
    EXPECT_EQ(text->alignment, 2);
    ColliderComponent* collider = e->getComponent<ColliderComponent>();
    EXPECT_FLOAT_EQ(collider->density, 7.0f);
    RigidBodyComponent* body = e->getComponent<RigidBodyComponent>();
    EXPECT_FLOAT_EQ(body->material.staticFriction, 0.75f);
    // -2.5 has no whole part that fits an unsigned field, so nothing is stored, not even a wrapped
    // value.
    EXPECT_EQ(body->collide_against, 0u);
    std::vector<std::string> refused;
    for (const auto& entry : log.entries()) refused.push_back(entry.text);
    // One line each for r:x("a"), font_size, alignment and collide_against, in script order. The
    // wrong argument count raised an error and adds none. The first line names no entity because
    // the rectangle belongs to none.
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_NE(refused[0].find(R"(field "x": the value "a" is text, not a number; it is ignored.)"), std::string::npos)
        << refused[0];
    EXPECT_NE(refused[1].find(R"(field "font_size" of the entity [E]: the value "12" is text, not a number; it is )"
                              "ignored."),
              std::string::npos)
        << refused[1];
    EXPECT_NE(refused[2].find(R"(field "alignment" of the entity [E]: the value 2.5 is not a whole number; 2 is read.)"),
              std::string::npos)
        << refused[2];
    EXPECT_NE(refused[3].find(R"(field "collide_against" of the entity [E]: the value -2.5 is not a whole number )"
                              "from 0 to 4294967295; it is ignored."),
              std::string::npos)
        << refused[3];
}

TEST_F(LuaApi, LogFunctionsAreTextOnlyAndPopIsClamped) {
    // The engine has already started in the fixture, and this fixture does not reset the log
    // itself, so depth 0 has to be set here.
    resetLogState();
    test::LogCapture capture;
    // The push brings the depth to 1, the pop of -1 does nothing, and the pop of 1000 is cut down
    // to the one level that is open. The C++ dbg_pop has no such limit and may take the depth
    // below zero.
    EXPECT_EQ(run("dbg_push('50% done %s') dbg_pop(-1) dbg_pop(1000)"), "");
    ASSERT_FALSE(capture.entries().empty());
    EXPECT_EQ(capture.entries()[0].text, " 50% done %s:\n");
    EXPECT_EQ(logDepth(), 0);
    std::size_t pops = 0;
    // Adds 1 for each LOG_POP entry, since the comparison converts to 0 or 1.
    for (const auto& entry : capture.entries()) pops += entry.level == LOG_POP;
    EXPECT_EQ(pops, 1u);
}

// string.dump turns the function into a precompiled chunk, which replaces the init script in the
// temporary directory. The environment must accept source text alone. The chunk would define a
// well-formed oska table if it ran, so oska being nil afterwards proves that it was refused before
// running, not that it ran and failed.
TEST_F(LuaApi, BinaryInitScriptIsRefused) {
    // Goes through require("io") because the global io has no open. Mode "wb" keeps the bytes
    // unchanged on platforms that translate line endings.
    ASSERT_EQ(run(R"(
        local f = require("io").open("assets/scripts/oska_init.lua", "wb")
        f:write(string.dump(function() oska = { makeEnvironmentFile = function() end } end))
        f:close()
    )"),
              "");
    test::LogCapture capture;
    ScriptEnvironment fresh;
    EXPECT_FALSE(fresh.initialize());
    EXPECT_TRUE(capture.contains("attempt to load a binary chunk"));
    // The Lua state is still usable after a failed initialize(), which lets the test look for the
    // global.
    lua_getglobal(fresh.state(), "oska");
    EXPECT_TRUE(lua_isnil(fresh.state(), -1));
    lua_pop(fresh.state(), 1);
}

TEST_F(LuaApi, IoOverloadsByValueType) {
    JsonValue data;
    // The script works on the C++ object itself, so what it saves can be read from data afterwards
    // without any copying back.
    lua::pushReference(L(), &data);
    lua_setglobal(L(), "data");
    Entity* e = area->createEntity("Saved");
    setEntity("e", e);
    // Numbers pass through float: 2^24 + 1 is 16777217, which float cannot hold, so 16777216 comes
    // back, and 0.1 returns changed by about 1.5e-9. The first argument of io.load picks the
    // overload and is also the result when the key is absent or holds another type. Without an
    // object, loading returns that value, but saving raises an error because there is nowhere to
    // write.
    EXPECT_EQ(run(R"(
        -- strings and numbers come back; numbers through float
        assert(io.load(2^24 + 1, "absent", data) == 2^24)
        assert(io.load("keep", "absent", data) == "keep")
        local saved = io.save(0.1, "n", data)
        assert(saved ~= 0.1 and math.abs(saved - 0.1) < 1e-8)
        assert(io.load(5, "n", data) == saved)
        assert(io.save("hello", "s", data) == "hello")
        io.save("again", "s", data)
        assert(io.load("", "s", data) == "again")
        assert(io.load("x", "n", data) == "x")      -- a number is no text: the value given stays
        assert(io.load(3, "s", data) == 3)          -- nor is text a number
        io.save(nil, "nothing", data)
        io.load(nil, "nothing", data)
        local c = Color.new(); c.r = 1; c.g = 0.5; c.b = 0; c.a = 1
        io.save(c, "color", data)
        local back = Color.new()
        io.load(back, "color", data)
        assert(back == c)
        local r = Rect2f.new(); r:width(4)
        io.save(r, "rect", data)
        io.save(e, "entity", data)
        io.save(e:transform(), "transform", data)
        assert(not pcall(io.save, true, "b", data))   -- a boolean fits no overload
        assert(not pcall(io.save, "v", 3, data))       -- nor a number as the key
        assert(not pcall(io.load, "v", "k"))           -- nor too few arguments
        assert(io.load("v", "k", nil) == "v")          -- no object: nothing read
        local ok, err = pcall(io.save, "v", "k", nil)
        assert(not ok and err:find("no JSON object"))
    )"),
              "");
    ASSERT_TRUE(data.isObject());
    // Compares with the float value widened to double; the plain double 0.1 would not match.
    EXPECT_DOUBLE_EQ(data["n"].getNumber(), static_cast<double>(0.1f));
    EXPECT_EQ(data["s"].getString(), "again");
    // Saving nil still creates the member, as an object with nothing in it.
    EXPECT_TRUE(data["nothing"].isObject());
    EXPECT_EQ(data["nothing"].getObject().begin(), data["nothing"].getObject().end());
    EXPECT_DOUBLE_EQ(data["color"]["g"].getNumber(), 0.5);
    EXPECT_DOUBLE_EQ(data["rect"]["width"].getNumber(), 4.0);
    EXPECT_EQ(data["entity"]["name"].getString(), "Saved");
    EXPECT_TRUE(data["transform"].isObject());

    // Saving into a JSON null makes it an object of one member.
    JsonValue null;
    lua::pushReference(L(), &null);
    lua_setglobal(L(), "null");
    EXPECT_EQ(run("io.save(1, 'only', null)"), "");
    ASSERT_TRUE(null.isObject());
    std::size_t members = 0;
    // Counts members by walking the object, leaving out any with an empty key.
    for (const auto& member : null.getObject()) members += member.key.empty() ? 0 : 1;
    EXPECT_EQ(members, 1u);
}

// A script that cannot be loaded still gives a table, and the failure is told by the log alone.
// Callers can index the result without checking for nil, but they cannot tell from its type that
// the load failed.
TEST_F(LuaApi, ScriptTablesFromFiles) {
    test::writeTextFile("assets/scripts/door.lua", "speed = 3");
    LuaRef door = env().loadTableFromFile("assets/scripts/door.lua");
    ASSERT_EQ(door.type(), LUA_TTABLE);
    test::LogCapture capture;
    LuaRef missing = env().loadTableFromFile("assets/scripts/none.lua");
    EXPECT_EQ(missing.type(), LUA_TTABLE);
    EXPECT_TRUE(capture.contains("There was a lua error."));
}

// Rect2f takes its edges as left, top, right and bottom values: (1, 2, 5, 7) has width 5 - 1 = 4
// and height 7 - 2 = 5. Edges are put back in order after an operation, so (1, 2, 4, 6) * -2 gives
// (-8, -12, -2, -4). The numbers are small integers or binary fractions, which float holds
// exactly, so == is reliable; a value such as 0.1 would not be.
TEST_F(LuaApi, ConstructorsTakeTheValuesOfTheTypesConstructors) {
    struct Case {
        const char* expression;  // must be true
    };
    const Case made[] = {
        {"Vec2.new().x == 0 and Vec2.new().y == 0"},
        {"Vec2.new(4).x == 4 and Vec2.new(4).y == 4"},
        {"Vec2.new(1, 2).x == 1 and Vec2.new(1, 2).y == 2"},
        {"Vec2.new(Vec3.new(5, 6, 7)).y == 6"},
        {"Vec3.new(1, 2, 3).x == 1 and Vec3.new(1, 2, 3).y == 2 and Vec3.new(1, 2, 3).z == 3"},
        {"Vec3.new(Vec2.new(1, 2), 3).z == 3 and Vec3.new(9, Vec2.new(1, 2)).y == 1"},
        {"Vec3.new(Vec3.new(1, 2, 3)) == Vec3.new(1, 2, 3)"},
        {"Vec4.new(1, 2, 3, 4).w == 4 and Vec4.new(Vec3.new(1, 2, 3), 8).w == 8"},
        {"Vec4.new(Vec2.new(1, 2), Vec2.new(3, 4)).z == 3 and Vec4.new(0.5).y == 0.5"},
        {"Color.new().r == 1 and Color.new().a == 1"},
        {"Color.new(0.25, 0.5, 0.75).b == 0.75 and Color.new(0.25, 0.5, 0.75).a == 1"},
        {"Color.new(0.25, 0.5, 0.75, 0.125).a == 0.125"},
        {"Color.new(Color.new(0, 0, 0, 0)) == Color.new(0, 0, 0, 0)"},
        {"Rect2f.new(1, 2, 5, 7):width() == 4 and Rect2f.new(1, 2, 5, 7):height() == 5"},
        {"Rect2f.new(Vec2.new(1, 2), Vec2.new(3, 5)):y() == 2"},
        {"Rect2f.new(Vec2.new(1, 2), Vec2.new(3, 5)):height() == 3"},
        {"Rect2f.new(Vec2.new(5, 5), Vec2.new(1, 2)) == Rect2f.new(1, 2, 5, 5)"},  // points in either order
        {"Rect2f.new(1, 2, 4, 6) + Rect2f.new(-1, 1, 1, 2) == Rect2f.new(0, 3, 5, 8)"},
        {"Rect2f.new(1, 2, 4, 6) - Rect2f.new(-1, 1, 1, 2) == Rect2f.new(2, 1, 3, 4)"},
        {"Rect2f.new(1, 2, 4, 6) * -2 == Rect2f.new(-8, -12, -2, -4)"},
        {"2 * Rect2f.new(1, 2, 4, 6) == Rect2f.new(2, 4, 8, 12)"},
        {"-Rect2f.new(1, 2, 4, 6) == Rect2f.new(-4, -6, -1, -2)"},
        // Colours add, subtract and scale per component, alpha included, unclamped.
        {"Color.new(0.5, 0.25, 1, 0.75) + Color.new(0.75, -0.5, 0.5, 0.5) == Color.new(1.25, -0.25, 1.5, 1.25)"},
        {"Color.new(0.5, 0.25, 1, 0.75) - Color.new(0.75, -0.5, 0.5, 0.5) == Color.new(-0.25, 0.75, 0.5, 0.25)"},
        {"Color.new(0.5, 0.25, 1, 0.75) * 2 == Color.new(1, 0.5, 2, 1.5)"},
        {"-1 * Color.new(0.5, 0.25, 1, 0.75) == Color.new(-0.5, -0.25, -1, -0.75)"},
        {"PhysicsMaterial.new(PhysicsMaterial.new()) ~= nil"},
    };
    // Each expression runs as its own chunk, so one failure does not hide the ones after it, and
    // the trace names the expression.
    for (const Case& c : made) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(run(std::string("assert(") + c.expression + ")"), "");
    }
    // Covers wrong counts, wrong types and operators between types that do not combine. Text is
    // not read as a number, so Vec3.new('1', 2, 3) fails, and a Color does not stand in for a Vec4
    // although both have four components.
    const char* refused[] = {
        "Vec3.new(1, 2)",         "Vec3.new('1', 2, 3)", "Vec2.new(1, 2, 3)",         "Color.new(1, 2)",
        "Color.new(true, 1, 1)",  "Rect2f.new(1, 2, 3)", "Rect2f.new(Vec2.new(), 1)", "Vec4.new(Color.new())",
        "PhysicsMaterial.new(1)", "Transform.new(3)",        "Rect2f.new() + 1",    "Rect2f.new() * Rect2f.new()",
        "Color.new() + 1",        "Color.new() - Rect2f.new()", "Color.new() * Color.new()",
    };
    // Refused with the engine's own words: the call named with the argument
    // that fits, or no call matching.
    for (const char* code : refused) {
        SCOPED_TRACE(code);
        // The value is assigned to a local because a bare expression such as Rect2f.new() + 1 is
        // not a Lua statement and would fail as a syntax error instead.
        const std::string error = run(std::string("local v = ") + code);
        // Takes the text before the first bracket, so "Vec3.new(1, 2)" gives "Vec3.new".
        const std::string name = std::string(code).substr(0, std::string(code).find('('));
        // Either wording will do, but an empty result, meaning the call was accepted, matches
        // neither and fails.
        EXPECT_TRUE(error.find(lua::kNoMatchingCall) != std::string::npos || error.find(name + ": ") != std::string::npos)
            << error;
    }
}

TEST_F(LuaApi, IoHandlesTheHdrEnumerations) {
    // The starting values differ from those in the JSON below, 3 against 1 and 2 against 0, so a
    // load that did read the document would show.
    HDRconfigurations configuration = static_cast<HDRconfigurations>(3);
    HDRDisplayMethod display = HDR_GAMMA_REINHARD;
    HDRPostBloomMethod bloom = static_cast<HDRPostBloomMethod>(2);
    // The script gets references to the local variables, so a load that wrote anything would
    // change them here.
    lua::pushReference(L(), &configuration);
    lua_setglobal(L(), "configuration");
    lua::pushReference(L(), &display);
    lua_setglobal(L(), "display");
    lua::pushReference(L(), &bloom);
    lua_setglobal(L(), "bloom");
    JsonValue data;
    ASSERT_TRUE(JsonValue::parse(data, R"({"configuration": 1, "display": "ORIGINAL", "bloom": 0})"));
    lua::pushReference(L(), &data);
    lua_setglobal(L(), "data");

    // They have no JSON form: loading leaves them, saving writes an empty object.
    EXPECT_EQ(run("io.load(configuration, 'configuration', data) io.load(display, 'display', data) "
                  "io.load(bloom, 'bloom', data)"),
              "");
    // Loading must succeed without error and still leave the three variables untouched.
    EXPECT_EQ(configuration, static_cast<HDRconfigurations>(3));
    EXPECT_EQ(display, HDR_GAMMA_REINHARD);
    EXPECT_EQ(bloom, static_cast<HDRPostBloomMethod>(2));
    // The members already exist as a number, a text and a number, so this also shows that saving
    // replaces the old value instead of keeping it.
    EXPECT_EQ(run("io.save(configuration, 'configuration', data) io.save(display, 'display', data) "
                  "io.save(bloom, 'bloom', data)"),
              "");
    for (const char* key : {"configuration", "display", "bloom"}) {
        SCOPED_TRACE(key);
        // Stops the test when the key is absent, because the next lines dereference the result of
        // find().
        ASSERT_NE(data.find(key), nullptr);
        EXPECT_TRUE(data.find(key)->isObject());
        EXPECT_EQ(data.find(key)->getObject().begin(), data.find(key)->getObject().end());
    }
}
