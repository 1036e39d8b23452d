// Level objects: checkpoints, the win trigger, health pickups, stations and
// platforms, floating platforms and platform materials.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/ks_door_button.h"
#include "game/behaviors/ks_health.h"
#include "game/behaviors/ks_platforms.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_game_states.h"
#include "game/ks_collision_families.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"
#include "support/oska_world_fixture.h"
#include "tests/game/oska_editor_test_fixture.h"

using namespace oska;
using game::Checkpoint;
using game::HealthPickupBehavior;
using game::HealthPlatformBehavior;
using game::HealthStationBehavior;
using game::PlatformFloat;
using game::PlatformMaterial;
using game::PlayerMovement;
using game::WinOnTouch;
using oska::test::jsonNear;
using oska::test::keysOf;
using oska::test::parseJson;

namespace {

constexpr const char* kArea = "tests/data/areas/level_objects.area.json";
constexpr std::uint32_t kDroneFamily = game::DRONE_FAMILY;
constexpr std::uint32_t kPlayerFamily = game::PLAYER_FAMILY;
constexpr std::int32_t kDashing = 3;  // any mode other than walking (5) or idle (9)

struct LevelObjects : ::testing::Test {
    LevelObjects() {
        PlayerMovement::resetSharedValues();
        game.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        game.engine().removeGlobal("PlayerSpawnX");
        game.engine().removeGlobal("PlayerSpawnY");
    }
    ~LevelObjects() override {
        game.engine().removeGlobal("PlayerSpawnX");
        game.engine().removeGlobal("PlayerSpawnY");
        PlayerMovement::resetSharedValues();
        Input::reset();
    }

    Engine& engine() { return game.engine(); }

    // The level over the window's close watcher, as the title starts it,
    // once it has started; null when it never does.
    game::MainGameState* startLevelOverTheWindowWatcher() {
        engine().pushState<game::WindowCloseState>();
        auto* level = engine().pushState<game::MainGameState>(std::string(kArea));
        game.step();
        if (!test::waitUntil([&] { return level->levelStarted(); }, [&] { game.step(); })) return nullptr;
        return level;
    }
    // Player One touches a win gate made in the area.
    void touchAWinGate(Area& levelArea) {
        Entity* goal = levelArea.createEntity("Goal");
        WinOnTouch* win = goal->add<WinOnTouch>();
        Entity* one = levelArea.createEntity("Player One");
        one->addComponent<RigidBodyComponent>()->collide_family = kPlayerFamily;
        win->onCollisionEnter(contactWith(*goal, *one));
    }

    // A body of the given family; with `movement` it is a player in the given mode.
    Entity* body(const char* name, std::uint32_t family, bool combat = true) {
        Entity* e = area().createEntity(name);
        e->addComponent<RigidBodyComponent>()->collide_family = family;
        if (combat) e->addComponent<CombatComponent>();
        return e;
    }
    Entity* player(const char* name, std::int32_t mode, bool combat = true) {
        Entity* e = body(name, kPlayerFamily, combat);
        e->addComponent<AudioComponent>();
        PlayerMovement* movement = e->add<PlayerMovement>(0);
        movement->moveState = mode;
        if (!combat) e->removeComponent<CombatComponent>();
        return e;
    }
    static CollisionEvent contactWith(Entity& self, Entity& other, glm::vec2 normal = {0.0f, -1.0f}) {
        CollisionEvent event;
        event.self = self.addComponent<RigidBodyComponent>();
        event.other = other.addComponent<RigidBodyComponent>();
        event.contact.normal = normal;
        event.contact.contactCount = 1;
        event.contact.contacts[0] = glm::vec2(other.transform().localPosition());
        return event;
    }
    static void setHealth(Entity* e, float health) {
        CombatComponent* c = e->getComponent<CombatComponent>();
        c->health = c->targetHealth = health;
    }
    static float targetHealth(Entity* e) { return e->getComponent<CombatComponent>()->targetHealth; }
    bool hasSpawn() { return engine().findGlobal("PlayerSpawnX") && engine().findGlobal("PlayerSpawnY"); }
    glm::vec2 spawn() { return {engine().globalFloat("PlayerSpawnX"), engine().globalFloat("PlayerSpawnY")}; }

    Area& area() { return *game.area(); }

    test::HeadlessGame game;
    Area& initialArea = game.createArea();
};

}  // namespace

// ---- checkpoint -----------------------------------------------------------------------------

