/*
 * Exercises the life of a prefab: JSON text on disk is read by findPrefab into a Prefab that the
 * asset store keeps under its path, and setPrefab or instantiatePrefab then turns that Prefab into
 * entities of an area. The other direction, entities to Prefab to file, goes through makePrefab
 * and savePrefab. The tests share the fixture's engine, its asset store and one area, and they use
 * files under relative paths. Because a path is read once, a file has to be written before the
 * first lookup of its path; a lookup made too early keeps an empty prefab instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/asset_io/oska_prefab.h"
#include "game/behaviors/ks_turret.h"
#include "support/oska_world_fixture.h"

using namespace oska;
using test::CounterBehavior;
using test::jsonNear;
using test::parseJson;

namespace {

// Registers the "Counter" factory before a test body runs, because a behavior_data key without a
// registered factory is logged and creates no behaviour.
struct Prefabs : test::InitializedWorldFixture {
    void SetUp() override {
        test::InitializedWorldFixture::SetUp();
        behaviors().registerFactory<CounterBehavior>("Counter");
    }
    // Built from the base fixture's engine, which is constructed before this member and destroyed
    // after it, so the allocator outlives the area.
    Area area{&engine.generalAllocator()};

    // Serves both as the file's location, relative to the working directory, and as the lookup
    // key, which is compared by spelling.
    static constexpr const char* kDrone = "assets/prefabs/drone.prefab.json";
    // The root has no "flags", to test the default. The three children share one name, to force
    // numbering, and their flags differ (1, 0 and 17) so that an instance's activity can be traced
    // to its own template. "Nothing Registered" provokes the log line for an unknown behaviour.
    // Several tests expect these exact values, so a change here has to be carried through to them.
    void writeDrone() {
        test::writeTextFile(kDrone, R"({
            "name": "Drone",
            "transform": {"position": {"x": 5, "y": 6, "z": 0}, "origin": {"x": 0.5, "y": 0.5, "z": 0},
                          "rotation": {"x": 0, "y": 0, "z": 1}},
            "components": {"Collider": {"circle_radius": 0.75}, "Combat": {"max_health": 40}},
            "children": [{"name": "Part", "flags": 1}, {"name": "Part", "flags": 0},
                         {"name": "Part", "flags": 17, "components": {"Light": {}}}],
            "behavior_data": {"Counter": {"count": 9}, "Nothing Registered": {}}
        })");
    }
};

}  // namespace

TEST_F(Prefabs, APathIsReadOnceAndKeptAtAStableAddress) {
    writeDrone();
    test::LogCapture capture;
    Prefab* first = assets().findPrefab(kDrone);
    EXPECT_EQ(first->name, "Drone");
    EXPECT_EQ(first->path, kDrone);
    EXPECT_EQ(first->flags & ENTITY_ACTIVE, ENTITY_ACTIVE);  // no "flags" in the file: active all the same
    // Changing the file after the first lookup is what tells a kept prefab from a fresh read: a
    // second read would give "Changed".
    test::writeTextFile(kDrone, R"({"name": "Changed"})");
    EXPECT_EQ(assets().findPrefab(kDrone), first);
    EXPECT_EQ(first->name, "Drone");

    // Another spelling of the same file is another entry.
    Prefab* other = assets().findPrefab("./assets/prefabs/drone.prefab.json");
    EXPECT_NE(other, first);
    EXPECT_EQ(other->name, "Changed");

    // Many more entries grow the table; the prefab does not move.
    for (int i = 0; i < 400; ++i) assets().findPrefab("missing/" + std::to_string(i) + ".prefab.json");
    // The pointer comparison catches a moved entry. Two spellings of the drone plus 400 missing
    // paths are in the table by now, and callers hold bare Prefab pointers across such growth.
    EXPECT_EQ(assets().findPrefab(kDrone), first);
    EXPECT_EQ(first->name, "Drone");
}

// Instantiates from a path without a file, then looks the same path up again. The missing file is
// itself remembered as an empty prefab, so the second lookup neither reads nor logs.
TEST_F(Prefabs, AMissingFileGivesAnEmptyInactivePrefabOnce) {
    test::LogCapture capture;
    Entity* e = assets().instantiatePrefab(area, "assets/prefabs/none.prefab.json");
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->isActive());
    EXPECT_TRUE(e->isPrefabInstance());
    // The instance is linked to the empty prefab, as its instance set shows further down, yet the
    // recorded path is empty rather than the path asked for.
    EXPECT_EQ(e->prefab().prefab_path, "");
    EXPECT_FALSE(e->hasComponent<SpriteComponent>());
    EXPECT_TRUE(e->children().empty());
    EXPECT_TRUE(e->behaviors().empty());
    assets().findPrefab("assets/prefabs/none.prefab.json");
    int lines = 0;
    for (const auto& entry : capture.entries())
        lines += entry.text.find("File does not exist. [assets/prefabs/none.prefab.json]") != std::string::npos;
    // Two lookups were made, and each matching log entry adds 1 to the sum, so a total of 2 would
    // mean the failure was not remembered.
    EXPECT_EQ(lines, 1);

    // Nothing is made from an empty path.
    Entity* front = area.activeEntities.head();
    EXPECT_EQ(assets().instantiatePrefab(area, ""), nullptr);
    EXPECT_EQ(area.activeEntities.head(), front);

    // The empty prefab's instance leaves its set when it is destroyed.
    Prefab* none = assets().findPrefab("assets/prefabs/none.prefab.json");
    EXPECT_EQ(none->instances().count(e), 1u);
    // destroyEntity takes effect at once, unlike deleteSelf, which waits for flushDestroyed. The
    // pointer must not be used afterwards, so the set is checked for being empty.
    area.destroyEntity(e);
    EXPECT_TRUE(none->instances().empty());
}

// Fills an entity with things the prefab lacks (a sprite, a turret, a child) and one it overrides
// (collider radius 3 against 0.75), then applies the prefab over them. What the prefab lacks has
// to go and what it names has to win, the root's position excepted.
TEST_F(Prefabs, InstancesTakeEverythingFromThePrefab) {
    writeDrone();
    test::LogCapture capture;
    Entity* e = area.createEntity("Old");
    e->transform().setPosition(glm::vec3(1, 2, 3));
    e->addComponent<SpriteComponent>();
    e->addComponent<ColliderComponent>()->setRadius(3.0f);
    Entity* oldChild = e->addChild("OldChild");
    e->add<game::Turret>();

    e->setPrefab(*assets().findPrefab(kDrone));
    EXPECT_EQ(e->name(), "Drone");
    EXPECT_EQ(e->prefab().prefab_path, kDrone);
    EXPECT_TRUE(e->isPrefabInstance());
    EXPECT_TRUE(e->isActive());
    EXPECT_EQ(e->transform().localPosition(), glm::vec3(1, 2, 3));  // a root keeps its position
    EXPECT_FLOAT_EQ(e->transform().localRotation().z, 1.0f);
    EXPECT_EQ(e->transform().origin(), glm::vec3(0.5f, 0.5f, 0.0f));
    EXPECT_FALSE(e->hasComponent<SpriteComponent>());
    EXPECT_FLOAT_EQ(e->getComponent<ColliderComponent>()->circle_radius, 0.75f);
    // The file gives max_health 40 and no health, so the instance starts at full health.
    EXPECT_FLOAT_EQ(e->getComponent<CombatComponent>()->health, 40.0f);
    // The old child is marked deleted but not yet freed, which is why its pointer can still be
    // read here, while the parent's list already holds just the three new children.
    EXPECT_TRUE(oldChild->isDeleted());
    ASSERT_EQ(e->children().size(), 3u);
    EXPECT_EQ(e->children()[0]->name(), "Part");
    EXPECT_EQ(e->children()[1]->name(), "Part (1)");
    EXPECT_EQ(e->children()[2]->name(), "Part (2)");
    // Each child template's own flags decide its instance's activity.
    EXPECT_TRUE(e->children()[0]->isActive());
    EXPECT_FALSE(e->children()[1]->isActive());
    EXPECT_TRUE(e->children()[2]->hasComponent<LightComponent>());
    // A child made from a template records no path of its own; the path is kept on the root of the
    // instance.
    EXPECT_EQ(e->children()[0]->prefab().prefab_path, "");
    EXPECT_EQ(e->get<game::Turret>(), nullptr);
    ASSERT_NE(e->get<CounterBehavior>(), nullptr);
    EXPECT_EQ(e->get<CounterBehavior>()->count, 9);
    EXPECT_TRUE(e->get<CounterBehavior>()->loadedAsCopy);
    EXPECT_EQ(e->get<CounterBehavior>()->getUpdateFrequency(), 1);
    // The unknown name costs one log line and does not stop the rest of the prefab from being
    // applied, as the Counter checks above show.
    EXPECT_TRUE(capture.contains("Could not create behavior [Nothing Registered] as it was not registered."));

    // Instanced onto an inactive entity, an inactive prefab leaves no active child.
    test::writeTextFile("assets/prefabs/off.prefab.json", R"({"flags": 0, "children": [{"name": "On", "flags": 1}]})");
    Prefab* off = assets().findPrefab("assets/prefabs/off.prefab.json");
    // Set on the loaded prefab directly, so the case does not depend on what reading makes of the
    // "flags" in the file.
    off->flags = 0;
    Entity* sleeper = area.createEntity("Sleeper");
    sleeper->setActive(false);
    sleeper->setPrefab(*off);
    EXPECT_FALSE(sleeper->isActive());
    ASSERT_EQ(sleeper->children().size(), 1u);
    // The template's flags are 1, which alone would make the child active; the switched-off parent
    // overrides them.
    EXPECT_FALSE(sleeper->children()[0]->isActive());

    // A child entity takes the prefab's position too.
    Entity* holder = area.createEntity("Holder");
    Entity* child = holder->addChild("Slot");
    child->setPrefab(*assets().findPrefab(kDrone));
    // The root above kept its own (1, 2, 3) under the same prefab, so whether an entity has a
    // parent decides whose position is used.
    EXPECT_EQ(child->transform().localPosition(), glm::vec3(5, 6, 0));
}

// Follows one entity through the prefabs' instance sets as it is linked, relinked and unlinked,
// then another through deletion. The sets hold bare entity pointers, so an entity has to leave its
// set by the time it is freed.
TEST_F(Prefabs, InstanceSetsFollowTheirEntities) {
    writeDrone();
    test::writeTextFile("assets/prefabs/crate.prefab.json", R"({"name": "Crate"})");
    Prefab* drone = assets().findPrefab(kDrone);
    Prefab* crate = assets().findPrefab("assets/prefabs/crate.prefab.json");

    Entity* e = assets().instantiatePrefab(area, kDrone);
    EXPECT_EQ(drone->instances().count(e), 1u);
    // Given another prefab, it leaves the first one's set.
    e->setPrefab(*crate);
    EXPECT_EQ(drone->instances().count(e), 0u);
    EXPECT_EQ(crate->instances().count(e), 1u);

    // Breaking the link keeps everything but the set and the flag.
    e->addComponent<SpriteComponent>();
    e->breakPrefab();
    EXPECT_FALSE(e->isPrefabInstance());
    EXPECT_TRUE(crate->instances().empty());
    // The path survives the break, so a non-empty prefab_path does not prove that an entity is
    // still an instance; isPrefabInstance does.
    EXPECT_EQ(e->prefab().prefab_path, "assets/prefabs/crate.prefab.json");
    EXPECT_TRUE(e->hasComponent<SpriteComponent>());

    // A child instance has no link of its own: breaking it does nothing.
    Entity* d = assets().instantiatePrefab(area, kDrone);
    Entity* part = d->children()[0];
    part->breakPrefab();
    EXPECT_TRUE(part->isPrefabInstance());

    // Destroyed instances leave the sets, root and child alike; a deleted one
    // stays listed until it is freed.
    d->deleteSelf();
    EXPECT_EQ(drone->instances().count(d), 1u);
    // Frees the deleted entities, so d and part are dangling from here on and the sets are checked
    // for being empty instead of being searched for them.
    area.flushDestroyed();
    EXPECT_TRUE(drone->instances().empty());
    // A child template is a Prefab too, with an instance set of its own.
    EXPECT_TRUE(drone->children[0].instances().empty());
}

// Writes a prefab, reads the result into a blank one and writes that again; the two JSON values
// have to agree. The later steps read into an already filled prefab and copy one that has a live
// instance.
TEST_F(Prefabs, WrittenPrefabsReadBackWhole) {
    writeDrone();
    Prefab* drone = assets().findPrefab(kDrone);
    JsonValue out;
    Prefab::writeJson(*drone, out);
    EXPECT_EQ(test::keysOf(out), (std::set<std::string>{"name", "flags", "transform", "children", "behavior_data",
                                                       "components"}));
    // Component kinds that are not present are left out of the object, which is how a read can
    // tell absent from default.
    EXPECT_EQ(test::keysOf(out["components"]), (std::set<std::string>{"Collider", "Combat"}));

    Prefab copy;
    Prefab::readJson(copy, out);
    EXPECT_EQ(copy.name, "Drone");
    EXPECT_EQ(copy.flags, drone->flags);
    // The path is not among the written keys, so a prefab read from JSON alone has none.
    EXPECT_EQ(copy.path, "");
    EXPECT_EQ(copy.transform.localPosition(), glm::vec3(5, 6, 0));
    ASSERT_EQ(copy.children.size(), 3u);
    EXPECT_TRUE(copy.children[2].component<LightComponent>().present);
    EXPECT_TRUE(copy.component<ColliderComponent>().present);
    EXPECT_FALSE(copy.component<SpriteComponent>().present);
    EXPECT_FLOAT_EQ(copy.component<ColliderComponent>().value.circle_radius, 0.75f);
    EXPECT_FLOAT_EQ(copy.component<CombatComponent>().value.max_health, 40.0f);
    ASSERT_NE(copy.behavior_data.findValue("Counter"), nullptr);
    JsonValue again;
    Prefab::writeJson(copy, again);
    EXPECT_TRUE(jsonNear(again, out));

    // A kind the object does not name is no longer present; "children" that is
    // not an array empties the children.
    Prefab::readJson(copy, parseJson(R"({"components": {"Sprite": {}}, "children": 3})"));
    EXPECT_TRUE(copy.component<SpriteComponent>().present);
    EXPECT_FALSE(copy.component<ColliderComponent>().present);
    EXPECT_TRUE(copy.children.empty());
    // A missing "name" leaves the old one standing, whereas a "components" object replaces the
    // whole set of present kinds. Reading into a used prefab therefore merges some parts and
    // resets others.
    EXPECT_EQ(copy.name, "Drone");

    // Copies start without instances.
    Entity* e = assets().instantiatePrefab(area, kDrone);
    Prefab duplicate(*drone);
    // The instance is linked to the original, and a copied set would claim an entity that does not
    // point back to the copy.
    EXPECT_TRUE(duplicate.instances().empty());
    EXPECT_EQ(drone->instances().count(e), 1u);
    EXPECT_EQ(duplicate.children.size(), 3u);
}

// Makes a prefab from one entity, which becomes the prefab's root, and then from several, which
// become children of a new root. Making the group a second time checks that nothing of the first
// version is left.
TEST_F(Prefabs, MakingPrefabsFromEntities) {
    // Saving does not create folders; a save into a missing one fails, as the last test shows.
    std::filesystem::create_directories("assets/prefabs");
    Entity* single = area.createEntity("Lamp");
    single->addComponent<LightComponent>();
    single->addChild("Bulb");
    single->add<CounterBehavior>()->count = 5;
    ASSERT_TRUE(assets().makePrefab("assets/prefabs/lamp.prefab.json", &single, 1));
    Prefab* lamp = assets().findPrefab("assets/prefabs/lamp.prefab.json");
    EXPECT_EQ(lamp->name, "Lamp");
    EXPECT_TRUE(lamp->component<LightComponent>().present);
    ASSERT_EQ(lamp->children.size(), 1u);
    EXPECT_EQ(lamp->children[0].name, "Bulb");
    // Behaviour data is keyed by display name and holds only the class's own data.
    const JsonValue* counter = lamp->behavior_data.findValue("Counter");
    ASSERT_NE(counter, nullptr);
    // The untouched label is written as well, so the data holds default values along with changed
    // ones.
    EXPECT_TRUE(jsonNear(*counter, parseJson(R"({"count": 5, "label": ""})")));
    EXPECT_FALSE(single->isPrefabInstance());  // the source is not linked
    EXPECT_EQ(single->prefabInstanceOf(), nullptr);
    // Reads the file itself, since findPrefab could answer from memory without the save having
    // worked.
    JsonValue saved = parseJson(test::readTextFile("assets/prefabs/lamp.prefab.json"));
    EXPECT_EQ(saved["name"].getString(), "Lamp");
    EXPECT_NE(saved["components"].find("Light"), nullptr);

    // A group: children around their centre, the prefab named after its
    // file (never its path).
    Entity* group[3];
    const float xs[3] = {0.0f, 3.0f, 6.0f};
    for (int i = 0; i < 3; ++i) {
        group[i] = area.createEntity("Member");
        group[i]->transform().setPosition(glm::vec3(xs[i], 0, 0));
    }
    ASSERT_TRUE(assets().makePrefab("assets/prefabs/group.prefab.json", group, 3));
    Prefab* made = assets().findPrefab("assets/prefabs/group.prefab.json");
    EXPECT_EQ(made->name, "group");
    ASSERT_EQ(made->children.size(), 3u);
    // The members stand at x = 0, 3 and 6, so their centre is 3 and the stored offsets are 0 - 3 =
    // -3, 3 - 3 = 0 and 6 - 3 = 3.
    EXPECT_FLOAT_EQ(made->children[0].transform.localPosition().x, -3.0f);
    EXPECT_FLOAT_EQ(made->children[1].transform.localPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(made->children[2].transform.localPosition().x, 3.0f);
    Entity* placed = assets().instantiatePrefab(area, "assets/prefabs/group.prefab.json");
    EXPECT_TRUE(placed->isActive());
    EXPECT_EQ(placed->children().size(), 3u);

    // Made again from two entities, the group holds those two only.
    ASSERT_TRUE(assets().makePrefab("assets/prefabs/group.prefab.json", group, 2));
    // The earlier pointer is reused without a new lookup: making a prefab again updates the kept
    // one in place, so holders of the pointer see the new children.
    ASSERT_EQ(made->children.size(), 2u);
    // With members at 0 and 3 the centre is 1.5, giving 0 - 1.5 = -1.5.
    EXPECT_FLOAT_EQ(made->children[0].transform.localPosition().x, -1.5f);
}

// A prefab made into a file that is not there yet: no error is logged, and
// it is found at once, as a restart would find it.
TEST_F(Prefabs, MakingANewPrefabFileLogsNoErrorAndTheFileIsItsPrefab) {
    std::filesystem::create_directories("assets/prefabs");
    const std::string path = "assets/prefabs/MyLedge.prefab.json";
    Entity* ledge = area.createEntity("Ledge");
    ledge->addComponent<LightComponent>();
    test::LogCapture capture;
    ASSERT_TRUE(assets().makePrefab(path, &ledge, 1));
    // Checked before the first findPrefab so that an error found here can be put down to
    // makePrefab; the same loop at the end covers the lookup and the placing as well.
    for (const test::LogCapture::Entry& entry : capture.entries())
        EXPECT_NE(entry.level, LOG_ERROR) << entry.text;
    EXPECT_EQ(assets().prefabLinkProblem(path), "");
    Prefab* made = assets().findPrefab(path);
    EXPECT_EQ(made->path, path);
    EXPECT_EQ(made->name, "Ledge");
    Entity* placed = assets().instantiatePrefab(area, path);
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->hasComponent<LightComponent>());
    EXPECT_EQ(placed->prefabInstanceOf(), made);
    for (const test::LogCapture::Entry& entry : capture.entries())
        EXPECT_NE(entry.level, LOG_ERROR) << entry.text;
}

TEST_F(Prefabs, NothingToMakeAndNowhereToSave) {
    {
        // The inner scope ends the assertion capture before the rest of the test runs.
        test::AssertCapture asserts;
        EXPECT_FALSE(assets().makePrefab("assets/prefabs/empty.prefab.json", nullptr, 0));
        ASSERT_EQ(asserts.entries().size(), 1u);
        EXPECT_EQ(asserts.entries()[0].message, "There should be atleast one entity to make a prefab from.");
        // The reported source position is pinned too, so moving the assertion within its own
        // source file changes the number expected here.
        EXPECT_EQ(asserts.entries()[0].line, 86);
    }
    // Searches the table directly, because findPrefab would add an entry for the missing path and
    // spoil the check.
    EXPECT_EQ(assets().prefabs().findValue(std::string("assets/prefabs/empty.prefab.json")), nullptr);
    EXPECT_FALSE(std::filesystem::exists("assets/prefabs/empty.prefab.json"));

    writeDrone();
    Prefab* drone = assets().findPrefab(kDrone);
    // Edits the prefab in memory alone, so the new name can reach the file only through a
    // successful save.
    drone->name = "Edited";
    test::LogCapture capture;
    EXPECT_FALSE(assets().savePrefab("no/such/folder/drone.prefab.json", *drone));
    EXPECT_TRUE(capture.contains("Prefab file write error."));
    EXPECT_EQ(drone->name, "Edited");

    // A good save replaces the file whole.
    EXPECT_TRUE(assets().savePrefab(kDrone, *drone));
    EXPECT_EQ(parseJson(test::readTextFile(kDrone))["name"].getString(), "Edited");
}
