// The physics step in a running engine: gravity from the project settings,
// resting contacts, collision events as behaviours see them, triggers, masks,
// area changes, deletion, and bodies coming and going between steps and
// inside collision hooks.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/input/oska_event.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_physics_system.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

constexpr float kDt = 0.016f;

// Records every collision event its entity receives.
class Recorder : public Behavior {
public:
    explicit Recorder(Entity* owner) : Behavior(owner) {
        setFlags(COLLISION_ENTER | COLLISION_STAY | COLLISION_EXIT | NO_THROTTLE);
    }
    const char* getName() const override { return "Recorder"; }

    struct Seen {
        char kind;  // 'e'nter, 's'tay, e'x'it
        Entity* other;
        CollisionEvent event;
    };
    void onCollisionEnter(const CollisionEvent& e) override { note('e', e); }
    void onCollisionStay(const CollisionEvent& e) override { note('s', e); }
    void onCollisionExit(const CollisionEvent& e) override { note('x', e); }

    int count(char kind, Entity* with = nullptr) const {
        int n = 0;
        for (const Seen& s : seen) n += s.kind == kind && (!with || s.other == with);
        return n;
    }
    const Seen* last(char kind) const {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
            if (it->kind == kind) return &*it;
        }
        return nullptr;
    }

    std::vector<Seen> seen;
    std::function<void(Recorder&, char, const CollisionEvent&)> react;

private:
    void note(char kind, const CollisionEvent& e) {
        // The event's own body is this entity's.
        EXPECT_EQ(e.self->owner(), owner());
        seen.push_back(Seen{kind, e.other->owner(), e});
        if (react) react(*this, kind, e);
    }
};

struct PhysicsWorld : ::testing::Test {
    PhysicsWorld() : area(game.createArea()) {}

    float gravity() { return game.engine().projectSettings().gravity; }
    PhysicsSystem& physics() { return *game.engine().getSystem<PhysicsSystem>(); }

    Entity* ball(const char* name, glm::vec2 at, float radius, std::uint32_t family, std::uint32_t against,
                 bool falls = true) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Circle);
        c->setRadius(radius);
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        b->collide_family = family;
        b->collide_against = against;
        b->setUseGravity(falls);
        return e;
    }
    Entity* block(const char* name, glm::vec2 at, glm::vec2 size, std::uint32_t family, std::uint32_t against,
                  float density = 0.0f) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        c->setBox(size.x, size.y);
        c->computeMass(density);
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        b->collide_family = family;
        b->collide_against = against;
        b->flags = 0;
        return e;
    }
    static RigidBodyComponent& body(Entity* e) { return *e->getComponent<RigidBodyComponent>(); }
    static glm::vec3 at(Entity* e) { return e->transform().localPosition(); }

    test::HeadlessGame game;
    Area& area;
};

}  // namespace

TEST_F(PhysicsWorld, FreeFallFollowsTheProjectGravity) {
    ASSERT_NE(gravity(), 0.0f);  // assets/engine_init.json
    Entity* falling = ball("Falling", {0, 0}, 0.5f, 0, 0);
    Entity* weightless = ball("Weightless", {5, 0}, 0.5f, 0, 0);
    weightless->getComponent<ColliderComponent>()->computeMass(0.0f);
    Entity* floating = ball("Floating", {10, 0}, 0.5f, 0, 0, false);

    game.step();
    const float g = gravity();
    EXPECT_FLOAT_EQ(physics().gravity.y, g);
    EXPECT_EQ(physics().gravity.x, 0.0f);
    // Two half steps of gravity; the position moves by (v + g dt/2) dt.
    EXPECT_NEAR(body(falling).velocity.y, g * kDt, 1e-5f);
    EXPECT_NEAR(at(falling).y, 0.5f * g * kDt * kDt, 1e-6f);
    game.step();
    EXPECT_NEAR(body(falling).velocity.y, 2 * g * kDt, 1e-5f);
    EXPECT_NEAR(at(falling).y, 2.0f * g * kDt * kDt, 1e-5f);
    // No mass, or no gravity flag: no fall.
    EXPECT_EQ(at(weightless), glm::vec3(5, 0, 0));
    EXPECT_EQ(at(floating), glm::vec3(10, 0, 0));
}

// Enter, then stay every step, then exit: the grammar of one pair's events.
static void expectWellFormed(const Recorder& rec) {
    bool touching = false;
    for (const Recorder::Seen& s : rec.seen) {
        EXPECT_EQ(touching, s.kind != 'e');
        touching = s.kind != 'x';
    }
}

