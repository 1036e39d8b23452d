#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

struct World : ::testing::Test {
    World() : memory(new unsigned char[kSize]), allocator(memory.get(), kSize), area(&allocator) {}
    static constexpr std::size_t kSize = 8 << 20;
    std::unique_ptr<unsigned char[]> memory;
    FreeListAllocator allocator;
    Area area;

    std::vector<std::string> activeNames() const {
        std::vector<std::string> names;
        for (Entity* e = area.activeEntities.head(); e; e = e->next()) names.push_back(e->name());
        return names;
    }
};

std::vector<std::string> g_log;

class Tracker : public Behavior {
public:
    explicit Tracker(Entity* owner, std::string tag = "tracker") : Behavior(owner), m_tag(std::move(tag)) {
        setFlags(HEALTH_CHANGED);
    }
    ~Tracker() override { g_log.push_back("~" + m_tag); }
    const char* getName() const override { return "Tracker"; }
    void onHealthChanged(float old, float change, float) override {
        g_log.push_back(m_tag + ":" + std::to_string(static_cast<int>(old)) + "+" +
                        std::to_string(static_cast<int>(change)));
    }
    std::string m_tag;
};

class Other : public Behavior {
public:
    explicit Other(Entity* owner) : Behavior(owner) {}
    const char* getName() const override { return "Other"; }
};

// Deletes another entity while it is being destroyed.
class DeletesOnDestroy : public Behavior {
public:
    DeletesOnDestroy(Entity* owner, Entity* victim) : Behavior(owner), m_victim(victim) {}
    ~DeletesOnDestroy() override { m_victim->deleteSelf(); }
    const char* getName() const override { return "DeletesOnDestroy"; }
    Entity* m_victim;
};

}  // namespace

TEST_F(World, UniqueNamesAmongSiblings) {
    Entity* parent = area.createEntity("Parent");
    struct Case {
        std::vector<std::string> siblings;
        std::string requested;
        std::string expected;
    };
    const Case cases[] = {
        {{"Enemy", "Enemy (3)"}, "Enemy", "Enemy (4)"},
        {{"Enemy (3)"}, "Enemy", "Enemy (4)"},
        {{"Enemy (2) (5)"}, "Enemy", "Enemy (6)"},
        {{"Other"}, "Enemy", "Enemy"},
        {{"Foo (1)"}, "Foo (1)", "Foo (1) (1)"},
        {{"a[b"}, "a[b", "a[b (1)"},
        {{"xzy"}, "x.y", "x.y"},
        {{"Enemy (x)", "Enemy ()"}, "Enemy", "Enemy"},
        {{}, "a/b", "ab"},
    };
    for (const Case& c : cases) {
        parent->removeAllChildren();
        area.flushDestroyed();
        for (const std::string& s : c.siblings) {
            Entity* child = area.createEntity("tmp");
            parent->addChild(child);
            child->setName(s);
            ASSERT_EQ(child->name(), s);
        }
        Entity* named = area.createEntity("fresh");
        parent->addChild(named);
        named->setName(c.requested);
        EXPECT_EQ(named->name(), c.expected) << c.requested;
    }
}

TEST_F(World, RootNamesCountTheOtherRootsAlone) {
    Entity* a = area.createEntity("Thing");
    Entity* child = area.createEntity("x");
    a->addChild(child);
    child->setName("Thing (12)");  // a child's name is no root's
    Entity* gone = area.createEntity("Thing (9)");
    gone->deleteSelf();
    Entity* hidden = area.createEntity("Thing (7)");
    hidden->setActive(false);  // a switched-off root keeps its name
    Entity* helper = area.createEntity("Thing (10)");
    helper->setSerializable(false);  // one no file holds counts for nothing
    EXPECT_EQ(area.createEntity("Thing")->name(), "Thing (8)");
}

// A child made by name is named among its siblings: another entity's child
// of that name does not change it, so a lookup by that name finds it again.
TEST_F(World, ChildMadeByNameIsNamedAmongItsSiblings) {
    Entity* one = area.createEntity("Player One");
    Entity* two = area.createEntity("Player Two");
    ASSERT_EQ(one->addChild("Jump Trail")->name(), "Jump Trail");
    Entity* trail = two->addChild("Jump Trail");
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->name(), "Jump Trail");
    EXPECT_EQ(two->findChild("Jump Trail"), trail);
    // A second child of that name beside it is still told apart.
    EXPECT_EQ(two->addChild("Jump Trail")->name(), "Jump Trail (1)");
}

