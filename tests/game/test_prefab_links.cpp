// Prefab instances in a level: what a reload keeps of each instance, and what
// happens to an instance whose prefab file is gone or is not a prefab.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/asset_io/oska_prefab.h"
#include "support/oska_world_fixture.h"

using namespace oska;
using test::parseJson;

namespace {

constexpr const char* kLevel = "assets/areas/level.area.json";
constexpr const char* kCrate = "assets/prefabs/Crate.prefab.json";

// A crate prefab with one child, "Lid".
void writeCrate() {
    test::writeTextFile(kCrate, R"({
        "name": "Crate",
        "transform": {"position": {"x": 9, "y": 9, "z": 0}, "scale": {"x": 1, "y": 1, "z": 1},
                      "rotation": {"x": 0, "y": 0, "z": 0}},
        "components": {"Collider": {"circle_radius": 0.75}},
        "children": [{"name": "Lid", "flags": 1,
                      "transform": {"position": {"x": 0, "y": 1, "z": 0}}}]
    })");
}

// A level of one instance of the path, as a save writes it: its own name,
// transform, components and child.
std::string levelLinkingTo(const std::string& path) {
    return R"({"entities": [{"name": "Crate Renamed", "is instance": true, "is active": true,
        "prefab_link": {"prefab_path": ")" +
           path + R"("},
        "transform": {"position": {"x": 4, "y": 5, "z": 0}, "scale": {"x": 2, "y": 3, "z": 1},
                      "rotation": {"x": 0, "y": 0, "z": 0.5}},
        "components": {"Collider": {"circle_radius": 0.75}, "Sprite": {}},
        "children": [{"name": "Lid", "is instance": true, "prefab_link": {"prefab_path": ""},
                      "transform": {"position": {"x": 0, "y": 2.5, "z": 0}}}],
        "behaviors": {}}]})";
}

// The crate level with a piece of its text (which it holds) replaced.
std::string crateLevelWith(const std::string& piece, const std::string& replacement) {
    std::string level = levelLinkingTo(kCrate);
    const std::size_t at = level.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    if (at != std::string::npos) level.replace(at, piece.size(), replacement);
    return level;
}

struct PrefabLinks : test::InitializedWorldFixture {
    Area area{&engine.generalAllocator()};

    Entity* loadLevel(const std::string& text) {
        test::writeTextFile(kLevel, text);
        return reload();
    }
    // The level read again from its file; its first root.
    Entity* reload() {
        area.load(kLevel);
        area.flushDestroyed();
        for (Entity* e = area.activeEntities.head(); e; e = e->next())
            if (!e->parent()) return e;
        return nullptr;
    }
    // The level's one entity object as a save writes it.
    JsonValue savedEntity() {
        JsonValue root;
        area.write(root);
        const JsonValue* entities = root.find("entities");
        if (!entities || !entities->isArray() || entities->size() != 1) return JsonValue();
        return entities->getArray()[0];
    }
};

void expectSavedLooks(const Entity& e) {
    EXPECT_EQ(e.name(), "Crate Renamed");
    EXPECT_EQ(e.transform().localPosition(), glm::vec3(4, 5, 0));
    EXPECT_EQ(e.transform().localScale(), glm::vec3(2, 3, 1));
    EXPECT_FLOAT_EQ(e.transform().localRotation().z, 0.5f);
    ASSERT_EQ(e.children().size(), 1u);
    EXPECT_EQ(e.children()[0]->name(), "Lid");
    EXPECT_EQ(e.children()[0]->transform().localPosition(), glm::vec3(0, 2.5f, 0));
}

}  // namespace

