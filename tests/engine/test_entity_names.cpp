// Unique entity names: the name an entity gets for a requested name, among its
// siblings when it has a parent and among the other roots (switched off or
// not; not deleted, and serializable: what reaches a file) when it has none,
// through creation, renaming, reparenting, switching off and deletion; and
// the names a level load gives: those the file holds. Every expected name is
// written out.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_file.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

struct EntityNames : ::testing::Test {
    EntityNames() : memory(new unsigned char[kSize]), allocator(memory.get(), kSize), area(&allocator) {}
    static constexpr std::size_t kSize = 64 << 20;
    std::unique_ptr<unsigned char[]> memory;
    FreeListAllocator allocator;
    Area area;

    // An entity carrying exactly `name` (which must hold no '/'), under
    // `parent` or at the root: named as the only child of a holder first,
    // then moved, which keeps a name.
    Entity* place(const std::string& name, Entity* parent) {
        Entity* holder = area.createEntity("#");
        Entity* entity = holder->addChild(name);
        if (parent)
            parent->addChild(entity);
        else
            entity->orphan();
        holder->deleteSelf();
        area.flushDestroyed();
        return entity;
    }

    // The entities of the area in the order they were made or last moved
    // between the lists (the lists keep the newest first).
    static std::vector<const Entity*> inOrder(const EntityList& list) {
        std::vector<const Entity*> out;
        for (const Entity* e = list.head(); e; e = e->next()) out.push_back(e);
        std::reverse(out.begin(), out.end());
        return out;
    }
};

// ---- the rule -----------------------------------------------------------------

struct RuleCase {
    std::vector<std::string> existing;  // the names already there
    std::string requested;
    std::string expected;
};

const std::vector<RuleCase> kRule = {
    {{}, "Enemy", "Enemy"},
    {{"Enemy"}, "Enemy", "Enemy (1)"},
    {{"Enemy", "Enemy (1)"}, "Enemy", "Enemy (2)"},
    {{"Enemy", "Enemy (3)"}, "Enemy", "Enemy (4)"},
    // The largest number counts, even with the plain name free.
    {{"Enemy (3)"}, "Enemy", "Enemy (4)"},
    {{"Enemy (3)", "Enemy (1)"}, "Enemy", "Enemy (4)"},
    // The last group is the number; the groups before it are part of the match.
    {{"Enemy (2) (5)"}, "Enemy", "Enemy (6)"},
    {{"Enemy (12) (3) (9)"}, "Enemy (12)", "Enemy (12) (10)"},
    {{"Foo (1)"}, "Foo (1)", "Foo (1) (1)"},
    {{"Enemy (1) (1)"}, "Enemy (1)", "Enemy (1) (2)"},
    {{"Enemy (1) (1)"}, "Enemy", "Enemy (2)"},
    // A longer request is not matched by a shorter name.
    {{"Enemy"}, "Enemy (1)", "Enemy (1)"},
    // Names that are not the request plus " (N)" groups count for nothing.
    {{"Enemy (x)", "Enemy ()", "Enemy(3)", "Enemy  (3)", "Enemy (1", "Enemy 1)", "Enemy (3) ", "Enemy (-3)",
      "Enemy (3)x", "Enemy (3)(4)", "enemy", "Enemy2", "Enemys (1)"},
     "Enemy",
     "Enemy"},
    {{"Enemy"}, "Ene", "Ene"},
    {{"Enemy"}, "enemy", "enemy"},
    // Digits are read as a number: leading zeros dropped, large ones held at
    // the largest 32-bit number.
    {{"Enemy (007)"}, "Enemy", "Enemy (8)"},
    {{"Enemy (0)"}, "Enemy", "Enemy (1)"},
    {{"Enemy (4294967294)"}, "Enemy", "Enemy (4294967295)"},
    {{"Enemy (4294967295)"}, "Enemy", "Enemy (4294967295)"},
    {{"Enemy (99999999999)"}, "Enemy", "Enemy (4294967295)"},
    // The empty name and names made of groups only.
    {{"", " (3)"}, "", " (4)"},
    {{"Drone"}, "", ""},
    {{""}, "", " (1)"},
    {{" (3)"}, " (3)", " (3) (1)"},
    // The request is plain text.
    {{"a[b", "a[b (2)"}, "a[b", "a[b (3)"},
    {{"xzy"}, "x.y", "x.y"},
    {{"x.y"}, "x.y", "x.y (1)"},
    {{"Enemy (3)"}, "Enemy (\\d)", "Enemy (\\d)"},
    // Slashes are dropped before the count: the name counted is the one the
    // entity takes, so "a/b" beside "ab" never makes a second "ab".
    {{}, "a/b", "ab"},
    {{"ab"}, "a/b", "ab (1)"},
    {{"ab (1)"}, "a/b", "ab (2)"},
    {{}, "/", ""},
};