// The first player touch writes the spawn point and spends the checkpoint;
// drones, and later touches of the same checkpoint, change nothing; a later
// checkpoint overwrites both values.
TEST_F(LevelObjects, CheckpointSetsTheSpawnOnceAndRises) {
    Entity* e = area().createEntity("Checkpoint");
    e->transform().setPosition({10.0f, 2.0f, 0.0f});
    e->addComponent<SpriteComponent>();
    e->addComponent<ParticleEmitterComponent>();
    e->addComponent<AudioComponent>();
    Checkpoint* checkpoint = e->add<Checkpoint>();
    EXPECT_EQ(checkpoint->flags(), COLLISION_ENTER);
    EXPECT_NE(e->getComponent<AudioComponent>()->findEffect("checkpoint_activate"), nullptr);
    checkpoint->setSpawnOffset({1.0f, 3.0f});

    Entity* drone = body("Drone", kDroneFamily);
    checkpoint->onCollisionEnter(contactWith(*e, *drone));
    EXPECT_FALSE(hasSpawn());
    EXPECT_TRUE(checkpoint->isActive());
    EXPECT_FLOAT_EQ(e->transform().localPosition().y, 2.0f);

    test::LogCapture log;
    Entity* one = player("Player One", PlayerMovement::Idle);
    checkpoint->onCollisionEnter(contactWith(*e, *one));
    ASSERT_TRUE(hasSpawn());
    EXPECT_EQ(spawn(), glm::vec2(11.0f, 5.0f));
    EXPECT_TRUE(log.contains("Spawn Location Set To: {11.000000, 5.000000}"));
    EXPECT_FALSE(checkpoint->isActive());
    EXPECT_EQ(e->transform().localPosition(), glm::vec3(10.0f, -3.0f, 0.0f));
    EXPECT_FLOAT_EQ(e->getComponent<SpriteComponent>()->color.a, 1.6f);
    EXPECT_EQ(e->getComponent<ParticleEmitterComponent>()->max_particles, 200u);

    // Spent: no second write, no second rise.
    engine().globalFloat("PlayerSpawnX") = 0.0f;
    checkpoint->onCollisionEnter(contactWith(*e, *one));
    EXPECT_EQ(spawn(), glm::vec2(0.0f, 5.0f));
    EXPECT_FLOAT_EQ(e->transform().localPosition().y, -3.0f);

    // A later checkpoint, without audio, sprite or emitter, still writes.
    Entity* later = area().createEntity("Later Checkpoint");
    later->transform().setPosition({40.0f, -1.0f, 0.0f});
    Checkpoint* second = later->add<Checkpoint>();
    EXPECT_FALSE(later->hasComponent<AudioComponent>());
    second->onCollisionEnter(contactWith(*later, *one));
    EXPECT_EQ(spawn(), glm::vec2(40.0f, -1.0f));
    EXPECT_FLOAT_EQ(later->transform().localPosition().y, -6.0f);

    // The level start (and the death screen's restart) puts the players there.
    one->transform().setPosition({0.0f, 0.0f, 0.0f});
    game::MainGameState::placePlayerAtSpawn(engine(), area(), "Player One");
    EXPECT_EQ(glm::vec2(one->transform().localPosition()), glm::vec2(40.0f, -1.0f));
}

// Through the physics step: a player body inside a trigger box fires the
// checkpoint once, however long it stays.
TEST_F(LevelObjects, CheckpointFiresThroughTheCollisionDispatch) {
    Entity* e = area().createEntity("Checkpoint");
    e->transform().setPosition({0.0f, 0.0f, 0.0f});
    ColliderComponent* box = e->addComponent<ColliderComponent>(ColliderType::Polygon);
    box->setBox(2.0f, 2.0f);
    box->computeMass(0.0f);
    box->is_trigger = true;
    RigidBodyComponent* trigger = e->addComponent<RigidBodyComponent>();
    trigger->collide_against = kPlayerFamily;
    trigger->flags = 0;
    Checkpoint* checkpoint = e->add<Checkpoint>();
    checkpoint->setRiseAmount(0.0f);  // stays around the player

    Entity* one = body("Player One", kPlayerFamily);
    one->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(0.4f);
    one->transform().setPosition({0.2f, 0.1f, 0.0f});
    game.step(3);
    ASSERT_TRUE(hasSpawn());
    EXPECT_EQ(spawn(), glm::vec2(0.0f, 0.0f));
    EXPECT_FALSE(checkpoint->isActive());
    engine().globalFloat("PlayerSpawnY") = 7.0f;
    game.step(20);
    EXPECT_FLOAT_EQ(engine().globalFloat("PlayerSpawnY"), 7.0f);
}

// The editor's "is active" switch changes the look only.
TEST_F(LevelObjects, CheckpointActiveSwitchChangesTheLookOnly) {
    Entity* e = area().createEntity("Checkpoint");
    e->addComponent<SpriteComponent>();
    e->addComponent<ParticleEmitterComponent>();
    Checkpoint* checkpoint = e->add<Checkpoint>();
    checkpoint->setActiveLook(false);
    EXPECT_FALSE(checkpoint->isActive());
    EXPECT_FLOAT_EQ(e->getComponent<SpriteComponent>()->color.a, 1.4f);
    EXPECT_EQ(e->getComponent<ParticleEmitterComponent>()->max_particles, 200u);
    checkpoint->setActiveLook(true);
    EXPECT_TRUE(checkpoint->isActive());
    EXPECT_FLOAT_EQ(e->getComponent<SpriteComponent>()->color.a, 1.0f);
    EXPECT_EQ(e->getComponent<ParticleEmitterComponent>()->max_particles, 100u);
    EXPECT_FALSE(hasSpawn());
    EXPECT_EQ(e->transform().localPosition(), glm::vec3(0.0f));

    // Without an emitter the flag still switches.
    Entity* plain = area().createEntity("Plain");
    plain->addComponent<SpriteComponent>();
    Checkpoint* bare = plain->add<Checkpoint>();
    bare->setActiveLook(false);
    EXPECT_FALSE(bare->isActive());
    EXPECT_FLOAT_EQ(plain->getComponent<SpriteComponent>()->color.a, 1.0f);
}

// ---- win trigger ----------------------------------------------------------------------------

namespace {

// A state above the level that lets every event through.
class PassThroughState final : public GameState {
public:
    void enter(Engine&) override {}
    void start(Engine&) override {}
    void stop(Engine&) override {}
    void exit(Engine&) override {}
    bool onEvent(const Event&) override { return true; }
};

}  // namespace