// An instance whose link does not lead to a prefab keeps everything it was
// saved with, is written back the same way, and says so once.
TEST_F(PrefabLinks, ALinkThatLeadsToNoPrefabKeepsTheInstanceAsSaved) {
    struct Case {
        const char* what;
        const char* path;
        const char* file;  // written at path first; null for none
        const char* reason;
    };
    const Case cases[] = {
        {"missing file", "assets/prefabs/Gone.prefab.json", nullptr, "does not exist"},
        {"a material", "assets/materials/Wall.material.json", R"({"name": "Wall", "shader": "x"})",
         "is not a prefab file"},
        {"an area", "assets/areas/other.area.json", R"({"entities": []})", "is not a prefab file"},
        {"a damaged prefab", "assets/prefabs/Cut.prefab.json", R"({"name": "Cut", "compo)",
         "could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file) test::writeTextFile(c.path, c.file);
        test::LogCapture capture;
        Entity* e = loadLevel(levelLinkingTo(c.path));
        ASSERT_NE(e, nullptr);
        expectSavedLooks(*e);
        EXPECT_TRUE(e->isActive());
        EXPECT_TRUE(e->isPrefabInstance());
        EXPECT_EQ(e->prefab().prefab_path, c.path);
        EXPECT_TRUE(e->hasComponent<SpriteComponent>());
        ASSERT_TRUE(e->hasComponent<ColliderComponent>());
        EXPECT_FLOAT_EQ(e->getComponent<ColliderComponent>()->circle_radius, 0.75f);

        int lines = 0;
        for (const auto& entry : capture.entries()) {
            if (entry.text.find(c.path) == std::string::npos || entry.text.find(kLevel) == std::string::npos)
                continue;
            ++lines;
            EXPECT_NE(entry.text.find("[Crate Renamed]"), std::string::npos) << entry.text;
            EXPECT_NE(entry.text.find(c.reason), std::string::npos) << entry.text;
        }
        EXPECT_EQ(lines, 1);

        JsonValue saved = savedEntity();
        EXPECT_EQ(saved["name"].getString(), "Crate Renamed");
        EXPECT_EQ(saved["prefab_link"]["prefab_path"].getString(), c.path);
        EXPECT_TRUE(saved["is instance"].getBool());
        EXPECT_DOUBLE_EQ(saved["transform"]["scale"]["y"].getNumber(), 3.0);
        EXPECT_NE(saved["components"].find("Sprite"), nullptr);
        EXPECT_EQ(saved["children"].size(), 1u);
    }
}

// Putting the prefab file back brings the instances back: the link was kept,
// and the table reads a file that was missing before.
TEST_F(PrefabLinks, APrefabFilePutBackIsUsedOnTheNextLoad) {
    const std::string level = levelLinkingTo(kCrate);
    Entity* kept = loadLevel(level);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->prefabInstanceOf(), nullptr);
    ASSERT_TRUE(area.save(kLevel));

    // Somebody asked for the prefab while it was missing: an empty entry.
    EXPECT_TRUE(assets().findPrefab(kCrate)->path.empty());

    writeCrate();
    test::LogCapture capture;
    Entity* e = reload();
    ASSERT_NE(e, nullptr);
    Prefab* crate = assets().findPrefab(kCrate);
    EXPECT_EQ(crate->path, kCrate);
    EXPECT_EQ(e->prefabInstanceOf(), crate);
    expectSavedLooks(*e);
    // The prefab supplies the components again: the sprite the kept
    // instance had is not the prefab's.
    EXPECT_FALSE(e->hasComponent<SpriteComponent>());
    EXPECT_TRUE(e->hasComponent<ColliderComponent>());
    EXPECT_FALSE(capture.contains("does not exist"));
}

// A saved instance keeps its own name and transform, and its children theirs;
// the prefab still supplies components, children and behaviours. A new
// instance takes the prefab's.
TEST_F(PrefabLinks, AnInstanceReadsBackItsOwnNameAndTransform) {
    writeCrate();
    Entity* e = loadLevel(levelLinkingTo(kCrate));
    ASSERT_NE(e, nullptr);
    expectSavedLooks(*e);
    EXPECT_EQ(e->prefabInstanceOf(), assets().findPrefab(kCrate));
    EXPECT_FALSE(e->hasComponent<SpriteComponent>());

    // Saved and read again: the same.
    ASSERT_TRUE(area.save(kLevel));
    Entity* again = reload();
    ASSERT_NE(again, nullptr);
    expectSavedLooks(*again);

    // Without a transform or a name in the object the prefab's stay.
    Entity* bare = area.createEntity("");
    Entity::read(*bare, parseJson(R"({"is instance": true, "prefab_link": {"prefab_path": ")" +
                                  std::string(kCrate) + R"("}})"));
    EXPECT_EQ(bare->name(), "Crate");
    EXPECT_EQ(bare->transform().localScale(), glm::vec3(1, 1, 1));
    ASSERT_EQ(bare->children().size(), 1u);
    EXPECT_EQ(bare->children()[0]->transform().localPosition(), glm::vec3(0, 1, 0));

    Entity* dropped = assets().instantiatePrefab(area, kCrate);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->name(), "Crate (1)");
    EXPECT_EQ(dropped->transform().localScale(), glm::vec3(1, 1, 1));
}

