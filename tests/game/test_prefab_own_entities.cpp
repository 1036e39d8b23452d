// What a prefab instance holds of its own: the children put under it (kept
// after the prefab's by a save and a read, and when the prefab is applied
// again), and the references its prefab makes to the prefab's own entities
// (each instance's name its own entities, however it was made).

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/asset_io/oska_prefab.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "game/behaviors/ks_door_button.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

constexpr const char* kLevel = "level.area.json";
constexpr const char* kCrate = "assets/prefabs/Crate.prefab.json";
constexpr const char* kGate = "assets/prefabs/Gate.prefab.json";

// A crate with one child, "Lid"; a gate whose sprite is masked by its own
// "Frame", whose "Frame/Glow" emitter is masked by the gate itself, and
// whose button opens its own "Door". The gate's emitter names "Ledge", an
// entity of the level, which every instance names alike.
void writePrefabs() {
    test::writeTextFile(kCrate, R"({
        "name": "Crate",
        "components": {"Collider": {"circle_radius": 0.75}},
        "children": [{"name": "Lid", "flags": 1}]
    })");
    test::writeTextFile(kGate, R"({
        "name": "Gate", "flags": 1,
        "components": {"Sprite": {"entity_mask": {"ref_path": "Gate/Frame"}},
                       "ParticleEmitter": {"entity_mask": {"ref_path": "Ledge"}}},
        "behavior_data": {"Door Button": {"m_DoorRef": {"ref_path": "Gate/Door"}}},
        "children": [{"name": "Frame", "flags": 1,
                      "children": [{"name": "Glow", "flags": 1,
                                    "components": {"ParticleEmitter": {"entity_mask": {"ref_path": "Gate"}}}}]},
                     {"name": "Door", "flags": 1}]
    })");
}

struct PrefabOwnEntities : test::InitializedWorldFixture {
    Area area{&engine.generalAllocator()};

    void SetUp() override {
        test::InitializedWorldFixture::SetUp();
        writePrefabs();
    }
    void TearDown() override {
        area.clearEntities();
        area.flushDestroyed();
        test::InitializedWorldFixture::TearDown();
    }

    std::string saved() {
        EXPECT_TRUE(area.save(kLevel));
        return test::readTextFile(kLevel);
    }
    void reload() {
        area.load(kLevel);
        area.flushDestroyed();
    }
    Entity* at(const std::string& path) { return EntityRef::findPath(area, path); }

    // Each gate instance's references name its own entities; the level's
    // "Ledge" is named by every one alike.
    void expectOwnReferences(Entity& gate) {
        SCOPED_TRACE("instance " + EntityRef::pathOf(&gate));
        Entity* frame = EntityRef::findBelow(gate, "Frame");
        Entity* door = EntityRef::findBelow(gate, "Door");
        Entity* glow = EntityRef::findBelow(gate, "Frame/Glow");
        ASSERT_TRUE(frame && door && glow);
        EXPECT_EQ(gate.getComponent<SpriteComponent>()->entity_mask.get(area), frame);
        EXPECT_EQ(glow->getComponent<ParticleEmitterComponent>()->entity_mask.get(area), &gate);
        EXPECT_EQ(gate.getComponent<ParticleEmitterComponent>()->entity_mask.get(area), at("Ledge"));
        game::DoorButton* button = gate.get<game::DoorButton>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->door().get(area), door);
    }
};

// A child put under an instance, or under a child its prefab gave, is saved
// and read back where it stood, after the prefab's children; a second save is
// the first, byte for byte.
TEST_F(PrefabOwnEntities, ChildrenPutUnderAnInstanceAreSavedAndReadBack) {
    Entity* crate = assets().instantiatePrefab(area, kCrate);
    ASSERT_NE(crate, nullptr);
    Entity* note = area.createEntity("Note");
    note->addComponent<SpriteComponent>();
    crate->addChild(note);
    Entity* inner = assets().instantiatePrefab(area, kCrate);
    crate->addChild(inner);
    Entity* lid = EntityRef::findBelow(*crate, "Lid");
    Entity* pin = area.createEntity("Pin");
    lid->addChild(pin);
    pin->setActive(false);

    const std::string first = saved();
    reload();
    Entity* again = at("Crate");
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->children().size(), 3u) << first;
    EXPECT_EQ(again->children()[0]->name(), "Lid");
    EXPECT_EQ(again->children()[1]->name(), "Note");
    EXPECT_EQ(again->children()[2]->name(), "Crate (1)");
    EXPECT_NE(again->children()[1]->getComponent<SpriteComponent>(), nullptr);
    EXPECT_EQ(again->children()[2]->prefabInstanceOf(), assets().findPrefab(kCrate)) << "an instance of its own";
    Entity* pinAgain = at("Crate/Lid/Pin");
    ASSERT_NE(pinAgain, nullptr);
    EXPECT_FALSE(pinAgain->isActive());
    EXPECT_EQ(saved(), first);
}