TEST_F(World, ChildrenFindRemoveAndOrphan) {
    Entity* root = area.createEntity("Root");
    Entity* a = root->addChild("A");
    Entity* b = root->addChild("B");
    Entity* c = root->addChild("C");
    Entity* deep = a->addChild("Deep");
    EXPECT_EQ(root->findChild("A/Deep"), deep);
    EXPECT_EQ(root->findChild("B/Deep"), nullptr);
    EXPECT_EQ(root->findChild(""), nullptr);
    EXPECT_EQ(root->findChild("A//Deep"), nullptr);
    EXPECT_EQ(root->findChildByIndex(3), nullptr);
    EXPECT_EQ(root->findChildByIndex(2), c);

    root->removeChild(a);  // queued; still listed until destroyed
    EXPECT_EQ(root->children(), (std::vector<Entity*>{a, b, c}));
    area.flushDestroyed();
    EXPECT_EQ(root->children(), (std::vector<Entity*>{b, c}));

    Entity* d = root->addChild("D");
    root->removeChildByName("B");  // swap with the last child
    EXPECT_EQ(root->children(), (std::vector<Entity*>{d, c}));

    // Orphaning keeps the world position but not the parent's scale.
    root->transform().setPosition({10, 0, 0});
    root->transform().setScale({2, 2, 1});
    c->transform().setPosition({1, 0, 0});
    c->orphan();
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_FLOAT_EQ(c->transform().localPosition().x, 12.0f);
    EXPECT_FLOAT_EQ(c->transform().localScale().x, 1.0f);
}