std::string describe(const RuleCase& c) {
    std::string out = "[" + c.requested + "] among {";
    for (const std::string& name : c.existing) out += "[" + name + "]";
    return out + "}";
}

TEST_F(EntityNames, RuleAmongSiblings) {
    for (const RuleCase& c : kRule) {
        Entity* parent = area.createEntity("Parent");
        for (const std::string& name : c.existing) place(name, parent);
        // Made as a child and renamed as one: both among the siblings.
        Entity* child = parent->addChild(c.requested);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->name(), c.expected) << "new child " << describe(c);
        child->setName("Other");
        child->setName(c.requested);
        EXPECT_EQ(child->name(), c.expected) << "renamed child " << describe(c);
        parent->deleteSelf();
        area.flushDestroyed();
    }
}

TEST_F(EntityNames, RuleAmongRoots) {
    for (const RuleCase& c : kRule) {
        // Every name at the root, and again as a child: a root is named among
        // the roots alone.
        Entity* parent = area.createEntity("#");
        for (const std::string& name : c.existing) {
            place(name, nullptr);
            place(name, parent);
        }
        Entity* root = area.createEntity(c.requested);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->name(), c.expected) << "new root " << describe(c);
        root->setName("Other");
        root->setName(c.requested);
        EXPECT_EQ(root->name(), c.expected) << "renamed root " << describe(c);
        area.clearEntities();
        area.flushDestroyed();
    }
}

// A name asked for as it stands: taken only by an entity of that exact name
// in the same place (a sibling, or another root for a root), never by a
// numbered namesake nor by an entity that is deleted.
TEST_F(EntityNames, ANameAskedForAsItStandsIsGivenWhenFree) {
    struct Case {
        const char* what;
        std::vector<std::string> existing;
        std::string requested;
        bool given;
        std::string expected;
    };
    const Case cases[] = {
        {"nobody has it", {}, "Door", true, "Door"},
        {"numbered namesakes only", {"Door (1)", "Door (4)"}, "Door", true, "Door"},
        {"a longer name", {"Door Button"}, "Door", true, "Door"},
        {"taken", {"Door (1)", "Door"}, "Door", false, "Old"},
        {"the slash is dropped", {}, "a/b", true, "ab"},
        {"the slash is dropped, then taken", {"ab"}, "a/b", false, "Old"},
    };
    for (const Case& c : cases) {
        for (const bool asChild : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (asChild ? ", among siblings" : ", among roots"));
            Entity* parent = area.createEntity("#");
            for (const std::string& name : c.existing) place(name, asChild ? parent : nullptr);
            Entity* entity = asChild ? parent->addChild("Old") : area.createEntity("Old");
            ASSERT_EQ(entity->name(), "Old");
            EXPECT_EQ(entity->setNameIfFree(c.requested), c.given);
            EXPECT_EQ(entity->name(), c.expected);
            area.clearEntities();
            area.flushDestroyed();
        }
    }

    // A root is named against roots alone, switched off or not; deleted
    // ones, and ones that never reach a file, hold no name; asking for its
    // own name changes nothing.
    Entity* holder = area.createEntity("Holder");
    holder->addChild("Lamp");
    Entity* root = area.createEntity("Root");
    EXPECT_TRUE(root->setNameIfFree("Lamp")) << "a child's name is no root's";
    place("Gone", nullptr)->deleteSelf();
    EXPECT_TRUE(root->setNameIfFree("Gone"));
    place("Asleep", nullptr)->setActive(false);
    EXPECT_FALSE(root->setNameIfFree("Asleep")) << "a switched-off root keeps its name";
    place("Helper", nullptr)->setSerializable(false);
    EXPECT_TRUE(root->setNameIfFree("Helper"));
    EXPECT_TRUE(root->setNameIfFree("Helper"));
    EXPECT_EQ(root->name(), "Helper");
    Entity* child = holder->addChild("Bulb");
    holder->addChild("Wick")->deleteSelf();
    EXPECT_TRUE(child->setNameIfFree("Wick")) << "a deleted sibling holds no name";
    EXPECT_FALSE(child->setNameIfFree("Lamp"));
    EXPECT_EQ(child->name(), "Wick");

    // The name given is counted: a new root of that name is numbered.
    EXPECT_EQ(area.createEntity("Helper")->name(), "Helper (1)");
}

