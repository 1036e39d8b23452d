// Every behaviour placed in the main level does something a player can see
// or hear in play. For each kind of behaviour the level holds there is a
// check of its effect, run on the level as it is stored, with the players
// put where the behaviour acts (this is not a playthrough): a kind without a
// check, or whose check sees nothing happen, fails.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/ks_drones.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_health.h"
#include "game/behaviors/ks_platforms.h"
#include "game/behaviors/ks_player_values.h"
#include "game/behaviors/ks_turret.h"
#include "game/behaviors/ks_utilities.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_collision_families.h"
#include "game/ks_game_settings.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

namespace oska::test {
namespace {

// The level loaded afresh for one check, into one engine kept for all of
// them (starting an engine costs more than loading the level).
class Level {
public:
    // Everything that outlives an area is put back here before the load: settings, shared player
    // values, stun shots and the two spawn globals. The order matters, since the area is loaded
    // and stepped with whatever these hold, and one check's leftovers would otherwise reach the
    // next.
    explicit Level(HeadlessGame& headless) : game(headless) {
        game::resetGameSettings();
        game::PlayerMovement::resetSharedValues();
        game::stunShots = 0;
        // The Checkpoint check waits for PlayerSpawnX to exist. Left over from an earlier level,
        // it would satisfy that check before a single step had run.
        game.engine().removeGlobal("PlayerSpawnX");
        game.engine().removeGlobal("PlayerSpawnY");
        // The camera stays where the level starts: every behaviour runs every
        // step, as it does near the camera.
        game.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        area = &game.loadFreshArea(game::kMainLevelPath);
        // Both pointers belong to the area just loaded and are used without a null test, so the
        // level must hold entities with exactly these names.
        one = area->findEntity("Player One");
        two = area->findEntity("Player Two");
        // One step runs before a check sees the level, so whatever the behaviours make in their
        // first step is already there when a check takes its starting count.
        game.step();
    }
    // The keys are the ones the checks press, released again here in case a check returns while
    // holding one. A check that uses another key must release it itself or have it added to this
    // list, because the engine and its key state carry over to the next Level.
    ~Level() {
        for (int key : {GLFW_KEY_D, GLFW_KEY_Y, GLFW_KEY_T, GLFW_KEY_E, GLFW_KEY_M, GLFW_KEY_N, GLFW_KEY_RIGHT})
            game.releaseKey(key);
        // The step comes while the area is still set, so the level runs once with the keys up
        // before it is taken away from the engine.
        game.step();
        game.engine().setArea(nullptr);
        game::PlayerMovement::resetSharedValues();
        game::stunShots = 0;
    }
    // A copy would run the destructor a second time and unset the area under a Level still in use.
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // The top of the highest surface under x at or below y.
    float floorUnder(float x, float y = -1e9f) {
        // World y grows downward, so the highest surface is the one with the smallest top. This
        // starting value is also what comes back when no platform lies under x, and stand() would
        // then put the player far below the level; callers must pick an x with a platform under
        // it.
        float best = 1e9f;
        for (auto& element : area->activeComponents.pool<RigidBodyComponent>()) {
            const RigidBodyComponent& body = element.value;
            const ColliderComponent* c = body.owner() ? body.owner()->getComponent<ColliderComponent>() : nullptr;
            // Triggers and bodies outside the platform family are passed over, so a player is
            // never stood on a pickup zone, a drone or another player that isn't in that family.
            if (!c || c->is_trigger || (body.collide_family & game::PLATFORM_FAMILY) == 0) continue;
            const float top = body.position.y + c->bounds.y0;
            // Both ends of the collider count as being over it. With y = -3 and tops at -5, -1 and
            // 2 under x, -5 is rejected as above y, -1 is taken, and 2 loses to it.
            if (body.position.x + c->bounds.x0 <= x && x <= body.position.x + c->bounds.x1 && top >= y && top < best)
                best = top;
        }
        return best;
    }
    // Puts the player standing on the surface under (x, y), at rest.
    void stand(Entity* player, float x, float y = -1e9f) {
        // The lower edge of the collider, relative to the player's position. With a floor at 2 and
        // an edge at 1 the player goes to 2 - 1 - 0.02 = 0.98, its feet 0.02 above the floor, so
        // it starts without overlapping the surface.
        const float below = player->getComponent<ColliderComponent>()->bounds.y1;
        player->transform().setPosition(glm::vec3(x, floorUnder(x, y) - below - 0.02f, 0.0f));
        // Without this a player moved in mid-fall or mid-run would keep its old speed and leave
        // the spot it was put on.
        player->getComponent<RigidBodyComponent>()->velocity = glm::vec2(0.0f);
    }
    // Both players side by side, the other one a few units behind.
    void standBoth(float x, float y = -1e9f) {
        stand(one, x, y);
        // Player Two gets its own floor lookup, so the two may stand at different heights where
        // the ground changes within these two units.
        stand(two, x - 2.0f, y);
    }
    // The view centred on a world point.
    void look(glm::vec2 at) {
        // The view is 16 by 9 units, so (8, 4.5) is its middle.
        const glm::vec2 centre = area->camera.viewToWorld(8.0f, 4.5f);
        const glm::vec3 p = area->camera.position();
        // The camera's position runs opposite to the view, hence the minus signs: with the view
        // centred on x = 10, looking at x = 300 lowers the position by 290. Depth is kept.
        area->camera.setPosition(glm::vec3(p.x - (at.x - centre.x), p.y - (at.y - centre.y), p.z));
    }
    // The condition is tested before each step and once more after the last, so at most `limit`
    // steps run and an effect of the final step still counts. A condition that already holds
    // returns true with no step at all, which is why callers compare with a value read beforehand.
    bool stepUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            game.step();
        }
        return done();
    }
    // Holds a key for some steps.
    void hold(int key, int steps) {
        game.pressKey(key);
        game.step(steps);
        game.releaseKey(key);
        // A step with the key up, so the game sees the release before the caller goes on or
        // presses it again.
        game.step();
    }
    // Only names that begin with the prefix count: "Bullet_" matches "Bullet_7" but not "Red
    // Bullet". Entities already marked deleted but still in the list are left out, so they can't
    // hide or fake a new one.
    std::size_t countNamed(const std::string& prefix) const {
        std::size_t n = 0;
        for (Entity* e = area->activeEntities.head(); e; e = e->next())
            if (!e->isDeleted() && e->name().rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // Reads the target health, the value that damage and healing are judged by here. The entity
    // must have a combat component.
    static float health(Entity* e) { return e->getComponent<CombatComponent>()->targetHealth; }
    static glm::vec2 at(Entity* e) { return glm::vec2(e->transform().worldPosition()); }
    // An entity by name, or a child by "parent/child".
    Entity* find(const std::string& name) {
        // Takes the names that the test below builds for child entities. The split is at the first
        // slash, and a missing parent gives null just as a missing entity does.
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos) return area->findEntity(name);
        Entity* parent = area->findEntity(name.substr(0, slash));
        return parent ? parent->findChild(name.substr(slash + 1)) : nullptr;
    }

    // Held by reference, so the headless game must outlive each Level made on it.
    HeadlessGame& game;
    Area* area = nullptr;
    Entity* one = nullptr;
    Entity* two = nullptr;
};

// A check gets the level and the name of an entity holding the behaviour
// (the first in the level); it returns why no effect was seen, or nothing.
using Check = std::function<std::string(Level&, const std::string& entity)>;

// Turns a condition into a check's result, where the empty string means the effect was seen. The
// reason is built before the call even when the condition holds, so the expression for it must be
// valid on success too.
std::string unless(bool ok, const std::string& why) { return ok ? std::string() : why; }

// A drone fires at, or closes in on and hurts, a player put at `offset` from
// it within about a minute of play.
Check dronesAttack(glm::vec2 offset) {
    // The offset is captured by value because the returned check is stored in a table that lives
    // on after this call.
    return [offset](Level& l, const std::string& name) {
        Entity* drone = l.find(name);
        // Positive y is down, so the offsets used in the table put the players below the drone.
        // For a drone at (50, -6) and an offset of (3, 3), Player One gets the first floor at or
        // below y = -3 under x = 53, and Player Two the one under 51.5.
        const glm::vec2 p = l.at(drone) + offset;
        l.stand(l.one, p.x, p.y);
        l.stand(l.two, p.x - 1.5f, p.y);
        // Bullets already flying after the level's first step are part of this starting count, so
        // they aren't taken for the drone's answer to the players.
        const std::size_t bullets = l.countNamed("Bullet_");
        const float before = l.health(l.one) + l.health(l.two);
        return unless(l.stepUntil(
                          [&] {
                              // Either sign is enough: a drone that hurts by contact or blast may
                              // never make an entity named "Bullet_", and one that shoots may
                              // miss. The healths are summed, so it doesn't matter which player is
                              // hit.
                              return l.countNamed("Bullet_") > bullets || l.health(l.one) + l.health(l.two) < before;
                          },
                          3750),
                      "never attacked a player near it");
    };
}

// The hazard's attack: what it hurts with is a combat component with an attack.
std::string attacksWith(Entity* attacker, const char* what) {
    // A null attacker gives the failure text instead of a crash, so a name that can't be found
    // shows up as a failed check.
    const CombatComponent* combat = attacker ? attacker->getComponent<CombatComponent>() : nullptr;
    return unless(combat && combat->attack_amt > 0.0f, std::string(what) + " has no combat component to hurt with");
}

// A player pressing a key (held for up to `steps`) makes something named
// `prefix` appear; `shots` stun shots are in store.
Check spawnsOnKey(int key, const char* prefix, int steps, int shots = 0) {
    // The captures are copies, but `prefix` is copied only as a pointer. It must point at text
    // that lives as long as the table, as a string literal does.
    return [=](Level& l, const std::string&) {
        l.standBoth(40.0f);
        // The entity's name goes unused: the key drives whichever player listens to it, and x = 40
        // is simply where the players are stood. The steps let them settle before the starting
        // count is taken.
        l.game.step(30);
        // Set after Level's constructor, which puts the store back to none. The stun shot's entry
        // asks for one; the others leave it at zero.
        game::stunShots = shots;
        const std::size_t before = l.countNamed(prefix);
        l.game.pressKey(key);
        const bool made = l.stepUntil([&] { return l.countNamed(prefix) > before; }, steps);
        // Released whether or not anything appeared, and before the result is returned.
        l.game.releaseKey(key);
        return unless(made, std::string("no ") + prefix + " appeared");
    };
}

// Maps a behaviour's display name to its check. The keys must match BehaviorSystem::displayNameOf
// exactly, spaces and capitals included, or the test reports the kind as having no check. The
// table is built on the first call and shared afterwards, so its lambdas keep no state between
// runs.
const std::map<std::string, Check>& checks() {
    static const std::map<std::string, Check> table = {
        // ---- decoration --------------------------------------------------------------------
        {"Auto Tiler",
         [](Level& l, const std::string&) {
             // Every tiled sprite repeats its texture once per tile.
             for (Entity* e = l.area->activeEntities.head(); e; e = e->next()) {
                 // All active entities are walked, not just the named one, so a single badly tiled
                 // sprite anywhere in the level fails and is named.
                 const game::AutoTiler* tiler = e->get<game::AutoTiler>();
                 const SpriteComponent* sprite = e->getComponent<SpriteComponent>();
                 if (!tiler || !sprite) continue;
                 const glm::vec3 scale = sprite->transform.localScale();
                 // The width of the texture rectangle is the number of repeats: a sprite 12 wide
                 // with tiles 3 wide needs u = 4. The small tolerance allows for rounding in the
                 // division.
                 const float u = sprite->uvs.x1 - sprite->uvs.x0, v = sprite->uvs.y1 - sprite->uvs.y0;
                 if (std::fabs(u - scale.x / tiler->tileSize().x) > 1e-4f ||
                     std::fabs(v - scale.y / tiler->tileSize().y) > 1e-4f)
                     return e->name() + " does not repeat its texture by its tile size";
             }
             return std::string();
         }},
        {"Attach To Camera",
         [](Level& l, const std::string& name) {
             Entity* e = l.find(name);
             const glm::vec2 before = l.at(e);
             // The jump must be much longer than the 100 units asked for below. An entity that
             // keeps its place in the world moves hardly at all, while one tied to the camera goes
             // the whole way with it.
             l.look({300.0f, -2.0f});
             l.game.step();
             return unless(glm::length(l.at(e) - before) > 100.0f, "stays behind when the camera moves");
         }},
        {"SpriteColorInterp",
         [](Level& l, const std::string& name) {
             const SpriteComponent* sprite = l.find(name)->getComponent<SpriteComponent>();
             // A copy, since the behaviour changes the sprite's own colour in place and a
             // reference would always equal itself.
             const Color before = sprite->color;
             l.game.step(40);
             return unless(!(sprite->color == before), "its colour does not change");
         }},
        {"Gif Stream Control",
         [](Level& l, const std::string& name) {
             // The picture behind the sprite is an animation (the GIF system
             // needs a GL context, so its frames are read here).
             const SpriteComponent* sprite = l.find(name)->getComponent<SpriteComponent>();
             // The picture is reached in steps: the sprite's material, that material's JSON, its
             // "diffuse" path, and then the file's bytes. Each missing link returns its own
             // reason.
             if (!sprite || !sprite->material.isLoaded()) return std::string("no material");
             const JsonValue material = l.game.engine().assets().loadJson(sprite->material.name());
             const JsonValue* diffuse = material.find("diffuse");
             if (!diffuse || !diffuse->isString()) return std::string("no picture");
             const std::string bytes = readTextFile(diffuse->getString());
             int* delays = nullptr;
             int w = 0, h = 0, frames = 0, channels = 0;
             // stb_image puts all frames one after another in a single block, with four bytes per
             // pixel as asked for here, and the delays in a block of their own. On failure it
             // returns null, which the loop below tests for.
             stbi_uc* pixels = stbi_load_gif_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                         static_cast<int>(bytes.size()), &delays, &w, &h, &frames,
                                                         &channels, 4);
             bool differ = false;
             // Each later frame is compared with the first until one differs. At 100 by 50 a frame
             // takes 20000 bytes, so frame 3 starts at byte 60000. A GIF with one frame, or with
             // identical frames, leaves `differ` false and fails.
             for (int f = 1; pixels && f < frames && !differ; ++f)
                 differ = std::memcmp(pixels, pixels + static_cast<std::size_t>(f) * w * h * 4,
                                      static_cast<std::size_t>(w) * h * 4) != 0;
             // Both blocks are the caller's to free, and freeing null does nothing, so a failed
             // load needs no separate path.
             stbi_image_free(pixels);
             stbi_image_free(delays);
             return unless(differ, diffuse->getString() + " is not an animated GIF");
         }},
        {"AudioToEntity",
         [](Level& l, const std::string& name) {
             Entity* e = l.find(name);
             const game::AudioToEntity* ambient = e->get<game::AudioToEntity>();
             l.game.step();
             // Silence is checked first; otherwise a sound that plays all the time, wherever the
             // camera is, would pass.
             if (ambient->playing()) return std::string("plays before the camera comes near");
             l.standBoth(l.at(e).x - 6.0f);
             // Moving the players is not enough within a single step, so the view is put on the
             // entity directly.
             l.look(l.at(e));
             l.game.step();
             const AssetHandle<AudioStream>* sound = e->getComponent<AudioComponent>()->findEffect("rain");
             return unless(ambient->playing() && ambient->volume() > 0 && sound && sound->isLoaded(),
                           "does not play its sound when the camera is near");
         }},
        {"Particles On Contact",
         [](Level& l, const std::string& name) {
             // A drone falling onto it (as a stunned one does) strikes its effect.
             Entity* surface = l.find(name);
             if (surface->get<game::ParticlesOnContact>()->effect().empty()) return std::string("no effect to show");
             const ColliderComponent* c = surface->getComponent<ColliderComponent>();
             const RigidBodyComponent* s = surface->getComponent<RigidBodyComponent>();
             // The middle of the collider, which need not be centred on the body: bounds from -3
             // to 5 give position + 1.
             const float x = s->position.x + 0.5f * (c->bounds.x0 + c->bounds.x1);
             const float top = s->position.y + c->bounds.y0;
             Entity* drone = l.find("Drone_Angled");
             drone->transform().setPosition(glm::vec3(x, top - 2.0f, drone->transform().localPosition().z));
             RigidBodyComponent* body = drone->getComponent<RigidBodyComponent>();
             // The platform family is added to what the drone already collides with, and gravity
             // is turned on next. Both are needed: one makes it fall, the other makes it land on
             // the surface.
             body->collide_against |= game::PLATFORM_FAMILY;
             body->setUseGravity(true);
             // The players stand well outside the one unit around x that `struck` looks at, so an
             // effect at their own feet isn't mistaken for the drone's.
             l.stand(l.one, x - 12.0f);
             l.stand(l.two, x - 14.0f);
             ParticleRendererSystem& particles = *l.game.engine().getSystem<ParticleRendererSystem>();
             const auto struck = [&] {
                 // Looked at after every step rather than once at the end, because an effect may
                 // be over before the 200 steps are.
                 for (const ParticleEffectInstance& i : particles.worldEffects)
                     if (std::fabs(i.position.y - top) < 0.8f && std::fabs(i.position.x - x) < 1.0f) return true;
                 return false;
             };
             return unless(l.stepUntil(struck, 200), "a drone fell on it and nothing showed");
         }},
        {"Platform Float",
         [](Level& l, const std::string& name) {
             Entity* e = l.find(name);
             const float y = l.at(e).y;
             float moved = 0.0f;
             for (int i = 0; i < 120; ++i) {
                 l.game.step();
                 // The largest distance from the start is kept, since a platform that bobs may be
                 // back where it began on the last step.
                 moved = std::max(moved, std::fabs(l.at(e).y - y));
             }
             return unless(moved > 0.05f, "does not float");
         }},
        {"PlatformMaterial",
         [](Level& l, const std::string& name) {
             // A player landing on it takes its footstep and landing sounds.
             Entity* e = l.find(name);
             const game::PlatformMaterial* material = e->get<game::PlatformMaterial>();
             const ColliderComponent* c = e->getComponent<ColliderComponent>();
             const float x = l.at(e).x + 0.5f * (c->bounds.x0 + c->bounds.x1);
             l.stand(l.two, x - 2.0f);
             // Dropped from just above it.
             const float below = l.one->getComponent<ColliderComponent>()->bounds.y1;
             // With the platform's top at 2 and the feet 1 below the player's position, it starts
             // at 0.7. The 0.3 gap makes it fall and land, where stand() would leave only 0.02.
             l.one->transform().setPosition(glm::vec3(x, l.at(e).y + c->bounds.y0 - below - 0.3f, 0.0f));
             AudioComponent* audio = l.one->getComponent<AudioComponent>();
             return unless(l.stepUntil(
                               [&] {
                                   // Looked up again on each poll, as landing may replace the
                                   // sound behind the name "land".
                                   const AssetHandle<AudioStream>* land = audio->findEffect("land");
                                   return land && land->isLoaded() &&
                                          std::string(land->name()) == material->landingName();
                               },
                               200),
                           "a player landed on it and kept the sounds it had");
         }},
        // ---- hazards: the hazard tests show their damage; here what they hurt with -----------
        {"Damage Over Time", [](Level& l, const std::string& name) { return attacksWith(l.find(name), name.c_str()); }},
        {"Damage To Player",
         [](Level& l, const std::string& name) {
             return unless(l.find(name)->get<game::DamageToPlayer>()->damage() > 0.0f, "hurts by nothing");
         }},
        {"Turret", [](Level& l, const std::string& name) { return attacksWith(l.find(name), name.c_str()); }},
        {"Explode On Death",
         [](Level& l, const std::string& name) {
             Entity* e = l.find(name);
             // Written as "not greater than zero" so that a radius that is not a number fails as
             // well. The blast needs both a reach and, below, an attack to hurt with.
             if (!(e->get<game::ExplodeOnDeath>()->blastRadius() > 0.0f)) return std::string("its blast reaches nothing");
             return attacksWith(e, name.c_str());
         }},
        {"Beam Weapon", [](Level& l, const std::string& name) { return attacksWith(l.find(name), name.c_str()); }},
        // ---- drones ------------------------------------------------------------------------
        {"Angled Drone", dronesAttack({3.0f, 3.0f})},
        {"Burst Fire Drone", dronesAttack({3.0f, 3.0f})},
        {"Shotgun Drone", dronesAttack({3.0f, 3.0f})},
        {"Gatling Drone", dronesAttack({3.0f, 3.0f})},
        {"Shoot Juke Drone", dronesAttack({3.0f, 3.0f})},
        {"Bomber Drone", dronesAttack({1.0f, 4.0f})},
        {"Spawner Drone", dronesAttack({0.0f, 4.0f})},
        {"Suicide Drone", dronesAttack({4.0f, 3.0f})},
        {"Boss Drone", dronesAttack({5.0f, 3.0f})},
        {"Enemy Shield",
         [](Level& l, const std::string& name) {
             Entity* drone = l.find(name);
             // The shield's sprite sits on the drone's child at index 1, so the order of the
             // drone's children matters here.
             const SpriteComponent* shield = drone->findChildByIndex(1)->getComponent<SpriteComponent>();
             CombatComponent* combat = drone->getComponent<CombatComponent>();
             if (!(combat->armor > 0.0f) || shield->color.a != 1.0f) return std::string("no shield shown");
             // The armour is removed directly instead of by damage, so the drone stays alive and
             // only the shield's reaction is tested.
             combat->armor = 0.0f;
             l.game.step();
             return unless(shield->color.a == 0.0f, "the shield stays with the armour gone");
         }},
        // ---- level objects -----------------------------------------------------------------
        {"Checkpoint",
         [](Level& l, const std::string& name) {
             l.standBoth(l.at(l.find(name)).x);
             return unless(l.stepUntil([&] { return l.game.engine().findGlobal("PlayerSpawnX") != nullptr; }, 60),
                           "touched and no spawn point set");
         }},
        {"WinOnTouch",
         [](Level& l, const std::string& name) {
             Entity* gate = l.find(name);
             l.standBoth(l.at(gate).x);
             return unless(l.stepUntil(
                               [&] { return gate->get<game::WinOnTouch>()->delay() < game::WinOnTouch::kDelaySeconds; },
                               60),
                           "touched and the level does not end");
         }},
        {"HealthPickupBehavior",
         [](Level& l, const std::string& name) {
             Entity* pickup = l.find(name);
             // Hurt first, so there is room for health to rise, and the starting value is read
             // only after a step.
             l.one->getComponent<CombatComponent>()->takeDamage(50.0f, 0.0f);
             l.game.step();
             const float before = l.health(l.one);
             // Player Two is moved clear before Player One is put on the pickup, so the one whose
             // health is watched is the one who takes it. Passing the pickup's y finds the floor
             // beneath it, not a higher platform above.
             l.stand(l.two, l.at(pickup).x - 3.0f, l.at(pickup).y);
             l.stand(l.one, l.at(pickup).x, l.at(pickup).y);
             return unless(l.stepUntil([&] { return l.health(l.one) > before; }, 120), "picked up and no health");
         }},
        {"HealthStationBehavior",
         [](Level& l, const std::string& name) {
             Entity* station = l.find(name);
             l.one->getComponent<CombatComponent>()->takeDamage(50.0f, 0.0f);
             l.standBoth(l.at(station).x);
             l.game.step(20);
             // Read after the settling steps, so that only a rise from the key press onward
             // counts.
             const float before = l.health(l.one);
             l.hold(GLFW_KEY_E, 10);
             return unless(l.stepUntil([&] { return l.health(l.one) > before; }, 60), "used and no health");
         }},
        {"Door Button",
         [](Level& l, const std::string& name) {
             // Player Two shoots it from a few steps away.
             const float x = l.at(l.find(name)).x;
             // Player Two is the nearer of the two, leaving Player One behind it and out of the
             // line of fire. The short press of RIGHT comes before the shot, towards the button.
             l.stand(l.two, x - 5.0f);
             l.stand(l.one, x - 7.0f);
             l.game.pressKey(GLFW_KEY_RIGHT);
             l.game.step(2);
             l.game.releaseKey(GLFW_KEY_RIGHT);
             l.game.pressKey(GLFW_KEY_M);
             // The door is looked up by name on each poll, since a pointer kept from before would
             // not be usable once the door is gone.
             const bool open = l.stepUntil([&] { return l.find("Door") == nullptr; }, 300);
             l.game.releaseKey(GLFW_KEY_M);
             return unless(open, "shot and the door stands");
         }},
        {"ArenaStarterBehavior",
         [](Level& l, const std::string& name) {
             Entity* arena = l.find(name);
             const game::ArenaStarterBehavior* starter = arena->get<game::ArenaStarterBehavior>();
             // Player Two goes two units behind, so the pair stands at centre + 1 and centre - 1,
             // evenly about the middle of the arena.
             l.standBoth(starter->centre().x + 1.0f);
             return unless(l.stepUntil([&] { return starter->isLocked(); }, 120), "players and drones in it, no walls");
         }},
        // ---- the players -------------------------------------------------------------------
        {"PlayerMovement",
         [](Level& l, const std::string&) {
             l.standBoth(40.0f);
             l.game.step(10);
             // Read after the settling steps, so a shift on landing isn't counted as walking.
             const float x = l.at(l.one).x;
             l.hold(GLFW_KEY_D, 30);
             return unless(l.at(l.one).x > x + 1.0f, "D does not move Player One");
         }},
        {"Melee_behavior", spawnsOnKey(GLFW_KEY_Y, "Melee Hit Box", 120)},
        {"ShieldBehavior",
         [](Level& l, const std::string&) {
             l.standBoth(40.0f);
             l.game.step(10);
             const game::Shield* shield = l.one->get<game::Shield>();
             l.game.pressKey(GLFW_KEY_T);
             // The key stays down while the state is polled, because a shield seen only after the
             // release might already be lowered.
             const bool up = l.stepUntil([&] { return shield->state == game::Shield::Up; }, 60);
             l.game.releaseKey(GLFW_KEY_T);
             return unless(up, "T does not raise the shield");
         }},
        {"Player Shoot", spawnsOnKey(GLFW_KEY_M, "Red Bullet", 120)},
        {"Player Shoot Stun", spawnsOnKey(GLFW_KEY_N, "Stun Bullet", 240, 1)},
    };
    return table;
}