TEST_F(PhysicsWorld, DroppedBallBouncesAndSettlesOnAnImmovableBox) {
    const float down = gravity() > 0 ? 1.0f : -1.0f;
    Entity* ground = block("Ground", {0, 2 * down}, {10, 1}, 2, 1);
    Entity* b = ball("Ball", {0, 0}, 0.5f, 1, 2);
    Recorder* rec = b->add<Recorder>();
    for (int i = 0; i < 200; ++i) game.step();

    const float rest = 1.0f * down;  // the box's top face minus the radius
    EXPECT_NEAR(at(b).y, rest, 0.02f);
    EXPECT_LT(std::fabs(body(b).velocity.y), 0.5f);
    EXPECT_EQ(at(ground), glm::vec3(0, 2 * down, 0));
    expectWellFormed(*rec);
    ASSERT_GE(rec->count('e'), 1);
    EXPECT_EQ(rec->count('x'), rec->count('e') - 1);  // touching at the end
    EXPECT_EQ(rec->seen.back().kind, 's');
}

TEST_F(PhysicsWorld, RestingBallGetsEnterOnceStayEveryStepAndOneExit) {
    const float down = gravity() > 0 ? 1.0f : -1.0f;
    Entity* ground = block("Ground", {0, 2 * down}, {10, 1}, 2, 1);
    // Placed just into the box's top face.
    Entity* b = ball("Ball", {0, (1.0f + 0.005f) * down}, 0.5f, 1, 2);
    Recorder* rec = b->add<Recorder>();
    Recorder* groundRec = ground->add<Recorder>();

    const int steps = 120;
    for (int i = 0; i < steps; ++i) game.step();
    EXPECT_EQ(rec->count('e'), 1);
    EXPECT_EQ(rec->count('s'), steps - 1);
    EXPECT_EQ(rec->count('x'), 0);
    EXPECT_EQ(groundRec->count('e'), 1);
    EXPECT_EQ(groundRec->count('s'), steps - 1);
    // Resting contacts do not bounce; the overlap stays near the slop.
    EXPECT_NEAR(at(b).y, 1.0f * down, 0.02f);
    EXPECT_EQ(at(ground), glm::vec3(0, 2 * down, 0));

    // The normal points from the receiver towards the other body; the
    // receiver's own body comes first.
    ASSERT_EQ(rec->seen.front().kind, 'e');
    EXPECT_EQ(rec->seen.front().other, ground);
    EXPECT_EQ(rec->seen.front().event.other, ground->getComponent<RigidBodyComponent>());
    EXPECT_NEAR(rec->seen.front().event.contact.normal.y, down, 1e-5f);
    EXPECT_NEAR(groundRec->seen.front().event.contact.normal.y, -down, 1e-5f);
    EXPECT_EQ(rec->seen.front().event.contact.contactCount, 1u);
    EXPECT_EQ(rec->seen.front().event.contact.contacts[0], groundRec->seen.front().event.contact.contacts[0]);

    // Lifted away: one exit each, carrying the last contact seen.
    const ContactData lastStay = rec->last('s')->event.contact;
    b->transform().setPosition({0, -5 * down, 0});
    body(b).velocity = {0, 0};
    game.step(3);
    EXPECT_EQ(rec->count('x'), 1);
    EXPECT_EQ(groundRec->count('x'), 1);
    EXPECT_EQ(rec->last('x')->event.contact.penetration, lastStay.penetration);
    EXPECT_EQ(rec->last('x')->event.contact.normal, lastStay.normal);
    EXPECT_EQ(rec->count('e'), 1);
    expectWellFormed(*rec);
    EXPECT_TRUE(physics().previousPairs.empty());
    EXPECT_TRUE(physics().lastContacts.empty());
}