// A player's touch starts the 4 s count (paused steps do not count); then the
// win screen replaces the level at the level's own index, under the states
// above it.
TEST_F(LevelObjects, WinOnTouchReplacesTheLevelAfterFourSecondsOfUpdates) {
    engine().pushState<game::WindowCloseState>();
    auto* level = engine().pushState<game::MainGameState>(std::string(kArea));
    game.step();
    ASSERT_TRUE(test::waitUntil([&] { return level->levelStarted(); }, [&] { game.step(); }));
    const std::int32_t index = level->index;
    ASSERT_EQ(game::MainGameState::currentIndex(), index);
    auto* above = engine().pushState<PassThroughState>();
    game.step();
    ASSERT_EQ(above->index, index + 1);

    Area& levelArea = *level->area();
    Entity* goal = levelArea.createEntity("Goal");
    WinOnTouch* win = goal->add<WinOnTouch>();
    EXPECT_EQ(win->flags(), COLLISION_ENTER);
    EXPECT_NE(goal->getComponent<AudioComponent>()->findEffect("victory"), nullptr);

    Entity* drone = levelArea.createEntity("Drone");
    drone->addComponent<RigidBodyComponent>()->collide_family = kDroneFamily;
    Entity* one = levelArea.createEntity("Player One");
    one->addComponent<RigidBodyComponent>()->collide_family = kPlayerFamily;

    win->onCollisionEnter(contactWith(*goal, *drone));
    EXPECT_EQ(win->flags(), COLLISION_ENTER);

    win->onCollisionEnter(contactWith(*goal, *one));
    EXPECT_EQ(win->flags(), FRAME_HOOKS);
    HDRControlSystem* hdr = engine().findSystem<HDRControlSystem>();
    ASSERT_NE(hdr, nullptr);
    EXPECT_TRUE(hdr->transitionActive);
    EXPECT_EQ(hdr->transitionTo, 4);

    game.step(100);
    const float afterHundred = win->delay();
    EXPECT_NEAR(afterHundred, 4.0f - 100 * 0.016f, 1e-3f);

    // Paused: updates with dt 0 leave the count alone.
    engine().setPendingMode(MODE_PAUSED);
    game.step(400);
    EXPECT_FLOAT_EQ(win->delay(), afterHundred);
    EXPECT_EQ(engine().getState(index), level);
    engine().setPendingMode(MODE_PLAYING);

    // 250 steps of 16 ms in all make 4 s; a step later the level is gone.
    game.step(140);
    EXPECT_EQ(engine().getState(index), level);
    int steps = 0;
    while (dynamic_cast<game::WinState*>(engine().getState(index)) == nullptr && steps < 40) {
        game.step();
        ++steps;
    }
    EXPECT_LE(steps, 15);
    ASSERT_NE(dynamic_cast<game::WinState*>(engine().getState(index)), nullptr);
    EXPECT_EQ(engine().getState(index + 1), above);
    EXPECT_EQ(game::MainGameState::currentIndex(), -1);
}

// Over edits the editor has not saved, the win screen waits for the
// editor's question before it takes the level's place; the answer that
// drops the edits shows it.
TEST_F(LevelObjects, OverUnsavedEditsTheWinScreenWaitsForTheEditorsAnswer) {
    test::ScriptedCautions cautions;
    engine().pushState<game::WindowCloseState>();
    auto* level = engine().pushState<game::MainGameState>(std::string(kArea));
    game.step();
    ASSERT_TRUE(test::waitUntil([&] { return level->levelStarted(); }, [&] { game.step(); }));
    const std::int32_t index = level->index;
    Area& levelArea = *level->area();
    levelArea.setUnsavedEdits(true);
    Entity* goal = levelArea.createEntity("Goal");
    WinOnTouch* win = goal->add<WinOnTouch>();
    Entity* one = levelArea.createEntity("Player One");
    one->addComponent<RigidBodyComponent>()->collide_family = kPlayerFamily;
    win->onCollisionEnter(contactWith(*goal, *one));
    ASSERT_TRUE(test::waitUntil([&] { return test::ScriptedCautions::asked > 0; }, [&] { game.step(); }));
    EXPECT_EQ(test::ScriptedCautions::title, "Unsaved Edits");
    game.step(20);
    EXPECT_EQ(test::ScriptedCautions::asked, 1);
    EXPECT_EQ(engine().getState(index), level);
    ASSERT_TRUE(test::ScriptedCautions::unanswered);
    std::exchange(test::ScriptedCautions::unanswered, nullptr)(true);
    game.step(3);
    EXPECT_NE(dynamic_cast<game::WinState*>(engine().getState(index)), nullptr);
    EXPECT_FALSE(engine().isEditorOpen());
}

// A pause opened during the win gate's white-out (by Escape or by the window
// losing the focus), and the options opened from it, are seen: while a menu
// is over the level the picture shows the look from before the white-out,
// and the white-out takes up again, where it had got to, once play goes on;
// the win screen then follows.
TEST_F(LevelObjects, APauseDuringTheWinWhiteOutIsSeenAndTheWhiteOutGoesOnAfterIt) {
    for (const bool byFocus : {false, true}) {
        SCOPED_TRACE(byFocus ? "the window loses the focus" : "Escape");
        ui::resetHover();
        auto* level = startLevelOverTheWindowWatcher();
        ASSERT_NE(level, nullptr);
        const std::int32_t index = level->index;
        HDRControlSystem* hdr = engine().findSystem<HDRControlSystem>();
        ASSERT_NE(hdr, nullptr);
        // The in-game look, whatever the case before left.
        hdr->transition(IN_GAME, IN_GAME, false);
        hdr->applyPreset();
        game.step(30);
        const HDRConfiguration before = hdr->live();

        touchAWinGate(*level->area());
        game.step(60);  // a second into the white-out
        ASSERT_EQ(hdr->transitionTo, WHITE);
        const float whiteOutTime = hdr->transitionTime;
        ASSERT_GT(hdr->live().ambient, before.ambient) << "the picture turns white";

        if (byFocus) {
            Event focus(EVENT_FOCUS);
            focus.window = WindowStateEvent{false, false};
            game.send(focus);
        } else {
            game.tapKey(GLFW_KEY_ESCAPE);
        }
        game.step(40);
        ASSERT_NE(dynamic_cast<game::PauseState*>(engine().getState(index + 1)), nullptr);
        auto seenAsBefore = [&](const char* where) {
            SCOPED_TRACE(where);
            EXPECT_NE(hdr->transitionTo, WHITE) << "the menu is washed out with the level";
            EXPECT_FLOAT_EQ(hdr->live().ambient, before.ambient);
            EXPECT_FLOAT_EQ(hdr->live().manualMax, before.manualMax);
            EXPECT_EQ(hdr->live().colorMod, before.colorMod);
        };
        seenAsBefore("the pause menu");
        game.step(6 * 63);  // longer than the white-out: the menu stays, and seen
        EXPECT_EQ(engine().getState(index), level);
        seenAsBefore("the pause menu, 6 s later");

        game.tapKey(GLFW_KEY_S);
        game.tapKey(GLFW_KEY_S);  // OPTIONS
        game.tapKey(GLFW_KEY_ENTER);
        game.step(10);
        ASSERT_NE(dynamic_cast<game::OptionsState*>(engine().getState(index + 2)), nullptr);
        seenAsBefore("the options");
        game.tapKey(GLFW_KEY_ESCAPE);  // the options close
        game.step(3);
        game.tapKey(GLFW_KEY_ESCAPE);  // and the pause
        ASSERT_TRUE(test::waitUntil([&] { return engine().stackSize() == index + 1; }, [&] { game.step(); }));

        // Play goes on: the white-out from where it was, then the win screen.
        game.step(2);
        EXPECT_EQ(hdr->transitionTo, WHITE);
        EXPECT_NEAR(hdr->transitionTime, whiteOutTime, 0.2f);
        ASSERT_TRUE(test::waitUntil([&] { return dynamic_cast<game::WinState*>(engine().getState(index)) != nullptr; },
                                    [&] { game.step(); }));
        for (std::int32_t i = engine().stackSize() - 1; i >= 0; --i) engine().popState(i);
        game.step(2);
    }
}