// The prefab applied again to its instances makes its own children anew and
// keeps the instance's.
TEST_F(PrefabOwnEntities, ApplyingThePrefabAgainKeepsAnInstancesOwnChildren) {
    Entity* crate = assets().instantiatePrefab(area, kCrate);
    Entity* note = area.createEntity("Note");
    crate->addChild(note);
    crate->setPrefab(*assets().findPrefab(kCrate));
    area.flushDestroyed();
    ASSERT_EQ(crate->children().size(), 2u);
    EXPECT_EQ(crate->children()[0]->name(), "Lid");
    EXPECT_EQ(crate->children()[1], note);
}

// References a prefab makes to its own entities name, in every instance,
// that instance's own: made while the program runs, read from a level, and
// after a save and a read.
TEST_F(PrefabOwnEntities, EachInstanceNamesItsOwnEntities) {
    area.createEntity("Ledge");
    Entity* first = assets().instantiatePrefab(area, kGate);
    Entity* second = assets().instantiatePrefab(area, kGate);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(second->name(), "Gate (1)");
    expectOwnReferences(*first);
    expectOwnReferences(*second);

    const std::string text = saved();
    reload();
    ASSERT_TRUE(at("Gate") && at("Gate (1)"));
    expectOwnReferences(*at("Gate"));
    expectOwnReferences(*at("Gate (1)"));
    EXPECT_EQ(saved(), text);
}

// A prefab made from an entity keeps its references to its own entities as
// its own (named from the prefab), and the rest by the level's paths.
TEST_F(PrefabOwnEntities, APrefabMadeFromAnEntityKeepsItsReferencesInside) {
    Entity* ledge = area.createEntity("Ledge");
    Entity* placed = area.createEntity("Lamp");
    Entity* shade = area.createEntity("Shade");
    placed->addChild(shade);
    placed->addComponent<SpriteComponent>()->entity_mask.set(shade);
    shade->addComponent<ParticleEmitterComponent>()->entity_mask.set(ledge);

    Prefab prefab;
    Prefab::copyFrom(prefab, *placed);
    JsonValue written;
    Prefab::writeJson(prefab, written);
    EXPECT_EQ(written["components"]["Sprite"]["entity_mask"]["ref_path"].getString(), "Lamp/Shade");
    prefab.path = "assets/prefabs/Lamp.prefab.json";
    Entity* made = area.createEntity("x");
    made->setPrefab(prefab);
    ASSERT_EQ(made->name(), "Lamp (1)");
    EXPECT_EQ(made->getComponent<SpriteComponent>()->entity_mask.get(area), EntityRef::findBelow(*made, "Shade"));
    EXPECT_EQ(EntityRef::findBelow(*made, "Shade")->getComponent<ParticleEmitterComponent>()->entity_mask.get(area),
              ledge);
}

// The two ways a prefab is applied again to its own instance.
struct WayToApplyAgain {
    const char* how;
    void (*apply)(Entity&, Prefab&);
};
const WayToApplyAgain kWaysToApplyAgain[] = {
    {"Prefab::applyAgain", [](Entity& e, Prefab&) { EXPECT_TRUE(Prefab::applyAgain(e)); }},
    {"setPrefab", [](Entity& e, Prefab& p) { e.setPrefab(p); }},
};

