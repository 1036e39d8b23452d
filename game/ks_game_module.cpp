/*
 * Fills the table of hooks through which the engine calls the game, and does the two start-up jobs
 * behind one of them: naming the behaviour factories and binding keys to both players' virtual
 * gamepads. The table is built on the first gameModule call, and the same object is handed out
 * after that for the rest of the run. The engine calls registerContent later, once its systems are
 * added, and that runs both registrations.
 */
#include "game/ks_game_module.h"

#include <GLFW/glfw3.h>

#include "engine/core/oska_engine.h"
#include "engine/input/oska_input.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/ks_drones.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_door_button.h"
#include "game/behaviors/ks_health.h"
#include "game/behaviors/ks_platforms.h"
#include "game/behaviors/ks_raycast_test.h"
#include "game/behaviors/ks_turret.h"
#include "game/behaviors/ks_utilities.h"
#include "game/behaviors/player_behavior.h"

namespace game {

namespace {

// Runs between the engine adding its systems and initialising them.
void registerContent(oska::Engine& engine) {
    // An engine without a behaviour system gets no factories but still gets its key bindings,
    // which go through oska::Input and not through a system object.
    if (oska::BehaviorSystem* behaviors = engine.findSystem<oska::BehaviorSystem>())
        registerGameBehaviors(*behaviors);
    registerDefaultKeyBindings();
}

}  // namespace

const oska::GameModule& gameModule() {
    static const oska::GameModule module = [] {
        oska::GameModule m;
        m.registerContent = registerContent;
        addEditorHooks(m);
        return m;
    }();
    return module;
}

// The string, not the class, is the name a file uses, and the two often differ: Shoot is "Player
// Shoot" and Melee is "Melee_behavior". Renaming a class is free; changing a string cuts off files
// that hold the old one unless an alias is added for it.
void registerGameBehaviors(oska::BehaviorSystem& b) {
    b.registerFactory<AudioToEntity>("AudioToEntity");
    b.registerFactory<BossDrone>("Boss Drone");
    b.registerFactory<BomberDrone>("Bomber Drone");
    b.registerFactory<GatlingDrone>("Gatling Drone");
    b.registerFactory<SpawnerDrone>("Spawner Drone");
    b.registerFactory<SuicideDrone>("Suicide Drone");
    b.registerFactory<BurstFireDrone>("Burst Fire Drone");
    b.registerFactory<ShotgunDrone>("Shotgun Drone");
    b.registerFactory<ShootJukeDrone>("Shoot Juke Drone");
    b.registerFactory<AngledDrone>("Angled Drone");
    b.registerFactory<BulletStunMovement>("Bullet Stun Movement");
    b.registerFactory<TimedDestruction>("Timed Destruction");
    b.registerFactory<BulletMovement>("Bullet Movement");
    b.registerFactory<ParticlesOnContact>("Particles On Contact");
    b.registerFactory<PlatformFloat>("Platform Float");
    b.registerFactory<DamageOverTime>("Damage Over Time");
    b.registerFactory<AutoTiler>("Auto Tiler");
    b.registerFactory<PlayerShootStun>("Player Shoot Stun");
    b.registerFactory<AttachToCamera>("Attach To Camera");
    b.registerFactory<DamageToPlayer>("Damage To Player");
    b.registerFactory<PlayerMovement>("PlayerMovement");
    b.registerFactory<DoorButton>("Door Button");
    b.registerFactory<HealthStationBehavior>("HealthStationBehavior");
    b.registerFactory<HealthPickupBehavior>("HealthPickupBehavior");
    b.registerFactory<Turret>("Turret");
    b.registerFactory<Shoot>("Player Shoot");
    b.registerFactory<Melee>("Melee_behavior");
    b.registerFactory<Shield>("ShieldBehavior");
    b.registerFactory<ArenaStarterBehavior>("ArenaStarterBehavior");
    b.registerFactory<DamagedAbsorbed>("DamagedAbsorbed");
    b.registerFactory<WinOnTouch>("WinOnTouch");
    b.registerFactory<PlatformMaterial>("PlatformMaterial");
    b.registerFactory<RaycastTest>("RaycastTestBehavior");
    b.registerFactory<EnemyShield>("Enemy Shield");
    b.registerFactory<Checkpoint>("Checkpoint");
    b.registerFactory<BeamWeapon>("Beam Weapon");
    b.registerFactory<SpriteColorInterp>("SpriteColorInterp");
    b.registerFactory<GifStreamingControl>("Gif Stream Control");
    b.registerFactory<ExplodeOnDeath>("Explode On Death");
    // Files written with the names these three report of themselves still load.
    b.addAlias("Bullet Stun", "Bullet Stun Movement");
    b.addAlias("Damaged Absorbed", "DamagedAbsorbed");
    b.addAlias("Raycast Test", "RaycastTestBehavior");
}

void registerDefaultKeyBindings() {
    // The rows hold the key before the axis or button, while bindAxis and bindButton take it
    // after; all are plain ints, so a swap compiles without complaint.
    struct AxisRow {
        int player, key, axis;
        float up, down;
    };
    // Up is the value with the key released and down the value with it held: W gives 1 and S gives
    // -1 on axis 1, both 0 at rest. Each key has two rows, so one press drives axis 0 or 1 and
    // also its counterpart 2 or 3.
    static const AxisRow axes[] = {
        {0, GLFW_KEY_W, 1, 0.0f, 1.0f},      {0, GLFW_KEY_A, 0, 0.0f, -1.0f},    {0, GLFW_KEY_S, 1, 0.0f, -1.0f},
        {0, GLFW_KEY_D, 0, 0.0f, 1.0f},      {0, GLFW_KEY_W, 3, 0.0f, 1.0f},     {0, GLFW_KEY_A, 2, 0.0f, -1.0f},
        {0, GLFW_KEY_S, 3, 0.0f, -1.0f},     {0, GLFW_KEY_D, 2, 0.0f, 1.0f},
    };
    struct ButtonRow {
        int player, key, button;
    };
    // A key may stand for several inputs: R presses buttons 4 and 2 together, and W presses button
    // 0 besides moving two axes.
    static const ButtonRow buttons0[] = {
        {0, GLFW_KEY_W, 0}, {0, GLFW_KEY_E, 5}, {0, GLFW_KEY_R, 4}, {0, GLFW_KEY_R, 2}, {0, GLFW_KEY_0, 6},
        {0, GLFW_KEY_ESCAPE, 7},
    };
    // These axes rest at -1, the value GLFW gives a released gamepad trigger, and a held key
    // raises them to 0.
    static const AxisRow triggers0[] = {{0, GLFW_KEY_T, 4, -1.0f, 0.0f}, {0, GLFW_KEY_Y, 5, -1.0f, 0.0f}};
    static const AxisRow axes1[] = {
        {1, GLFW_KEY_UP, 1, 0.0f, 1.0f},    {1, GLFW_KEY_DOWN, 1, 0.0f, -1.0f}, {1, GLFW_KEY_LEFT, 0, 0.0f, -1.0f},
        {1, GLFW_KEY_RIGHT, 0, 0.0f, 1.0f}, {1, GLFW_KEY_UP, 3, 0.0f, 1.0f},    {1, GLFW_KEY_DOWN, 3, 0.0f, -1.0f},
        {1, GLFW_KEY_LEFT, 2, 0.0f, -1.0f}, {1, GLFW_KEY_RIGHT, 2, 0.0f, 1.0f},
    };
    // The 0 and Escape keys stand in both players' tables, so one press reaches button 6 or 7 of
    // both gamepads.
    static const ButtonRow buttons1[] = {
        {1, GLFW_KEY_UP, 0}, {1, GLFW_KEY_V, 5}, {1, GLFW_KEY_B, 4}, {1, GLFW_KEY_B, 2}, {1, GLFW_KEY_0, 6},
        {1, GLFW_KEY_ESCAPE, 7},
    };
    static const AxisRow triggers1[] = {{1, GLFW_KEY_N, 4, -1.0f, 0.0f}, {1, GLFW_KEY_M, 5, -1.0f, 0.0f}};

    for (const AxisRow& r : axes) oska::Input::bindAxis(r.player, r.axis, r.key, r.up, r.down);
    for (const ButtonRow& r : buttons0) oska::Input::bindButton(r.player, r.button, r.key);
    for (const AxisRow& r : triggers0) oska::Input::bindAxis(r.player, r.axis, r.key, r.up, r.down);
    for (const AxisRow& r : axes1) oska::Input::bindAxis(r.player, r.axis, r.key, r.up, r.down);
    for (const ButtonRow& r : buttons1) oska::Input::bindButton(r.player, r.button, r.key);
    for (const AxisRow& r : triggers1) oska::Input::bindAxis(r.player, r.axis, r.key, r.up, r.down);
}

}  // namespace game