// The win gate touched while a screen opened from the pause is up (the
// options, the credits, the controls, the restart question): that screen
// takes every update for itself, yet it is seen over the look from before
// the touch, for as long as it stays; once the screen and the pause have
// closed the white-out runs and the win screen follows.
TEST_F(LevelObjects, TheWinGateTouchedUnderAScreenFromThePauseLeadsToTheWinScreenAfterIt) {
    struct Case {
        const char* screen;
        int downs;  // from RESUME GAME to the pause's button
        bool question;
    };
    const Case cases[] = {
        {"the options", 2, false},
        {"the credits", 3, false},
        {"the controls", 4, false},
        {"the restart question", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        ui::resetHover();
        auto* level = startLevelOverTheWindowWatcher();
        ASSERT_NE(level, nullptr);
        const std::int32_t index = level->index;
        HDRControlSystem* hdr = engine().findSystem<HDRControlSystem>();
        ASSERT_NE(hdr, nullptr);
        hdr->transition(IN_GAME, IN_GAME, false);
        hdr->applyPreset();
        game.step(30);
        const HDRConfiguration before = hdr->live();

        game.tapKey(GLFW_KEY_ESCAPE);
        game.step(40);
        ASSERT_NE(dynamic_cast<game::PauseState*>(engine().getState(index + 1)), nullptr);
        for (int i = 0; i < c.downs; ++i) game.tapKey(GLFW_KEY_S);
        game.tapKey(GLFW_KEY_ENTER);
        game.step(10);
        GameState* screen = engine().getState(index + 2);
        ASSERT_NE(screen, nullptr);

        touchAWinGate(*level->area());
        game.step(2);
        auto seenAsBefore = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_NE(hdr->transitionTo, WHITE) << "the screen is washed out with the level";
            EXPECT_FLOAT_EQ(hdr->live().ambient, before.ambient);
            EXPECT_EQ(hdr->live().colorMod, before.colorMod);
        };
        seenAsBefore("at the touch");
        game.step(6 * 63);  // longer than the white-out: the screen stays, and seen
        EXPECT_EQ(engine().getState(index + 2), screen);
        EXPECT_EQ(engine().getState(index), level);
        seenAsBefore("6 s later");

        if (c.question) {
            game.tapKey(GLFW_KEY_S);  // No
            game.tapKey(GLFW_KEY_ENTER);
        } else {
            game.tapKey(GLFW_KEY_ESCAPE);
        }
        ASSERT_TRUE(test::waitUntil([&] { return engine().stackSize() == index + 2; }, [&] { game.step(); }));
        game.step(3);
        seenAsBefore("the pause again");
        game.tapKey(GLFW_KEY_ESCAPE);
        ASSERT_TRUE(test::waitUntil([&] { return engine().stackSize() == index + 1; }, [&] { game.step(); }));
        game.step(2);
        EXPECT_EQ(hdr->transitionTo, WHITE);
        EXPECT_TRUE(level->winWhiteOutRunning());
        ASSERT_TRUE(test::waitUntil([&] { return dynamic_cast<game::WinState*>(engine().getState(index)) != nullptr; },
                                    [&] { game.step(); }));
        for (std::int32_t i = engine().stackSize() - 1; i >= 0; --i) engine().popState(i);
        game.step(2);
    }
}

// ---- health ---------------------------------------------------------------------------------