// The prefab applied again to its own instance keeps the name of every child
// it gives: beside an own child "Door (1)" the given "Door" stays "Door", a
// given child the designer renamed keeps its new name, and the prefab's
// references name them (a script's setPrefab does the same).
TEST_F(PrefabOwnEntities, ApplyingThePrefabAgainKeepsEveryGivenChildsName) {
    area.createEntity("Ledge");
    Prefab& prefab = *assets().findPrefab(kGate);
    for (const auto& way : kWaysToApplyAgain) {
        SCOPED_TRACE(way.how);
        Entity* gate = assets().instantiatePrefab(area, kGate);
        ASSERT_NE(gate, nullptr);
        Entity* ownDoor = gate->addChild("Door (1)");
        Entity* frame = EntityRef::findBelow(*gate, "Frame");
        ASSERT_NE(frame, nullptr);
        frame->setName("Frame A");
        way.apply(*gate, prefab);
        area.flushDestroyed();

        ASSERT_EQ(gate->children().size(), 3u);
        EXPECT_EQ(gate->children()[0]->name(), "Frame A");
        EXPECT_EQ(gate->children()[1]->name(), "Door");
        EXPECT_EQ(gate->children()[2], ownDoor);
        EXPECT_EQ(ownDoor->name(), "Door (1)");
        Entity* glow = EntityRef::findBelow(*gate, "Frame A/Glow");
        ASSERT_NE(glow, nullptr);
        EXPECT_EQ(gate->getComponent<SpriteComponent>()->entity_mask.get(area), gate->children()[0]);
        EXPECT_EQ(glow->getComponent<ParticleEmitterComponent>()->entity_mask.get(area), gate);
        EXPECT_EQ(gate->get<game::DoorButton>()->door().get(area), gate->children()[1]);

        // What the file keeps comes back so: a second save is the first.
        const std::string name = gate->name();
        const std::string first = saved();
        reload();
        Entity* again = at(name);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(EntityRef::findBelow(*again, "Frame A/Glow"), nullptr) << first;
        EXPECT_EQ(again->get<game::DoorButton>()->door().get(area), EntityRef::findBelow(*again, "Door"));
        EXPECT_EQ(saved(), first);
        area.clearEntities();
        area.flushDestroyed();
    }
}

// The prefab applied again keeps the entities it gave: a reference from
// elsewhere in the level into the instance (a level button's door, held by
// identity) names the same entity, the instance's own references name its
// own children, and a child put under a given child stays there.
TEST_F(PrefabOwnEntities, ApplyingThePrefabAgainKeepsTheEntitiesItGave) {
    area.createEntity("Ledge");
    Prefab& prefab = *assets().findPrefab(kGate);
    for (const auto& way : kWaysToApplyAgain) {
        SCOPED_TRACE(way.how);
        Entity* gate = assets().instantiatePrefab(area, kGate);
        ASSERT_NE(gate, nullptr);
        Entity* door = EntityRef::findBelow(*gate, "Door");
        Entity* frame = EntityRef::findBelow(*gate, "Frame");
        Entity* glow = EntityRef::findBelow(*gate, "Frame/Glow");
        ASSERT_TRUE(door && frame && glow);
        const EntityHandle doorKey(door), frameKey(frame), glowKey(glow);
        Entity* pin = frame->addChild("Pin");
        const EntityHandle pinKey(pin);
        Entity* outside = area.createEntity("Outside Button");
        outside->add<game::DoorButton>()->door().set(door);

        way.apply(*gate, prefab);
        area.flushDestroyed();

        ASSERT_EQ(doorKey.get(), door);
        ASSERT_EQ(frameKey.get(), frame);
        ASSERT_EQ(glowKey.get(), glow);
        ASSERT_EQ(pinKey.get(), pin);
        EXPECT_FALSE(door->isDeleted());
        EXPECT_EQ(door->parent(), gate);
        EXPECT_EQ(glow->parent(), frame);
        EXPECT_EQ(pin->parent(), frame);
        EXPECT_FALSE(pin->isGivenByPrefab());
        EXPECT_EQ(frame->prefabInstanceOf(), &prefab.children[0]);
        EXPECT_EQ(glow->prefabInstanceOf(), &prefab.children[0].children[0]);
        EXPECT_EQ(outside->get<game::DoorButton>()->door().get(area), door);
        expectOwnReferences(*gate);
        EXPECT_EQ(gate->getComponent<SpriteComponent>()->entity_mask.get(area), frame);
        EXPECT_EQ(glow->getComponent<ParticleEmitterComponent>()->entity_mask.get(area), gate);
        area.clearEntities();
        area.flushDestroyed();
    }
}