// Works in two passes: the first lists the kinds present in the stored level, the second runs one
// check for each. A new kind placed in the level therefore fails here until checks() has an entry
// for it.
TEST(MainLevelEffects, EveryBehaviourPlacedInTheLevelShowsItsEffect) {
    // The kinds of behaviour the level holds, each with the first entity
    // (by name) that holds it.
    HeadlessGame game;
    // Names are kept rather than entity pointers, because the level they come from is gone before
    // the first check runs. A kind met again keeps its first entity.
    std::map<std::string, std::string> placed;
    {
        // The inner block ends this Level, which unsets its area, before the loop below loads its
        // own.
        Level l(game);
        const BehaviorSystem& behaviors = *l.game.engine().getSystem<BehaviorSystem>();
        std::vector<Entity*> todo;
        for (Entity* e = l.area->activeEntities.head(); e; e = e->next()) todo.push_back(e);
        for (Entity* e : todo) {
            for (const auto& entry : e->behaviors()) {
                // A behaviour slot may be empty, and there is nothing to ask a display name of.
                if (!entry.value) continue;
                const std::string kind = behaviors.displayNameOf(*entry.value);
                // A child is written as "parent/child", the form Level::find takes. Only the
                // direct parent is named.
                const std::string name = e->parent() ? e->parent()->name() + "/" + e->name() : e->name();
                // Bullets and effects made during the first step are not placed.
                if (e->isSerializable()) placed.try_emplace(kind, name);
            }
        }
    }
    // Guards against an empty pass: a level that loaded with few or no behaviours would give the
    // loop little to check and still succeed.
    ASSERT_GT(placed.size(), 25u);
    for (const auto& [kind, name] : placed) {
        SCOPED_TRACE(kind + " on " + name);
        const auto check = checks().find(kind);
        if (check == checks().end()) {
            // Recorded without stopping the test, so one run reports all the kinds that lack a
            // check or fail theirs.
            ADD_FAILURE() << "no check of what this kind of behaviour does";
            continue;
        }
        // Loaded anew for each kind, so a door shot open, a drone moved or a pickup taken in one
        // check is back in place for the next.
        Level level(game);
        const std::string why = check->second(level, name);
        EXPECT_TRUE(why.empty()) << why;
    }
}

}  // namespace
}  // namespace oska::test