// A child its prefab gives, as an instance was saved with it, has its
// header checked as any entity's: a misspelt key or a value of another kind
// is said with the child named, and the child keeps what its prefab gave.
TEST_F(PrefabLinks, AGivenChildsHeaderMistakesAreSaid) {
    writeCrate();
    struct Case {
        const char* child;  // the saved child's keys besides its transform
        const char* field;
        const char* said;
    };
    const Case cases[] = {
        {R"("nmae": "Lid", "is instance": true)", "nmae", "(did you mean \"name\"?)"},
        {R"("name": 7, "is instance": true)", "name", "the value 7 is not text"},
        {R"("name": "Lid", "is active": 1e400, "is instance": true)", "is active", "the value 1e400 is not true or false"},
        {R"("name": "Lid", "is instance": [])", "is instance", "the value [] is not true or false"},
        {R"("name": "Lid", "is instance": true, "prefab_link": {"prefab_pth": ""})", "prefab_link/prefab_pth",
         "(did you mean \"prefab_path\"?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        const std::string saved = R"("name": "Lid", "is instance": true, "prefab_link": {"prefab_path": ""})";
        test::LogCapture log;
        Entity* e = loadLevel(crateLevelWith(saved, c.child));
        ASSERT_NE(e, nullptr);
        const std::vector<std::string> lines = test::mistakeLines(log);
        EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) + "] field \"" + c.field + "\" of the entity [Crate Renamed/",
                                          c.said}),
                  1u)
            << test::joinedLines(lines);
        ASSERT_EQ(e->children().size(), 1u);
        EXPECT_EQ(e->children()[0]->name(), "Lid");
        EXPECT_TRUE(e->children()[0]->isActive());
    }
}

// An instance takes its components and behaviours from its prefab: values
// its object holds that are not the prefab's are not read, and said once
// for the instance at the first of them, with how many there are.
TEST_F(PrefabLinks, AnInstancesOwnComponentValuesAreSaidNotRead) {
    writeCrate();
    const std::string saved = R"("components": {"Collider": {"circle_radius": 0.75}, "Sprite": {}})";
    const auto levelWith = [&](const std::string& components) { return crateLevelWith(saved, components); };
    test::LogCapture log;
    Entity* e = loadLevel(levelWith(R"("components": {"Collider": {"circle_radius": 2}})"));
    ASSERT_NE(e, nullptr);
    std::vector<std::string> lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) +
                                      "] field \"Collider/circle_radius\" of the entity [Crate Renamed]: the value 2 "
                                      "is not read: an instance takes its components and behaviours from its "
                                      "prefab, which gives 0.75, and a save writes that."}),
              1u)
        << test::joinedLines(lines);
    EXPECT_EQ(lines.size(), 1u) << test::joinedLines(lines);
    ASSERT_NE(e->getComponent<ColliderComponent>(), nullptr);
    EXPECT_FLOAT_EQ(e->getComponent<ColliderComponent>()->circle_radius, 0.75f);

    // Two values of its own, one a component the prefab does not give: one
    // line, counting the other.
    log.clear();
    e = loadLevel(levelWith(R"("components": {"Collider": {"circle_radius": 2}, "Sprite": {"color": {"r": 0.5}}})"));
    ASSERT_NE(e, nullptr);
    lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"of the entity [Crate Renamed]: the value ", "is not read: an instance takes",
                                      "(1 more of its values are not read either)"}),
              1u)
        << test::joinedLines(lines);
    EXPECT_EQ(lines.size(), 1u) << test::joinedLines(lines);
    EXPECT_FALSE(e->hasComponent<SpriteComponent>());

    // As a save writes it, the instance says nothing.
    ASSERT_TRUE(area.save(kLevel));
    log.clear();
    reload();
    EXPECT_TRUE(test::mistakeLines(log).empty()) << test::joinedLines(test::mistakeLines(log));
}