// A child its prefab gives switched on or off in the instance is read back
// so, at every depth: one the prefab gives switched off, switched on, comes
// back on (with what is below it as it was saved, not all switched on).
TEST_F(PrefabOwnEntities, TheSwitchesOfTheChildrenAPrefabGivesAreKept) {
    test::writeTextFile("assets/prefabs/Panel.prefab.json", R"({
        "name": "Panel", "flags": 1,
        "children": [{"name": "Shutter", "flags": 0,
                      "children": [{"name": "Blade", "flags": 1}, {"name": "Lamp", "flags": 0}]},
                     {"name": "Frame", "flags": 1, "children": [{"name": "Bolt", "flags": 0}]}]
    })");
    Entity* panel = assets().instantiatePrefab(area, "assets/prefabs/Panel.prefab.json");
    ASSERT_NE(panel, nullptr);
    Entity* shutter = EntityRef::findBelow(*panel, "Shutter");
    Entity* lamp = EntityRef::findBelow(*panel, "Shutter/Lamp");
    Entity* bolt = EntityRef::findBelow(*panel, "Frame/Bolt");
    ASSERT_TRUE(shutter && lamp && bolt);
    ASSERT_FALSE(shutter->isActive());
    ASSERT_FALSE(bolt->isActive());
    shutter->setActive(true);
    lamp->setActive(false);
    bolt->setActive(true);

    const std::string first = saved();
    reload();
    const struct {
        const char* path;
        bool active;
    } cases[] = {{"Panel/Shutter", true}, {"Panel/Shutter/Blade", true}, {"Panel/Shutter/Lamp", false},
                 {"Panel/Frame", true},   {"Panel/Frame/Bolt", true}};
    for (const auto& c : cases) {
        Entity* e = at(c.path);
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->isActive(), c.active) << c.path << "\n" << first;
    }
    EXPECT_EQ(saved(), first);
}

// Below a switched-off parent an entity stays switched off, with what is
// below it, when its prefab is applied again or another entity joins it.
TEST_F(PrefabOwnEntities, APrefabAppliedBelowASwitchedOffParentLeavesItOff) {
    Prefab& prefab = *assets().findPrefab(kCrate);
    const struct {
        const char* how;
        bool instance;
    } ways[] = {{"applied again", true}, {"joined", false}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        Entity* shed = area.createEntity("Shed");
        Entity* crate = way.instance ? assets().instantiatePrefab(area, kCrate) : area.createEntity("Box");
        ASSERT_NE(crate, nullptr);
        shed->addChild(crate);
        shed->setActive(false);
        ASSERT_FALSE(crate->isActive());
        crate->setPrefab(prefab);
        area.flushDestroyed();
        EXPECT_FALSE(crate->isActive());
        Entity* lid = EntityRef::findBelow(*crate, "Lid");
        ASSERT_NE(lid, nullptr);
        EXPECT_FALSE(lid->isActive());
        area.clearEntities();
        area.flushDestroyed();
    }
}

// An own child holding a name the prefab gives (the prefab gained that child
// after the instance was made) is numbered; the given child takes the name
// its prefab's references name it by.
TEST_F(PrefabOwnEntities, AnOwnChildWithANameThePrefabNowGivesIsNumbered) {
    Entity* crate = assets().instantiatePrefab(area, kCrate);
    Entity* own = crate->addChild("Tag");
    Prefab& prefab = *assets().findPrefab(kCrate);
    prefab.children.emplace_back();
    prefab.children.back().name = "Tag";
    ASSERT_TRUE(Prefab::applyAgain(*crate));
    area.flushDestroyed();
    ASSERT_EQ(crate->children().size(), 3u);
    EXPECT_EQ(crate->children()[0]->name(), "Lid");
    EXPECT_EQ(crate->children()[1]->name(), "Tag");
    EXPECT_TRUE(crate->children()[1]->isGivenByPrefab());
    EXPECT_EQ(crate->children()[2], own);
    EXPECT_EQ(own->name(), "Tag (1)");
}