// Several pairs leaving in the same step: each exits once, on both sides,
// with the latest contact of its own pair (the balls land at different
// speeds, so a first contact differs from a later one).
TEST_F(PhysicsWorld, PairsLeavingTogetherEachExitWithTheirOwnLatestContact) {
    const float down = gravity() > 0 ? 1.0f : -1.0f;
    Entity* ground = block("Ground", {0, 2 * down}, {30, 1}, 2, 1);
    Recorder* groundRec = ground->add<Recorder>();
    const float xs[] = {-9.0f, -4.0f, 1.0f, 6.0f, 11.0f};
    std::vector<Entity*> balls;
    std::vector<Recorder*> recs;
    for (int i = 0; i < 5; ++i) {
        // Dropped from heights that differ ball by ball.
        balls.push_back(ball("Ball", {xs[i], (1.0f - 0.1f * static_cast<float>(i)) * down}, 0.5f, 1, 2));
        recs.push_back(balls.back()->add<Recorder>());
    }
    game.step(120);
    ASSERT_EQ(physics().previousPairs.size(), 5u);  // all resting (after bounces, each with its exit)

    std::vector<ContactData> lastStays;
    std::vector<int> exitsBefore, groundExitsBefore;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(recs[i]->seen.back().kind, 's');
        lastStays.push_back(recs[i]->seen.back().event.contact);
        exitsBefore.push_back(recs[i]->count('x'));
        groundExitsBefore.push_back(groundRec->count('x', balls[i]));
    }
    for (Entity* b : balls) {
        b->transform().setPosition({at(b).x, -5 * down, 0});
        body(b).velocity = {0, 0};
    }
    game.step(3);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(recs[i]->count('x'), exitsBefore[i] + 1);
        const ContactData& exit = recs[i]->last('x')->event.contact;
        EXPECT_EQ(exit.penetration, lastStays[i].penetration);
        EXPECT_EQ(exit.contacts[0], lastStays[i].contacts[0]);
        EXPECT_EQ(groundRec->count('x', balls[i]), groundExitsBefore[i] + 1);
        expectWellFormed(*recs[i]);
    }
    EXPECT_TRUE(physics().previousPairs.empty());
    EXPECT_TRUE(physics().lastContacts.empty());
}

TEST_F(PhysicsWorld, TriggerReportsButNeverPushes) {
    const float down = gravity() > 0 ? 1.0f : -1.0f;
    Entity* zone = block("Zone", {0, 1.5f * down}, {4, 1}, 2, 1, 1.0f);
    zone->getComponent<ColliderComponent>()->is_trigger = true;
    Entity* b = ball("Ball", {0, 0}, 0.25f, 1, 2);
    Entity* reference = ball("Reference", {20, 0}, 0.25f, 1, 2);
    Recorder* rec = b->add<Recorder>();

    for (int i = 0; i < 60; ++i) {
        game.step();
        ASSERT_FLOAT_EQ(at(b).y, at(reference).y) << "step " << i;
    }
    EXPECT_EQ(at(zone), glm::vec3(0, 1.5f * down, 0));
    EXPECT_EQ(rec->count('e'), 1);
    EXPECT_GT(rec->count('s'), 0);
    EXPECT_EQ(rec->count('x'), 1);
    ASSERT_FALSE(rec->seen.empty());
    EXPECT_EQ(rec->seen.back().kind, 'x');
}