// What cannot be matched to the children its prefab gives is said: an
// element that is no entity's object, and more (or fewer) children saved as
// given than the prefab gives now (their saved looks are not read). An
// entity marked an instance without a prefab is said too.
TEST_F(PrefabLinks, AnInstancesChildrenThatCannotBeMatchedAreSaid) {
    writeCrate();
    const std::string saved = R"({"name": "Lid", "is instance": true, "prefab_link": {"prefab_path": ""},
                      "transform": {"position": {"x": 0, "y": 2.5, "z": 0}}})";
    const auto levelWith = [&](const std::string& children) { return crateLevelWith(saved, children); };
    test::LogCapture log;
    Entity* e = loadLevel(levelWith("5, " + saved));
    ASSERT_NE(e, nullptr);
    std::vector<std::string> lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) + "] field \"children\" of the entity [Crate Renamed]: "
                                      "the value 5 is a number, not an entity's object"}),
              1u)
        << test::joinedLines(lines);
    ASSERT_EQ(e->children().size(), 1u);
    EXPECT_EQ(e->children()[0]->transform().localPosition(), glm::vec3(0, 2.5f, 0)) << "the saved looks still taken";

    log.clear();
    e = loadLevel(levelWith(saved + ", " + saved));
    ASSERT_NE(e, nullptr);
    lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) + "] field \"children\" of the entity [Crate Renamed]: "
                                      "2 children are saved as given by the prefab, and the prefab gives 1"}),
              1u)
        << test::joinedLines(lines);

    log.clear();
    loadLevel(R"({"entities": [{"name": "Loose", "is instance": true, "prefab_link": {}}]})");
    lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) + "] field \"is instance\" of the entity [Loose]: the "
                                      "entity is marked an instance but names no prefab"}),
              1u)
        << test::joinedLines(lines);

    // Below an instance broken from its prefab, its prefab's children keep
    // the flag: nothing is said.
    log.clear();
    loadLevel(R"({"entities": [{"name": "Broken", "is instance": false,
        "prefab_link": {"prefab_path": "assets/prefabs/Crate.prefab.json"},
        "children": [{"name": "Lid", "is instance": true, "prefab_link": {"prefab_path": ""}}]}]})");
    EXPECT_TRUE(test::mistakeLines(log).empty()) << test::joinedLines(test::mistakeLines(log));
}

// Values that follow where an instance stands (a Text's alignment
// rectangle starts at the text) are the instance's own: saved where the
// instance stands, they are read back without a word.
TEST_F(PrefabLinks, AnInstancesTextWhereItStandsIsReadWithoutAWord) {
    test::writeTextFile("assets/prefabs/Sign.prefab.json", R"({"name": "Sign", "flags": 1,
        "transform": {"position": {"x": 0, "y": 0, "z": 0}},
        "components": {"Text": {"text": "Hello", "alignment_rect": {"x": 0, "y": 0, "width": 4, "height": 1}}}})");
    Entity* sign = assets().instantiatePrefab(area, "assets/prefabs/Sign.prefab.json");
    ASSERT_NE(sign, nullptr);
    sign->transform().setPosition(glm::vec3(30, 7, 0));
    sign->getComponent<TextComponent>()->followPlace();
    test::writeTextFile(kLevel, "{}");  // its folder made
    ASSERT_TRUE(area.save(kLevel));
    test::LogCapture log;
    Entity* again = reload();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(test::mistakeLines(log).empty()) << test::joinedLines(test::mistakeLines(log));
}