// Every look-up by path follows one rule: a child deleted but not yet freed
// (still listed among its parent's children until the flush) is passed over,
// and a live namesake after it is what the path names.
TEST_F(World, LookupsByPathPassOverDeletedChildrenAlike) {
    Entity* root = area.createEntity("Root");
    Entity* gone = root->addChild("Lamp");
    gone->addChild("Bulb");
    Entity* onlyGone = root->addChild("Fan");
    gone->deleteSelf();
    onlyGone->deleteSelf();
    Entity* lamp = root->addChild("Lamp");
    lamp->setNameAsWritten("Lamp");
    ASSERT_EQ(lamp->name(), "Lamp");
    Entity* bulb = lamp->addChild("Bulb");
    ASSERT_EQ(root->children().size(), 3u) << "the deleted children are still listed";

    const struct {
        const char* path;
        Entity* names;
    } cases[] = {
        {"Lamp", lamp},
        {"Lamp/Bulb", bulb},
        {"Fan", nullptr},
        {"Fan/Nothing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(root->findChild(c.path), c.names) << "Entity::findChild";
        EXPECT_EQ(EntityRef::findBelow(*root, c.path), c.names) << "EntityRef::findBelow";
        EXPECT_EQ(EntityRef::findPath(area, std::string("Root/") + c.path), c.names) << "EntityRef::findPath";
    }

}

TEST_F(World, AddChildRefusesNullCrossAreaAndCycles) {
    Area other(&allocator);
    Entity* root = area.createEntity("Root");
    Entity* child = root->addChild("Child");
    Entity* stranger = other.createEntity("Stranger");
    test::AssertCapture asserts;
    EXPECT_EQ(root->addChild(static_cast<Entity*>(nullptr)), nullptr);
    EXPECT_EQ(root->addChild(stranger), nullptr);
    EXPECT_EQ(stranger->parent(), nullptr);
    EXPECT_EQ(child->addChild(root), nullptr);
    EXPECT_EQ(root->addChild(root), nullptr);
    EXPECT_EQ(root->parent(), nullptr);
    ASSERT_EQ(asserts.entries().size(), 4u);
    EXPECT_EQ(asserts.entries()[0].message, "Cannot add a null child to an entity.");
    EXPECT_EQ(asserts.entries()[1].message, "The child entity must be created from the same Area");
}

TEST_F(World, ListMoveAcrossAllocatorsIsRefused) {
    auto otherMemory = std::make_unique<unsigned char[]>(1 << 16);
    FreeListAllocator otherAllocator(otherMemory.get(), 1 << 16);
    EntityList foreign(&otherAllocator);
    Entity* e = area.createEntity("E");
    test::AssertCapture asserts;
    area.activeEntities.moveTo(foreign, e);
    EXPECT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(foreign.head(), nullptr);
    EXPECT_TRUE(area.activeEntities.contains(e));
}

TEST_F(World, DeactivationMovesTheSubtree) {
    Entity* parent = area.createEntity("P");
    Entity* child = parent->addChild("C");
    Entity* other = area.createEntity("O");
    parent->addComponent<RigidBodyComponent>();
    child->addComponent<SpriteComponent>();
    other->addComponent<SpriteComponent>();
    Tracker* tracker = parent->add<Tracker>();
    Tracker* again = parent->add<Tracker>("ignored");
    EXPECT_EQ(tracker, again);
    EXPECT_EQ(area.activationList.size(), 1u);

    parent->setActive(false);
    EXPECT_FALSE(child->isActive());
    EXPECT_EQ(area.inactiveEntities.head(), parent);  // moved last, so first
    EXPECT_EQ(area.inactiveEntities.head()->next(), child);
    EXPECT_EQ(activeNames(), std::vector<std::string>{"O"});
    EXPECT_TRUE(area.activationList.empty());
    EXPECT_EQ(area.activeComponents.pool<SpriteComponent>().size(), 1u);
    EXPECT_EQ(area.inactiveComponents.pool<SpriteComponent>().size(), 1u);
    ASSERT_NE(child->getComponent<SpriteComponent>(), nullptr);
    EXPECT_EQ(parent->getComponent<RigidBodyComponent>()->owner(), parent);

    // Activating the parent again brings the subtree back; components go to the end.
    parent->setActive(true);
    EXPECT_TRUE(child->isActive());
    EXPECT_EQ(area.activationList.size(), 1u);
    EXPECT_EQ(area.activeComponents.pool<SpriteComponent>().size(), 2u);
    EXPECT_EQ(area.activeComponents.pool<SpriteComponent>().elementAt(1).handle,
              child->componentHandle<SpriteComponent>());

    // Activating an active entity leaves inactive children inactive.
    child->setActive(false);
    parent->setActive(true);
    EXPECT_FALSE(child->isActive());
}

// A child made under a switched-off entity (a behaviour making a part it
// lacks, as a player makes its trail while read switched off) is switched
// off with it, and comes on with it.
TEST_F(World, AChildMadeUnderASwitchedOffEntityIsSwitchedOffWithIt) {
    Entity* parent = area.createEntity("P");
    parent->setActive(false);
    Entity* child = parent->addChild("C");
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(child->isActive());
    child->addComponent<SpriteComponent>();
    EXPECT_EQ(area.activeComponents.pool<SpriteComponent>().size(), 0u);
    parent->setActive(true);
    EXPECT_TRUE(child->isActive());
    EXPECT_EQ(area.activeComponents.pool<SpriteComponent>().size(), 1u);
}

TEST_F(World, DeletionQueuesChildrenFirstAndFlushes) {
    g_log.clear();
    Entity* parent = area.createEntity("P");
    Entity* child = parent->addChild("C");
    parent->add<Tracker>("parent");
    child->add<Tracker>("child");
    parent->deleteSelf();
    parent->deleteSelf();  // once only
    EXPECT_EQ(area.destructionQueue, (std::vector<Entity*>{child, parent}));
    EXPECT_TRUE(g_log.empty());  // still alive until the flush
    area.flushDestroyed();
    EXPECT_EQ(g_log, (std::vector<std::string>{"~child", "~parent"}));
    EXPECT_EQ(area.activeEntities.head(), nullptr);
    EXPECT_TRUE(area.activationList.empty());
}

TEST_F(World, EntitiesDeletedDuringAFlushAreFreedOnce) {
    g_log.clear();
    Entity* victim = area.createEntity("Victim");
    victim->add<Tracker>("victim");
    Entity* killer = area.createEntity("Killer");
    killer->add<DeletesOnDestroy>(victim);
    killer->deleteSelf();
    area.flushDestroyed();
    EXPECT_EQ(g_log, (std::vector<std::string>{"~victim"}));
    EXPECT_EQ(area.activeEntities.head(), nullptr);
    EXPECT_TRUE(area.destructionQueue.empty());

    // Destroying a queued entity directly takes it out of the queue.
    Entity* queued = area.createEntity("Queued");
    queued->deleteSelf();
    area.destroyEntity(queued);
    EXPECT_TRUE(area.destructionQueue.empty());
    area.flushDestroyed();
}

TEST_F(World, RigidBodyColliderLinksFollowTheFlush) {
    Entity* body = area.createEntity("Body");
    auto* rb = body->addComponent<RigidBodyComponent>();
    body->addComponent<ColliderComponent>();
    rb->setColliderLink(nullptr);
    Entity* spare = area.createEntity("Spare");
    spare->deleteSelf();
    area.flushDestroyed();
    EXPECT_EQ(body->getComponent<RigidBodyComponent>()->colliderLink(), body->getComponent<ColliderComponent>());
    body->removeComponent<ColliderComponent>();
    area.createEntity("x")->deleteSelf();
    area.flushDestroyed();
    EXPECT_EQ(body->getComponent<RigidBodyComponent>()->colliderLink(), nullptr);
    // Removing the body clears its link first.
    body->getComponent<RigidBodyComponent>()->setColliderLink(reinterpret_cast<ColliderComponent*>(1));
    RigidBodyComponent copy = *body->getComponent<RigidBodyComponent>();
    EXPECT_NE(copy.colliderLink(), nullptr);
    body->removeComponent<RigidBodyComponent>();
    EXPECT_FALSE(body->hasComponent<RigidBodyComponent>());
}

TEST_F(World, BehavioursAndHealthNotifications) {
    g_log.clear();
    Entity* e = area.createEntity("E");
    e->add<Tracker>("t");
    Other* other = e->add<Other>();
    e->notifyHealthChanged(10.0f, -3.0f, 0.0f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"t:10+-3"}));
    e->removeBehavior(other);
    EXPECT_EQ(e->get<Other>(), nullptr);
    EXPECT_EQ(area.activationList.size(), 1u);
    e->removeAllBehaviors();
    EXPECT_TRUE(area.activationList.empty());
    EXPECT_EQ(e->get<Tracker>(), nullptr);
}