// ---- through changes ------------------------------------------------------------

// One step of a story: make a root or a child, rename, move, switch off or
// on, delete, destroy what was deleted; after each step but the last kind,
// the name the entity must carry.
enum class Op { Root, Child, Rename, MoveUnder, Orphan, Off, On, Delete, Flush };

struct Step {
    Op op;
    std::string who;        // the label the entity goes by in the story
    std::string parent;     // the parent's label, for Child and MoveUnder
    std::string requested;  // for Root, Child and Rename
    std::string expected;
};

Step root(std::string who, std::string requested, std::string expected) {
    return {Op::Root, std::move(who), {}, std::move(requested), std::move(expected)};
}
Step child(std::string who, std::string parent, std::string requested, std::string expected) {
    return {Op::Child, std::move(who), std::move(parent), std::move(requested), std::move(expected)};
}
Step rename(std::string who, std::string requested, std::string expected) {
    return {Op::Rename, std::move(who), {}, std::move(requested), std::move(expected)};
}
Step moveUnder(std::string who, std::string parent, std::string expected) {
    return {Op::MoveUnder, std::move(who), std::move(parent), {}, std::move(expected)};
}
Step other(Op op, std::string who, std::string expected) { return {op, std::move(who), {}, {}, std::move(expected)}; }
Step flush() { return {Op::Flush, {}, {}, {}, {}}; }

struct Story {
    const char* title;
    std::vector<Step> steps;
};