TEST_F(PhysicsWorld, MasksDecideWhoMeetsAndWhoHears) {
    struct Case {
        std::uint32_t familyA, againstA, familyB, againstB;
        bool tested;  // the pair is in contact at all
        bool aHears, bHears;
    } cases[] = {
        {1, 0, 1, 0, false, false, false},
        {1, 1, 1, 0, true, true, false},
        {1, 0, 1, 1, true, false, true},
        {1, 2, 2, 1, true, true, true},
        {1, 2, 2, 0, true, true, false},
        {4, 4, 8, 8, false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const float x = 10.0f * static_cast<float>(n++);
        Entity* a = ball("A", {x, 0}, 0.5f, c.familyA, c.againstA, false);
        Entity* b = ball("B", {x + 0.8f, 0}, 0.5f, c.familyB, c.againstB, false);
        Recorder* ra = a->add<Recorder>();
        Recorder* rb = b->add<Recorder>();
        game.step();
        EXPECT_EQ(physics().previousPairs.size(), c.tested ? 1u : 0u);
        EXPECT_EQ(ra->count('e'), c.aHears ? 1 : 0);
        EXPECT_EQ(rb->count('e'), c.bHears ? 1 : 0);
        // A tested pair of movable bodies is pushed apart whoever hears it.
        EXPECT_EQ(at(b).x - at(a).x > 0.8f + 1e-4f, c.tested);
        a->deleteSelf();
        b->deleteSelf();
        game.step();
    }
}

TEST_F(PhysicsWorld, NoExitAfterAnAreaChangeOrDeletion) {
    Entity* a = ball("A", {0, 0}, 0.5f, 1, 1, false);
    ball("B", {0.5f, 0}, 0.5f, 1, 1, false);
    Entity* c = block("Fixed C", {5, 0}, {1, 1}, 1, 1);
    Entity* d = block("Fixed D", {5.5f, 0}, {1, 1}, 1, 1);
    Recorder* rc = c->add<Recorder>();
    Recorder* ra = a->add<Recorder>();
    Recorder* rd = d->add<Recorder>();
    game.step();
    EXPECT_EQ(ra->count('e'), 1);
    EXPECT_EQ(rd->count('e'), 1);  // immovable pairs are reported too
    EXPECT_EQ(physics().previousPairs.size(), 2u);

    // The engine announces a new active area: everything is forgotten.
    Event changed(EVENT_AREA_CHANGED);
    changed.area = &area;
    game.send(changed);
    a->transform().setPosition({-10, 0, 0});
    game.step();
    EXPECT_EQ(ra->count('x'), 0);
    EXPECT_EQ(rd->count('e'), 2);  // the still-touching pair starts again

    // Deleting one of two touching entities ends the pair silently.
    ASSERT_EQ(rc->count('e'), 2);
    d->deleteSelf();
    game.step(3);  // freed as the next step begins
    EXPECT_EQ(rc->count('x'), 0);
    EXPECT_EQ(rc->count('e'), 2);
    EXPECT_TRUE(physics().previousPairs.empty());
}

TEST_F(PhysicsWorld, SmallMovesAreNotWrittenAndBodiesWithoutCollidersNeverCollide) {
    Entity* slow = area.createEntity("Slow");
    slow->transform().setPosition({1, 1, 0});
    slow->addComponent<RigidBodyComponent>()->flags = 0;
    Entity* ghost = area.createEntity("Ghost");
    ghost->addComponent<RigidBodyComponent>()->flags = 0;
    body(ghost).collide_family = body(ghost).collide_against = 1;
    Entity* wall = block("Wall", {1, 0}, {0.5f, 4}, 1, 1);
    Recorder* rec = wall->add<Recorder>();
    game.step();  // the bodies take their owners' places

    body(slow).velocity = {0.0005f, 0};  // 8e-6 per step
    body(ghost).velocity = {10, 0};
    for (int i = 0; i < 20; ++i) game.step();
    EXPECT_EQ(at(slow), glm::vec3(1, 1, 0));
    EXPECT_NEAR(at(ghost).x, 20 * 10 * kDt, 1e-4f);  // straight through the wall
    EXPECT_TRUE(rec->seen.empty());
}

TEST_F(PhysicsWorld, ParentedBodiesMoveByTheirWorldOffset) {
    Entity* parent = area.createEntity("Parent");
    parent->transform().setPosition({3, 4, 0});
    Entity* child = parent->addChild("Child");
    child->transform().setPosition({1, 0, 0});
    RigidBodyComponent* b = child->addComponent<RigidBodyComponent>();
    b->flags = 0;
    game.step();
    EXPECT_EQ(body(child).position, glm::vec2(4, 4));
    body(child).velocity = {1.0f / kDt, 0};
    game.step();
    EXPECT_NEAR(at(child).x, 2.0f, 1e-4f);
    EXPECT_NEAR(child->transform().worldPosition().x, 5.0f, 1e-4f);
}

// Bodies are added and removed between steps and from inside hooks; pairs that
// keep touching see neither a second enter nor an exit.
TEST_F(PhysicsWorld, BodiesComingAndGoingCauseNoSpuriousEvents) {
    const float down = gravity() > 0 ? 1.0f : -1.0f;
    std::vector<Entity*> fillers;
    for (int i = 0; i < 6; ++i) fillers.push_back(ball("Filler", {-50.0f - 3 * i, 0}, 0.2f, 0, 0, false));
    Entity* ground = block("Ground", {0, 1 * down}, {40, 1}, 2, 1);
    std::vector<Entity*> balls;
    std::vector<Recorder*> recs;
    for (int i = 0; i < 5; ++i) {
        balls.push_back(ball("Ball", {4.0f * i, 0}, 0.5f, 1, 2));
        recs.push_back(balls.back()->add<Recorder>());
    }
    game.step(40);  // all resting
    for (Recorder* r : recs) {
        ASSERT_EQ(r->count('e'), 1);
        ASSERT_EQ(r->count('x'), 0);
    }

    // Between steps: entities in front of the balls in the pool are destroyed
    // (the balls move inside the pool) and many new bodies grow it.
    for (Entity* f : fillers) area.destroyEntity(f);
    for (int i = 0; i < 300; ++i) ball("Far", {-100.0f, -100.0f - 2 * i}, 0.2f, 0, 0, false);
    game.step(2);

    // Inside hooks: the first ball's stay hook spawns bodies (growing the pool
    // mid-search) and removes the body of a far entity; the second one's
    // removes and re-adds its own collider.
    int spawned = 0;
    recs[0]->react = [&](Recorder&, char kind, const CollisionEvent&) {
        if (kind != 's' || spawned >= 3) return;
        ++spawned;
        for (int i = 0; i < 200; ++i) ball("Spawned", {200.0f + 2 * i, 0}, 0.2f, 0, 0, false);
        if (Entity* far = area.findEntity("Far")) far->removeComponent<RigidBodyComponent>();
    };
    recs[1]->react = [&](Recorder& r, char kind, const CollisionEvent&) {
        if (kind != 's') return;
        r.owner()->removeComponent<ColliderComponent>();
        r.owner()->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(0.5f);
    };
    game.step(5);
    EXPECT_EQ(spawned, 3);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recs[i]->count('e'), 1);
        EXPECT_EQ(recs[i]->count('x'), 0);
        ASSERT_FALSE(recs[i]->seen.empty());
        EXPECT_EQ(recs[i]->seen.back().kind, 's');
        EXPECT_EQ(recs[i]->seen.back().other, ground);
    }

    // A hook removing the other body of its own pair: the pair ends without
    // an exit, and the other balls go on undisturbed.
    recs[0]->react = nullptr;
    recs[1]->react = nullptr;
    recs[2]->react = [&](Recorder& r, char kind, const CollisionEvent&) {
        if (kind == 's') r.owner()->removeComponent<RigidBodyComponent>();
    };
    game.step(3);
    EXPECT_EQ(recs[2]->count('x'), 0);
    for (std::size_t i : {0u, 1u, 3u, 4u}) {
        EXPECT_EQ(recs[i]->count('e'), 1);
        EXPECT_EQ(recs[i]->count('x'), 0);
    }
    // A hook deleting its own entity: no exit either.
    recs[2]->react = nullptr;
    recs[3]->react = [&](Recorder& r, char, const CollisionEvent&) { r.owner()->deleteSelf(); };
    game.step(3);
    EXPECT_EQ(recs[4]->count('x'), 0);
    EXPECT_EQ(recs[4]->count('e'), 1);
}