// A reference set to an entity holds its identity: renames and moves of it
// or its ancestors never break it, a save writes the path from where it
// stands, and once it is gone it names nothing and writes no path, waiting
// for that entity alone (an undo brings it back under the same identity).
TEST_F(World, EntityReferencesHoldTheEntityFoundByTheirPath) {
    Entity* a = area.createEntity("A");
    Entity* b = a->addChild("B");
    area.createEntity("B");

    EntityRef ref("A/B");
    EXPECT_EQ(ref.get(area), b) << "a path names what stands there";
    EXPECT_FALSE(ref.isSet()) << "and holds no identity by looking";
    ref.set(b);
    EXPECT_TRUE(ref.isSet());
    EXPECT_EQ(EntityRef::pathOf(b), "A/B");

    b->setName("C");
    EXPECT_EQ(ref.get(area), b);
    EXPECT_EQ(ref.path(), "A/C");
    a->setName("Z");
    EXPECT_EQ(ref.get(area), b) << "renaming an ancestor does not break it";
    EXPECT_EQ(ref.path(), "Z/C") << "the path written is where the entity stands now";
    Entity* other = area.createEntity("Other");
    other->addChild(b);
    EXPECT_EQ(ref.path(), "Other/C");
    a->setActive(false);
    other->setActive(false);
    EXPECT_EQ(ref.get(area), b) << "switching an ancestor off does not break it";

    EntityRef copy = ref;
    const std::uint64_t serial = b->serial();
    b->deleteSelf();
    EXPECT_EQ(ref.get(area), nullptr) << "deleted, waiting to be freed";
    area.flushDestroyed();
    EXPECT_EQ(ref.get(area), nullptr);
    EXPECT_EQ(copy.get(area), nullptr);
    EXPECT_EQ(ref.path(), "") << "a save writes no path: what stands there now is another entity";

    // Another entity at that path is not it; the entity brought back under
    // its identity is.
    Entity* standIn = other->addChild("C");
    EXPECT_EQ(ref.get(area), nullptr);
    Entity* back = area.createEntity("Untitled");
    ASSERT_TRUE(back->takeSerial(serial));
    EXPECT_EQ(ref.get(area), back);
    EXPECT_EQ(copy.get(area), back);
    EXPECT_NE(ref.get(area), standIn);
}

