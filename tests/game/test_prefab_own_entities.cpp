// What a prefab instance holds of its own: the children put under it (kept
// after the prefab's by a save and a read, and when the prefab is applied
// again), and the references its prefab makes to the prefab's own entities
// (each instance's name its own entities, however it was made).

#include <gtest/gtest.h>

#include <string>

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