TEST_F(PhysicsWorld, BodiesAddedInsideAHookJoinTheNextStep) {
    Entity* a = ball("A", {0, 0}, 0.5f, 1, 1, false);
    ball("B", {0.9f, 0}, 0.5f, 1, 1, false);
    Recorder* ra = a->add<Recorder>();
    Entity* late = nullptr;
    ra->react = [&](Recorder&, char kind, const CollisionEvent&) {
        if (kind != 'e' || late) return;
        late = ball("Late", {-0.5f, 0}, 0.5f, 1, 1, false);  // overlapping A already
    };
    game.step();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(ra->count('e'), 1);
    EXPECT_EQ(ra->count('e', late), 0);
    game.step();
    EXPECT_EQ(ra->count('e', late), 1);
    // The late body kept its place: it was given it before it moved.
    EXPECT_LT(at(late).x, -0.5f + 1e-4f);
    EXPECT_GT(at(late).x, -2.0f);
}

TEST_F(PhysicsWorld, SpinningBodiesTurnTheirTransformAndCollider) {
    Entity* spinner = block("Spinner", {0, 0}, {1, 1}, 0, 0, 1.0f);
    body(spinner).flags = RigidBodyComponent::ROTATES;
    body(spinner).angularVelocity = 1.0f;
    Entity* parent = area.createEntity("Turned parent");
    parent->transform().setRotationRadf(1.0f);
    Entity* child = parent->addChild("Child");
    child->addComponent<ColliderComponent>(ColliderType::Polygon)->setBox(1, 1);
    child->addComponent<RigidBodyComponent>()->flags = RigidBodyComponent::ROTATES;
    body(child).angularVelocity = 0.5f;

    game.step(10);
    EXPECT_NEAR(spinner->transform().localRotation().z, 10 * kDt, 1e-5f);
    EXPECT_NEAR(spinner->getComponent<ColliderComponent>()->angle, 10 * kDt, 1e-5f);
    // Below a turned parent the local angle only gains the spin; the collider
    // takes the world angle.
    EXPECT_NEAR(child->transform().localRotation().z, 10 * 0.5f * kDt, 1e-5f);
    EXPECT_NEAR(child->getComponent<ColliderComponent>()->angle, 1.0f + 10 * 0.5f * kDt, 1e-5f);
}

