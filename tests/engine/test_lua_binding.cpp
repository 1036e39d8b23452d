// The binding layer on its own: member registration rules, conversions,
// overload order, error translation both ways, owned values and references.

#include <gtest/gtest.h>

#include <glm/vec2.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/asset_io/oska_component_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_lua_reflection.h"
#include "support/oska_lua_test_support.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// A type whose setters leave a visible mark, so a script can tell whether a write went straight to
// the field or through the setter. It also counts its living objects, to show when Lua destroys
// the ones it owns.
struct Probe {
    // Both constructors add one and the destructor takes one away, so a count back at its earlier
    // value means that each object made since then was destroyed once.
    static int alive;
    Probe() { ++alive; }
    Probe(const Probe& other) : a(other.a), b(other.b), quiet(other.quiet), twice(other.twice), p(other.p) {
        ++alive;
    }
    // Assignment creates no object, so unlike the copy constructor it leaves the count alone.
    Probe& operator=(const Probe&) = default;
    ~Probe() { --alive; }

    float a = 1.0f;
    int b = 2;
    int quiet = 3;
    float twice = 0.0f;
    glm::vec2 p{0.0f};

    float value() const { return twice; }
    // Doubling shows that the setter ran: value(4) reads back as 8.
    void setValue(float v) { twice = v * 2.0f; }
    float readOnly() const { return 3.0f; }
    // Writing 7 through this setter would read back as 107, while a plain field write reads back
    // as 7.
    void setB(int v) { b = v + 100; }
    void setQuiet(int v) { quiet = v + 100; }
    const glm::vec2& pos() const { return p; }
    void setPos(const glm::vec2& v) { p = v; }
    // Takes a non-const reference, the one kind of setter that registration refuses.
    void refSet(float& v) { a = v; }
};
int Probe::alive = 0;

}  // namespace

// The specialisation has to stand before the first registerClassT<Probe>, which would otherwise be
// compiled against the general template.
template <>
struct oska::MemberTable<Probe> {
    // Pairs fields, getters and setters in different combinations, complete and incomplete, so
    // that one registration meets both the accepted and the refused cases.
    static auto make() {
        auto broken =
            makeMember<Probe, float>("broken").withValueGetter(&Probe::readOnly).withValueSetter(&Probe::setValue);
        // Assigned directly to the member object. It already has a usable getter and setter by
        // value, yet this one setter is enough to keep "broken" out of Lua.
        broken.refSetter = &Probe::refSet;
        return std::make_tuple(
            makeMember("a", &Probe::a), makeMember("b", &Probe::b).withValueSetter(&Probe::setB),
            makeMember("quiet", &Probe::quiet).withValueSetter(&Probe::setQuiet).withLuaStorage(),
            makeMember<Probe, float>("value").withValueGetter(&Probe::value).withValueSetter(&Probe::setValue),
            makeMember<Probe, float>("readOnly").withValueGetter(&Probe::readOnly), makeMember<Probe, float>("nothing"),
            broken,
            makeMember<Probe, glm::vec2>("pos").withConstRefGetter(&Probe::pos).withConstRefSetter(&Probe::setPos));
    }
};

namespace {

// Gives each test its own Lua state, so types and globals registered by one cannot reach another.
// Vec2 is registered up front because Probe's pos hands one out.
class LuaBinding : public ::testing::Test {
protected:
    LuaBinding() {
        state.openStandardLibraries();
        L = state.raw();
        registerClassT<glm::vec2>("Vec2", L);
    }
    // Returns an empty string when the code succeeds and the error message when it fails.
    // Comparing with "" therefore makes gtest print the Lua error.
    std::string run(const std::string& code) { return test::runLua(L, code); }