// Who gets healed, by movement mode: the pickup and the platform need a
// grounded player; the station heals a walking or idle player who presses
// button 5 and shows its prompt to an idle one only.
TEST_F(LevelObjects, HealingByMovementMode) {
    struct Case {
        std::int32_t mode;
        bool grounded;
        bool prompt;
    };
    const Case cases[] = {
        {PlayerMovement::Walking, true, false},
        {PlayerMovement::Idle, true, true},
        {kDashing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Pickup: +20 % of the maximum and gone, or left in place.
        Entity* one = player("Player One", c.mode);
        one->getComponent<CombatComponent>()->max_health = 100.0f;
        setHealth(one, 50.0f);
        Entity* pickup = area().createEntity("Pickup");
        HealthPickupBehavior* heal = pickup->add<HealthPickupBehavior>();
        EXPECT_EQ(heal->flags(), COLLISION_ENTER);
        EXPECT_NE(pickup->getComponent<AudioComponent>()->findEffect("pickup"), nullptr);
        heal->onCollisionEnter(contactWith(*pickup, *one));
        EXPECT_FLOAT_EQ(targetHealth(one), c.grounded ? 70.0f : 50.0f);
        EXPECT_EQ(pickup->isDeleted(), c.grounded);

        // Platform: 0.01 health per step of contact.
        Entity* platform = area().createEntity("Health Platform");
        HealthPlatformBehavior* plate = platform->add<HealthPlatformBehavior>();
        EXPECT_EQ(plate->flags(), COLLISION_STAY);
        setHealth(one, 50.0f);
        for (int step = 0; step < 62; ++step) plate->onCollisionStay(contactWith(*platform, *one));
        EXPECT_NEAR(one->getComponent<CombatComponent>()->health, c.grounded ? 50.62f : 50.0f, 1e-3f);

        // Station: a press of button 5 heals fully; the prompt shows for idle.
        Entity* station = area().createEntity("Station");
        station->addComponent<SpriteComponent>();
        HealthStationBehavior* s = station->add<HealthStationBehavior>();
        EXPECT_EQ(s->flags(), FRAME_HOOKS | COLLISION_STAY);
        setHealth(one, 50.0f);
        s->onCollisionStay(contactWith(*station, *one));
        EXPECT_EQ(s->idlePlayerPresent(), c.prompt);
        EXPECT_FLOAT_EQ(targetHealth(one), 50.0f);  // no press yet
        game.pressKey(GLFW_KEY_E);
        game.step();
        one->get<PlayerMovement>()->moveState = c.mode;  // the step ran the movement
        s->onCollisionStay(contactWith(*station, *one));
        EXPECT_EQ(s->isCharged(), !c.grounded);
        game.releaseKey(GLFW_KEY_E);
        game.step();  // the combat system clamps to the maximum
        EXPECT_FLOAT_EQ(targetHealth(one), c.grounded ? 100.0f : 50.0f);

        if (!c.grounded) pickup->deleteSelf();  // a taken one is gone already
        for (Entity* e : {one, platform, station}) e->deleteSelf();
        game.step();
    }
}

// A bodies that is no player, or a player without combat: no heal; the
// station is still spent by a press of a combat-less player.
TEST_F(LevelObjects, HealthNeedsAPlayerWithCombat) {
    Entity* drone = body("Drone", kDroneFamily);
    setHealth(drone, 10.0f);
    Entity* pickup = area().createEntity("Pickup");
    HealthPickupBehavior* heal = pickup->add<HealthPickupBehavior>();
    heal->onCollisionEnter(contactWith(*pickup, *drone));
    EXPECT_FALSE(pickup->isDeleted());
    EXPECT_FLOAT_EQ(targetHealth(drone), 10.0f);

    Entity* ghost = player("Player Two", PlayerMovement::Walking, false);
    heal->onCollisionEnter(contactWith(*pickup, *ghost));
    EXPECT_FALSE(pickup->isDeleted());

    Entity* station = area().createEntity("Station");
    station->addComponent<SpriteComponent>();
    station->addComponent<ParticleEmitterComponent>();
    Entity* glow = station->addChild("Glow");
    glow->addComponent<ParticleEmitterComponent>();
    HealthStationBehavior* s = station->add<HealthStationBehavior>();
    game.pressKey(GLFW_KEY_E);
    game.step();
    ghost->get<PlayerMovement>()->moveState = PlayerMovement::Walking;
    s->onCollisionStay(contactWith(*station, *drone));
    EXPECT_TRUE(s->isCharged());
    s->onCollisionStay(contactWith(*station, *ghost));
    EXPECT_FALSE(s->isCharged());
    EXPECT_FALSE(station->hasComponent<ParticleEmitterComponent>());
    EXPECT_FALSE(glow->hasComponent<ParticleEmitterComponent>());
}

// The prompt (second child) fades in over a second while an idle player
// stays, holds up to 3 s after the player leaves, fades out and hides; the
// level stays in [-0.5, 4]. A spent station shows no prompt.
TEST_F(LevelObjects, StationPromptFadesWithAnIdlePlayer) {
    Entity* station = area().createEntity("Station");
    station->addComponent<SpriteComponent>();
    station->addChild("Glow");
    Entity* prompt = station->addChild("Prompt");
    prompt->addComponent<SpriteComponent>();
    HealthStationBehavior* s = station->add<HealthStationBehavior>();
    Entity* one = player("Player One", PlayerMovement::Idle);

    auto alpha = [&] { return prompt->getComponent<SpriteComponent>()->color.a; };
    auto tick = [&](bool present, int n) {
        for (int i = 0; i < n; ++i) {
            if (present) s->onCollisionStay(contactWith(*station, *one));
            s->onUpdate(0.1f);
            EXPECT_GE(s->promptLevel(), -0.5f);
            EXPECT_LE(s->promptLevel(), 4.0f);
        }
    };
    tick(true, 8);
    EXPECT_NEAR(s->promptLevel(), 0.3f, 1e-4f);
    EXPECT_TRUE(prompt->isActive());
    EXPECT_NEAR(alpha(), 0.3f, 1e-4f);
    tick(true, 60);
    EXPECT_FLOAT_EQ(s->promptLevel(), 4.0f);
    EXPECT_FLOAT_EQ(alpha(), 1.0f);

    tick(false, 30);  // 3 s gone
    EXPECT_NEAR(alpha(), 1.0f, 1e-4f);
    tick(false, 5);
    EXPECT_NEAR(alpha(), 0.5f, 1e-4f);
    tick(false, 6);
    EXPECT_FALSE(prompt->isActive());
    tick(false, 10);
    EXPECT_FLOAT_EQ(s->promptLevel(), -0.5f);

    // Used up: an idle player no longer brings the prompt back.
    game.pressKey(GLFW_KEY_E);
    game.step();
    one->get<PlayerMovement>()->moveState = PlayerMovement::Idle;
    s->onCollisionStay(contactWith(*station, *one));
    ASSERT_FALSE(s->isCharged());
    s->onUpdate(0.1f);
    tick(true, 20);
    EXPECT_FALSE(prompt->isActive());
    EXPECT_FLOAT_EQ(s->promptLevel(), -0.5f);
}

// ---- platforms ------------------------------------------------------------------------------

// Base 10, offset 1, speed 0.5, starting down (higher y): 10 -> 11 in about
// 2 s, one still step at the turn, then on to 9; never more than one step's
// travel past a bound.
TEST_F(LevelObjects, PlatformFloatCycle) {
    Entity* e = area().createEntity("Platform");
    e->transform().setPosition({3.0f, 0.0f, 0.0f});
    PlatformFloat* platform = e->add<PlatformFloat>();
    EXPECT_EQ(platform->flags(), FRAME_HOOKS);
    JsonValue data = parseJson(R"({"Current Offset": 10, "Y Offset": 1, "Speed": 0.5, "upInitially": false})");
    platform->deserialize(data);
    EXPECT_EQ(e->transform().localPosition(), glm::vec3(3.0f, 10.0f, 0.0f));
    EXPECT_FLOAT_EQ(platform->upperY(), 11.0f);
    EXPECT_FLOAT_EQ(platform->lowerY(), 9.0f);

    const float travel = 0.016f * 0.5f;
    std::vector<float> ys;
    for (int i = 0; i < 600; ++i) {
        game.step();
        ys.push_back(e->transform().localPosition().y);
        EXPECT_FLOAT_EQ(e->transform().localPosition().x, 3.0f);
    }
    // Up to the upper bound.
    int turn = 0;
    while (turn + 1 < static_cast<int>(ys.size()) && ys[turn + 1] > ys[turn]) ++turn;
    EXPECT_NEAR(turn + 1, 125, 1);  // 2 s of 16 ms steps
    EXPECT_GE(ys[turn], 11.0f);
    EXPECT_LE(ys[turn], 11.0f + travel + 1e-4f);
    EXPECT_FLOAT_EQ(ys[turn + 1], ys[turn]);  // the turning step
    EXPECT_LT(ys[turn + 2], ys[turn + 1]);
    // Down to the lower bound and back.
    int bottom = turn + 2;
    while (bottom + 1 < static_cast<int>(ys.size()) && ys[bottom + 1] < ys[bottom]) ++bottom;
    EXPECT_NEAR(bottom - turn, 251, 2);  // 4 s down
    EXPECT_LE(ys[bottom], 9.0f);
    EXPECT_GE(ys[bottom], 9.0f - travel - 1e-4f);
    EXPECT_FLOAT_EQ(ys[bottom + 1], ys[bottom]);
    EXPECT_GT(ys[bottom + 2], ys[bottom + 1]);

    // "upInitially" true starts towards lower y.
    Entity* other = area().createEntity("Up Platform");
    PlatformFloat* up = other->add<PlatformFloat>();
    JsonValue upData = parseJson(R"({"Current Offset": 4})");
    up->deserialize(upData);
    EXPECT_TRUE(up->movingToLower());
    game.step(10);
    EXPECT_LT(other->transform().localPosition().y, 4.0f);
}

// A platform stored without "Current Offset" keeps the height it was placed
// at; with the key it is moved there at once.
TEST_F(LevelObjects, PlatformWithoutCurrentOffsetKeepsItsY) {
    Area& level = game.loadArea(kArea);
    Entity* resting = level.findEntity("Resting Platform");
    ASSERT_NE(resting, nullptr);
    PlatformFloat* rest = resting->get<PlatformFloat>();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(resting->transform().localPosition(), glm::vec3(-4.0f, 7.0f, 0.0f));
    EXPECT_FLOAT_EQ(rest->baseY(), 7.0f);
    EXPECT_FLOAT_EQ(rest->upperY(), 7.5f);
    EXPECT_FLOAT_EQ(rest->lowerY(), 6.5f);
    EXPECT_FLOAT_EQ(rest->speed(), 2.0f);

    Entity* floating = level.findEntity("Floating Platform");
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(floating->transform().localPosition(), glm::vec3(2.0f, 10.0f, 0.0f));
    EXPECT_FALSE(floating->get<PlatformFloat>()->movingToLower());

    // "Commit Waypoints" takes the current height as the base.
    floating->transform().setPosition({2.0f, -3.0f, 0.0f});
    floating->get<PlatformFloat>()->commitWaypoints();
    EXPECT_FLOAT_EQ(floating->get<PlatformFloat>()->baseY(), -3.0f);
    EXPECT_FLOAT_EQ(floating->get<PlatformFloat>()->upperY(), -2.0f);
}

// Landing on the top face switches the player's footstep and landing sounds
// to the surface's; a side touch, a drone or a player without audio do not.
TEST_F(LevelObjects, PlatformMaterialSwitchesTheSurfaceSounds) {
    Assets& assets = engine().assets();
    Entity* metal = area().createEntity("Metal");
    PlatformMaterial* material = metal->add<PlatformMaterial>(PlatformMaterial::METAL);
    EXPECT_EQ(material->flags(), COLLISION_ENTER);
    EXPECT_EQ(material->footstepName(), "footstep_metal");
    EXPECT_EQ(material->landingName(), "land_metal");

    Entity* one = body("Player One", kPlayerFamily);
    AudioComponent* audio = one->addComponent<AudioComponent>();
    audio->handles.findOrInsert("footstep") = assets.getAudioSfx("footstep_stone", false);
    audio->handles.findOrInsert("land") = assets.getAudioSfx("land_stone", false);
    ASSERT_TRUE(audio->findEffect("footstep")->isLoaded());

    struct Touch {
        glm::vec2 normal;
        bool switches;
    };
    const Touch touches[] = {
        {{1.0f, 0.0f}, false},     // side
        {{0.15f, -0.98f}, false},  // too steep
        {{0.0f, 1.0f}, false},     // from below
        {{0.05f, -1.0f}, true},    // top face
    };
    for (const Touch& t : touches) {
        SCOPED_TRACE(t.normal.x);
        audio->handles.findOrInsert("footstep") = assets.getAudioSfx("footstep_stone", false);
        audio->handles.findOrInsert("land") = assets.getAudioSfx("land_stone", false);
        material->onCollisionEnter(contactWith(*metal, *one, t.normal));
        EXPECT_EQ(*audio->findEffect("footstep") == assets.getAudioSfx("footstep_metal", false), t.switches);
        EXPECT_EQ(*audio->findEffect("land") == assets.getAudioSfx("land_metal", false), t.switches);
    }

    // A player without those effects gets them; an unknown name gives an
    // empty sound.
    Entity* two = body("Player Two", kPlayerFamily);
    AudioComponent* twoAudio = two->addComponent<AudioComponent>();
    material->setFootstepName("no_such_sound");
    material->onCollisionEnter(contactWith(*metal, *two));
    ASSERT_NE(twoAudio->findEffect("footstep"), nullptr);
    EXPECT_FALSE(twoAudio->findEffect("footstep")->isLoaded());
    EXPECT_TRUE(twoAudio->findEffect("land")->isLoaded());

    Entity* drone = body("Drone", kDroneFamily);
    AudioComponent* droneAudio = drone->addComponent<AudioComponent>();
    material->onCollisionEnter(contactWith(*metal, *drone));
    EXPECT_EQ(droneAudio->findEffect("footstep"), nullptr);
    Entity* mute = body("Mute", kPlayerFamily);
    material->onCollisionEnter(contactWith(*metal, *mute));
    EXPECT_FALSE(mute->hasComponent<AudioComponent>());

    // The kind table; other values change nothing.
    material->setKind(PlatformMaterial::CARPET);
    EXPECT_EQ(material->footstepName(), "footstep_carpet");
    EXPECT_EQ(material->landingName(), "land_carpet");
    material->setKind(7);
    EXPECT_EQ(material->kind(), PlatformMaterial::CARPET);
    EXPECT_EQ(material->footstepName(), "footstep_carpet");
}

// ---- data -----------------------------------------------------------------------------------

// Constructor values and the defaults of data without the keys.
TEST_F(LevelObjects, ConstructorValuesAndDataDefaults) {
    Entity* e = area().createEntity("Everything");
    e->transform().setPosition({0.0f, 6.0f, 0.0f});

    Checkpoint* checkpoint = e->add<Checkpoint>();
    EXPECT_EQ(checkpoint->spawnOffset(), glm::vec2(0.0f));
    EXPECT_FLOAT_EQ(checkpoint->riseAmount(), 5.0f);
    EXPECT_TRUE(checkpoint->isActive());
    checkpoint->setRiseAmount(8.0f);
    checkpoint->setSpawnOffset({1.0f, 2.0f});
    JsonValue empty = parseJson("{}");
    checkpoint->deserialize(empty);  // absent keys leave the members alone
    EXPECT_FLOAT_EQ(checkpoint->riseAmount(), 8.0f);
    EXPECT_EQ(checkpoint->spawnOffset(), glm::vec2(1.0f, 2.0f));

    EXPECT_FLOAT_EQ(e->add<WinOnTouch>()->delay(), 4.0f);

    PlatformFloat* platform = e->add<PlatformFloat>();
    EXPECT_FLOAT_EQ(platform->yOffset(), 1.0f);
    EXPECT_FLOAT_EQ(platform->speed(), 0.5f);
    EXPECT_FLOAT_EQ(platform->baseY(), 0.0f);
    EXPECT_FLOAT_EQ(platform->currentY(), 0.0f);
    EXPECT_FLOAT_EQ(platform->upperY(), 1.0f);
    EXPECT_FLOAT_EQ(platform->lowerY(), -1.0f);
    EXPECT_TRUE(platform->upInitially());
    EXPECT_FALSE(platform->movingToLower());
    platform->setSpeed(3.0f);
    platform->setYOffset(4.0f);
    platform->setUpInitially(false);
    JsonValue noKeys = parseJson("{}");
    platform->deserialize(noKeys);
    EXPECT_FLOAT_EQ(platform->yOffset(), 1.0f);
    EXPECT_FLOAT_EQ(platform->speed(), 0.5f);
    EXPECT_FLOAT_EQ(platform->baseY(), 6.0f);
    EXPECT_TRUE(platform->upInitially());
    EXPECT_TRUE(platform->movingToLower());

    PlatformMaterial* carpet = e->add<PlatformMaterial>(PlatformMaterial::CARPET);
    EXPECT_EQ(carpet->kind(), PlatformMaterial::CARPET);
    EXPECT_EQ(carpet->footstepName(), "footstep_carpet");
    JsonValue noNames = parseJson("{}");
    carpet->deserialize(noNames);
    EXPECT_EQ(carpet->footstepName(), "footstep_stone");
    EXPECT_EQ(carpet->landingName(), "land_stone");

    // Created by name: kind 0; a loaded material keeps kind 0 whatever its names.
    Area& level = game.loadArea(kArea);
    PlatformMaterial* loaded = level.findEntity("Carpet")->get<PlatformMaterial>();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->kind(), PlatformMaterial::STONE);
    EXPECT_EQ(loaded->footstepName(), "footstep_carpet");
    EXPECT_EQ(loaded->landingName(), "land_stone");
    Checkpoint* loadedCheckpoint = level.findEntity("Checkpoint")->get<Checkpoint>();
    ASSERT_NE(loadedCheckpoint, nullptr);
    EXPECT_EQ(loadedCheckpoint->spawnOffset(), glm::vec2(1.0f, 3.0f));
    EXPECT_FLOAT_EQ(loadedCheckpoint->riseAmount(), 5.0f);
    EXPECT_NE(level.findEntity("Checkpoint")->getComponent<AudioComponent>()->findEffect("checkpoint_activate"),
              nullptr);
}