TEST_F(PhysicsWorld, EditorModeOnlyKeepsBodiesWithTheirTransforms) {
    Entity* b = ball("Ball", {0, 0}, 0.5f, 0, 0);
    game.engine().setPendingMode(MODE_EDITOR);
    b->transform().setPosition({3, 2, 0});
    game.step(5);
    EXPECT_EQ(body(b).position, glm::vec2(3, 2));
    EXPECT_EQ(at(b), glm::vec3(3, 2, 0));  // no gravity applied
    EXPECT_EQ(body(b).velocity, glm::vec2(0));
}

TEST_F(PhysicsWorld, DispatchSkipsBehavioursDestroyedByAnEarlierHook) {
    Entity* a = ball("A", {0, 0}, 0.5f, 1, 1, false);
    ball("B", {0.5f, 0}, 0.5f, 1, 1, false);
    Recorder* first = a->add<Recorder>();
    struct Second : Recorder {
        using Recorder::Recorder;
    };
    Second* second = a->add<Second>();
    // Whichever hook runs first destroys the other behaviour.
    Recorder* alive[2] = {first, second};
    auto killOther = [&](Recorder& self, char, const CollisionEvent&) {
        for (Recorder*& r : alive) {
            if (r && r != &self) {
                self.owner()->removeBehavior(r);
                r = nullptr;
            }
        }
    };
    first->react = killOther;
    second->react = killOther;
    game.step();
    int heard = 0;
    for (Recorder* r : alive) heard += r ? static_cast<int>(r->seen.size()) : 0;
    EXPECT_EQ(heard, 1);
}

TEST(CollisionEvents, MirroredEventSwapsBodiesNormalAndPoints) {
    RigidBodyComponent a, b;
    CollisionEvent e;
    e.self = &a;
    e.other = &b;
    e.contact.normal = {0, 1};
    e.contact.contactCount = 2;
    e.contact.contacts[0] = {1, 2};
    e.contact.contacts[1] = {3, 4};
    e.contact.penetration = 0.25f;
    CollisionEvent m = e.mirrored();
    EXPECT_EQ(m.self, &b);
    EXPECT_EQ(m.other, &a);
    EXPECT_EQ(m.contact.normal, glm::vec2(0, -1));
    EXPECT_EQ(m.contact.contacts[0], glm::vec2(3, 4));
    EXPECT_EQ(m.contact.contacts[1], glm::vec2(1, 2));
    EXPECT_EQ(m.contact.contactCount, 2u);
    EXPECT_EQ(m.contact.penetration, 0.25f);
    // A single point stays where receivers read it.
    e.contact.contactCount = 1;
    EXPECT_EQ(e.mirrored().contact.contacts[0], glm::vec2(1, 2));
}

TEST_F(PhysicsWorld, AnAreaChangeInsideAHookEndsTheStep) {
    Entity* a = ball("A", {0, 0}, 0.5f, 1, 1, false);
    ball("B", {0.5f, 0}, 0.5f, 1, 1, false);
    Entity* c = ball("C", {10, 0}, 0.5f, 1, 1, false);
    ball("D", {10.5f, 0}, 0.5f, 1, 1, false);
    Recorder* ra = a->add<Recorder>();
    Recorder* rc = c->add<Recorder>();
    bool switched = false;
    auto switchArea = [&](Recorder&, char, const CollisionEvent&) {
        if (switched) return;
        switched = true;
        Event changed(EVENT_AREA_CHANGED);
        changed.area = &area;
        game.engine().onEvent(changed);
    };
    ra->react = switchArea;
    rc->react = switchArea;
    game.step();
    // The first report switched the area: the step stopped there, holding
    // nothing of the old pairs and moving nothing.
    EXPECT_EQ(ra->seen.size() + rc->seen.size(), 1u);
    EXPECT_TRUE(physics().previousPairs.empty());
    EXPECT_EQ(at(a), glm::vec3(0, 0, 0));
    game.step();
    EXPECT_EQ(ra->count('e') + rc->count('e'), 3);  // both pairs start afresh
    EXPECT_EQ(ra->count('x') + rc->count('x'), 0);
}
