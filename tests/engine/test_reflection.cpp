/*
 * Checks the reflection layer from the bottom up: first how one member descriptor picks among
 * storage, getters and setters, then how whole records, vectors, arrays, rectangles, colors and
 * enumerations travel to and from JSON. Small local records stand in for engine types: Probe
 * counts accessor calls, Box has accessors and no reflected storage, Gadget mixes the kinds. A
 * typical test parses a short text, reads it into an object with known starting values and checks
 * both what changed and what did not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/scripting/oska_reflection.h"
#include "support/oska_test_support.h"

namespace {

using oska::JsonValue;
using oska::makeMember;
using oska::MemberDescriptor;

// Lets a test write its JSON inline. The parse result is not checked here, so a test that depends
// on the kind of the value asserts it itself.
JsonValue parsed(const std::string& text) {
    JsonValue value;
    JsonValue::parse(value, text);
    return value;
}

// Every accessor counts its calls, so the precedence rules show.
struct Probe {
    // The start values differ on purpose: 1 means the storage answered, 2 means one of the
    // reference getters did, and 30 means the value getter did.
    float storage = 1.0f;
    float other = 2.0f;
    int constRefGets = 0, valueGets = 0, refGets = 0;
    int constRefSets = 0, valueSets = 0;
    float lastSet = 0.0f;

    const float& constRefGetter() const {
        // The getter must be const to fit its descriptor slot, yet has to count. The cast is valid
        // as long as the Probe itself is not declared const, which holds for the tests below.
        ++const_cast<Probe*>(this)->constRefGets;
        return other;
    }
    float valueGetter() const {
        ++const_cast<Probe*>(this)->valueGets;
        return 30.0f;
    }
    float& refGetter() {
        ++refGets;
        return other;
    }
    void constRefSetter(const float& v) {
        ++constRefSets;
        // The setters record the value here and leave storage alone, so a write that bypasses them
        // shows up in storage.
        lastSet = v;
    }
    void valueSetter(float v) {
        ++valueSets;
        lastSet = v;
    }
};

using ProbeMember = MemberDescriptor<Probe, float>;
// Has every accessor filled in. The tests copy it and clear one slot after another to expose the
// next choice; the shared descriptor itself stays unchanged.
const ProbeMember full = makeMember("p", &Probe::storage)
                             .withConstRefGetter(&Probe::constRefGetter)
                             .withConstRefSetter(&Probe::constRefSetter)
                             .withValueGetter(&Probe::valueGetter)
                             .withValueSetter(&Probe::valueSetter)
                             .withRefGetter(&Probe::refGetter);

// Clears the preferred getter at each step, so the results run 30, 2, 2, 1. Both reference getters
// return the same field, so only the call counters tell the two middle steps apart.
TEST(MemberDescriptor, GetPrefersValueThenConstRefThenRefThenStorage) {
    Probe p;
    EXPECT_EQ(full.get(p), 30.0f);
    EXPECT_EQ(p.valueGets, 1);

    auto noValue = full;
    noValue.valueGetter = nullptr;
    EXPECT_EQ(noValue.get(p), 2.0f);
    EXPECT_EQ(p.constRefGets, 1);

    auto refOnly = noValue;
    refOnly.constRefGetter = nullptr;
    EXPECT_EQ(refOnly.get(p), 2.0f);
    EXPECT_EQ(p.refGets, 1);

    EXPECT_EQ(makeMember("p", &Probe::storage).get(p), 1.0f);
}

// Compares addresses rather than values, since the question is which object the reference is bound
// to. The shown order is reference getter, const-reference getter, storage for getRef, and
// const-reference getter, storage, reference getter for getConstRef.
TEST(MemberDescriptor, GetRefAndGetConstRefUseDifferentOrders) {
    Probe p;
    // getRef: reference getter first.
    EXPECT_EQ(&full.getRef(p), &p.other);
    EXPECT_EQ(p.refGets, 1);
    EXPECT_EQ(p.constRefGets, 0);
    // getConstRef: const-reference getter first.
    EXPECT_EQ(&full.getConstRef(p), &p.other);
    EXPECT_EQ(p.constRefGets, 1);
    EXPECT_EQ(p.refGets, 1);
    // Without the const-reference getter, getConstRef takes the storage
    // before the reference getter; getRef still takes the reference getter.
    auto noConstRef = full;
    noConstRef.constRefGetter = nullptr;
    EXPECT_EQ(&noConstRef.getConstRef(p), &p.storage);
    EXPECT_EQ(p.refGets, 1);
    EXPECT_EQ(&noConstRef.getRef(p), &p.other);
    EXPECT_EQ(p.refGets, 2);
    // Without the reference getter, getRef goes to the const-reference getter
    // before the storage.
    auto noRef = full;
    noRef.refGetter = nullptr;
    EXPECT_EQ(&noRef.getRef(p), &p.other);
    // The second call in this test; the first came from getConstRef on the full descriptor.
    EXPECT_EQ(p.constRefGets, 2);
}

// The order is const-reference setter, value setter, reference getter, storage. Each block uses
// its own Probe, so its counters start at zero.
TEST(MemberDescriptor, SetPrecedence) {
    {
        Probe p;
        full.set(p, 5.0f);
        EXPECT_EQ(p.constRefSets, 1);
        EXPECT_EQ(p.valueSets, 0);
        EXPECT_EQ(p.lastSet, 5.0f);
        EXPECT_EQ(p.storage, 1.0f);
    }
    {
        Probe p;
        auto d = full;
        d.constRefSetter = nullptr;
        d.set(p, 6.0f);
        EXPECT_EQ(p.valueSets, 1);
        EXPECT_EQ(p.lastSet, 6.0f);
    }
    {
        Probe p;
        auto d = full;
        d.constRefSetter = nullptr;
        d.valueSetter = nullptr;
        d.set(p, 7.0f);  // through the reference getter, not the storage
        EXPECT_EQ(p.other, 7.0f);
        EXPECT_EQ(p.storage, 1.0f);
    }
    {
        Probe p;
        makeMember("p", &Probe::storage).set(p, 8.0f);
        EXPECT_EQ(p.storage, 8.0f);
    }
    {
        // No storage, no setter, no reference getter: nothing happens.
        Probe p;
        // With no member pointer to deduce from, the record and value types have to be spelled
        // out.
        auto getterOnly = makeMember<Probe, float>("p").withValueGetter(&Probe::valueGetter);
        EXPECT_FALSE(getterOnly.hasReference());
        getterOnly.set(p, 9.0f);
        EXPECT_EQ(p.storage, 1.0f);
        EXPECT_EQ(p.other, 2.0f);
        EXPECT_EQ(p.valueSets + p.constRefSets, 0);
    }
}

// A rectangle stored as two corners and reflected through value accessors
// only, as the engine's rectangles are.
struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float x() const { return x0; }
    float y() const { return y0; }
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    void setX(float v) {
        // The far corner must move first, while x0 still holds the old position. From x0 = 0, x1 =
        // 2, setX(5) gives x1 = 5 + 2 = 7 and then x0 = 5; with the lines swapped the width would
        // come out wrong.
        x1 = v + (x1 - x0);
        x0 = v;
    }
    void setY(float v) {
        y1 = v + (y1 - y0);
        y0 = v;
    }
    // Keeps x0, just as setX keeps the width, so the two can run in either order: from corners 0
    // and 2, x = 1 and width = 3 end at 1 and 4 both ways.
    void setWidth(float w) { x1 = x0 + w; }
    void setHeight(float h) { y1 = y0 + h; }

    // The position in this tuple is what std::get uses, so width has to stay at index 2 for the
    // check further down.
    static auto members() {
        return std::make_tuple(
            makeMember<Box, float>("x").withValueGetter(&Box::x).withValueSetter(&Box::setX),
            makeMember<Box, float>("y").withValueGetter(&Box::y).withValueSetter(&Box::setY),
            makeMember<Box, float>("width").withValueGetter(&Box::width).withValueSetter(&Box::setWidth),
            makeMember<Box, float>("height").withValueGetter(&Box::height).withValueSetter(&Box::setHeight));
    }
};

void expectBox(const Box& b, float x0, float y0, float x1, float y1) {
    EXPECT_EQ(b.x0, x0);
    EXPECT_EQ(b.y0, y0);
    EXPECT_EQ(b.x1, x1);
    EXPECT_EQ(b.y1, y1);
}

// Every row starts from the box (0, 0)-(2, 3). A lone "x" moves it, a lone "width" resizes it, and
// an array or a text in place of a number leaves it alone. The two rows with all four keys differ
// in key order and must agree.
TEST(ReflectionJson, AccessorOnlyRecordReadsInTableOrder) {
    struct Case {
        const char* json;
        float x0, y0, x1, y1;
    } cases[] = {
        {"{\"x\": 5}", 5, 0, 7, 3},
        {"{\"width\": 1}", 0, 0, 1, 3},
        {"{\"width\": 10}", 0, 0, 10, 3},
        {"{\"x\": 1, \"y\": 2, \"width\": 3, \"height\": 4}", 1, 2, 4, 6},
        {"{\"height\": 4, \"width\": 3, \"y\": 2, \"x\": 1}", 1, 2, 4, 6},
        {"[1, 2]", 0, 0, 2, 3},
        {"{\"x\": \"a\"}", 0, 0, 2, 3},
    };
    for (const auto& c : cases) {
        Box b{0, 0, 2, 3};
        oska::readJsonValue(b, parsed(c.json));
        SCOPED_TRACE(c.json);
        expectBox(b, c.x0, c.y0, c.x1, c.y1);
    }
    const auto& width = std::get<2>(oska::getMembers<Box>());
    EXPECT_EQ(width.get(Box{2, 0, 5, 1}), 3.0f);
}

// The corners x1 and y1 never reach the JSON; the size does, as 4 - 1 = 3 and 6 - 2 = 4.
TEST(ReflectionJson, AccessorOnlyRecordWritesThroughGetters) {
    JsonValue out;
    oska::writeJsonValue(Box{1, 2, 4, 6}, out);
    EXPECT_EQ(out.getObject().countEntries(), 4u);
    EXPECT_EQ(out.find("x")->getNumber(), 1.0);
    EXPECT_EQ(out.find("y")->getNumber(), 2.0);
    EXPECT_EQ(out.find("width")->getNumber(), 3.0);
    EXPECT_EQ(out.find("height")->getNumber(), 4.0);
}

// A component is replaced only by a number under its own key. Arrays, text and null leave the
// whole vector as it was, and "z" means nothing to a two-component vector.
TEST(ReflectionJson, VectorsReadMemberByMember) {
    struct Case {
        const char* json;
        float x, y;
    } cases[] = {
        {"{\"x\": \"a\"}", 1, 2},     {"{\"y\": true, \"z\": 5}", 1, 2}, {"[3, 4]", 1, 2},
        {"\"text\"", 1, 2},           {"null", 1, 2},                    {"{\"x\": 3.5, \"y\": -1}", 3.5f, -1},
    };
    for (const auto& c : cases) {
        glm::vec2 v(1, 2);
        oska::readJsonValue(v, parsed(c.json));
        EXPECT_EQ(v, glm::vec2(c.x, c.y)) << c.json;
    }
    glm::vec4 v4(1, 2, 3, 4);
    const JsonValue onlyW = parsed("{\"w\": 9}");
    // The pointer form of the reader, with target and source both passed by address. The three
    // absent components keep their values.
    oska::readJsonValue(&v4, &onlyW);
    EXPECT_EQ(v4, glm::vec4(1, 2, 3, 9));
}

TEST(ReflectionJson, WriteValueReplacesAndWriteMembersKeepsForeignKeys) {
    // Starts as an array to show that writing a value discards the old content, whatever its kind.
    JsonValue out = parsed("[1, 2, 3]");
    oska::writeJsonValue(glm::vec3(1, 2, 3), out);
    ASSERT_TRUE(out.isObject());
    EXPECT_EQ(out.getObject().countEntries(), 3u);
    EXPECT_EQ(out.find("z")->getNumber(), 3.0);

    // The old "x" is text, so this also shows that a member's key is overwritten even when its
    // kind differs.
    JsonValue existing = parsed("{\"name\": \"keep\", \"x\": \"old\"}");
    oska::writeJsonMembers(glm::vec2(5, 6), existing);
    EXPECT_EQ(existing.find("name")->getString(), "keep");
    EXPECT_EQ(existing.find("x")->getNumber(), 5.0);
    EXPECT_EQ(existing.find("y")->getNumber(), 6.0);

    // A null value becomes an object once members are written into it.
    JsonValue fromNull;
    const glm::vec4 v(1, 2, 3, 4);
    oska::writeJsonMembers(&v, &fromNull);
    EXPECT_EQ(fromNull.find("w")->getNumber(), 4.0);
}

// A record that mixes the member kinds components use: storage alone, storage
// with a setter that runs owner logic, nested records and arrays.
struct Gadget {
    float speed = 1.0f;
    float density = 1.0f;
    // Left out of the member table. It changes only through setDensity, so a mass of ten times the
    // density proves that the setter ran.
    float mass = 1.0f;
    int count = 0;
    bool enabled = true;
    std::string label = "start";
    glm::vec2 offset{1, 2};
    std::vector<glm::vec2> points;
    std::vector<std::string> tags;
    // Also outside the table, so reading JSON cannot disturb the count.
    int densitySets = 0;

    void setDensity(float d) {
        ++densitySets;
        density = d;
        mass = d * 10.0f;
    }

    // Density names both storage and a setter: it is read from the field but stored through
    // setDensity. The other members are plain storage.
    static auto members() {
        return std::make_tuple(makeMember("speed", &Gadget::speed),
                               makeMember("density", &Gadget::density).withValueSetter(&Gadget::setDensity),
                               makeMember("count", &Gadget::count), makeMember("enabled", &Gadget::enabled),
                               makeMember("label", &Gadget::label), makeMember("offset", &Gadget::offset),
                               makeMember("points", &Gadget::points), makeMember("tags", &Gadget::tags));
    }
};

// An absent key must not call the setter with a default or with the current value, as that would
// rerun the owner's logic. JSON that is not an object is treated the same way.
TEST(ReflectionJson, EmptyObjectChangesNothingAndCallsNoSetter) {
    Gadget g;
    oska::readJsonMembers(g, parsed("{}"));
    EXPECT_EQ(g.densitySets, 0);
    EXPECT_EQ(g.label, "start");
    oska::readJsonMembers(g, parsed("[1]"));
    EXPECT_EQ(g.densitySets, 0);
}

// A value of another kind than the member is written as is named in one line
// each and leaves the member as it was, its setter not called.
TEST(ReflectionJson, WrongKindsLeaveTheMemberAsItWas) {
    Gadget g;
    // Both lists start filled, so a reader that cleared them before checking the kind would be
    // caught.
    g.points = {{1, 1}, {2, 2}};
    g.tags = {"a"};
    oska::test::LogCapture log;
    oska::readJsonMembers(
        g, parsed("{\"speed\": \"x\", \"density\": \"x\", \"count\": 2.9, \"enabled\": 1, \"label\": 5, "
                  "\"offset\": 7, \"points\": 3, \"tags\": {}}"));
    EXPECT_EQ(g.speed, 1.0f);
    EXPECT_EQ(g.densitySets, 0);
    EXPECT_EQ(g.density, 1.0f);
    EXPECT_EQ(g.mass, 1.0f);
    EXPECT_EQ(g.count, 2);
    EXPECT_TRUE(g.enabled);
    EXPECT_EQ(g.label, "start");
    EXPECT_EQ(g.offset, glm::vec2(1, 2));
    EXPECT_EQ(g.points.size(), 2u);
    EXPECT_EQ(g.tags, std::vector<std::string>{"a"});
    // The seven of another kind, and the fraction read as its whole part.
    EXPECT_EQ(log.entries().size(), 8u);
    EXPECT_TRUE(log.contains("field \"count\": the value 2.9 is not a whole number; 2 is read."));
    EXPECT_TRUE(log.contains("field \"label\": the value 5 is not text; the field keeps its default."));
    EXPECT_TRUE(log.contains("field \"tags\": the value {} is not an array; the field keeps its default."));
}

// With storage and a setter but no getter, the value is written from the field. Reading 3 calls
// the setter once, which makes the mass 3 * 10 = 30.
TEST(ReflectionJson, SetterOnlyMemberReadsStorageAndStoresThroughSetter) {
    const auto& density = std::get<1>(oska::getMembers<Gadget>());
    EXPECT_TRUE(density.hasReference());
    Gadget g;
    oska::readJsonMembers(g, parsed("{\"density\": 3}"));
    EXPECT_EQ(g.densitySets, 1);
    EXPECT_EQ(g.mass, 30.0f);
    JsonValue out;
    oska::writeJsonValue(g, out);
    EXPECT_EQ(out.find("density")->getNumber(), 3.0);
}

TEST(ReflectionJson, ArraysTakeTheJsonLengthAndKeepElementMembers) {
    Gadget g;
    g.points = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    // Five points shrink to three, and each survivor is merged with its JSON element: (1, 1) with
    // x 9 gives (9, 1), (2, 2) with y 8 gives (2, 8), and the empty object leaves (3, 3).
    oska::readJsonMembers(g, parsed("{\"points\": [{\"x\": 9}, {\"y\": 8}, {}]}"));
    ASSERT_EQ(g.points.size(), 3u);
    EXPECT_EQ(g.points[0], glm::vec2(9, 1));
    EXPECT_EQ(g.points[1], glm::vec2(2, 8));
    EXPECT_EQ(g.points[2], glm::vec2(3, 3));
    oska::readJsonMembers(g, parsed("{\"points\": [{}, {}, {}, {\"x\": 1}]}"));
    ASSERT_EQ(g.points.size(), 4u);
    EXPECT_EQ(g.points[3], glm::vec2(1, 0));  // new elements start at (0, 0)
    // The list starts empty, so the slot for the 3 is a new empty string; the number is refused
    // and the slot stays empty while its neighbors are filled.
    oska::readJsonMembers(g, parsed("{\"tags\": [\"a\", 3, \"c\"]}"));
    EXPECT_EQ(g.tags, (std::vector<std::string>{"a", "", "c"}));
}

TEST(ReflectionJson, RecordRoundTrip) {
    Gadget g;
    g.speed = 2.5f;
    g.count = -7;
    g.enabled = false;
    // The tab has to be escaped on writing and restored on parsing.
    g.label = "tab\there";
    g.offset = {3, 4};
    g.points = {{1, 2}, {3, 4}};
    g.tags = {"x", "y"};
    g.setDensity(0.5f);
    JsonValue out;
    oska::writeJsonValue(g, out);
    EXPECT_EQ(out.getObject().countEntries(), oska::memberCount<Gadget>());
    // Goes through text, not just through the JSON tree, so number formatting and string escapes
    // are covered too.
    JsonValue reread = parsed(JsonValue::toString(out, true));

    Gadget h;
    oska::readJsonValue(h, reread);
    EXPECT_EQ(h.speed, 2.5f);
    EXPECT_EQ(h.density, 0.5f);
    // Mass is not in the JSON; it is rebuilt by the density setter as 0.5 * 10.
    EXPECT_EQ(h.mass, 5.0f);
    EXPECT_EQ(h.count, -7);
    EXPECT_FALSE(h.enabled);
    EXPECT_EQ(h.label, "tab\there");
    EXPECT_EQ(h.offset, glm::vec2(3, 4));
    EXPECT_EQ(h.points, g.points);
    EXPECT_EQ(h.tags, g.tags);
}

// Each member takes the value under its own key whatever the order of the
// keys, next to foreign keys that nearly match (same length, one letter off,
// a prefix), with members missing, and in objects large enough to be kept
// hashed: the same as looking every key up.
TEST(ReflectionJson, MembersReadTheSameInAnyKeyOrder) {
    // Listed in table order, which the unshuffled rounds below rely on.
    const std::vector<std::string> members = {
        "\"speed\": 2.5", "\"density\": 0.5", "\"count\": -7", "\"enabled\": false", "\"label\": \"L\"",
        "\"offset\": {\"x\": 3}", "\"points\": [{\"y\": 4}]", "\"tags\": [\"t\"]"};
    // Had any of these been taken for a member, its value would differ from the one expected or
    // log a wrong kind.
    const std::vector<std::string> nearMisses = {"\"speee\": 9",  "\"densit\": 9",  "\"count \": 9",
                                                 "\"labels\": \"no\"", "\"Label\": \"no\"", "\"offsett\": 9",
                                                 "\"tag\": [\"no\"]", "\"enabler\": true"};
    // Puts a comma before each part but the first; an empty list gives "{}".
    auto join = [](const std::vector<std::string>& parts) {
        std::string text = "{";
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
        return text + "}";
    };
    std::vector<std::string> cases = {join(members), join({members[0], members[3], members[4], members[7]}),
                                      "{\"tags\": [], \"speed\": 1}"};
    // The fixed seed makes a failing case come back on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> parts;
        for (const std::string& m : members) {
            // Drops each member about one time in five.
            if (random() % 5 != 0) parts.push_back(m);  // some members missing
        }
        if (round % 2 == 0) std::shuffle(parts.begin(), parts.end(), random);  // else in table order
        for (const std::string& n : nearMisses) {
            // Adding one to the size allows insertion at the very end and keeps the modulus above
            // zero when no part was kept.
            if (random() % 2 == 0) parts.insert(parts.begin() + random() % (parts.size() + 1), n);
        }
        // A third of the objects get enough foreign keys to be kept hashed.
        const int extra = round % 3 == 0 ? 40 : 0;
        // Rounds divisible by three are both even and odd, so large objects occur with shuffled
        // members as well as with members in table order.
        for (int i = 0; i < extra; ++i) {
            parts.insert(parts.begin() + random() % (parts.size() + 1),
                         "\"extra" + std::to_string(i) + "\": " + std::to_string(i));
        }
        cases.push_back(join(parts));
    }
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const JsonValue json = parsed(text);
        ASSERT_TRUE(json.isObject());
        // Two fresh records read the same JSON by different routes: one call for the whole record,
        // and one lookup for each member. Any difference between them is a fault of the
        // whole-record route or of the lookup.
        Gadget read;
        oska::readJsonMembers(read, json);
        Gadget looked;
        // The fold over the comma operator visits the members from left to right, in table order.
        std::apply([&](const auto&... member) { (oska::readJsonMember(member, looked, json), ...); },
                   oska::getMembers<Gadget>());
        ASSERT_EQ(read.speed, looked.speed);
        ASSERT_EQ(read.density, looked.density);
        ASSERT_EQ(read.mass, looked.mass);
        // Equal counts show that the setter ran equally often on both routes, not merely that the
        // final density agrees.
        ASSERT_EQ(read.densitySets, looked.densitySets);
        ASSERT_EQ(read.count, looked.count);
        ASSERT_EQ(read.enabled, looked.enabled);
        ASSERT_EQ(read.label, looked.label);
        ASSERT_EQ(read.offset, looked.offset);
        ASSERT_EQ(read.points, looked.points);
        ASSERT_EQ(read.tags, looked.tags);
    }
    // The values themselves, for the order the engine writes.
    Gadget g;
    // Two routes that fail alike would pass the comparison above, so fixed results are checked as
    // well.
    oska::readJsonMembers(g, parsed(join(members)));
    EXPECT_EQ(g.speed, 2.5f);
    EXPECT_EQ(g.mass, 5.0f);
    EXPECT_EQ(g.count, -7);
    EXPECT_FALSE(g.enabled);
    EXPECT_EQ(g.label, "L");
    // Only "x" is in the JSON, so y keeps Gadget's initial 2. The new point below starts at (0, 0)
    // and takes just its y.
    EXPECT_EQ(g.offset, glm::vec2(3, 2));
    EXPECT_EQ(g.points, (std::vector<glm::vec2>{{0, 4}}));
    EXPECT_EQ(g.tags, (std::vector<std::string>{"t"}));
}

// The return value tells whether the key was found. The plain reader merges into the target,
// giving (1, 4), while the "Or" form stores the fallback and returns false when the key is absent.
TEST(ReflectionJson, TypedFieldReadersOnRecords) {
    const JsonValue object = parsed("{\"v\": {\"y\": 4}, \"s\": \"text\"}");
    glm::vec2 v(1, 2);
    EXPECT_TRUE(oska::readJsonField(&v, "v", &object));
    EXPECT_EQ(v, glm::vec2(1, 4));
    EXPECT_FALSE(oska::readJsonFieldOr(&v, "absent", &object, glm::vec2(7, 8)));
    EXPECT_EQ(v, glm::vec2(7, 8));
    // A quaternion exposes no members: reading finds the key but changes nothing, not even y, and
    // writing gives an empty object.
    glm::quat q(1, 0, 0, 0);
    EXPECT_TRUE(oska::readJsonField(&q, "v", &object));
    EXPECT_EQ(q, glm::quat(1, 0, 0, 0));
    // Starts as a number, so becoming an object proves that the old value was replaced.
    JsonValue out(5.0);
    oska::writeJsonValue(q, out);
    EXPECT_TRUE(out.isObject());
    EXPECT_EQ(out.getObject().countEntries(), 0u);
    JsonValue number;
    // A narrow integer type is written as an ordinary JSON number, sign included.
    const std::int16_t small = -3;
    oska::writeJsonValue(small, number);
    EXPECT_EQ(number.getNumber(), -3.0);
}

// Repeats the Box expectations on the engine's rectangle: the braces hold the two corners, while
// the JSON holds a corner and a size, so x = 5 on (0, 0)-(2, 3) gives (5, 0)-(7, 3).
TEST(ReflectionJson, RectangleReadsThroughItsAccessors) {
    struct Case {
        const char* json;
        oska::Rect2f expected;
    } cases[] = {
        {"{\"x\": 5}", {5, 0, 7, 3}},
        {"{\"width\": 1}", {0, 0, 1, 3}},
        {"{\"width\": 10}", {0, 0, 10, 3}},
        {"{\"x\": 1, \"y\": 2, \"width\": 3, \"height\": 4}", {1, 2, 4, 6}},
        {"{\"height\": \"tall\"}", {0, 0, 2, 3}},
        {"7", {0, 0, 2, 3}},
    };
    for (const auto& c : cases) {
        oska::Rect2f r(0, 0, 2, 3);
        oska::readJsonValue(r, parsed(c.json));
        EXPECT_EQ(r, c.expected) << c.json;
    }
    JsonValue out;
    oska::writeJsonValue(oska::Rect2f(1, 2, 4, 6), out);
    EXPECT_EQ(out.getObject().countEntries(), 4u);
    EXPECT_EQ(out.find("x")->getNumber(), 1.0);
    EXPECT_EQ(out.find("y")->getNumber(), 2.0);
    EXPECT_EQ(out.find("width")->getNumber(), 3.0);
    EXPECT_EQ(out.find("height")->getNumber(), 4.0);
    // Index 2 is the width, computed as 5 - 2.
    EXPECT_EQ(std::get<2>(oska::getMembers<oska::Rect2f>()).get(oska::Rect2f(2, 0, 5, 1)), 3.0f);
}

// Reading alpha alone keeps the other three components. The written components are exact in
// binary, so they can be compared as doubles without a tolerance.
TEST(ReflectionJson, ColorReadsAndWritesItsFourComponents) {
    oska::Color c(0.1f, 0.2f, 0.3f, 0.4f);
    oska::readJsonValue(c, parsed("{\"a\": 1}"));
    EXPECT_EQ(c, oska::Color(0.1f, 0.2f, 0.3f, 1.0f));
    JsonValue out = parsed("[1, 2]");
    oska::writeJsonValue(oska::Color(0.5f, 0.25f, 0.0f, 1.0f), out);
    ASSERT_TRUE(out.isObject());
    EXPECT_EQ(out.getObject().countEntries(), 4u);
    EXPECT_EQ(out.find("r")->getNumber(), 0.5);
    EXPECT_EQ(out.find("g")->getNumber(), 0.25);
    EXPECT_EQ(out.find("b")->getNumber(), 0.0);
    EXPECT_EQ(out.find("a")->getNumber(), 1.0);
}

// The enumerators count from zero, and their order has to match the name list below.
enum class Mode { First, Second, Third };

}  // namespace

// A specialization must stand in a namespace that encloses the template's own, so the unnamed
// namespace is closed before it and reopened after it.
template <>
struct oska::JsonEnumNames<Mode> {
    static constexpr const char* names[] = {"FIRST", "SECOND", "THIRD"};
};

namespace {

// An unknown name or a number leaves the value as it was: with Third stored, "second" in lower
// case and 1 both change nothing. Writing 7, which is past the three names, gives null instead of
// text.
TEST(ReflectionJson, EnumerationsByName) {
    Mode m = Mode::First;
    oska::readJsonValue(m, parsed("\"THIRD\""));
    EXPECT_EQ(m, Mode::Third);
    oska::readJsonValue(m, parsed("\"second\""));  // names match exactly
    EXPECT_EQ(m, Mode::Third);
    oska::readJsonValue(m, parsed("1"));
    EXPECT_EQ(m, Mode::Third);
    JsonValue out;
    oska::writeJsonValue(Mode::Second, out);
    EXPECT_EQ(out.getString(), "SECOND");
    oska::writeJsonValue(static_cast<Mode>(7), out);
    EXPECT_TRUE(out.isNull());

    // The same rules on an enumeration that the engine itself names.
    oska::ColorEffects effect = oska::ColorEffects::NOEFFECT;
    oska::readJsonValue(effect, parsed("\"MULTICHANGE\""));
    EXPECT_EQ(effect, oska::ColorEffects::MULTICHANGE);
    oska::writeJsonValue(oska::ColorEffects::CHANGE, out);
    EXPECT_EQ(out.getString(), "CHANGE");
}

}  // namespace