// A path's first name is a root's; a path names what stands at it at each
// look (looked up again once an entity of one of its names changes).
TEST_F(World, PathsStartAtTheRootsAndAreLookedUpAgainWhenEntitiesChange) {
    Entity* shop = area.createEntity("Shop Sign");
    shop->addChild("Door");
    EntityRef door("Door");
    EXPECT_EQ(door.get(area), nullptr) << "a child's name does not start a path";
    Entity* rootDoor = area.createEntity("Door");
    EXPECT_EQ(door.get(area), rootDoor);

    Entity* off = area.createEntity("Off");
    off->setActive(false);
    EntityRef toOff("Off");
    EXPECT_EQ(toOff.get(area), off) << "a switched-off root starts a path too";

    EntityRef missing("Nope/X");
    EXPECT_EQ(missing.get(area), nullptr);
    Entity* nope = area.createEntity("Nope");
    Entity* x = nope->addChild("X");
    EXPECT_EQ(missing.get(area), x);

    EntityRef renamedTo("Later");
    EXPECT_EQ(renamedTo.get(area), nullptr);
    shop->setName("Later");
    EXPECT_EQ(renamedTo.get(area), shop);

    shop->setName("Sooner");
    EXPECT_EQ(renamedTo.get(area), nullptr) << "renamed away, nothing stands at the path";

    // setPath starts again, even with the same path.
    EntityRef again;
    again.set(x);
    again.setPath("Nope/X");
    EXPECT_FALSE(again.isSet());
    EXPECT_EQ(again.get(area), x);

    // A root the level does not save (made by the game as it runs) starts
    // no path.
    Entity* shield = area.createEntity("Shield");
    shield->setSerializable(false);
    EXPECT_EQ(EntityRef("Shield").get(area), nullptr);
    Entity* saved = area.createEntity("Shield");
    EXPECT_EQ(EntityRef("Shield").get(area), saved);
}

