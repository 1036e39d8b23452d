/*
 * Checks the engine's component types: their defaults, what attaching, copying and removing does
 * to them, and the arithmetic behind colliders, rigid bodies, combat, animation, particles, sound,
 * lights and sprites. Tests that need entities use the Components fixture, whose Area lives in one
 * block of memory; others build components directly on the stack. An entity's components sit in
 * pools, so adding, removing or deactivating can move them, and some tests therefore fetch a
 * pointer again with getComponent. The default font provider is state shared between tests, which
 * the fixture resets after each of its own.
 */
#include <gtest/gtest.h>

#include "engine/graphics/oska_sprite_sheet.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/ecs/oska_entity.h"
#include "support/oska_test_support.h"

using namespace oska;
using oska::test::AssertCapture;
using oska::test::LogCapture;

namespace {

constexpr float kPi = 3.1415927f;

struct Components : ::testing::Test {
    Components() : memory(new unsigned char[kSize]), allocator(memory.get(), kSize), area(&allocator) {}
    ~Components() override {
        // Runs before the members are destroyed. A provider left behind would give later text
        // components a font, and DefaultConstructionOfEveryKind expects none, so its result would
        // depend on the test order.
        TextComponent::setDefaultFontProvider(nullptr);
    }
    static constexpr std::size_t kSize = 8 << 20;
    // The order of these three members matters: they are destroyed backwards, so the area goes
    // before the allocator it uses, and the allocator before the memory it hands out.
    std::unique_ptr<unsigned char[]> memory;
    FreeListAllocator allocator;
    Area area;
};

void expectVec(const glm::vec3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// The default tolerance of 1e-6 is finer than the 0.00001 margin around collider bounds, so a
// missing margin makes a check fail. Callers pass a wider eps where rotation or trigonometry adds
// rounding error.
void expectRect(const Rect2f& r, float x0, float y0, float x1, float y1, float eps = 1e-6f) {
    EXPECT_NEAR(r.x0, x0, eps);
    EXPECT_NEAR(r.y0, y0, eps);
    EXPECT_NEAR(r.x1, x1, eps);
    EXPECT_NEAR(r.y1, y1, eps);
}


// Records the arguments of each onHealthChanged call in order, so a test can compare both the
// number of notifications and their values. The constructor sets HEALTH_CHANGED, the flag for the
// one event this behavior handles.
class HealthLog : public Behavior {
public:
    explicit HealthLog(Entity* owner) : Behavior(owner) { setFlags(HEALTH_CHANGED); }
    const char* getName() const override { return "HealthLog"; }
    void onHealthChanged(float previous, float change, float duration) override {
        calls.push_back({previous, change, duration});
    }
    struct Call {
        float previous, change, duration;
    };
    std::vector<Call> calls;
};

}  // namespace

// ---- default construction and attach steps ------------------------------------

TEST_F(Components, DefaultConstructionOfEveryKind) {
    Entity* e = area.createEntity("E");

    CombatComponent* combat = e->addComponent<CombatComponent>();
    EXPECT_EQ(combat->type, CombatEntityType::ENEMY);
    EXPECT_EQ(combat->health, 100.0f);
    EXPECT_EQ(combat->targetHealth, 100.0f);
    EXPECT_EQ(combat->attack_amt, 15.0f);
    EXPECT_EQ(combat->min_damage_taken, 1.0f);
    EXPECT_EQ(combat->owner(), e);

    TextComponent* text = e->addComponent<TextComponent>();
    EXPECT_EQ(text->alignment, 9);
    EXPECT_EQ(text->font.entry(), nullptr);  // no text system yet
    EXPECT_EQ(text->font_size, 1.0f);
    expectRect(text->alignment_rect, 0, 0, 1, 1);

    ParallaxComponent* parallax = e->addComponent<ParallaxComponent>();
    expectRect(parallax->bounds, 0, 0, 32, 18);
    // This layer comes from the attach step, which appends one to whatever the component already
    // holds; ParallaxAddAppendsOneLayerAfterEveryAdd shows the same with two layers given.
    ASSERT_EQ(parallax->layers.size(), 1u);
    expectRect(parallax->layers[0].bounds, 0, 0, 0, 0);
    expectRect(parallax->layers[0].texture_coords, 0, 0, 1, 1);
    EXPECT_EQ(parallax->layers[0].tint, Color(1, 1, 1, 1));
    EXPECT_EQ(parallax->owner(), e);

    AudioComponent* audio = e->addComponent<AudioComponent>();
    EXPECT_TRUE(audio->handles.empty());
    EXPECT_EQ(audio->handles.capacity(), 128u);
    EXPECT_FALSE(audio->is_playing);
    EXPECT_EQ(audio->owner(), e);

    LightComponent* light = e->addComponent<LightComponent>();
    EXPECT_FLOAT_EQ(light->cone_angle, kPi / 2);
    expectVec(light->transform.localScale(), 12, 2, 0);
    expectVec(light->transform.origin(), 0, 0, 0);
    EXPECT_EQ(light->ignored_sprite_flags, 0x10000u);
    EXPECT_EQ(light->edge_blur, glm::vec2(0.1f, 3.0f));
    EXPECT_TRUE(light->not_static && light->bounds_dirty && light->geometry_dirty && light->single_color);

    CameraTargetComponent* target = e->addComponent<CameraTargetComponent>();
    EXPECT_EQ(target->framingPriority, CameraTargetFramingPriority::PRIMARY);
    EXPECT_EQ(target->weight, 1.0f);
    EXPECT_EQ(target->innerAttractorRad, 8.0f);
    EXPECT_EQ(target->outerAttractorRad, 12.0f);
    EXPECT_TRUE(target->can_pull_plus_x && target->can_pull_minus_x && target->can_pull_plus_y &&
                target->can_pull_minus_y);
    EXPECT_FALSE(target->useRect || target->isArena);

    AnimationComponent* anim = e->addComponent<AnimationComponent>();
    EXPECT_TRUE(anim->is_playing && anim->repeat);
    EXPECT_EQ(anim->speed, 1.0f);
    // Without frames there is nothing to play, so isFinished() is true even though is_playing and
    // repeat are both set.
    EXPECT_TRUE(anim->isFinished());  // no animation yet
    EXPECT_EQ(anim->owner(), e);

    ParticleEmitterComponent* emitter = e->addComponent<ParticleEmitterComponent>();
    EXPECT_EQ(emitter->max_particles, 100u);
    ASSERT_EQ(emitter->particles.size(), 100u);
    EXPECT_EQ(emitter->spawnShape, ParticleEmitterSpawnShape::POINT);
    EXPECT_EQ(emitter->min_lifetime, 1.0f);
    EXPECT_EQ(emitter->max_lifetime, 2.0f);
    EXPECT_EQ(emitter->width, 0.0f);
    EXPECT_EQ(emitter->effect, ColorEffects::CHANGE);
    EXPECT_EQ(emitter->collide_mask, 4u);
    EXPECT_EQ(emitter->max_bounces, -1);
    EXPECT_EQ(emitter->mask_layers, std::vector<std::string>{"Default"});
    const Particle& fresh = emitter->particles.back();
    EXPECT_FALSE(fresh.colliding);
    EXPECT_EQ(fresh.size, glm::vec2(1.0f, 1.0f));
    EXPECT_EQ(fresh.uvs[2], 1.0f);
    EXPECT_EQ(fresh.bouncesLeft, -1);

    ColliderComponent* collider = e->addComponent<ColliderComponent>();
    EXPECT_EQ(collider->type, ColliderType::Circle);
    EXPECT_EQ(collider->circle_radius, 0.2f);
    EXPECT_EQ(collider->mass, 0.0f);
    EXPECT_EQ(collider->density, 1.0f);
    // The box around the circle is its radius of 0.2 plus a margin of 0.00001 on every side.
    expectRect(collider->bounds, -0.20001f, -0.20001f, 0.20001f, 0.20001f);

    RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
    EXPECT_EQ(body->owner(), e);
    EXPECT_EQ(body->flags, 1u);
    EXPECT_EQ(body->material.staticFriction, 0.2f);
    EXPECT_EQ(body->material.dynamicFriction, 0.1f);
    EXPECT_EQ(body->material.restitution, 0.2f);

    SpriteComponent* sprite = e->addComponent<SpriteComponent>();
    expectRect(sprite->uvs, 0, 0, 1, 1);
    EXPECT_EQ(sprite->ignored_light_flags, 1u);
    EXPECT_EQ(sprite->mask_layers, std::vector<std::string>{"Default"});
    // Attaching hangs the sprite's transform node under the entity's node, which is what makes the
    // sprite follow its entity.
    EXPECT_EQ(sprite->transform.parentNode(), e->transform().node());
}

TEST_F(Components, RigidBodyStartsOnTheStaticCollider) {
    RigidBodyComponent body;
    // A new body links to the shared static collider instead of null. Its inverse mass of 0 makes
    // the body immovable until a real collider is linked.
    EXPECT_EQ(body.colliderLink(), getStaticCollider());
    EXPECT_EQ(getStaticCollider()->invMass, 0.0f);
    EXPECT_EQ(getStaticCollider()->type, ColliderType::Circle);
}

TEST_F(Components, ParallaxAddAppendsOneLayerAfterEveryAdd) {
    Entity* a = area.createEntity("A");
    EXPECT_EQ(a->addComponent<ParallaxComponent>()->layers.size(), 1u);

    ParallaxComponent two;
    two.layers.resize(2);
    two.layers[0].speed = glm::vec2(0.5f, 0.0f);
    Entity* b = area.createEntity("B");
    ParallaxComponent* copy = b->addComponent<ParallaxComponent>(two);
    // The two copied layers come first and the appended one last: 2 + 1 = 3. Layer 0 keeping its
    // speed shows that nothing was inserted in front.
    ASSERT_EQ(copy->layers.size(), 3u);
    EXPECT_EQ(copy->layers[0].speed, glm::vec2(0.5f, 0.0f));
    EXPECT_EQ(copy->owner(), b);
    // Adding again returns the existing component untouched.
    EXPECT_EQ(b->addComponent<ParallaxComponent>(two)->layers.size(), 3u);
}

TEST_F(Components, TextCopyTakesTheDefaultFontAndTopLeftAlignment) {
    // Static, because the lambda below captures nothing and can name only objects with static
    // storage.
    static AssetEntry defaultFont("liberation_mono", "assets/fonts/liberation_mono", nullptr);
    TextComponent::setDefaultFontProvider([] { return AssetHandle<BitmapFont>(&defaultFont); });
    // Declared before source, whose font handle refers to it, so that it is destroyed after that
    // handle.
    AssetEntry otherFont("other", "assets/fonts/other", nullptr);

    TextComponent source;
    source.text = "Hello";
    source.font = AssetHandle<BitmapFont>(&otherFont);
    source.alignment = 36;
    source.font_size = 2.0f;
    Entity* e = area.createEntity("E");
    TextComponent* text = e->addComponent<TextComponent>(source);
    EXPECT_EQ(text->text, "Hello");
    EXPECT_EQ(text->font_size, 2.0f);
    // Neither the alignment of 36 nor the source's font survives the copy: attaching puts back
    // alignment 9 and asks the provider for the font. Text and size are kept.
    EXPECT_EQ(text->alignment, 9);
    EXPECT_EQ(text->font.entry(), &defaultFont);
    // The attached component holds the only counted handle to the default font; removing the
    // component must give it back, which brings the count to 0.
    EXPECT_EQ(defaultFont.count(), 1);
    e->removeComponent<TextComponent>();
    EXPECT_EQ(defaultFont.count(), 0);
}

TEST_F(Components, CombatCopyStartsAtMaximumHealth) {
    CombatComponent hurt(40.0f, CombatEntityType::PLAYER);
    hurt.max_health = 50.0f;
    hurt.health = 10.0f;
    hurt.targetHealth = 5.0f;
    hurt.healthChanges.push_back({-1.0f, 2.0f});
    Entity* e = area.createEntity("E");
    CombatComponent* c = e->addComponent<CombatComponent>(hurt);
    // The copy ignores the source's health of 10 and target of 5 and starts both at max_health,
    // here 50.
    EXPECT_EQ(c->health, 50.0f);
    EXPECT_EQ(c->targetHealth, 50.0f);
    EXPECT_EQ(c->attack_amt, 40.0f);
    EXPECT_EQ(c->type, CombatEntityType::PLAYER);
    EXPECT_EQ(c->healthChanges.size(), 1u);  // the queue is copied
    EXPECT_EQ(c->owner(), e);

    // Game code passes an attack and a type number.
    Entity* f = area.createEntity("F");
    // The second argument is a plain number that is turned into a CombatEntityType; 2 gives
    // NEUTRAL.
    CombatComponent* g = f->addComponent<CombatComponent>(7.0f, 2);
    EXPECT_EQ(g->attack_amt, 7.0f);
    EXPECT_EQ(g->type, CombatEntityType::NEUTRAL);
}

TEST_F(Components, AttachParentsTransformsToTheEntity) {
    Entity* e = area.createEntity("E");
    auto* sprite = e->addComponent<SpriteComponent>();
    sprite->transform.setPosition(glm::vec3(0.5f, 0.0f, 0.0f));
    e->addComponent<TextComponent>();
    e->addComponent<LightComponent>();
    e->addComponent<CameraTargetComponent>();
    e->addComponent<ParticleEmitterComponent>();

    e->transform().setPosition(glm::vec3(3.0f, 4.0f, 0.0f));
    // World position is the entity's position plus the local offset: 3 + 0.5 = 3.5 in x. The other
    // components have no offset and land exactly on the entity.
    expectVec(e->getComponent<SpriteComponent>()->transform.worldPosition(), 3.5f, 4.0f, 0.0f);
    expectVec(e->getComponent<TextComponent>()->transform.worldPosition(), 3.0f, 4.0f, 0.0f);
    expectVec(e->getComponent<LightComponent>()->transform.worldPosition(), 3.0f, 4.0f, 0.0f);
    expectVec(e->getComponent<CameraTargetComponent>()->transform.worldPosition(), 3.0f, 4.0f, 0.0f);
    expectVec(e->getComponent<ParticleEmitterComponent>()->transform.worldPosition(), 3.0f, 4.0f, 0.0f);

    // Moving between storages copies the components; they keep following.
    e->setActive(false);
    // After the round trip the parent link must lead to the entity's node again. The sprite's
    // local offset survives too, so x becomes -1 + 0.5 = -0.5 below.
    e->setActive(true);
    e->transform().setPosition(glm::vec3(-1.0f, 2.0f, 0.0f));
    expectVec(e->getComponent<SpriteComponent>()->transform.worldPosition(), -0.5f, 2.0f, 0.0f);
    expectVec(e->getComponent<ParticleEmitterComponent>()->transform.worldPosition(), -1.0f, 2.0f, 0.0f);

    // A sprite that fills another's hole in the pool keeps following its own entity.
    Entity* other = area.createEntity("Other");
    other->addComponent<SpriteComponent>();
    // The other entity's sprite is last in the pool and moves into the freed place. Its transform
    // must keep its own parent through that move, or it would not reach x = 7 below.
    e->removeComponent<SpriteComponent>();
    other->transform().setPosition(glm::vec3(7.0f, 0.0f, 0.0f));
    expectVec(other->getComponent<SpriteComponent>()->transform.worldPosition(), 7.0f, 0.0f, 0.0f);
    EXPECT_EQ(area.activeComponents.pool<SpriteComponent>().size(), 1u);
}

TEST_F(Components, RigidBodyRemovalClearsTheColliderLinkDeactivationDoesNot) {
    Entity* e = area.createEntity("Body");
    e->addComponent<RigidBodyComponent>();
    ColliderComponent* collider = e->addComponent<ColliderComponent>();
    e->getComponent<RigidBodyComponent>()->setColliderLink(collider);
    e->setActive(false);
    // Only the address is compared here and the collider is not read through it, since
    // deactivating moves the components to another storage.
    EXPECT_EQ(e->getComponent<RigidBodyComponent>()->colliderLink(), collider);
    e->setActive(true);
    RigidBodyComponent& body = *e->getComponent<RigidBodyComponent>();
    EXPECT_NE(body.colliderLink(), nullptr);
    // The removal hook is called directly so that the cleared link can be read while the body
    // still exists; after removeComponent there would be no component left to look at.
    beforeRemoveComponent(body);
    EXPECT_EQ(body.colliderLink(), nullptr);
    e->removeComponent<RigidBodyComponent>();
    EXPECT_FALSE(e->hasComponent<RigidBodyComponent>());
    EXPECT_TRUE(area.activeComponents.pool<RigidBodyComponent>().empty());
}

// ---- colliders ------------------------------------------------------------------

TEST(Collider, CircleMassAndInertia) {
    ColliderComponent c;
    c.setRadius(2.0f);
    c.computeMass(3.0f);
    // Mass is area times density: pi * 2 * 2 * 3, about 37.7. The inertia is that mass times the
    // squared radius, 4.
    EXPECT_FLOAT_EQ(c.mass, kPi * 4.0f * 3.0f);
    EXPECT_FLOAT_EQ(c.inertia, c.mass * 4.0f);
    EXPECT_FLOAT_EQ(c.invMass, 1.0f / c.mass);
    expectRect(c.bounds, -2.00001f, -2.00001f, 2.00001f, 2.00001f);
    // Zero density gives zero mass, and the inverses must then be 0 rather than the infinity a
    // plain 1 / mass would give. An inverse of 0 is how an immovable collider is expressed.
    c.computeMass(0.0f);
    EXPECT_EQ(c.mass, 0.0f);
    EXPECT_EQ(c.invMass, 0.0f);
    EXPECT_EQ(c.invInertia, 0.0f);
    // Circles ignore angles.
    c.setAngle(1.0f);
    EXPECT_EQ(c.angle, 0.0f);
}

TEST(Collider, BoxIsRecentredCounterClockwise) {
    ColliderComponent c(ColliderType::Polygon);
    ASSERT_TRUE(c.setBox(2.0f, 1.0f));
    ASSERT_EQ(c.vertexCount, 4u);
    // setBox takes full width and height, so the corners lie at half of them. The list starts at
    // the lower right corner and runs counter-clockwise.
    const std::vector<glm::vec2> expected = {{1, -0.5f}, {1, 0.5f}, {-1, 0.5f}, {-1, -0.5f}};
    ASSERT_EQ(c.polygon_vertices.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(c.polygon_vertices[i].x, expected[i].x, 1e-6f) << i;
        EXPECT_NEAR(c.polygon_vertices[i].y, expected[i].y, 1e-6f) << i;
    }
    EXPECT_FLOAT_EQ(c.mass, 2.0f);
    expectRect(c.bounds, -1.00001f, -0.50001f, 1.00001f, 0.50001f);
    // Outward normals: right, up, left, down.
    EXPECT_NEAR(c.polygon_normals[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(c.polygon_normals[1].y, 1.0f, 1e-6f);
    EXPECT_NEAR(c.polygon_normals[2].x, -1.0f, 1e-6f);
    EXPECT_NEAR(c.polygon_normals[3].y, -1.0f, 1e-6f);

    c.setAngle(kPi / 2);
    // A quarter turn swaps the half extents: 1 by 0.5 becomes 0.5 by 1, and the margin is added
    // after the turn.
    expectRect(c.bounds, -0.50001f, -1.00001f, 0.50001f, 1.00001f, 1e-5f);
}

// A polygon kept in place: building it, weighing it and resizing its circle
// leave the points where they were given; a box is centred again. Saved only
// while set, it is read back before the shape, so the polygon comes back
// where it was; a file without it is read as always (centred).
TEST(Collider, APolygonKeptInPlaceStaysWhereItWasGiven) {
    // The points already start at the lower right corner and run counter-clockwise, which is the
    // order the hull is stored in, so the vectors can be compared as a whole.
    const std::vector<glm::vec2> points = {{3, 0}, {3, 2}, {0, 2}, {0, 0}};
    ColliderComponent c(ColliderType::Polygon);
    // Must be set before setPolygon, because the centring happens while the shape is built.
    c.vertices_in_place = true;
    ASSERT_TRUE(c.setPolygon(points));
    EXPECT_EQ(c.polygon_vertices, points);
    EXPECT_FLOAT_EQ(c.mass, 6.0f);
    expectRect(c.bounds, -0.00001f, -0.00001f, 3.00001f, 2.00001f);
    const struct {
        const char* name;
        void (*change)(ColliderComponent&);
    } keeping[] = {
        {"density", [](ColliderComponent& k) { k.computeMass(2.0f); }},
        {"radius", [](ColliderComponent& k) { k.setRadius(0.5f); }},
    };
    // The steps run on the same collider one after the other, so the density of 2 set by the first
    // is still in force when the collider is saved below.
    for (const auto& step : keeping) {
        step.change(c);
        EXPECT_EQ(c.polygon_vertices, points) << step.name;
    }

    JsonValue saved;
    writeJsonValue(c, saved);
    ASSERT_NE(saved.find("vertices_in_place"), nullptr);
    ColliderComponent read(ColliderType::Polygon);
    readJsonMembers(read, saved);
    EXPECT_TRUE(read.vertices_in_place);
    EXPECT_EQ(read.polygon_vertices, points);
    // The area of 3 * 2 = 6 times the saved density of 2, so the density came back along with the
    // points.
    EXPECT_FLOAT_EQ(read.mass, 12.0f);

    // Without the flag the same object reads centred, as files always have.
    saved.getObject().remove("vertices_in_place");
    ColliderComponent centred(ColliderType::Polygon);
    readJsonMembers(centred, saved);
    EXPECT_FALSE(centred.vertices_in_place);
    // The centre of the 3 by 2 rectangle is (1.5, 1). Centring moves the first point's x from 3 to
    // 3 - 1.5 = 1.5.
    EXPECT_NEAR(centred.polygon_vertices[0].x, 1.5f, 1e-6f);

    // A box is centred on the body and no longer kept in place.
    ASSERT_TRUE(c.setBox(2.0f, 1.0f));
    EXPECT_FALSE(c.vertices_in_place);
    expectRect(c.bounds, -1.00001f, -0.50001f, 1.00001f, 0.50001f);
    JsonValue box;
    writeJsonValue(c, box);
    // The field is written only while it is true; after setBox cleared it, the key is missing
    // altogether, not stored as false.
    EXPECT_EQ(box.find("vertices_in_place"), nullptr);
}

TEST(Collider, HullOfASquareWithAnInteriorPoint) {
    ColliderComponent c(ColliderType::Polygon);
    const std::vector<glm::vec2> points = {{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}};
    ASSERT_TRUE(c.setPolygon(points));
    EXPECT_EQ(c.vertexCount, 4u);
    EXPECT_EQ(c.polygon_vertices.size(), 4u);
    // There are five normals for a hull of four corners, so the size of this array is not the
    // number of edges; vertexCount is.
    EXPECT_EQ(c.polygon_normals.size(), 5u);
    EXPECT_FLOAT_EQ(c.mass, 4.0f);
    // Centred: the square now spans -1..1.
    expectRect(c.bounds, -1.00001f, -1.00001f, 1.00001f, 1.00001f);
    // The dropped point (1, 1) is also the centre of the square, so centring would have moved it
    // to (0, 0). Finding no vertex there shows it did not get into the hull.
    for (const glm::vec2& v : c.polygon_vertices) EXPECT_NE(v, glm::vec2(0.0f));
}

TEST(Collider, RefusedPolygonsLeaveTheColliderAsItWas) {
    ColliderComponent c(ColliderType::Polygon);
    ASSERT_TRUE(c.setBox(2.0f, 1.0f));
    const ColliderComponent before = c;
    // Compares the shape, mass and bounds with the copy taken before the first refusal. Since c is
    // captured by reference, each call sees its current state.
    auto unchanged = [&] {
        EXPECT_EQ(c.vertexCount, before.vertexCount);
        EXPECT_EQ(c.polygon_vertices, before.polygon_vertices);
        EXPECT_EQ(c.polygon_normals, before.polygon_normals);
        EXPECT_EQ(c.mass, before.mass);
        EXPECT_EQ(c.bounds, before.bounds);
    };

    EXPECT_FALSE(c.setPolygon(std::vector<glm::vec2>{{0, 0}, {1, 0}}));
    unchanged();
    EXPECT_FALSE(c.setPolygon(std::vector<glm::vec2>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));  // collinear
    unchanged();
    EXPECT_FALSE(c.setPolygon(std::vector<glm::vec2>{{1, 1}, {1, 1}, {1, 1}}));  // one point
    unchanged();
    // The area is not zero here, but the edge from (1, 0) to (1, 0.000001) is too short to give a
    // usable direction for a normal.
    EXPECT_FALSE(c.setPolygon(std::vector<glm::vec2>{{0, 0}, {1, 0}, {1, 1e-6f}}));  // degenerate edge
    unchanged();

    // Capturing starts only now, so the single entry expected below belongs to the polygon with 65
    // points and not to the refusals above.
    AssertCapture asserts;
    std::vector<glm::vec2> many;
    for (int i = 0; i < 65; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / 65.0f;
        // The points lie on a circle, so each one is a corner of the hull and none is dropped
        // before the limit of 64 counts.
        many.emplace_back(std::cos(a), std::sin(a));
    }
    EXPECT_FALSE(c.setPolygon(many));
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "You want too much from this engine, use less vertices plz");
    unchanged();

    many.pop_back();  // 64 points are fine
    EXPECT_TRUE(c.setPolygon(many));
    EXPECT_EQ(c.vertexCount, 64u);
}

TEST(Collider, DuplicatePointsGiveTheSameHull) {
    ColliderComponent c(ColliderType::Polygon);
    // Every corner appears twice, the right-most one first and last.
    ASSERT_TRUE(c.setPolygon(std::vector<glm::vec2>{{2, 0}, {0, 0}, {1, 2}, {0, 0}, {1, 2}, {2, 0}}));
    EXPECT_EQ(c.vertexCount, 3u);
    // The triangle has base 2 and height 2, so its area is 2, and with density 1 that is the mass.
    // Repeated corners must not add to it.
    EXPECT_FLOAT_EQ(c.mass, 2.0f);
}

// ---- rigid bodies ------------------------------------------------------------------

TEST(RigidBody, ImpulsesNeedACollider) {
    RigidBodyComponent body;
    // The body still has the static collider, whose mass and inverse mass are 0: an acceleration
    // adds no force and an impulse no velocity.
    body.addAcceleration(glm::vec2(0, -10));
    body.applyImpulse(glm::vec2(1, 0), glm::vec2(0, 1));
    body.applyLinearImpulse(glm::vec2(1, 0));
    EXPECT_EQ(body.velocity, glm::vec2(0.0f));
    EXPECT_EQ(body.force, glm::vec2(0.0f));
    // This drops even the static collider, so the next impulse has to cope with a body that has no
    // collider at all.
    body.clearCollider();
    body.applyLinearImpulse(glm::vec2(1, 0));
    EXPECT_EQ(body.velocity, glm::vec2(0.0f));

    ColliderComponent box(ColliderType::Polygon);
    box.setBox(1.0f, 1.0f);  // mass 1
    body.setColliderLink(&box);
    body.addAcceleration(glm::vec2(0, -10));
    // The force is mass times acceleration, 1 * -10.
    EXPECT_EQ(body.force, glm::vec2(0, -10));
    body.applyImpulse(glm::vec2(2, 0), glm::vec2(0, 1));
    EXPECT_FLOAT_EQ(body.velocity.x, 2.0f);
    // The turn is the cross product of contact and impulse: 0 * 0 - 1 * 2 = -2, scaled by the
    // inverse inertia.
    EXPECT_FLOAT_EQ(body.angularVelocity, box.invInertia * -2.0f);
    // Clearing the bit that is set by default stops rotation: the same impulse still takes the
    // velocity from 2 to 4, but the angular velocity stays where it was.
    body.flags = 0;
    body.applyImpulse(glm::vec2(2, 0), glm::vec2(0, 1));
    EXPECT_FLOAT_EQ(body.velocity.x, 4.0f);
    EXPECT_FLOAT_EQ(body.angularVelocity, box.invInertia * -2.0f);
    body.setUseGravity(true);
    // The gravity flag is bit 2, and it was set without bringing back bit 1.
    EXPECT_EQ(body.flags, 2u);
}

TEST(RigidBody, RopeBetweenTwoImmovableBodiesDoesNothing) {
    RigidBodyComponent a, b;
    b.position = glm::vec2(5, 0);
    DistanceConstraint rope(1.0f, 1.0f);
    // Both inverse masses are 0, so their sum cannot be used as a divisor. The velocities have to
    // stay exactly 0, which a NaN would also fail.
    rope.apply(a, b, 0.016f);
    EXPECT_EQ(a.velocity, glm::vec2(0.0f));
    EXPECT_EQ(b.velocity, glm::vec2(0.0f));

    ColliderComponent ca, cb;
    ca.computeMass(1.0f);
    cb.computeMass(1.0f);
    a.setColliderLink(&ca);
    b.setColliderLink(&cb);
    rope.apply(a, b, 0.016f);
    EXPECT_GT(a.velocity.x, 0.0f);
    // Both circles have the same radius and density and thus the same mass, so the rope changes
    // the velocities by equal and opposite amounts.
    EXPECT_FLOAT_EQ(a.velocity.x, -b.velocity.x);
}

TEST_F(Components, RigidBodyOrientationTurnsTheOwner) {
    Entity* e = area.createEntity("E");
    RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
    // It has to be a polygon: circles ignore angles, so a circle's angle would stay 0 whatever
    // orientation the body gets.
    ColliderComponent* box = e->addComponent<ColliderComponent>(ColliderType::Polygon);
    box->setBox(2.0f, 1.0f);
    body = e->getComponent<RigidBodyComponent>();
    body->setColliderLink(e->getComponent<ColliderComponent>());
    body->setOrientation(kPi / 2);
    EXPECT_FLOAT_EQ(e->transform().localRotation().z, kPi / 2);
    EXPECT_FLOAT_EQ(e->getComponent<ColliderComponent>()->angle, kPi / 2);
}

// ---- combat ---------------------------------------------------------------------

TEST_F(Components, CombatDamageNotifiesAndPlaysOutOverTime) {
    Entity* e = area.createEntity("E");
    HealthLog* log = e->add<HealthLog>();
    CombatComponent* c = e->addComponent<CombatComponent>();
    c->armor = 10.0f;
    struct Case {
        float hit, removed;
    };
    // Armor is subtracted first, then the result is raised to min_damage_taken. A hit of 5 gives 5
    // - 10 = -5, which becomes 1; a hit of 25 gives 15.
    for (const Case& k : {Case{5.0f, 1.0f}, Case{25.0f, 15.0f}}) {
        const float before = c->targetHealth;
        c->takeDamage(k.hit, 0.0f);
        EXPECT_FLOAT_EQ(before - c->targetHealth, k.removed) << k.hit;
    }
    ASSERT_EQ(log->calls.size(), 2u);
    // The previous value is the target health after the first hit, 100 - 1 = 99, not the shown
    // health, which is still 100 here.
    EXPECT_EQ(log->calls[1].previous, 99.0f);
    EXPECT_EQ(log->calls[1].change, -15.0f);
    EXPECT_EQ(c->health, 100.0f);  // shown health waits for the update
    c->updateHealth(0.016f);
    // One update applies all the instant changes in the queue: 100 - 1 - 15 = 84.
    EXPECT_FLOAT_EQ(c->health, 84.0f);
    EXPECT_TRUE(c->healthChanges.empty());

    // A timed change lands exactly on the target, also on a partial last step.
    c->armor = 0.0f;
    c->takeDamage(20.0f, 0.02f);
    c->updateHealth(0.0f);  // paused: timed changes wait
    EXPECT_FLOAT_EQ(c->health, 84.0f);
    c->updateHealth(0.016f);
    // Twenty points over 0.02 seconds are 1000 a second, so a step of 0.016 takes 16 and leaves
    // 68. Only 0.004 seconds remain, so the next step takes 4 and not another 16.
    EXPECT_FLOAT_EQ(c->health, 84.0f - 16.0f);
    c->updateHealth(0.016f);
    EXPECT_FLOAT_EQ(c->health, 64.0f);
    EXPECT_FLOAT_EQ(c->targetHealth, 64.0f);
    EXPECT_TRUE(c->healthChanges.empty());

    // A duration too short to spread over is instant.
    c->changeHealth(-4.0f, 0.000001f);
    c->updateHealth(0.016f);
    // The whole change of 4 is taken in one step: 64 - 4 = 60.
    EXPECT_FLOAT_EQ(c->health, 60.0f);

    // Healing past the maximum is clamped at the next update.
    c->changeHealth(100.0f, 0.0f);
    c->updateHealth(0.016f);
    EXPECT_EQ(c->health, 100.0f);
    // The target would be 60 + 100 = 160. It is clamped together with the shown health, or later
    // damage would first have to use up the surplus of 60.
    EXPECT_EQ(c->targetHealth, 100.0f);
}

TEST_F(Components, CombatAttacksAndDeath) {
    Entity* attacker = area.createEntity("A");
    Entity* victim = area.createEntity("V");
    Entity* bystander = area.createEntity("B");
    CombatComponent* a = attacker->addComponent<CombatComponent>();
    CombatComponent* v = victim->addComponent<CombatComponent>();
    // Adding the second component can move the first inside the pool, so the pointer is fetched
    // again. The one for the victim is the newest and still good.
    a = attacker->getComponent<CombatComponent>();
    EXPECT_TRUE(a->attackEntity(*victim));
    EXPECT_EQ(v->targetHealth, 85.0f);
    // The bystander has no CombatComponent, so there is nothing to hit, and the call reports that
    // with false.
    EXPECT_FALSE(a->attackEntity(*bystander));
    // With this state an attack still returns true but takes no health, so true does not mean that
    // damage was done. The scaled attack would otherwise have taken 15 * 2 = 30.
    v->state = 2;
    EXPECT_TRUE(a->attackEntityScaled(*victim, 2.0f));
    EXPECT_EQ(v->targetHealth, 85.0f);
    v->takeDamage(5.0f, 0.0f);  // direct damage still applies
    EXPECT_EQ(v->targetHealth, 80.0f);

    // Death is tested against a small threshold and not against exact zero; it lies between the
    // two values tried here, so a tiny rest from rounding does not keep anyone alive.
    v->health = 0.000005f;
    EXPECT_TRUE(v->isDead());
    v->health = 0.0001f;
    EXPECT_FALSE(v->isDead());

    // A component that is not on an entity can still change health.
    CombatComponent loose;
    // There is no owner to notify, so the notification must be skipped while the target still
    // drops from 100 to 90.
    loose.changeHealth(-10.0f, 1.0f);
    EXPECT_EQ(loose.targetHealth, 90.0f);
}

// ---- animation, particles, audio ------------------------------------------------------

TEST_F(Components, AnimationPlaysFromTheLoadedSheet) {
    AssetEntry entry("sheet", "assets/sheet.json", nullptr);
    AssetHandle<SpriteSheet> sheet(&entry);
    SpriteSheet* fake = entry.setPayload(6, new SpriteSheet);
    // Each frame is a frame index and its time in seconds. The four times differ, so frameTimer
    // tells which frame it was taken from.
    fake->emplace("run", {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}});
    fake->emplace("idle", {{4, 0.5f}});

    AnimationComponent anim;
    anim.play("run");  // no sheet yet: only repeat and finished change
    EXPECT_EQ(anim.frames, nullptr);
    EXPECT_EQ(anim.current_animation, "");

    anim.spritesheet = sheet;
    // The arguments after the name are repeat and restart. Restart is false, yet playback begins
    // at frame 0 because "run" was not the current name.
    anim.play("run", false, false);  // a new name always restarts
    ASSERT_NE(anim.frames, nullptr);
    EXPECT_EQ(anim.current_animation, "run");
    EXPECT_FALSE(anim.repeat);
    EXPECT_FLOAT_EQ(anim.frameTimer, 0.1f);
    EXPECT_EQ(anim.currentFrame, 0u);
    EXPECT_FALSE(anim.isFinished());

    anim.currentFrame = 2;
    anim.finished = true;
    anim.play("run", true, false);  // same name, no restart
    // Neither the frame nor its timer is reset, but repeat is taken over and finished is cleared,
    // so a stopped animation goes on from frame 2.
    EXPECT_EQ(anim.currentFrame, 2u);
    EXPECT_TRUE(anim.repeat);
    EXPECT_FALSE(anim.finished);

    anim.speed = -1.0f;
    anim.play("run");
    // With a negative speed a restart begins at the last frame, index 3 of four.
    EXPECT_EQ(anim.currentFrame, 3u);
    EXPECT_FLOAT_EQ(anim.frameTimer, 0.1f);  // the first frame's time, not the last's

    anim.play("jump");
    EXPECT_EQ(anim.frames, nullptr);
    // A name the sheet lacks clears the frames but keeps the old name. The sheet change below
    // depends on that: it looks up "run" again.
    EXPECT_EQ(anim.current_animation, "run");
    EXPECT_TRUE(anim.isFinished());

    // A new sheet re-resolves the current animation.
    AssetEntry otherEntry("other", "assets/other.json", nullptr);
    SpriteSheet* other = otherEntry.setPayload(6, new SpriteSheet);
    other->emplace("run", {{9, 1.0f}});
    anim.setSpriteSheet(AssetHandle<SpriteSheet>(&otherEntry));
    ASSERT_NE(anim.frames, nullptr);
    EXPECT_EQ(anim.frames->front().frame_index, 9u);
    anim.setSpriteSheet(AssetHandle<SpriteSheet>());
    EXPECT_EQ(anim.frames, nullptr);
}

TEST_F(Components, EmitterAnimationNamesAndCopies) {
    AssetEntry entry("sheet", "assets/sheet.json", nullptr);
    SpriteSheet* fake = entry.setPayload(6, new SpriteSheet);
    fake->emplace("spark", {{0, 0.1f}});

    ParticleEmitterComponent emitter;
    emitter.setCurrentAnimation("spark");  // no sheet: nothing changes
    EXPECT_EQ(emitter.currentAnimation, "");
    emitter.currentAnimation = "kept";
    emitter.setCurrentAnimation("spark");
    // Tried again with a name already set, because an empty name looks the same whether it was
    // left alone or cleared.
    EXPECT_EQ(emitter.currentAnimation, "kept");

    emitter.spriteSheet = AssetHandle<SpriteSheet>(&entry);
    emitter.setCurrentAnimation("spark");
    EXPECT_EQ(emitter.currentAnimation, "spark");
    EXPECT_NE(emitter.animationFrames, nullptr);
    emitter.setCurrentAnimation("missing");
    // Unlike AnimationComponent, which keeps the old name, the emitter clears both name and frames
    // when its sheet does not have the animation.
    EXPECT_EQ(emitter.currentAnimation, "");
    EXPECT_EQ(emitter.animationFrames, nullptr);

    // A copy keeps the particles, the live count and has its own transform node.
    emitter.particles.resize(3);
    emitter.particles[1].life = 0.5f;
    emitter.aliveCount = 2.5f;
    ParticleEmitterComponent copy(emitter);
    EXPECT_EQ(copy.particles.size(), 3u);
    EXPECT_EQ(copy.particles[1].life, 0.5f);
    EXPECT_EQ(copy.aliveCount, 2.5f);
    // With a shared node, moving one emitter would move the other as well.
    EXPECT_NE(copy.transform.node(), emitter.transform.node());
    // One counted handle belongs to the emitter and one to its copy.
    EXPECT_EQ(entry.count(), 2);
    copy.restart();
    EXPECT_TRUE(copy.particles.empty());
    EXPECT_EQ(copy.aliveCount, 0.0f);

    ParticleEmitterComponent none(-5);
    EXPECT_TRUE(none.particles.empty());
    // A negative count is raised to 0. Converted straight to the unsigned max_particles, -5 would
    // become more than four billion.
    EXPECT_EQ(none.max_particles, 0u);
}

TEST_F(Components, AudioEffectsByName) {
    AssetEntry entry("jump_sfx", "assets/audio/jump.json", nullptr);  // outlives the components
    AudioComponent audio;
    audio.addEffect("jump");
    audio.addEffect("jump");
    EXPECT_EQ(audio.handles.countEntries(), 1u);
    // The result tells whether the name was new. addEffect with a name that exists does nothing
    // either, as the single entry above shows.
    EXPECT_FALSE(audio.tryAddEffect("jump"));
    EXPECT_TRUE(audio.tryAddEffect("land"));
    EXPECT_NE(audio.findEffect("land"), nullptr);
    EXPECT_EQ(audio.findEffect("fall"), nullptr);

    LogCapture logs;
    audio.playEffect("jump");  // added but never given a sound
    audio.playEffect("fall");  // never added
    // Both cases log the same kind of message, so a missing effect and one without a sound cannot
    // be told apart by its wording.
    EXPECT_TRUE(logs.contains("Unable to play effect \"jump\""));
    EXPECT_TRUE(logs.contains("Unable to play effect \"fall\""));

    *audio.findEffect("jump") = AssetHandle<AudioStream>(&entry);

    // Copies share the sounds (counted) and the flags.
    audio.is_playing = true;
    AudioComponent copy(audio);
    EXPECT_TRUE(copy.is_playing);
    EXPECT_EQ(entry.count(), 2);
}

// ---- lights and sprites -------------------------------------------------------------

TEST(Light, ConeArcClamps) {
    struct Case {
        float arc, stored, scaleY;
    };
    // The arc is kept between 0.05 and 2 * pi. NaN needs care, since its comparisons are false and
    // a simple clamp lets it through; it must end at the minimum. At half a turn and above, the
    // local scale y becomes 0.
    const Case cases[] = {
        {0.0f, 0.05f, 2.0f},
        {NAN, 0.05f, 2.0f},
        {1.0f, 1.0f, 2.0f},
        {kPi, kPi, 0.0f},
        {7.0f, 6.2831855f, 0.0f},
    };
    for (const Case& c : cases) {
        LightComponent light;
        light.setConeArc(c.arc);
        EXPECT_FLOAT_EQ(light.cone_angle, c.stored) << c.arc;
        EXPECT_EQ(light.transform.localScale().y, c.scaleY) << c.arc;
        EXPECT_EQ(light.transform.localScale().x, 12.0f);
    }
    LightComponent light;
    light.setFractionOccluded(2.0f);
    // The two parts are limited separately to the range 0 to 10: -1 becomes 0 and 11 becomes 10.
    light.setEdgeBlur(glm::vec2(-1.0f, 11.0f));
    light.setFalloffCoeff(NAN);
    light.setAngularFalloff(-3.0f);
    light.setOnOffInterpolation(true, 1.5f);
    EXPECT_EQ(light.fraction_occluded, 1.0f);
    EXPECT_EQ(light.edge_blur, glm::vec2(0.0f, 10.0f));
    EXPECT_EQ(light.falloff_coeff, 0.0f);
    EXPECT_EQ(light.angular_falloff, 0.0f);
    EXPECT_TRUE(light.color_interp_active);
    EXPECT_EQ(light.color_interp_mod, 1.0f);
    // An empty optional leaves the on/off state as it is and changes only the amount.
    light.setOnOffInterpolation(std::nullopt, 0.25f);
    EXPECT_TRUE(light.color_interp_active);
    EXPECT_EQ(light.color_interp_mod, 0.25f);
}

TEST_F(Components, LightGeometryOfTheDefaultLight) {
    Entity* e = area.createEntity("Lamp");
    LightComponent* light = e->addComponent<LightComponent>();
    const float aspect = 16.0f / 9.0f;
    light->updateGeometry(aspect, 1.40625f);
    EXPECT_NEAR(light->geometry.y_offset, -1.0f / 12.0f, 1e-5f);
    // The default cone angle is pi / 2, so half of it is pi / 4: 0.0833 + 0.7071 gives a warp
    // scale of about 0.790, and the quad size below comes to about 16.86.
    EXPECT_NEAR(light->geometry.warp_scale, 1.0f / 12.0f + std::sin(kPi / 4), 1e-5f);
    EXPECT_NEAR(light->geometry.quad_size, 12.0f * aspect * light->geometry.warp_scale, 1e-4f);

    // A negative local scale y is flattened to 0 at the next update.
    light->transform.setScale(glm::vec3(12.0f, -2.0f, 0.0f));
    light->updateGeometry(aspect, 1.40625f);
    EXPECT_EQ(light->transform.localScale().y, 0.0f);

    // An arc stored as 0 (by a file or a script) still gives finite geometry.
    light->cone_angle = 0.0f;
    light->updateGeometry(aspect, 1.40625f);
    EXPECT_TRUE(std::isfinite(light->geometry.y_offset));
}

TEST_F(Components, LightWorldBoundsOfAMirroredEntity) {
    Entity* e = area.createEntity("Lamp");
    e->transform().setScale(glm::vec3(-1.0f, 1.0f, 1.0f));
    e->transform().setPosition(glm::vec3(10.0f, 0.0f, 0.0f));
    LightComponent* light = e->addComponent<LightComponent>();
    const Rect2f& r = light->getWorldBounds();
    // 14 * 0.70711 is about 9.9, so x runs from about 0.1 to 19.9. The entity's negative x scale
    // must not swap the two edges.
    const float radius = 14.0f * 0.70711f;
    expectRect(r, 10.0f - radius, -radius, 10.0f + radius, radius, 1e-4f);

    light->placeBetween(glm::vec3(0, 0, 0), glm::vec3(0, 3, 0));
    // The points are 3 apart, which gives a local scale x of 6, and y is 0. The second point lies
    // straight above the first, hence the quarter turn below.
    expectVec(light->transform.localScale(), 6.0f, 0.0f, 0.0f);
    EXPECT_NEAR(light->transform.localRotation().z, kPi / 2, 1e-5f);
}

TEST(Sprite, UVRectFlipsAndWorldBounds) {
    SpriteComponent sprite;
    sprite.uvs = Rect2f(0.25f, 0.0f, 0.5f, 1.0f);
    sprite.setFlipX(true);
    // A flip swaps the two edges in the returned rectangle, so x0 may be greater than x1. Code
    // that takes a width from it has to expect a negative one.
    expectRect(sprite.getUVRect(), 0.5f, 0.0f, 0.25f, 1.0f);
    sprite.setFlipY(true);
    expectRect(sprite.getUVRect(), 0.5f, 1.0f, 0.25f, 0.0f);
    sprite.setFlipX(false);
    EXPECT_EQ(sprite.flags, SpriteComponent::FLIP_Y);

    expectRect(sprite.getWorldBounds(), 0, 0, 1, 1);
    sprite.transform.setRotationDegf(45.0f);  // around the default origin (0.5, 0.5)
    const Rect2f r = sprite.getWorldBounds();
    const float h = std::sqrt(2.0f) / 2.0f;
    // Half the diagonal of the unit square is about 0.707, so the bounds grow to -0.207 and 1.207
    // around the centre.
    expectRect(r, 0.5f - h, 0.5f - h, 0.5f + h, 0.5f + h, 1e-5f);

    glm::mat2 inverse(7.0f);
    // A zero matrix has no inverse. The call returns false and must leave its output alone, which
    // the value 7 put there makes visible.
    EXPECT_FALSE(invert2x2(glm::mat2(0.0f), inverse));
    EXPECT_EQ(inverse, glm::mat2(7.0f));
    SpriteComponent plain;
    plain.transform.setScale(glm::vec3(2.0f, 4.0f, 1.0f));
    plain.transform.setOrigin(glm::vec3(0.0f));
    const SpriteComponent::WorldAxes axes = plain.getWorldAxes();
    ASSERT_TRUE(invert2x2(axes.axes, inverse));
    const SpriteLocalPoint p = worldToUV(glm::vec2(1.0f, 1.0f), inverse, axes.origin, Rect2f(0, 0, 1, 1));
    // Going back through the axes divides by the scale: 1 / 2 = 0.5 in x and 1 / 4 = 0.25 in y.
    EXPECT_NEAR(p.local.x, 0.5f, 1e-6f);
    EXPECT_NEAR(p.local.y, 0.25f, 1e-6f);

    // One shared tag is enough. An empty list shares none, not even "Default", and upper and lower
    // case count as different.
    EXPECT_TRUE(hasCommonTag({"Default", "Water"}, {"Water"}));
    EXPECT_FALSE(hasCommonTag({}, {"Default"}));
    EXPECT_FALSE(hasCommonTag({"Default"}, {"default"}));
}