const std::vector<Story> kStories = {
    {"creation numbers repeats",
     {
         root("a", "Drone", "Drone"),
         root("b", "Drone", "Drone (1)"),
         root("c", "Drone", "Drone (2)"),
         root("d", "Drone (1)", "Drone (1) (1)"),
         root("e", "Drone", "Drone (3)"),
         root("f", "Drone (1)", "Drone (1) (2)"),
         root("g", "Dr", "Dr"),
     }},
    {"renaming frees the old name and leaves the entity's own out",
     {
         root("a", "Drone", "Drone"),
         root("b", "Drone", "Drone (1)"),
         root("c", "Drone", "Drone (2)"),
         rename("c", "Boss", "Boss"),
         root("d", "Drone", "Drone (2)"),
         rename("d", "Drone", "Drone (2)"),
         rename("b", "Boss", "Boss (1)"),
         rename("d", "Drone", "Drone (1)"),
         rename("a", "Drone", "Drone (2)"),
         rename("c", "Boss", "Boss (2)"),
     }},
    {"switched-off roots keep counting; children never count for roots",
     {
         root("a", "Drone", "Drone"),
         root("b", "Drone", "Drone (1)"),
         other(Op::Off, "b", "Drone (1)"),
         root("c", "Drone", "Drone (2)"),
         other(Op::On, "b", "Drone (1)"),
         root("d", "Drone", "Drone (3)"),
         // Switching a parent off switches off its children.
         root("pack", "Pack", "Pack"),
         child("e", "pack", "Scout", "Scout"),
         other(Op::Off, "pack", "Pack"),
         root("g", "Scout", "Scout"),
         root("h", "Pack", "Pack (1)"),
         other(Op::On, "pack", "Pack"),
         root("i", "Scout", "Scout (1)"),
         root("j", "Pack", "Pack (2)"),
         // A switched-off root is named among the others when renamed.
         other(Op::Off, "a", "Drone"),
         rename("a", "Drone", "Drone (4)"),
     }},
    {"deleted roots stop counting at once",
     {
         root("a", "Drone", "Drone"),
         root("b", "Drone", "Drone (1)"),
         other(Op::Delete, "b", "Drone (1)"),
         root("c", "Drone", "Drone (1)"),
         flush(),
         root("d", "Drone", "Drone (2)"),
         // Deleting a parent takes its children's names with it.
         root("pack", "Pack", "Pack"),
         child("e", "pack", "Scout", "Scout"),
         other(Op::Delete, "pack", "Pack"),
         root("f", "Scout", "Scout"),
         root("g", "Pack", "Pack"),
         flush(),
         root("h", "Scout", "Scout (1)"),
     }},
    {"children are named among their siblings",
     {
         root("trail", "Jump Trail", "Jump Trail"),
         root("p", "Player", "Player"),
         child("t1", "p", "Jump Trail", "Jump Trail"),
         child("t2", "p", "Jump Trail", "Jump Trail (1)"),
         root("q", "Player", "Player (1)"),
         child("t3", "q", "Jump Trail", "Jump Trail"),
         // A root counts the other roots alone.
         root("r", "Jump Trail", "Jump Trail (1)"),
         // A deleted sibling counts until it is destroyed.
         other(Op::Delete, "t2", "Jump Trail (1)"),
         child("t4", "p", "Jump Trail", "Jump Trail (2)"),
         flush(),
         child("t5", "p", "Jump Trail", "Jump Trail (3)"),
         // A switched-off sibling counts.
         other(Op::Off, "t5", "Jump Trail (3)"),
         child("t6", "p", "Jump Trail", "Jump Trail (4)"),
         rename("t4", "Jump Trail", "Jump Trail (5)"),
     }},
    {"moving keeps names; the new place counts them",
     {
         root("p", "Player", "Player"),
         child("a", "p", "Shield", "Shield"),
         root("q", "Player", "Player (1)"),
         child("b", "q", "Shield", "Shield"),
         // Two siblings of one name: both count, neither is renamed.
         moveUnder("b", "p", "Shield"),
         child("c", "p", "Shield", "Shield (1)"),
         child("d", "q", "Shield", "Shield"),
         // An orphan keeps its name and counts among the roots.
         other(Op::Orphan, "c", "Shield (1)"),
         root("e", "Shield", "Shield (2)"),
         other(Op::Delete, "e", "Shield (2)"),
         other(Op::Delete, "c", "Shield (1)"),
         flush(),
         // Children named "Shield" count for no root.
         other(Op::Delete, "a", "Shield"),
         flush(),
         root("f", "Shield", "Shield"),
         other(Op::Delete, "b", "Shield"),
         flush(),
         rename("f", "Shield", "Shield"),
         other(Op::Delete, "d", "Shield"),
         flush(),
         rename("f", "Shield", "Shield"),
         // A root moved under a parent is named among its new siblings.
         root("g", "Shield", "Shield (1)"),
         moveUnder("g", "q", "Shield (1)"),
         rename("g", "Shield", "Shield"),
     }},
};

TEST_F(EntityNames, StoriesGiveTheWrittenNames) {
    for (const Story& story : kStories) {
        std::map<std::string, Entity*> known;
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            const Step& s = story.steps[i];
            Entity* self = nullptr;
            switch (s.op) {
                case Op::Root:
                    self = known[s.who] = area.createEntity(s.requested);
                    break;
                case Op::Child:
                    self = known[s.who] = known.at(s.parent)->addChild(s.requested);
                    break;
                case Op::Rename:
                    (self = known.at(s.who))->setName(s.requested);
                    break;
                case Op::MoveUnder:
                    known.at(s.parent)->addChild(self = known.at(s.who));
                    break;
                case Op::Orphan:
                    (self = known.at(s.who))->orphan();
                    break;
                case Op::Off:
                    (self = known.at(s.who))->setActive(false);
                    break;
                case Op::On:
                    (self = known.at(s.who))->setActive(true);
                    break;
                case Op::Delete:
                    (self = known.at(s.who))->deleteSelf();
                    break;
                case Op::Flush:
                    area.flushDestroyed();
                    break;
            }
            if (!self) continue;
            EXPECT_EQ(self->name(), s.expected) << story.title << ", step " << i + 1;
        }
        area.clearEntities();
    }
}

// ---- a level load -------------------------------------------------------------