    lua::State state;
    // Borrowed from state and valid only as long as it.
    lua_State* L = nullptr;
};

// All the parts must be in one and the same warning. The closing quote after the name matters: a
// search for "b" must not be met by the entry for "broken".
bool hasLine(const test::LogCapture& capture, const std::string& name, int line, const char* text) {
    for (const auto& entry : capture.entries()) {
        if (entry.text.find("\"Probe->" + name + "\"") != std::string::npos &&
            entry.text.find("[" + std::to_string(line) + "]") != std::string::npos &&
            entry.text.find(text) != std::string::npos && entry.level == LOG_WARNING)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(LuaBinding, MemberRegistrationRules) {
    test::LogCapture capture;
    registerClassT<Probe>("Probe", L);
    EXPECT_TRUE(hasLine(capture, "b", 122, "There is a setter but no getter for this field."));
    EXPECT_TRUE(hasLine(capture, "readOnly", 102, "There is a getter but no setter for this field."));
    EXPECT_TRUE(hasLine(capture, "nothing", 129, "There is a snothing for this field."));
    EXPECT_TRUE(hasLine(capture, "broken", 94, "Non constant setters not supported for some god awful reason."));
    // Exactly the four warnings above. This also proves that a, quiet, value and pos registered
    // without one, although quiet has a setter and no getter just like b.
    EXPECT_EQ(capture.entries().size(), 4u);

    EXPECT_EQ(run(R"(
        local p = Probe.new()
        assert(p.a == 1 and type(p.value) == "function")
        p.a = 5; assert(p.a == 5)
        p.b = 7; assert(p.b == 7)                 -- a field: the setter is not run
        p.quiet = 7; assert(p.quiet == 7)         -- a field meant so, without a warning
        p:value(4); assert(p:value() == 8)        -- a method: the setter is run
        assert(p.readOnly == nil and p.nothing == nil and p.broken == nil)
        local pos = p:pos()                       -- refers to the stored value
        pos.x = 3
        assert(p:pos().x == 3)
        assert(not pcall(function() p.missing = 1 end))
    )"),
              "");

    test::LogCapture quiet;
    registerClassT<PhysicsMaterial>("PhysicsMaterial", L);
    EXPECT_TRUE(quiet.entries().empty());
}

TEST_F(LuaBinding, ConversionsAndOverloadOrder) {
    // A lua_CFunction cannot capture anything, so the overloads are built inside it. Returning 1
    // hands the new function to lua_call, which leaves it on the stack for lua_setglobal.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        // The candidates overlap on purpose: "7" could be read as a number but must reach the
        // string version, nil must reach the pointer version as null, and the two-argument version
        // is told apart by argument count alone.
        lua::pushOverloads(
            S, [](int i) { return std::string("int ") + std::to_string(i); },
            [](const std::string& s) { return "string " + s; },
            [](bool b) { return std::string(b ? "bool true" : "bool false"); },
            [](glm::vec2* v) { return std::string(v ? "vec2" : "nil"); }, [](int, int) { return std::string("two"); });
        return 1;
    });
    lua_call(L, 0, 1);
    lua_setglobal(L, "pick");
    test::LogCapture log;
    // 2^31 is 2147483648, one more than the largest int, so it is refused and not wrapped around.
    // In the last pattern "%-" stands for a plain minus sign, which has a special meaning in Lua
    // patterns.
    EXPECT_EQ(run(R"(
        assert(pick(2) == "int 2")
        assert(pick(2.5) == "int 3" and pick(-2.5) == "int -3")   -- half away from zero
        assert(pick("7") == "string 7")                            -- a string is not a number here
        assert(pick(false) == "bool false")
        assert(pick(nil) == "nil" and pick(Vec2.new()) == "vec2")
        assert(pick(1, 2) == "two")
        local ok, err = pcall(pick, {})
        assert(not ok and err:find("no matching function call takes this number of arguments"))
        assert(not pcall(pick))
        local v = Vec2.new()
        v.x = 1; v.y = 4
        v.x = "2.5"; assert(v.x == 1)                   -- text is not a number: refused
        v.y = {}; assert(v.y == 4)                      -- nor is anything else
        v.y = 2.5; assert(v.y == 2.5)
        assert(not pcall(pick, 0/0) and not pcall(pick, 2^31))    -- no int holds them
        local ok, err = pcall(pick, 1, {})
        assert(err:find("no matching function call takes this number of arguments and the specified types: argument 2 "
                        .. "is a table, not a whole number from %-2147483648 to 2147483647"), err)
    )"),
              "");
    std::vector<std::string> refused;
    for (const auto& e : log.entries()) refused.push_back(e.text);
    // A bad field write is logged and skipped, while a bad call raises an error. So only v.x =
    // "2.5" and v.y = {} leave entries here; the failed pick calls add none.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0].find(R"(field "x": the value "2.5" is text, not a number; it is ignored.)"), std::string::npos)
        << refused[0];
    EXPECT_NE(refused[1].find(R"(field "y": a table is not a number; it is ignored.)"), std::string::npos)
        << refused[1];
}

TEST_F(LuaBinding, ErrorsCrossInBothDirections) {
    lua_pushcfunction(L, [](lua_State* S) -> int {
        // The script compares the whole message, so the exception text must arrive in Lua with no
        // position or prefix added.
        lua::pushOverloads(S, []() -> int { throw std::runtime_error("thrown in C++"); });
        return 1;
    });
    lua_call(L, 0, 1);
    lua_setglobal(L, "fail");
    EXPECT_EQ(run(R"(
        local ok, err = pcall(fail)
        assert(not ok and err == "thrown in C++", err)
    )"),
              "");
    const std::string message = run("error('raised in Lua')");
    EXPECT_NE(message.find("raised in Lua"), std::string::npos);
    EXPECT_NE(message.find("stack traceback"), std::string::npos);
    // Neither the successful run nor the failed one may leave anything on the stack.
    EXPECT_EQ(lua_gettop(L), 0);

    bool ran = false;
    lua::protect(L, [&](lua_State*) { ran = true; });
    EXPECT_TRUE(ran);
    // Slot 1 holds nothing that can be indexed, so Lua raises an error, which protect has to turn
    // into a C++ exception.
    EXPECT_THROW(lua::protect(L, [](lua_State* S) { lua_getfield(S, 1, "x"); }), lua::Error);
}

TEST_F(LuaBinding, OwnedValuesAndReferences) {
    registerClassT<Probe>("Probe", L);
    // Taken after registration, so anything that registration itself creates is not counted.
    const int before = Probe::alive;
    ASSERT_EQ(run("local a = Probe.new(); local b = Probe.new()"), "");
    // The two locals went out of reach when the chunk ended; a full collection must run both
    // destructors.
    state.collectGarbage();
    EXPECT_EQ(Probe::alive, before);

    Probe held;
    // Lua gets only the address of this local object, so the global has to be dropped before the
    // object goes out of scope.
    lua::pushReference(L, &held);
    lua_setglobal(L, "held");
    ASSERT_EQ(run("held.a = 9; held:pos().y = 4"), "");
    EXPECT_FLOAT_EQ(held.a, 9.0f);
    // The y value passed through the vector returned by pos(), so that result refers to held.p and
    // is not a copy.
    EXPECT_FLOAT_EQ(held.p.y, 4.0f);
    ASSERT_EQ(run("held = nil"), "");
    state.collectGarbage();  // a reference never destroys its object
    EXPECT_FLOAT_EQ(held.a, 9.0f);
}

// A reference owns nothing, so nothing is left to run when it becomes
// garbage: one collection frees it. Were it kept for a finalizer, a script
// handed new references at every call (its entity, a component) would have
// Lua's memory climb far past what it holds between collections.
TEST_F(LuaBinding, GarbageReferencesGoInOneCollectionAndKeepLaterOperators) {
    registerClassT<Probe>("Probe", L);
    Probe held;
    lua::pushReference(L, &held);  // the type's metatables exist before the operator below
    lua_setglobal(L, "held");
    // Clears earlier garbage first, so that the measured baseline holds only what is really in
    // use.
    state.collectGarbage();
    const std::size_t before = state.memoryUsed();
    lua_gc(L, LUA_GCSTOP, 0);  // all of them garbage at the one collection below
    for (int i = 0; i < 2000; ++i) {
        lua::pushReference(L, &held);
        lua_pop(L, 1);
    }
    // Confirms that the 2000 references were still in memory together. Without this the check
    // after the collection could pass with nothing left to free.
    ASSERT_GT(state.memoryUsed(), before + 2000 * sizeof(lua::Box));
    // An explicit collection works even while the automatic collector is stopped.
    state.collectGarbage();
    lua_gc(L, LUA_GCRESTART, 0);
    // Leaves 1024 bytes for small changes elsewhere, far less than 2000 boxes would take if they
    // survived.
    EXPECT_LT(state.memoryUsed(), before + 1024);

    // An operator given to the type later reaches references as it does copies.
    lua::setMetamethod<Probe>(L, "__add", [](const Probe& a, const Probe& b) { return a.a + b.a; });
    held.a = 4.0f;
    // 4 + 4 adds the reference to itself; 4 + 1 mixes it with an owned copy whose a has the
    // default 1.
    EXPECT_EQ(run("assert(held + held == 8); assert(held + Probe.new() == 5)"), "");
    // Copies that own what they hold are still destroyed by the collection.
    state.collectGarbage();
    // Read after a collection, so the Probe made by the line with the operator is no longer
    // counted.
    const int alive = Probe::alive;
    ASSERT_EQ(run("local copies = {}; for i = 1, 10 do copies[i] = Probe.new() end"), "");
    state.collectGarbage();
    EXPECT_EQ(Probe::alive, alive);
}

TEST_F(LuaBinding, SharedObjectsAndSeveralResults) {
    registerClassT<Probe>("Probe", L);
    auto shared = std::make_shared<Probe>();
    // Watches the object without keeping it alive.
    std::weak_ptr<Probe> watch = shared;
    lua::pushShared(L, shared);
    lua_setglobal(L, "shared");
    // Leaves Lua as the only owner, so from here on the object lives or dies with the global
    // "shared".
    shared.reset();
    lua_pushcfunction(L, [](lua_State* S) -> int {
        // The tuple comes out as two Lua results. Passing nil gives a null pointer, which must not
        // be read, hence the 0.0 in its place.
        lua::pushOverloads(S, [](std::shared_ptr<Probe> p) { return std::make_tuple(p != nullptr, p ? p->a : 0.0f); });
        return 1;
    });
    lua_call(L, 0, 1);
    lua_setglobal(L, "inspect");
    EXPECT_EQ(run(R"(
        shared.a = 6
        local ok, a = inspect(shared)
        assert(ok == true and a == 6)
        assert(inspect(nil) == false)
        assert(not pcall(inspect, Probe.new()))   -- an owned copy is not shared
    )"),
              "");
    // The pointer that inspect received by value is gone again; the object is still alive because
    // the global holds it.
    EXPECT_FALSE(watch.expired());
    ASSERT_EQ(run("shared = nil"), "");
    state.collectGarbage();
    EXPECT_TRUE(watch.expired());
}

// Uses no fixture, since the Lua state has to close in the middle of the test.
TEST(LuaRefLifetime, CopiesMovesAndReleaseAfterClose) {
    // Declared outside the block so that it outlives the state. The other references are declared
    // after the state and so are destroyed before it.
    LuaRef survivor;
    {
        lua::State state;
        lua_State* L = state.raw();
        lua_newtable(L);
        LuaRef first = LuaRef::fromTop(L);
        LuaRef copy = first;
        // A copy gets a reference number of its own, so releasing one leaves the other usable. The
        // raw comparison below shows that both still lead to the same table.
        EXPECT_NE(copy.ref(), first.ref());
        first.push();
        copy.push();
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_pop(L, 2);
        LuaRef moved = std::move(first);
        // The move hands over the reference and makes no second one, so first is left empty.
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.type(), LUA_TTABLE);
        survivor = copy;
        EXPECT_TRUE(survivor.valid());
    }
    // The state is gone: the reference is no longer valid and releasing it
    // does nothing.
    EXPECT_FALSE(survivor.valid());
    EXPECT_EQ(survivor.type(), LUA_TNONE);
    survivor.release();
}
