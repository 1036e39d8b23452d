/*
 * Checks how an area travels between memory and its JSON file: what a load replaces or refuses,
 * what a save writes and in what order, and whether a saved level reads back the same. The usual
 * path is to write a text file, load it, flush, and compare the entities or the text of a new
 * save. A load that succeeds marks the old entities deleted but leaves them queued, so
 * flushDestroyed() has to run before the entity lists show the new level alone. Two behaviours
 * that throw on purpose, one while saving and one while loading, drive the failure cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/asset_io/oska_prefab.h"
#include "game/behaviors/ks_bullets.h"
#include "support/oska_world_fixture.h"

using namespace oska;
using test::CounterBehavior;
using test::jsonNear;
using test::parseJson;

namespace {

// Fails while it is written and at no other point, since serialize() is its one throwing override.
// It lets a test break a save after the entity itself was created normally.
class ThrowingBehavior final : public Behavior {
public:
    explicit ThrowingBehavior(Entity* owner) : Behavior(owner) {}
    const char* getName() const override { return "Throwing"; }
    void serialize(JsonValue&) override { throw std::bad_cast(); }
};

// The counterpart for reading: deserialize() throws, so the failure comes while a level is being
// loaded. Level files name it by its registered key "Explodes", not by the class name.
class ThrowOnLoad final : public Behavior {
public:
    explicit ThrowOnLoad(Entity* owner) : Behavior(owner) {}
    const char* getName() const override { return "Explodes"; }
    void deserialize(JsonValue&) override { throw std::bad_cast(); }
};

struct AreaFiles : test::InitializedWorldFixture {
    void SetUp() override {
        // The base sets up the world first, so the registrations below go to a world that is
        // ready. The strings are the keys that files use under "behaviors" and match what
        // getName() returns for the two throwing classes.
        test::InitializedWorldFixture::SetUp();
        behaviors().registerFactory<CounterBehavior>("Counter");
        behaviors().registerFactory<ThrowingBehavior>("Throwing");
        behaviors().registerFactory<ThrowOnLoad>("Explodes");
    }
    // Built with the fixture, before SetUp() runs. The base class, and engine with it, already
    // exists at that point, so the allocator's address can be taken here.
    Area area{&engine.generalAllocator()};

    // Lists names from the head of the active list, which holds children as well as roots and has
    // the newest entity first: a level read as A, B, C comes out as C, B, A.
    std::vector<std::string> activeNames(const Area& a) const {
        std::vector<std::string> names;
        for (const Entity* e = a.activeEntities.head(); e; e = e->next()) names.push_back(e->name());
        return names;
    }
    // Reads the names from the saved file itself, so it shows the written order and not the list
    // order in memory. It needs a save with at least one root, because an empty area writes
    // "entities" as null and not as an array.
    static std::vector<std::string> savedRootNames(const std::string& path) {
        std::vector<std::string> names;
        JsonValue saved = parseJson(test::readTextFile(path));
        for (const JsonValue& e : saved["entities"].getArray()) names.push_back(e.find("name")->getString());
        return names;
    }
};

// The whole world below one root, as the entity writer sees it.
JsonValue subtree(const Entity& e) {
    JsonValue out;
    Entity::write(e, out);
    return out;
}

}  // namespace

TEST_F(AreaFiles, AMissingFileChangesNothing) {
    area.createEntity("Stays");
    // The path, bounds and entity are set to known values first, so that a load which fails
    // halfway would leave a visible change in one of them.
    area.setPath("before.area.json");
    area.bounds = Rect2f(1, 2, 3, 4);
    area.load("nowhere.area.json");
    EXPECT_EQ(area.path(), "before.area.json");
    EXPECT_EQ(activeNames(area), std::vector<std::string>{"Stays"});
    EXPECT_TRUE(area.destructionQueue.empty());
    EXPECT_EQ(area.bounds, Rect2f(1, 2, 3, 4));

    // A file that is no object changes nothing either, not even the path (a
    // save would put the level in its place), and says why.
    test::writeTextFile("list.area.json", "[1, 2]");
    // This text is valid JSON, so parsing succeeds and the refusal comes from the check of the
    // top-level kind.
    EXPECT_FALSE(area.load("list.area.json"));
    EXPECT_EQ(area.path(), "before.area.json");
    EXPECT_TRUE(area.destructionQueue.empty());
    EXPECT_EQ(area.loadError(), "list.area.json: the file holds no JSON object, so it is not an area");
}

// A file opens whole or not at all: the level it names replaces the one
// before (an empty level when it has no entities, "entities" null as a save
// of one writes it, or none given), or, when it is no area (none of an
// area's members) or its entities are no list, nothing changes and the load
// says why.
TEST_F(AreaFiles, TheEntitiesKeyDecidesWhatHappensToTheOldOnes) {
    struct Case {
        const char* text;
        bool replaces;
        const char* refusal;  // what loadError() says after the path, when refused
    };
    // An object needs just one of the three known members to count as an area, so a lone "camera"
    // or "bounds" replaces the level with an empty one. For "entities", a list or null is
    // accepted, while an object or text is refused.
    const Case cases[] = {
        {R"({"entities": []})", true, nullptr},
        {R"({"camera": {}})", true, nullptr},
        {R"({"bounds": {"width": 4}})", true, nullptr},
        {R"({"entities": null})", true, nullptr},
        {R"({"entities": [{"name": "New"}]})", true, nullptr},
        {R"({"entities": {"a": 1}})", false, "its \"entities\" is an object, not a list of entities"},
        {R"({"entities": "Crate"})", false, "its \"entities\" is text, not a list of entities"},
        {R"({"x": 1})", false,
         "not an area: the object has none of an area's members (\"camera\", \"bounds\", \"entities\")"},
        {R"({})", false,
         "not an area: the object has none of an area's members (\"camera\", \"bounds\", \"entities\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row gets its own area, as a replaced level or a changed path from one row would
        // spoil the expectations of the next.
        Area a(&engine.generalAllocator());
        a.setPath("before.area.json");
        // An active root, its child and a switched-off root cover the places where an old entity
        // could be missed when a level is replaced.
        Entity* active = a.createEntity("Active");
        active->addChild("Child");
        Entity* inactive = a.createEntity("Inactive");
        inactive->setActive(false);
        test::writeTextFile("case.area.json", c.text);
        EXPECT_EQ(a.load("case.area.json"), c.replaces);
        EXPECT_EQ(a.path(), c.replaces ? "case.area.json" : "before.area.json");
        EXPECT_EQ(a.loadError(), c.refusal ? std::string("case.area.json: ") + c.refusal : std::string());
        // Checked before the flush on purpose: a replaced entity is only marked and queued by the
        // load, so the pointers can still be read here.
        EXPECT_EQ(active->isDeleted(), c.replaces);
        EXPECT_EQ(active->children()[0]->isDeleted(), c.replaces);
        // A replaced level leaves nothing behind, switched off or not.
        EXPECT_EQ(inactive->isDeleted(), c.replaces);
        a.flushDestroyed();
        // After the flush a replaced entity must no longer be used through its old pointer. In
        // that case the expected value is nullptr, and the old address is compared only when the
        // load was refused.
        EXPECT_EQ(a.inactiveEntities.head(), c.replaces ? nullptr : inactive);
        EXPECT_EQ(a.findEntity("Active") != nullptr, !c.replaces);
    }
}

TEST_F(AreaFiles, CameraAndBounds) {
    // The position starts at (1, 2, 3) and the file gives just x = 7, so the result (7, 2, 3)
    // shows that members absent from the file keep their present value.
    area.camera.setPosition(glm::vec3(1, 2, 3));
    area.bounds = Rect2f(0, 0, 5, 5);
    test::writeTextFile("camera.area.json", R"({
        "camera": {"position": {"x": 7}, "scale": {"x": 10, "y": 0.01, "z": 20}, "clear_color": {"g": 0}},
        "bounds": {"x": -4, "y": 2, "width": 100, "height": 50}})");
    area.load("camera.area.json");
    EXPECT_EQ(area.camera.position(), glm::vec3(7, 2, 3));
    // The scale is limited per axis while it is read: x 10 comes down to 6, y 0.01 goes up to 0.05
    // and z 20 comes down to 10. The save further down writes these limited values, not those of
    // the file.
    EXPECT_EQ(area.camera.scale(), glm::vec3(6, 0.05f, 10));
    // Just green was given, so red, blue and alpha still hold what the camera had before the load.
    EXPECT_EQ(area.camera.clearColor(), Color(0.4f, 0.0f, 0.6f, 1.0f));
    EXPECT_FLOAT_EQ(area.bounds.x(), -4.0f);
    EXPECT_FLOAT_EQ(area.bounds.y(), 2.0f);
    EXPECT_FLOAT_EQ(area.bounds.width(), 100.0f);
    EXPECT_FLOAT_EQ(area.bounds.height(), 50.0f);

    // Values of another kind are named, in the file, and change nothing.
    test::writeTextFile("odd.area.json", R"({"camera": {"position": {"x": "far"}}, "bounds": 3})");
    // The capture has to exist before the load, since the messages are logged while the file is
    // read.
    test::LogCapture log;
    area.load("odd.area.json");
    EXPECT_EQ(area.camera.position(), glm::vec3(7, 2, 3));
    EXPECT_FLOAT_EQ(area.bounds.width(), 100.0f);
    EXPECT_TRUE(log.contains("[odd.area.json] field \"camera/position/x\": the value \"far\" is text, not a number"));
    EXPECT_TRUE(log.contains("[odd.area.json] field \"bounds\": the value 3 is not an object"));

    ASSERT_TRUE(area.save("saved.area.json"));
    JsonValue saved = parseJson(test::readTextFile("saved.area.json"));
    // Compared with a tolerance, because values such as 0.05 and 0.4 have no exact float form and
    // need not come back digit for digit.
    EXPECT_TRUE(jsonNear(saved["camera"], parseJson(R"({"position": {"x": 7, "y": 2, "z": 3},
        "scale": {"x": 6, "y": 0.05, "z": 10}, "clear_color": {"r": 0.4, "g": 0, "b": 0.6, "a": 1}})")));
    EXPECT_TRUE(jsonNear(saved["bounds"], parseJson(R"({"x": -4, "y": 2, "width": 100, "height": 50})")));
    EXPECT_TRUE(saved["entities"].isNull());  // nothing to save
    // Four spaces per level.
    EXPECT_NE(test::readTextFile("saved.area.json").find("\n    \""), std::string::npos);
}

TEST_F(AreaFiles, WhichRootsAreSavedAndInWhatOrder) {
    test::writeTextFile("three.area.json", R"({"entities": [{"name": "A"}, {"name": "B"}, {"name": "C"}]})");
    area.createEntity("Old");
    area.load("three.area.json");
    // Between the load and the flush the old level waits in the queue: it is
    // not written, and lookups find the new entities first.
    Entity* dup = area.createEntity("X");
    dup->setName("A");
    // setName() keeps names unique among the roots: "A" is taken by the entity just loaded, so the
    // request ends as "A (1)". The save below then writes it last, behind the roots that were read
    // before it.
    EXPECT_EQ(dup->name(), "A (1)");
    ASSERT_TRUE(area.save("early.area.json"));
    EXPECT_EQ(savedRootNames("early.area.json"), (std::vector<std::string>{"A", "B", "C", "A (1)"}));
    area.destroyEntity(dup);
    // Removes both the copy and the root "Old", which has been waiting since the load.
    area.flushDestroyed();
    // Roots are written in the order they were read.
    ASSERT_TRUE(area.save("after.area.json"));
    EXPECT_EQ(savedRootNames("after.area.json"), (std::vector<std::string>{"A", "B", "C"}));

    // Roots without the flag are left out with their children; children are
    // written whatever their own flag; a switched-off root keeps its place.
    Entity* hidden = area.createEntity("Hidden");
    hidden->setSerializable(false);
    hidden->addChild("UnderHidden");
    Entity* c = area.findEntity("C");
    // The flag is cleared on a child here, not on a root, so Helper is still expected in the file.
    // The whole of Hidden is dropped instead, UnderHidden included.
    c->addChild("Helper")->setSerializable(false);
    Entity* sleeper = area.createEntity("Sleeper");
    sleeper->setActive(false);
    ASSERT_TRUE(area.save("mixed.area.json"));
    EXPECT_EQ(savedRootNames("mixed.area.json"), (std::vector<std::string>{"A", "B", "C", "Sleeper"}));
    JsonValue saved = parseJson(test::readTextFile("mixed.area.json"));
    // Index 2 is C in the order A, B, C, Sleeper, and its single child is Helper.
    EXPECT_EQ(saved["entities"].getArray()[2].find("children")->size(), 1u);

    // Loading that file brings the inactive root back, inactive.
    Area reloaded(&engine.generalAllocator());
    reloaded.load("mixed.area.json");
    reloaded.flushDestroyed();
    // Newest first: Helper was created after its parent C, and C after B and A. Sleeper is missing
    // because it went to the inactive list.
    EXPECT_EQ(activeNames(reloaded), (std::vector<std::string>{"Helper", "C", "B", "A"}));
    ASSERT_NE(reloaded.inactiveEntities.head(), nullptr);
    EXPECT_EQ(reloaded.inactiveEntities.head()->name(), "Sleeper");
    EXPECT_EQ(reloaded.inactiveEntities.head()->next(), nullptr);
    ASSERT_TRUE(reloaded.save("mixed again.area.json"));
    EXPECT_EQ(test::readTextFile("mixed again.area.json"), test::readTextFile("mixed.area.json"));
}

// An entity switched off is saved whole and comes back switched off, and so
// does every later save of it.
TEST_F(AreaFiles, InactiveEntitiesSurviveSaveAndLoad) {
    Entity* sleeper = area.createEntity("Sleeper");
    sleeper->transform().setPosition(glm::vec3(4, 5, 0));
    sleeper->addComponent<SpriteComponent>()->color = Color(0.25f, 0.5f, 0.75f, 1.0f);
    sleeper->addChild("Pillow")->addComponent<ColliderComponent>()->setRadius(2.0f);
    sleeper->add<CounterBehavior>()->count = 9;
    // Switched off last, after the sprite, child and behaviour were added, so the save has to
    // carry a fully built entity that is inactive.
    sleeper->setActive(false);
    Entity* awake = area.createEntity("Awake");
    awake->addChild("Dozing")->setActive(false);
    awake->addChild("Alert");

    ASSERT_TRUE(area.save("sleep.area.json"));
    std::string text = test::readTextFile("sleep.area.json");
    // The second round loads the file that the first one wrote. A value lost on the way, such as
    // the inactive state, would show up there even if the first load looked right.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Area again(&engine.generalAllocator());
        again.load("sleep.area.json");
        again.flushDestroyed();

        // findEntity() does not reach switched-off roots, so the inactive list is walked. The name
        // is compared because the head need not be Sleeper; its child and Dozing are inactive too.
        Entity* back = again.inactiveEntities.head();
        while (back && back->name() != "Sleeper") back = back->next();
        ASSERT_NE(back, nullptr);
        EXPECT_FALSE(back->isActive());
        EXPECT_EQ(back->transform().localPosition(), glm::vec3(4, 5, 0));
        ASSERT_TRUE(back->hasComponent<SpriteComponent>());
        EXPECT_EQ(back->getComponent<SpriteComponent>()->color, Color(0.25f, 0.5f, 0.75f, 1.0f));
        ASSERT_EQ(back->children().size(), 1u);
        EXPECT_FALSE(back->children()[0]->isActive());
        EXPECT_FLOAT_EQ(back->children()[0]->getComponent<ColliderComponent>()->circle_radius, 2.0f);
        ASSERT_NE(back->get<CounterBehavior>(), nullptr);
        EXPECT_EQ(back->get<CounterBehavior>()->count, 9);
        // A behaviour of a switched-off entity must not wait in the activation list, or it would
        // be started although its entity is inactive.
        EXPECT_EQ(std::count(again.activationList.begin(), again.activationList.end(), back->get<CounterBehavior>()),
                  0);

        Entity* awakeBack = again.findEntity("Awake");
        ASSERT_NE(awakeBack, nullptr);
        ASSERT_EQ(awakeBack->children().size(), 2u);
        // The inactive child keeps index 0 before Alert, so being switched off does not change the
        // order among siblings.
        EXPECT_EQ(awakeBack->children()[0]->name(), "Dozing");
        EXPECT_FALSE(awakeBack->children()[0]->isActive());
        EXPECT_TRUE(awakeBack->children()[1]->isActive());

        // The next save writes the same level.
        ASSERT_TRUE(again.save("sleep.area.json"));
        EXPECT_EQ(test::readTextFile("sleep.area.json"), text);
        // Takes over the text just written, so that the next round is compared with the file it
        // really reads, even when the check above has failed.
        text = test::readTextFile("sleep.area.json");
    }
}

// Loading names each root against the active roots read before it: a root
// read after one whose name extends its own by " (N)" would be renumbered.
// Saves write roots in the order that keeps every name and give the same text
// when the level is loaded and saved again.
TEST_F(AreaFiles, RootNamesAndOrderSurviveSaveLoadSave) {
    // Each row builds a level whose names or active states make the order of the roots matter, and
    // lists the order in which the save must write them.
    struct Case {
        const char* what;
        std::function<void(Area&)> build;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"a copy made after its original",
         [](Area& a) {
             a.createEntity("Tinted");
             a.createEntity("Wall");
             EXPECT_EQ(a.createEntity("Tinted")->name(), "Tinted (1)");
         },
         {"Tinted", "Wall", "Tinted (1)"}},
        {"an original switched off and on again after its copy was made",
         [](Area& a) {
             Entity* original = a.createEntity("Tinted");
             a.createEntity("Tinted");
             a.createEntity("Wall");
             original->setActive(false);
             original->setActive(true);  // keeps its place among the roots
         },
         {"Tinted", "Tinted (1)", "Wall"}},
        {"an inactive original with an active copy",
         [](Area& a) {
             // The original sits in the inactive list and its copy in the active one, yet it must
             // be written first. A save that went through one list after the other would put
             // "Tinted (1)" ahead.
             Entity* original = a.createEntity("Tinted");
             a.createEntity("Tinted");
             original->setActive(false);
         },
         {"Tinted", "Tinted (1)"}},
        {"an inactive copy with an active original",
         [](Area& a) {
             a.createEntity("Tinted");
             a.createEntity("Tinted")->setActive(false);
         },
         {"Tinted", "Tinted (1)"}},
        {"copies of copies",
         [](Area& a) {
             Entity* first = a.createEntity("Box");
             Entity* second = a.createEntity("Box");
             Entity* third = a.createEntity("X");
             // Asking for "Box (1)" collides with the second entity, so a number is added to the
             // whole requested name and gives "Box (1) (1)". Switching the first two off and on
             // then disturbs their list positions without changing the order expected in the file.
             third->setName("Box (1)");
             EXPECT_EQ(third->name(), "Box (1) (1)");
             first->setActive(false);
             first->setActive(true);
             second->setActive(false);
             second->setActive(true);
         },
         {"Box", "Box (1)", "Box (1) (1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area original(&engine.generalAllocator());
        c.build(original);
        std::vector<std::string> before;
        // Both lists are gathered, as some rows leave a root inactive. The names are sorted
        // because the order in memory may differ after a reload; the order in the file is checked
        // separately through savedRootNames().
        for (const EntityList* list : {&original.activeEntities, &original.inactiveEntities})
            for (const Entity* e = list->head(); e; e = e->next()) before.push_back(e->name());
        std::sort(before.begin(), before.end());

        ASSERT_TRUE(original.save("names.area.json"));
        const std::string first = test::readTextFile("names.area.json");
        EXPECT_EQ(savedRootNames("names.area.json"), c.written);

        Area reloaded(&engine.generalAllocator());
        reloaded.load("names.area.json");
        reloaded.flushDestroyed();
        std::vector<std::string> after;
        for (const EntityList* list : {&reloaded.activeEntities, &reloaded.inactiveEntities})
            for (const Entity* e = list->head(); e; e = e->next()) after.push_back(e->name());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << "no name changes on the way";

        ASSERT_TRUE(reloaded.save("names.area.json"));
        // Equal text for the first and second save means that the written order is stable: loading
        // it renames nothing and saving it again moves nothing.
        EXPECT_EQ(test::readTextFile("names.area.json"), first);
    }
}

// A reference by path reaches the same entity after the level is saved and
// loaded again.
TEST_F(AreaFiles, ReferencesByPathStillReachTheOriginalAfterAReload) {
    Entity* original = area.createEntity("Tinted");
    // The colours tell the two entities apart after the reload, when the old pointers say nothing
    // about the new area: red is the original and blue the copy.
    original->addComponent<SpriteComponent>()->color = Color(1, 0, 0, 1);
    Entity* copy = area.createEntity("Tinted");
    ASSERT_EQ(copy->name(), "Tinted (1)");
    copy->addComponent<SpriteComponent>()->color = Color(0, 0, 1, 1);
    ASSERT_TRUE(area.save("refs.area.json"));

    Area again(&engine.generalAllocator());
    again.load("refs.area.json");
    again.flushDestroyed();
    Entity* target = again.findEntity("Tinted");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getComponent<SpriteComponent>()->color, Color(1, 0, 0, 1));
    // A "Tinted (2)" would mean that the copy had been renumbered on loading and references to it
    // by path had lost their target.
    EXPECT_EQ(again.findEntity("Tinted (2)"), nullptr);
    EntityRef ref("Tinted");
    // The reference holds only a path and is resolved against the area passed in, so it finds the
    // entity of the reloaded level and not the one in the first area.
    EXPECT_EQ(ref.get(again), target);
}

TEST_F(AreaFiles, FailedSavesKeepTheOldFileAndSaySo) {
    area.createEntity("Keep");
    ASSERT_TRUE(area.save("level.area.json"));
    const std::string before = test::readTextFile("level.area.json");

    test::LogCapture capture;
    // The folder does not exist, so the file cannot be opened. The save has to report this by its
    // result and name the path in the log.
    EXPECT_FALSE(area.save("missing/folder/level.area.json"));
    EXPECT_TRUE(capture.contains("missing/folder/level.area.json"));

    // A behaviour that fails while it is written leaves the old file whole.
    area.createEntity("Bad")->add<ThrowingBehavior>();
    // Drops the messages of the first failure, so that the checks below can be met only by what
    // the second one logs.
    capture.clear();
    EXPECT_FALSE(area.save("level.area.json"));
    // The exception comes partway through the writing, after the old file was already in place.
    // Equal text shows that this file was neither emptied nor partly overwritten.
    EXPECT_EQ(test::readTextFile("level.area.json"), before);
    ASSERT_FALSE(capture.entries().empty());
    EXPECT_EQ(capture.entries().back().level, 2u);
}

TEST_F(AreaFiles, ABehaviourThatFailsToLoadDoesNotStopTheLevel) {
    // The failing behaviour shares its entity with a working one, and a child and a second root
    // are also present. The checks below thus cover all that could be skipped if the exception
    // went too far.
    test::writeTextFile("bad.area.json", R"({"entities": [
        {"name": "A", "behaviors": {"Explodes": {}, "Counter": {"count": 1}}, "children": [{"name": "Kid"}]},
        {"name": "B"}]})");
    test::LogCapture capture;
    area.load("bad.area.json");
    Entity* a = area.findEntity("A");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(area.findEntity("B"), nullptr);
    EXPECT_EQ(a->children().size(), 1u);
    EXPECT_EQ(a->get<CounterBehavior>()->count, 1);
    EXPECT_TRUE(capture.contains("Could not load behavior [Explodes] of [A]"));
}

TEST_F(AreaFiles, TheAssetManagerLoadsAreasFromTheirFiles) {
    test::writeTextFile("assets/areas/small.area.json", R"({"entities": [{"name": "Only"}],
        "bounds": {"x": 0, "y": 0, "width": 8, "height": 4}})");
    AssetHandle<Area> handle = assets().loadArea("small", "assets/areas/small.area.json");
    // Asserted straight after the call, so loadArea() has to finish the load before it returns;
    // the lines below read the area through the handle at once.
    ASSERT_TRUE(handle.isLoaded());
    EXPECT_NE(handle->findEntity("Only"), nullptr);
    EXPECT_EQ(handle->path(), "assets/areas/small.area.json");
    EXPECT_FLOAT_EQ(handle->bounds.width(), 8.0f);
}

// A hand-written level with every component kind, children, behaviours and a
// prefab instance: read, checked, saved, read again and compared.
TEST_F(AreaFiles, AWholeLevelSurvivesSaveAndLoad) {
    // The assets are registered before the load, because the level refers to them by name and the
    // checks below compare its handles with these very entries.
    registerMaterial("stone");
    registerMaterial("sky");
    registerSpriteSheet("hero", R"({"run": [{"frame_index": 0, "frame_time": 0.1}, {"frame_index": 1, "frame_time": 0.2}],
                                    "idle": [{"frame_index": 2, "frame_time": 1.0}]})");
    registerSound("jump");
    test::LogCapture quiet;  // sounds are not decoded here
    // The prefab file has to be on disk before the level is loaded, since the root "Spawner" links
    // to it by this path.
    test::writeTextFile("assets/prefabs/drone.prefab.json", R"({
        "name": "Drone",
        "transform": {"scale": {"x": 2, "y": 2, "z": 1}},
        "components": {"Collider": {"circle_radius": 0.75}, "Combat": {"type": "ENEMY", "max_health": 30}},
        "children": [{"name": "Eye", "flags": 17, "components": {"Light": {"cone_angle": 0.5}}}],
        "behavior_data": {"Counter": {"count": 11}}
    })");
    test::writeTextFile("level.area.json", R"({
      "camera": {"position": {"x": 1, "y": 2, "z": 0}, "scale": {"x": 1, "y": 1, "z": 1},
                 "clear_color": {"r": 0.1, "g": 0.2, "b": 0.3, "a": 1}},
      "bounds": {"x": 0, "y": 0, "width": 64, "height": 36},
      "entities": [
        {"name": "Ground", "transform": {"position": {"x": 0, "y": 10, "z": 0}, "scale": {"x": 32, "y": 1, "z": 1}},
         "components": {
           "Sprite": {"material": "stone", "color": {"r": 0.5, "g": 0.5, "b": 0.5, "a": 1}, "flags": 4,
                      "texture uvs": {"x": 0, "y": 0, "width": 8, "height": 1}, "mask_layers": ["Default", "Floor"]},
           "RigidBody": {"material": {"static friction": 0.9, "dynamic friction": 0.7, "restitution": 0},
                         "collide_against": 6, "collide_family": 1, "flags": 0},
           "Collider": {"type": "Polygon", "polygon_vertices": [{"x": 0, "y": 0}, {"x": 32, "y": 0},
                        {"x": 32, "y": 1}, {"x": 0, "y": 1}], "density": 0}}},
        {"name": "Hero", "transform": {"position": {"x": 3, "y": 4, "z": 0}},
         "components": {
           "Sprite": {"material": "stone", "entity_mask": {"ref_path": "Ground"}},
           "Animation": {"spritesheet": "hero", "repeat": false, "current animation": "run", "speed": 2},
           "CameraTarget": {"framingPriority": "SECONDARY", "weight": 0.5, "useRect": true,
                            "regionRect": {"x": -1, "y": -1, "width": 2, "height": 2}},
           "Audio": {"handles": {"jump": {"name": "jump", "isLooping": false}}, "is_playing": false},
           "Combat": {"type": "PLAYER", "max_health": 80, "armor": 2, "ingame_name": "Player One"},
           "Collider": {"type": "Circle", "circle_radius": 0.4, "density": 2, "is_trigger": false}},
         "behaviors": {"Counter": {"m_UpdateFrequency": 2, "count": 3, "label": "hero"}, "Bullet Stun": {}},
         "children": [
           {"name": "Gun", "transform": {"position": {"x": 0.5, "y": 0, "z": 0}, "rotation": {"x": 0, "y": 0, "z": 0.25}},
            "components": {
              "ParticleEmitter": {"spriteSheet": "hero", "currentAnimation": "idle", "isAnimated": true,
                                  "spawnShape": "CIRCLE", "motion": "VORTEX", "effect": "MULTICHANGE",
                                  "max_particles": 40, "max_bounces": 3, "material": "sky",
                                  "multi_color": {"colors": [{"c": {"r": 1, "g": 0, "b": 0, "a": 1}, "t": 0, "i": 1},
                                                             {"c": {"r": 0, "g": 0, "b": 1, "a": 1}, "t": 1, "i": 2}],
                                                  "uid_track": 2}},
              "Light": {"cone_angle": 1.0, "color": {"r": 1, "g": 0.9, "b": 0.8, "a": 1}, "single_color": false,
                        "interpColor": {"colors": [{"c": {"r": 0, "g": 1, "b": 0, "a": 1}, "t": 0.5, "i": 1}],
                                        "uid_track": 1}},
              "Text": {"text": "Ready", "font_size": 0.5, "alignment": 18, "color": {"r": 1, "g": 1, "b": 0, "a": 1}}},
            "children": [{"name": "Muzzle", "is serializable": false}]},
           {"name": "Gun"}]},
        {"name": "Backdrop", "components": {"Parallax": {"bounds": {"x": 0, "y": 0, "width": 64, "height": 36},
            "layers": [{"texture": "sky", "speed": {"x": 0.1, "y": 0}},
                       {"texture": "stone", "speed": {"x": 0.5, "y": 0}, "tint": {"r": 0.5, "g": 0.5, "b": 0.5, "a": 1}}]}}},
        {"name": "Spawner", "is instance": true, "prefab_link": {"prefab_path": "assets/prefabs/drone.prefab.json"},
         "transform": {"position": {"x": 10, "y": 0, "z": 0}}},
        {"name": "Ghost", "is active": false, "components": {"Sprite": {}}},
        {"name": "Scratch", "is serializable": false}
      ]})");

    area.load("level.area.json");
    area.flushDestroyed();

    // What the file says is what the world holds.
    EXPECT_EQ(area.camera.position(), glm::vec3(1, 2, 0));
    // Ghost is switched off in the file, and findEntity() does not return inactive roots.
    EXPECT_EQ(area.findEntity("Ghost"), nullptr);
    Entity* ground = area.findEntity("Ground");
    Entity* hero = area.findEntity("Hero");
    Entity* backdrop = area.findEntity("Backdrop");
    Entity* drone = area.findEntity("Spawner");  // an instance keeps its own name
    // The four pointers are used without further checks below, so the test stops here if one is
    // missing.
    ASSERT_TRUE(ground && hero && backdrop && drone);
    EXPECT_EQ(ground->transform().localScale(), glm::vec3(32, 1, 1));
    EXPECT_EQ(ground->getComponent<SpriteComponent>()->material.entry(), assets().findEntry("stone"));
    EXPECT_EQ(ground->getComponent<SpriteComponent>()->mask_layers, (std::vector<std::string>{"Default", "Floor"}));
    EXPECT_FLOAT_EQ(ground->getComponent<RigidBodyComponent>()->material.staticFriction, 0.9f);
    EXPECT_EQ(ground->getComponent<ColliderComponent>()->vertexCount, 4u);
    EXPECT_EQ(hero->getComponent<SpriteComponent>()->entity_mask.path(), "Ground");
    EXPECT_EQ(hero->getComponent<AnimationComponent>()->current_animation, "run");
    // Frames that are set show that the name "run" was looked up in the sprite sheet, not merely
    // stored as text.
    EXPECT_NE(hero->getComponent<AnimationComponent>()->frames, nullptr);
    EXPECT_EQ(hero->getComponent<CameraTargetComponent>()->framingPriority, CameraTargetFramingPriority::SECONDARY);
    EXPECT_EQ(hero->getComponent<AudioComponent>()->findEffect("jump")->entry(), assets().findEntry("jump"));
    EXPECT_EQ(hero->getComponent<CombatComponent>()->type, CombatEntityType::PLAYER);
    // The mass is derived from the shape as area times density: pi * 0.4 * 0.4 * 2, about 1.005.
    EXPECT_NEAR(hero->getComponent<ColliderComponent>()->mass, 3.14159265f * 0.16f * 2.0f, 1e-5f);
    EXPECT_EQ(hero->get<CounterBehavior>()->count, 3);
    EXPECT_EQ(hero->get<CounterBehavior>()->getUpdateFrequency(), 2);
    EXPECT_NE(hero->get<game::BulletStunMovement>(), nullptr);
    ASSERT_EQ(hero->children().size(), 2u);
    Entity* gun = hero->children()[0];
    EXPECT_EQ(gun->name(), "Gun");
    // The file names both children "Gun". Names are kept unique among siblings too, so the second
    // becomes "Gun (1)".
    EXPECT_EQ(hero->children()[1]->name(), "Gun (1)");
    EXPECT_EQ(gun->getComponent<ParticleEmitterComponent>()->currentAnimation, "idle");
    EXPECT_EQ(gun->getComponent<ParticleEmitterComponent>()->spawnShape, ParticleEmitterSpawnShape::CIRCLE);
    EXPECT_EQ(gun->getComponent<ParticleEmitterComponent>()->multi_color.colors.size(), 2u);
    EXPECT_EQ(gun->getComponent<LightComponent>()->interpColor.colors.size(), 1u);
    EXPECT_EQ(gun->getComponent<TextComponent>()->text, "Ready");
    EXPECT_EQ(gun->getComponent<TextComponent>()->alignment, 18);
    ASSERT_EQ(gun->children().size(), 1u);
    EXPECT_FALSE(gun->children()[0]->isSerializable());
    EXPECT_EQ(backdrop->getComponent<ParallaxComponent>()->layers.size(), 2u);
    EXPECT_EQ(backdrop->getComponent<ParallaxComponent>()->layers[1].texture.entry(), assets().findEntry("stone"));
    EXPECT_TRUE(drone->isPrefabInstance());
    // The level and the prefab are merged: the position comes from the level's entry, while the
    // scale of 2, the child Eye and the count of 11 come from the prefab.
    EXPECT_EQ(drone->transform().localPosition(), glm::vec3(10, 0, 0));
    EXPECT_EQ(drone->transform().localScale(), glm::vec3(2, 2, 1));
    EXPECT_EQ(drone->children()[0]->name(), "Eye");
    EXPECT_EQ(drone->get<CounterBehavior>()->count, 11);
    // The flag "is serializable" matters for saving, not for reading, so Scratch exists now and is
    // missing only from the next file.
    ASSERT_NE(area.findEntity("Scratch"), nullptr);

    ASSERT_TRUE(area.save("saved.area.json"));
    Area again(&engine.generalAllocator());
    again.load("saved.area.json");
    again.flushDestroyed();

    EXPECT_EQ(again.findEntity("Scratch"), nullptr);  // not serializable
    EXPECT_EQ(again.camera.clearColor(), area.camera.clearColor());
    EXPECT_EQ(again.bounds, area.bounds);
    std::size_t roots = 0;
    for (const Entity* e = area.activeEntities.head(); e; e = e->next()) {
        // Children are skipped because the comparison of their root's subtree already covers them.
        // Scratch is skipped because it was not saved and has no twin.
        if (e->parent() || !e->isSerializable()) continue;
        ++roots;
        SCOPED_TRACE(e->name());
        const Entity* twin = again.findEntity(e->name());
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(twin->flags(), e->flags());
        // Both sides pass through the same entity writer, so this compares what a save would
        // contain, children and components included, with a tolerance for rounded numbers.
        EXPECT_TRUE(jsonNear(subtree(*twin), subtree(*e)));
    }
    // Ground, Hero, Backdrop and Spawner. The count makes sure that the loop did compare them and
    // did not pass by finding nothing.
    EXPECT_EQ(roots, 4u);
    Entity* heroAgain = again.findEntity("Hero");
    EXPECT_EQ(heroAgain->get<CounterBehavior>()->label, "hero");
    EXPECT_NE(heroAgain->get<game::BulletStunMovement>(), nullptr);
    EXPECT_EQ(heroAgain->children()[0]->getComponent<LightComponent>()->interpColor.colors[0].c, Color(0, 1, 0, 1));
    // Compares the prefab itself and not just its path, so the link written by the save must lead
    // back to the same loaded prefab.
    EXPECT_EQ(again.findEntity("Spawner")->prefabInstanceOf(), assets().findPrefab("assets/prefabs/drone.prefab.json"));
}