// A load keeps every name the file holds, in the file's order, switched-off
// roots in their places. Only two entities of one name under one parent are
// told apart: the later one is numbered as a new entity of that name would
// be, and one line names both (one line, too, for three or more).
TEST_F(EntityNames, LevelLoadGivesTheWrittenNames) {
    test::TempWorkingDirectory dir;
    struct Root {
        std::string requested;
        bool active;
        std::vector<std::string> children;
        std::string expected;
        std::vector<std::string> expectedChildren;
    };
    const std::vector<Root> roots = {
        {"Drone", true, {"Part", "Part", "Part (1)"}, "Drone", {"Part", "Part (2)", "Part (1)"}},
        {"Drone", true, {"Drone"}, "Drone (4)", {"Drone"}},
        {"Drone (1)", true, {}, "Drone (1)", {}},
        {"Drone (3)", false, {}, "Drone (3)", {}},
        {"Drone", true, {}, "Drone (5)", {}},
        {"Part", true, {"Part", "", ""}, "Part", {"Part", "", " (1)"}},
        {"", true, {}, "", {}},
        {"a/b", true, {"c/d"}, "ab", {"cd"}},
    };
    JsonValue level;
    level.setObject();
    JsonValue::ArrayType& entities = level["entities"].assignArray({}).getArray();
    for (const Root& root : roots) {
        JsonValue element;
        element["name"] = root.requested;
        element["is active"] = root.active;
        JsonValue::ArrayType children;
        for (const std::string& name : root.children) {
            JsonValue child;
            child["name"] = name;
            children.push_back(child);
        }
        element["children"] = children;
        entities.push_back(element);
    }
    const std::string path = dir.path() + "/names.area.json";
    ASSERT_TRUE(writeFileAtomically(path.c_str(), JsonValue::toString(level, true)));

    test::LogCapture log;
    area.load(path);
    std::vector<const Entity*> loaded;
    for (const auto& [key, root] : area.roots()) loaded.push_back(root);
    ASSERT_EQ(loaded.size(), roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        EXPECT_EQ(loaded[i]->name(), roots[i].expected) << "root " << i;
        EXPECT_EQ(loaded[i]->isActive(), roots[i].active) << roots[i].expected;
        std::vector<std::string> children;
        for (const Entity* child : loaded[i]->children()) children.push_back(child->name());
        EXPECT_EQ(children, roots[i].expectedChildren) << roots[i].expected;
    }
    std::vector<std::string> said;
    for (const auto& entry : log.entries())
        if (entry.text.find("both named") != std::string::npos || entry.text.find(" are named [") != std::string::npos)
            said.push_back(entry.text);
    std::vector<std::string> expectedLines = {
        "[" + path + "]: 3 entities among the root entities are named [Drone], the first of them entity 1; the "
        "later ones are read as [Drone (4)] to [Drone (5)].",
        "[" + path + "]: entities 1 and 2 under [Drone] are both named [Part]; the later one is read as [Part (2)].",
        "[" + path + "]: entities 2 and 3 under [Part] are both named []; the later one is read as [ (1)].",
    };
    ASSERT_EQ(said.size(), expectedLines.size());
    for (std::size_t i = 0; i < said.size(); ++i)
        EXPECT_NE(said[i].find(expectedLines[i]), std::string::npos) << said[i];
}

// A name not given as text (a number, null, none at all) is read as "", as
// a name written "" is: the namesakes it makes are numbered and said by
// what each is read as, whatever made the names alike, and every renaming
// the line names is the one the entity holds.
TEST_F(EntityNames, NamesakesOfNamesNotGivenAsTextAreSaidAsRead) {
    test::TempWorkingDirectory dir;
    const std::string path = dir.path() + "/unnamed.area.json";
    ASSERT_TRUE(writeFileAtomically(path.c_str(), R"({"entities": [
        {"name": "PB", "children": [{"name": 5}, {"name": null}, {"name": ""}, {}]},
        {"name": "Door", "children": [{"name": null}, {"name": "Hinge"}]},
        {"name": false}, {"name": ""}]})"));
    test::LogCapture log;
    area.load(path);
    std::vector<const Entity*> roots;
    for (const auto& [key, root] : area.roots()) roots.push_back(root);
    ASSERT_EQ(roots.size(), 4u);
    std::vector<std::string> children;
    for (const Entity* child : roots[0]->children()) children.push_back(child->name());
    EXPECT_EQ(children, (std::vector<std::string>{"", " (1)", " (2)", " (3)"}));
    children.clear();
    for (const Entity* child : roots[1]->children()) children.push_back(child->name());
    EXPECT_EQ(children, (std::vector<std::string>{"", "Hinge"}));
    EXPECT_EQ(roots[2]->name(), "");
    EXPECT_EQ(roots[3]->name(), " (1)");

    std::vector<std::string> said;
    for (const auto& entry : log.entries())
        if (entry.text.find("both named") != std::string::npos || entry.text.find(" are named [") != std::string::npos)
            said.push_back(entry.text);
    const std::vector<std::string> expected = {
        "[" + path + "]: entities 3 and 4 among the root entities are both named []; the later one is read as [ (1)].",
        "[" + path +
            "]: 4 entities under [PB] are named [], the first of them entity 1; the later ones are read as "
            "[ (1)] to [ (3)].",
    };
    ASSERT_EQ(said.size(), expected.size()) << test::joinedLines(said);
    for (std::size_t i = 0; i < said.size(); ++i) EXPECT_NE(said[i].find(expected[i]), std::string::npos) << said[i];
}