// Every behaviour with data comes back from save -> load with the same
// fields; behaviours without data come back too.
TEST_F(LevelObjects, SaveLoadRoundTrip) {
    Entity* door = area().createEntity("Door");
    Entity* e = area().createEntity("Everything");
    e->transform().setPosition({1.0f, 2.5f, 0.0f});
    Checkpoint* checkpoint = e->add<Checkpoint>();
    checkpoint->setSpawnOffset({-2.0f, 0.75f});
    checkpoint->setRiseAmount(1.5f);
    checkpoint->setActive(false);  // not saved: a loaded checkpoint is active
    PlatformFloat* platform = e->add<PlatformFloat>();
    platform->setBaseY(2.5f);
    platform->setSpeed(1.25f);
    platform->setYOffset(3.0f);
    platform->setUpInitially(false);
    PlatformMaterial* material = e->add<PlatformMaterial>(PlatformMaterial::METAL);
    material->setLandingName("land_carpet");
    game::DoorButton* button = e->add<game::DoorButton>();
    button->door().set(door);
    e->add<WinOnTouch>();
    e->add<HealthPickupBehavior>();
    e->add<HealthStationBehavior>();

    JsonValue out;
    Entity::write(*e, out);
    const JsonValue& behaviours = out["behaviors"];
    EXPECT_EQ(keysOf(behaviours),
              (std::set<std::string>{"Checkpoint", "Platform Float", "PlatformMaterial", "Door Button", "WinOnTouch",
                                     "HealthPickupBehavior", "HealthStationBehavior"}));
    struct Expected {
        const char* behaviour;
        const char* json;
    };
    const Expected expected[] = {
        {"Checkpoint", R"({"m_UpdateFrequency": 1, "m_SpawnOffset": {"x": -2, "y": 0.75}, "m_RiseAmount": 1.5})"},
        {"Platform Float",
         R"({"m_UpdateFrequency": 1, "Current Offset": 2.5, "Speed": 1.25, "Y Offset": 3, "upInitially": false})"},
        {"PlatformMaterial",
         R"({"m_UpdateFrequency": 1, "footstepName": "footstep_metal", "landingName": "land_carpet"})"},
        {"Door Button", R"({"m_UpdateFrequency": 1, "m_DoorRef": {"ref_path": "Door"}})"},
        {"WinOnTouch", R"({"m_UpdateFrequency": 1})"},
        {"HealthPickupBehavior", R"({"m_UpdateFrequency": 1})"},
        {"HealthStationBehavior", R"({"m_UpdateFrequency": 1})"},
    };
    for (const Expected& x : expected) {
        SCOPED_TRACE(x.behaviour);
        ASSERT_NE(behaviours.find(x.behaviour), nullptr);
        EXPECT_TRUE(jsonNear(*behaviours.find(x.behaviour), parseJson(x.json)));
    }

    Entity* copy = area().createEntity("");
    Entity::read(*copy, out);
    ASSERT_NE(copy->get<Checkpoint>(), nullptr);
    EXPECT_EQ(copy->get<Checkpoint>()->spawnOffset(), glm::vec2(-2.0f, 0.75f));
    EXPECT_FLOAT_EQ(copy->get<Checkpoint>()->riseAmount(), 1.5f);
    EXPECT_TRUE(copy->get<Checkpoint>()->isActive());
    ASSERT_NE(copy->get<PlatformFloat>(), nullptr);
    EXPECT_FLOAT_EQ(copy->get<PlatformFloat>()->baseY(), 2.5f);
    EXPECT_FLOAT_EQ(copy->get<PlatformFloat>()->speed(), 1.25f);
    EXPECT_FLOAT_EQ(copy->get<PlatformFloat>()->yOffset(), 3.0f);
    EXPECT_FALSE(copy->get<PlatformFloat>()->upInitially());
    ASSERT_NE(copy->get<PlatformMaterial>(), nullptr);
    EXPECT_EQ(copy->get<PlatformMaterial>()->footstepName(), "footstep_metal");
    EXPECT_EQ(copy->get<PlatformMaterial>()->landingName(), "land_carpet");
    ASSERT_NE(copy->get<game::DoorButton>(), nullptr);
    EXPECT_EQ(copy->get<game::DoorButton>()->door().path(), "Door");
    EXPECT_NE(copy->get<WinOnTouch>(), nullptr);
    EXPECT_NE(copy->get<HealthPickupBehavior>(), nullptr);
    EXPECT_NE(copy->get<HealthStationBehavior>(), nullptr);

    // And written again, the same data.
    JsonValue again;
    Entity::write(*copy, again);
    EXPECT_TRUE(jsonNear(again["behaviors"], behaviours));
}