// What code holds across steps: a handle reads null once its entity is
// deleted or freed, never another entity made in its memory, and the entity
// again once it comes back under its identity, also before the one it
// stands for is freed.
TEST_F(World, HandlesReadNullOnceTheEntityIsGoneAndFollowItsComeback) {
    Entity* mask = area.createEntity("mask");
    const EntityHandle held(mask);
    EXPECT_EQ(held.get(), mask);
    mask->setActive(false);
    EXPECT_EQ(held.get(), mask) << "switched off, still there";
    mask->deleteSelf();
    EXPECT_EQ(held.get(), nullptr);
    EXPECT_EQ(held.getEvenDeleted(), mask);

    // Brought back before the deleted one is freed: the new one takes the
    // identity, the old one goes under a new one.
    Entity* back = area.createEntity("mask");
    ASSERT_TRUE(back->takeSerial(held.serial()));
    EXPECT_EQ(held.get(), back);
    EXPECT_NE(mask->serial(), held.serial());
    area.flushDestroyed();
    EXPECT_EQ(held.get(), back);

    // A live entity keeps its identity.
    Entity* other = area.createEntity("other");
    EXPECT_FALSE(other->takeSerial(held.serial()));
    EXPECT_EQ(held.get(), back);

    back->deleteSelf();
    area.flushDestroyed();
    EXPECT_EQ(held.get(), nullptr);
    EXPECT_EQ(Entity::withSerial(held.serial()), nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(held.get(), nullptr) << area.createEntity("in its memory")->name();
}

// A reference whose path names nothing costs nothing while the area's
// entities change in ways that cannot concern it: each look again is one
// lookup of its first name in the roots' table, never a walk of the level.
TEST(EntityReferenceCost, ALostReferenceLooksAtNoOtherEntitiesWhileTheLevelChanges) {
    constexpr std::size_t kSize = 64 << 20;
    std::unique_ptr<unsigned char[]> memory(new unsigned char[kSize]);
    FreeListAllocator allocator(memory.get(), kSize);
    Area area(&allocator);
    constexpr int kEntities = 30000;
    for (int i = 0; i < kEntities; ++i) ASSERT_NE(area.createEntity("Crate " + std::to_string(i % 500)), nullptr);
    EntityRef lost("Shop Sign/Door");
    EXPECT_EQ(lost.get(area), nullptr);
    const std::uint64_t before = EntityRef::entitiesLookedAt();
    constexpr int kSteps = 100;
    for (int step = 0; step < kSteps; ++step) {
        // Something is made at every step (a bullet, a spark).
        area.createEntity("Bullet")->deleteSelf();
        area.flushDestroyed();
        EXPECT_EQ(lost.get(area), nullptr);
    }
    EXPECT_LE(EntityRef::entitiesLookedAt() - before, static_cast<std::uint64_t>(kSteps) * 2)
        << "a lost reference walked the level";
    // Once its path names an entity, it is found.
    Entity* sign = area.createEntity("Shop Sign");
    Entity* door = sign->addChild("Door");
    EXPECT_EQ(lost.get(area), door);
}

TEST_F(World, GridLayers) {
    area.gridLayers.addLayer(4, 3);
    area.gridLayers.addLayer(0, 5);
    GridLayers::Cell cell = area.gridLayers.layerCell(0, 3, 2);
    ASSERT_NE(cell.cell, nullptr);
    EXPECT_EQ(*cell.cell, 0);
    EXPECT_EQ(cell.width, 4u);
    test::AssertCapture asserts;
    EXPECT_EQ(area.gridLayers.layerCell(2, 0, 0).cell, nullptr);
    EXPECT_EQ(area.gridLayers.layerCell(0, 4, 0).cell, nullptr);
    EXPECT_EQ(area.gridLayers.layerCell(0, 0, 3).cell, nullptr);
    EXPECT_EQ(asserts.entries().size(), 3u);
}

namespace {
class Loaded : public Behavior {
public:
    explicit Loaded(Entity* owner) : Behavior(owner) {}
    const char* getName() const override { return "Loaded"; }
    void deserialize(JsonValue& data) override {
        sawCopyFlag = hasFlags(LOADING_COPY);
        readJsonFieldOr<double>(&speed, "speed", &data, 0.0);
    }
    void serialize(JsonValue& out) override { out["speed"] = speed; }
    bool sawCopyFlag = false;
    double speed = 0.0;
};
}  // namespace

TEST_F(World, BehaviourBaseFieldsLoadAndSave) {
    Entity* e = area.createEntity("E");
    Loaded* b = e->add<Loaded>();
    struct Case {
        const char* json;
        int frequency;
    };
    const Case cases[] = {
        {R"({"speed": 2})", 1},
        {R"({"m_UpdateFrequency": 2.9})", 2},
        {R"({"m_UpdateFrequency": "x"})", 1},  // another kind: the default, as when missing
        {R"({"m_UpdateFrequency": 300})", 1},  // beyond an 8-bit field: refused, never wrapped
    };
    for (const Case& c : cases) {
        JsonValue data;
        ASSERT_TRUE(JsonValue::parse(data, c.json));
        b->load(&data, false);
        EXPECT_EQ(b->getUpdateFrequency(), c.frequency) << c.json;
        EXPECT_FALSE(b->sawCopyFlag);
    }
    JsonValue data;
    ASSERT_TRUE(JsonValue::parse(data, R"({"speed": 5})"));
    b->setFlags(LOADING_COPY);
    b->load(&data, true);
    EXPECT_TRUE(b->sawCopyFlag);
    EXPECT_FALSE(b->hasFlags(LOADING_COPY));
    EXPECT_DOUBLE_EQ(b->speed, 5.0);

    JsonValue out;
    out.setObject();
    b->setUpdateFrequency(3);
    b->save(&out);
    EXPECT_DOUBLE_EQ(out["m_UpdateFrequency"].getNumber(), 3.0);
    EXPECT_DOUBLE_EQ(out["speed"].getNumber(), 5.0);
}