// The level a door button and its gate stand in, and where the pair is made
// into one prefab.
constexpr const char* kPair = "assets/prefabs/DoorPair.prefab.json";

struct PrefabFromSeveral : PrefabOwnEntities {
    Entity* ledge = nullptr;
    Entity* button = nullptr;
    Entity* gate = nullptr;

    // A button whose door is the gate, masked by the level's ledge; the gate
    // holds a "Bar" its own sprite is masked by.
    void makeLevel() {
        ledge = area.createEntity("Ledge");
        button = area.createEntity("Door Button");
        button->transform().setPosition(glm::vec3(2.0f, 0.0f, 0.0f));
        gate = area.createEntity("Gate");
        gate->transform().setPosition(glm::vec3(6.0f, 1.0f, 0.0f));
        Entity* bar = gate->addChild("Bar");
        button->add<game::DoorButton>()->door().set(gate);
        button->addComponent<ParticleEmitterComponent>()->entity_mask.set(ledge);
        gate->addComponent<SpriteComponent>()->entity_mask.set(bar);
    }
    static JsonValue file(const char* path) {
        JsonValue value;
        EXPECT_TRUE(JsonValue::parse(value, test::readTextFile(path), path));
        return value;
    }
};

// Ctrl+P on a door button and its gate: the prefab holds them under a root
// named after its file (never a path), the button's door is the prefab's own
// gate, and the level's ledge stays the level's. Each instance's button
// opens that instance's gate, in the program and after a save and a read;
// renaming or deleting the level's gate changes none of them.
TEST_F(PrefabFromSeveral, HoldsThemUnderOneRootNamedAfterItsFileAndNamesItsOwnEntities) {
    makeLevel();
    Entity* selected[] = {button, gate};
    ASSERT_TRUE(assets().makePrefab(kPair, selected, 2));
    JsonValue written = file(kPair);
    EXPECT_EQ(written["name"].getString(), "DoorPair");
    ASSERT_EQ(written["children"].getArray().size(), 2u);
    JsonValue& madeButton = written["children"].getArray()[0];
    EXPECT_EQ(madeButton["name"].getString(), "Door Button");
    EXPECT_EQ(madeButton["behavior_data"]["Door Button"]["m_DoorRef"]["ref_path"].getString(), "DoorPair/Gate");
    EXPECT_EQ(madeButton["components"]["ParticleEmitter"]["entity_mask"]["ref_path"].getString(), "Ledge");
    JsonValue& madeGate = written["children"].getArray()[1];
    EXPECT_EQ(madeGate["components"]["Sprite"]["entity_mask"]["ref_path"].getString(), "DoorPair/Gate/Bar");
    EXPECT_EQ(Prefab::pathsOutside(*assets().findPrefab(kPair)), std::vector<std::string>{"Ledge"});

    Entity* first = assets().instantiatePrefab(area, kPair);
    Entity* second = assets().instantiatePrefab(area, kPair);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name(), "DoorPair");
    EXPECT_EQ(second->name(), "DoorPair (1)");
    const auto expectOwn = [&](Entity& pair) {
        SCOPED_TRACE(EntityRef::pathOf(&pair));
        Entity* ownButton = EntityRef::findBelow(pair, "Door Button");
        Entity* ownGate = EntityRef::findBelow(pair, "Gate");
        ASSERT_TRUE(ownButton && ownGate);
        EXPECT_EQ(ownButton->get<game::DoorButton>()->door().get(area), ownGate);
        EXPECT_EQ(ownButton->getComponent<ParticleEmitterComponent>()->entity_mask.get(area), at("Ledge"));
        EXPECT_EQ(ownGate->getComponent<SpriteComponent>()->entity_mask.get(area), EntityRef::findBelow(pair, "Gate/Bar"));
    };
    expectOwn(*first);
    expectOwn(*second);
    gate->setName("Old Gate");
    expectOwn(*first);

    const std::string text = saved();
    reload();
    ASSERT_TRUE(at("DoorPair") && at("DoorPair (1)")) << text;
    area.destroyEntity(at("Old Gate"));
    area.flushDestroyed();
    expectOwn(*at("DoorPair"));
    expectOwn(*at("DoorPair (1)"));
    const std::string after = saved();
    reload();
    EXPECT_EQ(saved(), after);
}

