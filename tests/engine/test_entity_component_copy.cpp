// Entity::addComponentCopy: a copy re-inserted as it is, linked to its entity
// without the defaults a new component gets.

#include <gtest/gtest.h>

#include <memory>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"

using namespace oska;

namespace {

// Checks what an entity holds after a filled-in component is passed to addComponentCopy: the
// values, the owner, the world position and the pool it lands in. Each test gets a fresh area on
// its own 8 << 20 = 8388608 byte buffer. The buffer, allocator and area must stay declared in that
// order, because each is built from a pointer to the one before and destruction runs in reverse.
// The destructor body clears the entities while all three still exist.
struct ComponentCopy : ::testing::Test {
    ComponentCopy() : memory(new unsigned char[kSize]), allocator(memory.get(), kSize), area(&allocator) {}
    ~ComponentCopy() override { area.clearEntities(); }
    static constexpr std::size_t kSize = 8 << 20;
    std::unique_ptr<unsigned char[]> memory;
    FreeListAllocator allocator;
    Area area;
};

TEST_F(ComponentCopy, TheCopyKeepsEverySettingAndIsLinkedToTheEntity) {
    Entity* owner = area.createEntity("Owner");
    owner->transform().setPosition(glm::vec3(2.0f, 3.0f, 0.0f));

    ParallaxComponent parallax;
    parallax.layers.resize(3);
    TextComponent text;
    text.alignment = 5;
    text.font_size = 4.0f;
    CombatComponent combat;
    combat.max_health = 50.0f;
    combat.health = 7.0f;
    SpriteComponent sprite;
    sprite.transform.setPosition(glm::vec3(1.0f, 0.0f, 0.0f));
    sprite.color = Color(0.5f, 0.5f, 0.5f, 1.0f);

    ParallaxComponent* p = owner->addComponentCopy(parallax);
    // A fatal check, since the lines below dereference the pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->layers.size(), 3u) << "an add would bring a fourth layer";
    EXPECT_EQ(p->owner(), owner);

    TextComponent* t = owner->addComponentCopy(text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->alignment, 5) << "an add would align top-left";
    EXPECT_FLOAT_EQ(t->font_size, 4.0f);
    EXPECT_FLOAT_EQ(t->transform.worldPosition().x, 2.0f) << "parented to the entity";

    CombatComponent* c = owner->addComponentCopy(combat);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->health, 7.0f) << "an add would reset the health";
    EXPECT_EQ(c->owner(), owner);

    SpriteComponent* s = owner->addComponentCopy(sprite);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->color.r, 0.5f);
    // The sprite's own offset adds to the owner's position: 1 + 2 = 3 in x, 0 + 3 = 3 in y.
    EXPECT_FLOAT_EQ(s->transform.worldPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(s->transform.worldPosition().y, 3.0f);

    // Present already: the present one is given back unchanged.
    combat.health = 1.0f;
    EXPECT_EQ(owner->addComponentCopy(combat), c);
    EXPECT_FLOAT_EQ(owner->getComponent<CombatComponent>()->health, 7.0f);
}

TEST_F(ComponentCopy, TheCopyGoesToThePoolOfTheEntitysActiveFlag) {
    Entity* sleeper = area.createEntity("Sleeper");
    // Switched off before the copy goes in, so the insertion itself has to pick the inactive pool.
    sleeper->setActive(false);
    ColliderComponent collider;
    ASSERT_NE(sleeper->addComponentCopy(collider), nullptr);
    EXPECT_EQ(area.inactiveComponents.pool<ColliderComponent>().size(), 1u);
    EXPECT_EQ(area.activeComponents.pool<ColliderComponent>().size(), 0u);
    // Switching on must carry the copied collider over to the active pool, where the entity still
    // finds it.
    sleeper->setActive(true);
    EXPECT_TRUE(sleeper->hasComponent<ColliderComponent>());
    EXPECT_EQ(area.activeComponents.pool<ColliderComponent>().size(), 1u);
}

}  // namespace