// The debug drawing: the checkpoint's spawn point, the platform's five
// heights at its x, each a full circle of radius 0.2.
TEST_F(LevelObjects, DebugDrawingMarksSpawnPointAndHeights) {
    Entity* e = area().createEntity("Checkpoint");
    e->transform().setPosition({2.0f, 3.0f, 0.0f});
    Checkpoint* checkpoint = e->add<Checkpoint>();
    checkpoint->setSpawnOffset({0.5f, -1.0f});
    DebugDraw::clear();
    checkpoint->onDebugDraw();
    ASSERT_FALSE(DebugDraw::lines().empty());
    const std::size_t perCircle = DebugDraw::lines().size();
    for (const DebugDraw::Line& line : DebugDraw::lines()) {
        EXPECT_NEAR(glm::length(line.start - glm::vec2(2.5f, 2.0f)), 0.2f, 1e-4f);
        EXPECT_FLOAT_EQ(line.color.r, 1.1f);
    }

    Entity* p = area().createEntity("Platform");
    p->transform().setPosition({-1.0f, 0.0f, 0.0f});
    PlatformFloat* platform = p->add<PlatformFloat>();
    JsonValue data = parseJson(R"({"Current Offset": 4, "Y Offset": 2})");
    platform->deserialize(data);
    DebugDraw::clear();
    platform->onDebugDraw();
    ASSERT_EQ(DebugDraw::lines().size(), 5 * perCircle);
    const float heights[] = {6.0f, 6.0f, 4.0f, 2.0f, 2.0f};
    for (int c = 0; c < 5; ++c) {
        const DebugDraw::Line& first = DebugDraw::lines()[c * perCircle];
        EXPECT_NEAR(glm::length(first.start - glm::vec2(-1.0f, heights[c])), 0.2f, 1e-4f);
    }
    DebugDraw::clear();
}