// Children saved as given by the prefab are matched to those it gives by
// name, then by place among the rest, whenever one is missing or one more
// was saved (a prefab that gained or lost children since, a file written by
// hand): each matched one keeps its saved name, transform and switch, one
// the prefab gives that matches none keeps the prefab's, and one saved that
// matches none is not read; one line says which. A save then writes what
// the prefab gives, and save, read, save gives the same bytes.
TEST_F(PrefabLinks, GivenChildrenAreMatchedByNameThenPlaceWhenCountsDiffer) {
    const auto child = [](const std::string& name, float y) {
        return R"({"name": ")" + name + R"(", "flags": 1, "transform": {"position": {"x": 0, "y": )" +
               std::to_string(y) + R"(, "z": 0}}})";
    };
    const auto saved = [](const std::string& name, float x, bool active = true) {
        return R"({"name": ")" + name + R"(", "is instance": true, "is active": )" + (active ? "true" : "false") +
               R"(, "prefab_link": {"prefab_path": ""}, "transform": {"position": {"x": )" + std::to_string(x) +
               R"(, "y": 0, "z": 0}}})";
    };
    struct Want {
        std::string name;
        float x;  // -1: the prefab's place (x 0)
        bool active = true;
    };
    struct Case {
        const char* what;
        std::vector<std::string> prefabChildren;
        std::vector<std::string> savedChildren;
        std::vector<Want> want;
        std::vector<std::string> said;  // pieces of the one line said
    };
    const std::vector<Case> cases = {
        {"one of two missing (the second)",
         {child("A", 1), child("B", 2)},
         {saved("A moved", 7)},
         {{"A moved", 7}, {"B", -1}},
         {"1 children are saved as given by the prefab, and the prefab gives 2", "matched by name, then by place",
          "the prefab's [B] keeps the prefab's looks"}},
        {"one of two missing (the first), the other by name",
         {child("A", 1), child("B", 2)},
         {saved("B", 3, false)},
         {{"A", -1}, {"B", 3, false}},
         {"the prefab's [A] keeps the prefab's looks"}},
        {"one saved more than the prefab gives",
         {child("A", 1), child("B", 2)},
         {saved("A moved", 7), saved("Gone", 5), saved("B", 3)},
         {{"A moved", 7}, {"B", 3}},
         {"3 children are saved as given by the prefab, and the prefab gives 2",
          "the saved [Gone] matches none of them and is not read"}},
        {"the prefab gained one between the two",
         {child("A", 1), child("New", 4), child("B", 2)},
         {saved("A moved", 7), saved("B renamed", 3)},
         {{"A moved", 7}, {"B renamed", 3}, {"B", -1}},
         {"the prefab's [B] keeps the prefab's looks"}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A prefab of its own: one read stays in the table.
        const std::string kPair = "assets/prefabs/Pair" + std::to_string(++number) + ".prefab.json";
        std::string children;
        for (const std::string& p : c.prefabChildren) children += (children.empty() ? "" : ", ") + p;
        test::writeTextFile(kPair, R"({"name": "Pair", "components": {}, "children": [)" + children + "]}");
        std::string savedChildren;
        for (const std::string& s : c.savedChildren) savedChildren += (savedChildren.empty() ? "" : ", ") + s;
        test::LogCapture log;
        Entity* e = loadLevel(R"({"entities": [{"name": "Pair Here", "is instance": true,
            "prefab_link": {"prefab_path": ")" + kPair + R"("}, "children": [)" + savedChildren + "]}]}");
        ASSERT_NE(e, nullptr);
        const std::vector<std::string> lines = test::mistakeLines(log);
        EXPECT_EQ(test::linesWith(lines, c.said), 1u) << test::joinedLines(lines);
        EXPECT_EQ(lines.size(), 1u) << test::joinedLines(lines);
        ASSERT_EQ(e->children().size(), c.want.size());
        for (const Want& want : c.want) {
            const Entity* found = nullptr;
            for (const Entity* made : e->children())
                if (made->name() == want.name) found = made;
            ASSERT_NE(found, nullptr) << want.name;
            EXPECT_TRUE(found->isGivenByPrefab()) << want.name;
            if (want.x >= 0) EXPECT_FLOAT_EQ(found->transform().localPosition().x, want.x) << want.name;
            else EXPECT_FLOAT_EQ(found->transform().localPosition().x, 0.0f) << want.name;
            EXPECT_EQ(found->isActive(), want.active) << want.name;
        }
        // Written as matched, read back the same.
        ASSERT_TRUE(area.save(kLevel));
        const std::string first = test::readTextFile(kLevel);
        log.clear();
        ASSERT_NE(reload(), nullptr);
        EXPECT_TRUE(test::mistakeLines(log).empty()) << test::joinedLines(test::mistakeLines(log));
        ASSERT_TRUE(area.save(kLevel));
        EXPECT_EQ(test::readTextFile(kLevel), first);
    }
}