// A '/' in a name is dropped and said at one level, an error, whether the
// name comes from a file (its file, field and entity named) or from a
// script or the program.
TEST_F(EntityNames, ASlashInANameIsAnErrorFromAFileAndFromAScript) {
    test::TempWorkingDirectory dir;
    const std::string path = dir.path() + "/slash.area.json";
    ASSERT_TRUE(writeFileAtomically(path.c_str(), R"({"entities": [{"name": "Left/Arm"}]})"));
    test::LogCapture log;
    area.load(path);
    Entity* made = area.createEntity("Right/Arm");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "RightArm");
    std::vector<std::pair<std::uint32_t, std::string>> said;
    for (const auto& entry : log.entries())
        if (entry.text.find("holds '/'") != std::string::npos) said.emplace_back(entry.level, entry.text);
    ASSERT_EQ(said.size(), 2u);
    for (const auto& [level, text] : said) EXPECT_EQ(level, LOG_ERROR) << text;
    EXPECT_NE(said[0].second.find("[" + path + "] field \"name\" of the entity [Left/Arm]: the name [Left/Arm] holds"),
              std::string::npos)
        << said[0].second;
    EXPECT_NE(said[1].second.find("The name [Right/Arm] holds '/', which a name may not (paths are made of names): "
                                  "the entity is named [RightArm]."),
              std::string::npos)
        << said[1].second;
}

// Many repeats in one level: the numbers run on without gaps.
TEST_F(EntityNames, LargeLevelNumbersRepeatsInOrder) {
    test::TempWorkingDirectory dir;
    constexpr int kRoots = 250;
    JsonValue level;
    level.setObject();
    JsonValue::ArrayType& entities = level["entities"].assignArray({}).getArray();
    for (int r = 0; r < kRoots; ++r) {
        JsonValue root;
        root["name"] = std::string("Drone");
        JsonValue::ArrayType children;
        for (const char* name : {"Part", "Part", "Part (1)"}) {
            JsonValue child;
            child["name"] = std::string(name);
            children.push_back(child);
        }
        root["children"] = children;
        entities.push_back(root);
    }
    const std::string path = dir.path() + "/many.area.json";
    ASSERT_TRUE(writeFileAtomically(path.c_str(), JsonValue::toString(level, true)));

    test::LogCapture log;
    area.load(path);
    // One line for the name the roots share, however many share it.
    std::vector<std::string> rootLines;
    for (const auto& entry : log.entries())
        if (entry.text.find("among the root entities") != std::string::npos) rootLines.push_back(entry.text);
    ASSERT_EQ(rootLines.size(), 1u) << test::joinedLines(rootLines);
    EXPECT_NE(rootLines[0].find("250 entities among the root entities are named [Drone], the first of them entity 1; "
                                "the later ones are read as [Drone (1)] to [Drone (249)]."),
              std::string::npos)
        << rootLines[0];
    std::vector<std::string> rootNames;
    for (const Entity* e : inOrder(area.activeEntities)) {
        if (e->parent()) continue;
        rootNames.push_back(e->name());
        std::vector<std::string> children;
        for (const Entity* child : e->children()) children.push_back(child->name());
        EXPECT_EQ(children, (std::vector<std::string>{"Part", "Part (2)", "Part (1)"})) << e->name();
    }
    ASSERT_EQ(rootNames.size(), static_cast<std::size_t>(kRoots));
    EXPECT_EQ(rootNames[0], "Drone");
    for (int r = 1; r < kRoots; ++r)
        EXPECT_EQ(rootNames[static_cast<std::size_t>(r)], "Drone (" + std::to_string(r) + ")");
}

}  // namespace