// However the group is made: entities of one name from two places are told
// apart as the prefab's children, each reference naming the one it named;
// an entity below another picked with it is reached below it; a prefab made
// of one entity is named after it, as before.
TEST_F(PrefabFromSeveral, NamesakesAndNestedEntitiesKeepTheirReferences) {
    makeLevel();
    Entity* shelf = area.createEntity("Shelf");
    Entity* otherGate = shelf->addChild("Gate");
    Entity* otherButton = area.createEntity("Side Button");
    otherButton->add<game::DoorButton>()->door().set(otherGate);
    Entity* bar = EntityRef::findBelow(*gate, "Bar");
    Entity* barButton = area.createEntity("Bar Button");
    barButton->add<game::DoorButton>()->door().set(bar);
    Entity* selected[] = {button, gate, otherButton, otherGate, barButton, bar};
    ASSERT_TRUE(assets().makePrefab(kPair, selected, std::size(selected)));
    JsonValue written = file(kPair);
    std::vector<std::string> names;
    for (JsonValue& child : written["children"].getArray()) names.push_back(child["name"].getString());
    EXPECT_EQ(names, (std::vector<std::string>{"Door Button", "Gate", "Side Button", "Gate (1)", "Bar Button", "Bar"}));
    const auto door = [&](std::size_t i) {
        return written["children"].getArray()[i]["behavior_data"]["Door Button"]["m_DoorRef"]["ref_path"].getString();
    };
    EXPECT_EQ(door(0), "DoorPair/Gate");
    EXPECT_EQ(door(2), "DoorPair/Gate (1)");
    EXPECT_EQ(door(4), "DoorPair/Gate/Bar");

    Entity* pair = assets().instantiatePrefab(area, kPair);
    ASSERT_NE(pair, nullptr);
    Entity* sideButton = EntityRef::findBelow(*pair, "Side Button");
    ASSERT_NE(sideButton, nullptr);
    EXPECT_EQ(sideButton->get<game::DoorButton>()->door().get(area), EntityRef::findBelow(*pair, "Gate (1)"));

    Entity* one[] = {gate};
    ASSERT_TRUE(assets().makePrefab("assets/prefabs/OneGate.prefab.json", one, 1));
    EXPECT_EQ(file("assets/prefabs/OneGate.prefab.json")["name"].getString(), "Gate");
}

}  // namespace

// A prefab's path to one of the level's entities is what every read of the
// instance takes anew, so it stays a path in the level read, even in an
// instance read switched off (whose components are moved aside as it is
// read): renaming or deleting the level's entity leaves the instance naming
// nothing, as a save and a read would give, and the save writes the path.
TEST_F(PrefabOwnEntities, APrefabsPathToTheLevelStaysAPathInAnInstanceReadSwitchedOff) {
    area.createEntity("Ledge");
    assets().instantiatePrefab(area, kGate)->setActive(false);
    saved();
    reload();
    Entity* gate = at("Gate");
    Entity* ledge = at("Ledge");
    ASSERT_TRUE(gate && ledge);
    ASSERT_FALSE(gate->isActive());
    const EntityRef& mask = gate->getComponent<ParticleEmitterComponent>()->entity_mask;
    EXPECT_EQ(mask.get(area), ledge);

    ledge->setName("Shelf");
    EXPECT_EQ(mask.get(area), nullptr) << "a read of the instance names no \"Ledge\" now";
    area.destroyEntity(ledge);
    area.flushDestroyed();
    EXPECT_EQ(mask.path(), "Ledge");
    const std::string text = saved();
    reload();
    EXPECT_TRUE(saved() == text) << "a second save differs from the first";
    Entity* again = area.createEntity("Ledge");
    EXPECT_EQ(at("Gate")->getComponent<ParticleEmitterComponent>()->entity_mask.get(area), again);
}
