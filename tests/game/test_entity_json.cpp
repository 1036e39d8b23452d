/*
 * Checks how entities are written to JSON and read back: activity, components, behaviours,
 * transforms, child trees and prefab instances. The tests read JSON text into new entities of the
 * fixture's area, or write an entity with Entity::write and read the result into a second one, and
 * then compare the live objects or the two JSON values. Prefab tests put the prefab on disk first,
 * because reading an instance needs the file its link names. Entities made earlier in a test stay
 * in the area, so their names still count in the later steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset_io/oska_prefab.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_raycast_test.h"
#include "game/behaviors/ks_turret.h"
#include "support/oska_world_fixture.h"

using namespace oska;
using test::CounterBehavior;
using test::jsonNear;
using test::keysOf;
using test::parseJson;

namespace {

struct EntityJson : test::InitializedWorldFixture {
    // Counter has to be registered before any JSON is read: a behaviour is made from its
    // registered name, and a name without a factory gives only a log line.
    void SetUp() override {
        test::InitializedWorldFixture::SetUp();
        behaviors().registerFactory<CounterBehavior>("Counter");
    }
    Area area{&engine.generalAllocator()};

    // The entity starts with an empty name and is filled in place, so a name seen afterwards comes
    // from the read. The area owns the entity; the tests do not delete it.
    Entity* readNew(const std::string& text) {
        Entity* e = area.createEntity("");
        Entity::read(*e, parseJson(text));
        return e;
    }
};

}  // namespace

// Being stored inactive changes where an entity is kept, not how much of it is read: components,
// children and behaviours are all there, but the entity and its children are in the area's
// inactive set and its behaviours stay off the activation list until it is switched on.
TEST_F(EntityJson, AnEntityStoredInactiveIsReadInFullAndStaysInactive) {
    auto inActivationList = [&](const Behavior* b) {
        return std::find(area.activationList.begin(), area.activationList.end(), b) != area.activationList.end();
    };
    // A bool that is not a bool is named and keeps the default: active.
    {
        test::LogCapture log;
        Entity* e = readNew(R"({"name": "Awake", "is active": 1})");
        EXPECT_TRUE(e->isActive());
        EXPECT_TRUE(log.contains("field \"is active\" of the entity [Awake]: the value 1 is not true or false; the "
                                 "field keeps its default."));
    }
    // The word is pasted in as a bare JSON token, without quotes, so a value added to this list
    // must be valid JSON by itself.
    for (const char* active : {"false"}) {
        SCOPED_TRACE(active);
        Entity* e = readNew(std::string(R"({"name": "Asleep", "is active": )") + active +
                            R"(, "components": {"Sprite": {"color": {"r": 0.5}}},
                              "children": [{"name": "c", "components": {"Text": {"text": "hi"}}},
                                           {"name": "d", "is active": true}],
                              "behaviors": {"Counter": {"count": 3}}})");
        EXPECT_FALSE(e->isDeleted());
        EXPECT_FALSE(e->isActive());
        EXPECT_TRUE(area.inactiveEntities.contains(e));
        ASSERT_TRUE(e->hasComponent<SpriteComponent>());
        EXPECT_FLOAT_EQ(e->getComponent<SpriteComponent>()->color.r, 0.5f);
        ASSERT_EQ(e->children().size(), 2u);
        // Child "d" says "is active": true and "c" says nothing, yet both must be inactive: the
        // state of the parent wins over what a child stores.
        for (Entity* child : e->children()) {
            EXPECT_FALSE(child->isActive()) << child->name() << ": below an inactive entity";
            EXPECT_FALSE(child->isDeleted());
            EXPECT_TRUE(area.inactiveEntities.contains(child));
        }
        EXPECT_EQ(e->children()[0]->getComponent<TextComponent>()->text, "hi");
        ASSERT_NE(e->get<CounterBehavior>(), nullptr);
        EXPECT_EQ(e->get<CounterBehavior>()->count, 3);
        EXPECT_FALSE(inActivationList(e->get<CounterBehavior>()));
        // Inactive must not be reached by way of deletion; an entry here would mean that something
        // read was then thrown away.
        EXPECT_TRUE(area.destructionQueue.empty());

        // Switched on, it is a whole entity again.
        e->setActive(true);
        // Only now may the behaviour be queued for activation. Had the read queued it, it would
        // have started on an entity that is switched off.
        EXPECT_TRUE(inActivationList(e->get<CounterBehavior>()));
        EXPECT_FLOAT_EQ(e->getComponent<SpriteComponent>()->color.r, 0.5f);
        EXPECT_TRUE(e->children()[0]->isActive());
        EXPECT_EQ(e->children()[0]->getComponent<TextComponent>()->text, "hi");
    }
    // The only inactive sprite so far was that of "Asleep", so once it is active again the pool
    // must be empty. A sprite still counted here would be a leftover of the move.
    EXPECT_EQ(area.inactiveComponents.pool<SpriteComponent>().size(), 0u);

    // Written and read again it is the same inactive entity.
    Entity* source = readNew(R"({"name": "Twice", "is active": false, "components": {"Collider": {}},
                                "children": [{"name": "k"}]})");
    JsonValue first;
    Entity::write(*source, first);
    Entity* copy = area.createEntity("");
    Entity::read(*copy, first);
    JsonValue second;
    Entity::write(*copy, second);
    // The name is set by hand so that the comparison covers the rest of the object and does not
    // depend on how a second "Twice" in the same area is named.
    second["name"] = "Twice";
    EXPECT_TRUE(jsonNear(second, first));

    Entity* plain = readNew(R"({"name": "Here"})");
    EXPECT_TRUE(plain->isActive());
    EXPECT_TRUE(plain->isSerializable());
    EXPECT_EQ(plain->name(), "Here");
}

// Two sources meet here: the components and the child come from the prefab file, the inactive
// state from the instance's JSON. The state has to reach "Bulb" as well, although the prefab has
// no "is active" key.
TEST_F(EntityJson, AnInstanceStoredInactiveStaysInactive) {
    test::writeTextFile("assets/prefabs/lamp.prefab.json", R"({
        "name": "Lamp", "flags": 17, "components": {"Light": {}},
        "children": [{"name": "Bulb", "flags": 17, "components": {"Sprite": {}}}]})");
    Entity* lamp = readNew(R"({"name": "Lamp", "is active": false, "is instance": true,
        "prefab_link": {"prefab_path": "assets/prefabs/lamp.prefab.json"}})");
    EXPECT_FALSE(lamp->isDeleted());
    EXPECT_FALSE(lamp->isActive());
    EXPECT_TRUE(lamp->isPrefabInstance());
    EXPECT_TRUE(lamp->hasComponent<LightComponent>());
    ASSERT_EQ(lamp->children().size(), 1u);
    EXPECT_FALSE(lamp->children()[0]->isActive());
    EXPECT_TRUE(lamp->children()[0]->hasComponent<SpriteComponent>());
}

// Empty sections are written, not left out: no components gives an empty object, no children an
// empty array, and no prefab a link with an empty path. The keys are compared as a set, so their
// order is free, but a key added to the writer fails this test until it is listed.
TEST_F(EntityJson, AnEmptyEntityWritesAllNineKeys) {
    Entity* e = area.createEntity("Bare");
    JsonValue out;
    Entity::write(*e, out);
    EXPECT_EQ(keysOf(out), (std::set<std::string>{"name", "prefab_link", "is active", "is serializable",
                                                  "is instance", "transform", "components", "children",
                                                  "behaviors"}));
    EXPECT_TRUE(jsonNear(out["prefab_link"], parseJson(R"({"prefab_path": ""})")));
    EXPECT_TRUE(out["components"].isObject());
    EXPECT_TRUE(out["components"].getObject().empty());
    EXPECT_TRUE(out["children"].isArray());
    EXPECT_EQ(out["children"].size(), 0u);
    EXPECT_TRUE(out["behaviors"].isObject());
    EXPECT_EQ(keysOf(out["transform"]), (std::set<std::string>{"origin", "position", "rotation", "scale"}));
}

// Known names are made even when their value is no object: 5 still gives a Sprite with default
// colour and 4 still gives a Lua behaviour. Unknown names give a log line each and do not stop the
// entries beside them from being read.
TEST_F(EntityJson, ComponentsAndBehavioursOfUnknownNames) {
    test::LogCapture capture;
    Entity* e = readNew(R"({"components": {"Sprite": 5, "Wheel": {"x": 1}},
        "behaviors": {"No Such Thing": {}, "Lua Behavior": 4}})");
    ASSERT_TRUE(e->hasComponent<SpriteComponent>());
    EXPECT_EQ(e->getComponent<SpriteComponent>()->color, Color());
    EXPECT_NE(e->get<LuaBehavior>(), nullptr);
    int unregistered = 0;
    int wheel = 0;
    // The lines are counted, not just looked for, so a message said twice for one entry fails as
    // well.
    for (const auto& entry : capture.entries()) {
        if (entry.text.find("Could not create behavior [No Such Thing] as it was not registered.") != std::string::npos)
            ++unregistered;
        // The unknown component is named, and nothing is made of it.
        if (entry.text.find("field \"components/Wheel\"") != std::string::npos &&
            entry.text.find("there is no component of this name here") != std::string::npos)
            ++wheel;
    }
    EXPECT_EQ(unregistered, 1);
    EXPECT_EQ(wheel, 1);
}

// The key in the file is neither the class name nor always the name a behaviour reports:
// RaycastTest is written as "RaycastTestBehavior". Changing one of these keys changes the format
// of saved files.
TEST_F(EntityJson, BehavioursAreKeyedByDisplayNameAndSurviveARoundTrip) {
    Entity* e = area.createEntity("Carrier");
    e->add<game::BulletStunMovement>();
    e->add<game::DamagedAbsorbed>();
    e->add<game::RaycastTest>();
    CounterBehavior* counter = e->add<CounterBehavior>();
    counter->count = 7;
    counter->label = "seven";
    counter->setUpdateFrequency(3);

    JsonValue out;
    Entity::write(*e, out);
    EXPECT_EQ(keysOf(out["behaviors"]), (std::set<std::string>{"Bullet Stun Movement", "DamagedAbsorbed",
                                                               "RaycastTestBehavior", "Counter"}));
    for (const auto& entry : out["behaviors"].getObject()) EXPECT_NE(entry.value.find("m_UpdateFrequency"), nullptr);
    EXPECT_TRUE(jsonNear(out["behaviors"]["Counter"],
                         parseJson(R"({"m_UpdateFrequency": 3, "count": 7, "label": "seven"})")));

    Entity* copy = area.createEntity("");
    Entity::read(*copy, out);
    EXPECT_NE(copy->get<game::BulletStunMovement>(), nullptr);
    EXPECT_NE(copy->get<game::DamagedAbsorbed>(), nullptr);
    EXPECT_NE(copy->get<game::RaycastTest>(), nullptr);
    ASSERT_NE(copy->get<CounterBehavior>(), nullptr);
    EXPECT_EQ(copy->get<CounterBehavior>()->count, 7);
    EXPECT_EQ(copy->get<CounterBehavior>()->label, "seven");
    EXPECT_EQ(copy->get<CounterBehavior>()->getUpdateFrequency(), 3);
    // Reading plain JSON is not a copy from a prefab; the prefab test below expects this flag to
    // be true for the same type.
    EXPECT_FALSE(copy->get<CounterBehavior>()->loadedAsCopy);

    // Files keyed by the names the behaviours report still load.
    Entity* old = readNew(R"({"behaviors": {"Bullet Stun": {}, "Damaged Absorbed": {}, "Raycast Test": {}}})");
    EXPECT_NE(old->get<game::BulletStunMovement>(), nullptr);
    EXPECT_NE(old->get<game::DamagedAbsorbed>(), nullptr);
    EXPECT_NE(old->get<game::RaycastTest>(), nullptr);
}

TEST_F(EntityJson, APlainSubtreeRoundTrips) {
    // The material must be registered before the lookup below and before the read, since both have
    // to arrive at the same asset entry for the pointer comparison further down to hold.
    registerMaterial("stone");
    Entity* root = area.createEntity("Root");
    root->transform().setPosition(glm::vec3(1, 2, 3));
    root->transform().setRotationRad(glm::vec3(0, 0, 0.5f));
    root->transform().setScale(glm::vec3(2, 2, 1));
    // The flag is data that is saved and restored. It does not keep Entity::write from writing
    // this entity when it is called on it directly.
    root->setSerializable(false);
    SpriteComponent* sprite = root->addComponent<SpriteComponent>();
    sprite->color = Color(0.5f, 0.25f, 0.125f, 1.0f);
    sprite->material = lookupMaterialByName("stone");
    root->addComponent<ColliderComponent>()->setRadius(1.5f);
    root->addComponent<CombatComponent>()->ingame_name = "Brute";
    Entity* a = root->addChild("A");
    a->transform().setPosition(glm::vec3(-1, 0, 0));
    a->addComponent<TextComponent>()->text = "hello";
    Entity* b = root->addChild("B");
    b->addChild("Leaf")->add<CounterBehavior>()->count = 2;
    root->add<game::Turret>();

    JsonValue out;
    Entity::write(*root, out);
    Entity* copy = area.createEntity("");
    Entity::read(*copy, out);

    // A read keeps the name written; what reads it into a level numbers it
    // there (neither is serializable here: no file holds them).
    EXPECT_EQ(copy->name(), "Root");
    EXPECT_FALSE(copy->isSerializable());
    EXPECT_EQ(copy->transform().localPosition(), glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(copy->transform().localRotation().z, 0.5f);
    EXPECT_EQ(copy->transform().localScale(), glm::vec3(2, 2, 1));
    ASSERT_NE(copy->getComponent<SpriteComponent>(), nullptr);
    EXPECT_EQ(copy->getComponent<SpriteComponent>()->color, Color(0.5f, 0.25f, 0.125f, 1.0f));
    EXPECT_EQ(copy->getComponent<SpriteComponent>()->material.entry(), assets().findEntry("stone"));
    EXPECT_FLOAT_EQ(copy->getComponent<ColliderComponent>()->circle_radius, 1.5f);
    EXPECT_EQ(copy->getComponent<CombatComponent>()->ingame_name, "Brute");
    EXPECT_NE(copy->get<game::Turret>(), nullptr);
    ASSERT_EQ(copy->children().size(), 2u);
    EXPECT_EQ(copy->children()[0]->name(), "A");
    EXPECT_EQ(copy->children()[0]->transform().localPosition(), glm::vec3(-1, 0, 0));
    EXPECT_EQ(copy->children()[0]->getComponent<TextComponent>()->text, "hello");
    EXPECT_EQ(copy->children()[1]->name(), "B");
    ASSERT_EQ(copy->children()[1]->children().size(), 1u);
    EXPECT_EQ(copy->children()[1]->children()[0]->get<CounterBehavior>()->count, 2);

    // Written again, the copy gives the same object but for its name.
    JsonValue again;
    Entity::write(*copy, again);
    again["name"] = "Root";
    EXPECT_TRUE(jsonNear(again, out));
}

// Shows which side wins. The instance's JSON gives the name, the position and the names of the
// children; the prefab gives the scale that the instance leaves out, the components, the number of
// children and the behaviours.
TEST_F(EntityJson, InstancesComeFromTheirPrefab) {
    test::writeTextFile("assets/prefabs/drone.prefab.json", R"({
        "name": "Drone", "flags": 17,
        "transform": {"position": {"x": 5, "y": 6, "z": 0}, "scale": {"x": 2, "y": 2, "z": 1}},
        "components": {"Collider": {"circle_radius": 0.75}},
        "children": [{"name": "Gun", "flags": 1, "components": {"Sprite": {}}}],
        "behavior_data": {"Counter": {"count": 4}}
    })");
    // The Sprite and the Turret are not in the prefab, so either one turning up on the root shows
    // that the instance's own sections were read. "Extra" only lends its name to the prefab's
    // child "Gun", which keeps its sprite.
    const char* instance = R"({"name": "Whatever", "is instance": true,
        "prefab_link": {"prefab_path": "assets/prefabs/drone.prefab.json"},
        "transform": {"position": {"x": 1, "y": 1, "z": 0}},
        "components": {"Sprite": {}}, "children": [{"name": "Extra"}], "behaviors": {"Turret": {}}})";

    Entity* root = readNew(instance);
    EXPECT_EQ(root->name(), "Whatever");  // its own name, over the prefab's
    EXPECT_TRUE(root->isPrefabInstance());
    EXPECT_EQ(root->transform().localPosition(), glm::vec3(1, 1, 0));  // a root keeps its own
    EXPECT_EQ(root->transform().localScale(), glm::vec3(2, 2, 1));  // none saved: the prefab's
    EXPECT_FALSE(root->hasComponent<SpriteComponent>());
    ASSERT_TRUE(root->hasComponent<ColliderComponent>());
    EXPECT_FLOAT_EQ(root->getComponent<ColliderComponent>()->circle_radius, 0.75f);
    // The prefab's child, under the name saved for the child in its place.
    ASSERT_EQ(root->children().size(), 1u);
    EXPECT_EQ(root->children()[0]->name(), "Extra");
    EXPECT_TRUE(root->children()[0]->hasComponent<SpriteComponent>());
    EXPECT_EQ(root->get<game::Turret>(), nullptr);
    ASSERT_NE(root->get<CounterBehavior>(), nullptr);
    EXPECT_EQ(root->get<CounterBehavior>()->count, 4);
    EXPECT_TRUE(root->get<CounterBehavior>()->loadedAsCopy);
    EXPECT_EQ(root->get<CounterBehavior>()->getUpdateFrequency(), 1);

    // A second instance is read under its name as written, and numbered where
    // it stands when asked; one read as a child keeps its saved position too.
    Entity* second = readNew(instance);
    EXPECT_EQ(second->name(), "Whatever");
    // The first instance still holds "Whatever" in the same area, so settling the name makes this
    // one "Whatever (1)".
    second->settleName();
    EXPECT_EQ(second->name(), "Whatever (1)");
    Entity* holder = area.createEntity("Holder");
    Entity* child = holder->addChild("");
    Entity::read(*child, parseJson(instance));
    // The prefab's own position is (5, 6, 0); finding it here would mean that the saved one was
    // lost for a child.
    EXPECT_EQ(child->transform().localPosition(), glm::vec3(1, 1, 0));

    // With an empty path the flag is dropped and the object itself is read.
    Entity* plain = readNew(R"({"name": "Plain", "is instance": true, "prefab_link": {"prefab_path": ""},
        "components": {"Sprite": {}}})");
    EXPECT_FALSE(plain->isPrefabInstance());
    EXPECT_TRUE(plain->hasComponent<SpriteComponent>());
    EXPECT_EQ(plain->name(), "Plain");
}

// The entity's "transform" and a sprite's are read into the transforms they
// have: the values are those the setters give, the entity and its siblings
// keep their places in the tree, and no transform node is left behind.
TEST_F(EntityJson, TransformsAreReadWhereTheyAreKeepingTheTreeOrder) {
    using V = std::optional<glm::vec3>;
    struct Case {
        const char* transform;
        V origin, position, rotation, scale;  // the values read; absent ones stay
    };
    // Members that are absent keep what the transform had. From the start values, {"y": 4} gives
    // the position (0, 4, 0) and a scale of {"x": -1} gives (-1, 1, 1). An unknown key, an empty
    // object and a value that is no object, such as 12, change nothing.
    const std::vector<Case> cases = {
        {R"({"origin": {"x": 0.25, "y": 0.75, "z": 0}, "position": {"x": 3, "y": -2, "z": 1},
             "rotation": {"x": 0, "y": 0, "z": 0.5}, "scale": {"x": 2, "y": 3, "z": 1}})",
         glm::vec3(0.25f, 0.75f, 0.0f), glm::vec3(3.0f, -2.0f, 1.0f), glm::vec3(0.0f, 0.0f, 0.5f),
         glm::vec3(2.0f, 3.0f, 1.0f)},
        {R"({"position": {"y": 4}})", {}, glm::vec3(0.0f, 4.0f, 0.0f), {}, {}},
        {R"({"scale": {"x": -1}, "unknown": 7})", {}, {}, {}, glm::vec3(-1.0f, 1.0f, 1.0f)},
        {R"(12)", {}, {}, {}, {}},
        {R"({})", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transform);
        Entity* parent = area.createEntity("Parent");
        // The parent is moved and turned so that a child cut off from it, or attached without a
        // recompute, gets a different world matrix.
        parent->transform().setPosition(glm::vec3(10.0f, 20.0f, 0.0f));
        parent->transform().setRotationRadf(0.25f);
        // "B" stands between two siblings on purpose: if the read detached and attached it again,
        // the order would become A, C, B.
        parent->addChild("A");
        Entity* middle = parent->addChild("B");
        parent->addChild("C");
        SpriteComponent* sprite = middle->addComponent<SpriteComponent>();
        ASSERT_NE(sprite, nullptr);
        Entity* below = middle->addChild("Below");
        below->transform().setPosition(glm::vec3(1.0f, 0.0f, 0.0f));

        // What the setters make of the same values, from the same start and
        // under the same parent.
        std::vector<std::unique_ptr<Transform>> expected;
        // The expected transforms hang under the same parents as the real ones, the sprite's below
        // the entity's. Values the case leaves out are copied from the transform as it is before
        // the read, so this loop has to run first.
        for (Transform* t : {&middle->transform(), &sprite->transform}) {
            auto& e = expected.emplace_back(std::make_unique<Transform>());
            e->setParent(t == &sprite->transform ? &middle->transform() : &parent->transform());
            e->setOrigin(c.origin.value_or(t->origin()));
            e->setPosition(c.position.value_or(t->localPosition()));
            e->setRotationRad(c.rotation.value_or(t->localRotation()));
            e->setScale(c.scale.value_or(t->localScale()));
        }
        const std::vector<Entity*> children = parent->children();
        // Taken after the expected transforms are attached, since they are nodes under the same
        // parents too. Snapshots taken earlier would differ from the tree for that reason alone.
        const std::vector<TransformNode*> parentNodes = parent->transform().node()->children;
        const std::vector<TransformNode*> middleNodes = middle->transform().node()->children;
        const std::size_t nodes = TransformNode::liveCount();

        // The same text goes through both ways in: as the "transform" member of an entity, and
        // directly into a Transform that belongs to a component.
        readJsonMembers(*middle, parseJson(std::string(R"({"transform": )") + c.transform + "}"));
        readJsonValue(sprite->transform, parseJson(c.transform));

        EXPECT_EQ(TransformNode::liveCount(), nodes);
        EXPECT_EQ(parent->children(), children);
        EXPECT_EQ(parent->transform().node()->children, parentNodes);
        EXPECT_EQ(middle->transform().node()->children, middleNodes);
        EXPECT_EQ(middle->transform().parentNode(), parent->transform().node());
        const Transform* read[] = {&middle->transform(), &sprite->transform};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(read[i]->origin(), expected[i]->origin()) << i;
            EXPECT_EQ(read[i]->localPosition(), expected[i]->localPosition()) << i;
            EXPECT_EQ(read[i]->localRotation(), expected[i]->localRotation()) << i;
            EXPECT_EQ(read[i]->localScale(), expected[i]->localScale()) << i;
        }
        // Recomputed with the new values, and so is the subtree below.
        EXPECT_EQ(middle->transform().worldMatrix(), expected[0]->worldMatrix());
        EXPECT_EQ(middle->transform().worldPosition(), expected[0]->worldPosition());
        EXPECT_EQ(below->transform().worldMatrix(), expected[0]->worldMatrix() * below->transform().localMatrix());
        // The expected transforms are children of nodes in this tree, so they go before the parent
        // is destroyed.
        expected.clear();
        area.destroyEntity(parent);
    }
}
