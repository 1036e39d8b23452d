// The main level played through from the title screen by both characters on
// the keyboard, with no help at all: no cheat, no teleport, no health or
// position written by the test. The characters walk the level, fight every
// drone they meet (Player One with the baton and the shield, Player Two
// with the gun and the stun shots), take the health station when they are
// hurt, break the door by its button, fight through both arenas and the
// boss's three phases and walk into the win gate; the win screen follows.
//
// On the way the test records each drone's death, the boss's phases and
// what hurt the characters: it expects to see them hurt by the shock strip,
// the turret, a drone's bullet and a boss beam. The whole run is bounded by
// a number of steps.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <glm/geometric.hpp>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_random.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_ui.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/ks_boss_drone.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/ks_health.h"
#include "game/behaviors/ks_player_values.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_collision_families.h"
#include "game/ks_game_settings.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_level_driver.h"
#include "support/oska_test_support.h"

namespace oska::test {
namespace {

using Intent = LevelDriver::Intent;

// Who fired each enemy bullet in flight: the turret or the enemy nearest to
// where the bullet was first seen (bullets leave from their shooter).
class Shooters {
public:
    void update(Area& area) {
        std::map<const Entity*, Seen> now;
        for (Entity* e = area.activeEntities.head(); e; e = e->next()) {
            const RigidBodyComponent* body = e->isDeleted() ? nullptr : e->getComponent<RigidBodyComponent>();
            if (!body || (body->collide_family & game::ENEMY_BULLET_FAMILY) == 0) continue;
            const glm::vec2 at(e->transform().worldPosition());
            auto old = m_seen.find(e);
            // A bullet that jumped is a new one in a reused entity.
            if (old != m_seen.end() && glm::length(old->second.at - at) < 1.0f)
                now[e] = {old->second.shooter, at};
            else
                now[e] = {shooterNear(area, at), at};
        }
        m_seen = std::move(now);
    }
    // A bullet fired during the step that hit at once is still beside its
    // shooter.
    std::string of(Entity* bullet) const {
        auto it = m_seen.find(bullet);
        return it != m_seen.end() ? it->second.shooter
                                  : shooterNear(bullet->area(), glm::vec2(bullet->transform().worldPosition()));
    }

private:
    struct Seen {
        std::string shooter;
        glm::vec2 at;
    };
    static std::string shooterNear(Area& area, glm::vec2 at) {
        std::string best = "an unknown shooter";
        float bestDistance = 1e30f;
        for (auto& element : area.activeComponents.pool<CombatComponent>()) {
            Entity* owner = element.value.owner();
            if (!owner || owner->isDeleted() || element.value.type == CombatEntityType::PLAYER ||
                owner->get<game::AttackOnContact>())
                continue;  // players, and bullets (they carry their shooter's attack)
            const float d = glm::length(glm::vec2(owner->transform().worldPosition()) - at);
            if (d < bestDistance) {
                bestDistance = d;
                best = owner->name();
            }
        }
        return best == "Turret" ? "the turret" : "a drone's bullet";
    }
    std::map<const Entity*, Seen> m_seen;
};

// Notes what touches the character it rides on during a step: the ground,
// a hazard, an enemy, or the shooter of a bullet. It changes nothing.
class ContactLog final : public Behavior {
public:
    ContactLog(Entity* owner, const Shooters* shooters) : Behavior(owner), m_shooters(shooters) {
        setFlags(COLLISION_ENTER | COLLISION_STAY);
    }
    const char* getName() const override { return "Contact Log"; }
    void onCollisionEnter(const CollisionEvent& event) override { note(event); }
    void onCollisionStay(const CollisionEvent& event) override { note(event); }

    std::set<std::string> takeStep() { return std::move(m_seen); }

private:
    void note(const CollisionEvent& event) {
        Entity* other = event.other ? event.other->owner() : nullptr;
        if (!other) return;
        if (other->get<game::AttackOnContact>())
            m_seen.insert(m_shooters->of(other));
        else
            m_seen.insert(other->name());
    }
    const Shooters* m_shooters;
    std::set<std::string> m_seen;
};

// One game of the main level, from the title screen on, as the tests play
// it: the settings at their defaults and the engine's generator from a fixed
// seed.
class LevelSession {
public:
    LevelSession() {
        game::resetGameSettings();
        oska::ui::resetHover();
        game::PlayerMovement::resetSharedValues();
        // Repeatable: the drones' jukes and spreads draw from the engine's
        // generator.
        seedRandom(1);
    }
    ~LevelSession() {
        driver.releaseAll();
        game::resetGameSettings();
        game::PlayerMovement::resetSharedValues();
    }
    LevelSession(const LevelSession&) = delete;
    LevelSession& operator=(const LevelSession&) = delete;

    Engine& engine() { return game.engine(); }
    template <typename T>
    T* stateAt(int index) {
        return dynamic_cast<T*>(engine().getState(index));
    }
    game::MainGameState* level() { return stateAt<game::MainGameState>(2); }
    Area* levelArea() {
        game::MainGameState* l = level();
        return l ? l->area() : nullptr;
    }
    bool stepUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            game.step();
        }
        return done();
    }
    // Title, START GAME, the loading screen, until play has begun.
    void startFromTitle() {
        engine().pushState<game::WindowCloseState>();
        engine().pushState<game::TitleState>();
        game.step(100);
        oska::ui::resetHover();
        game.tapKey(GLFW_KEY_S);
        game.tapKey(GLFW_KEY_ENTER);
        game.step(2);
        ASSERT_TRUE(stepUntil([&] { return level() && level()->levelStarted() && engine().stackSize() == 3; }, 20000))
            << "the main level never started";
        game.step(10);
    }

    LogCapture log;  // from before the engine starts
    HeadlessGame game;
    LevelDriver driver{game, [this] { return levelArea(); }};
};

class MainLevelPlaythrough : public ::testing::Test, protected LevelSession {};

// ---- the characters' play -------------------------------------------------------------

// How the two characters play: what each does in a step, from what they see.
class Players {
public:
    Players(LevelDriver& driver, Area& area) : m_driver(driver), m_area(area) {}

    Entity* player(int p) const { return m_driver.player(p); }
    glm::vec2 at(int p) const { return m_driver.position(p); }
    static glm::vec2 at(const Entity* e) { return glm::vec2(e->transform().worldPosition()); }
    float healthShare(int p) const {
        const CombatComponent* c = player(p)->getComponent<CombatComponent>();
        return c->targetHealth / c->max_health;
    }

    // The living drones (enemies other than the barrel) from `x0` to `x1`.
    std::vector<Entity*> dronesBetween(float x0, float x1) const {
        std::vector<Entity*> out;
        for (Entity* e : m_driver.enemiesBetween(x0, x1))
            if (e->name() != "Explosive Barrel" && !e->isDeleted()) out.push_back(e);
        return out;
    }
    // The drones near enough to fight: ahead within reach of the players'
    // eyes, or behind and still near.
    std::vector<Entity*> dronesToFight() const {
        const float lo = std::min(at(0).x, at(1).x), hi = std::max(at(0).x, at(1).x);
        std::vector<Entity*> out;
        for (Entity* e : dronesBetween(lo - 9.0f, hi + 11.0f))
            if (at(e).y > -8.0f || std::fabs(at(e).x - lo) < 14.0f) out.push_back(e);
        return out;
    }

    // Walks both to x, the more hurt one ahead (it is first over a health
    // pickup on the way), jumping what stops them.
    void walk(float x, Intent intents[2]) {
        const bool twoLeads = healthShare(LevelDriver::kTwo) < healthShare(LevelDriver::kOne) - 0.05f;
        const float targets[2] = {twoLeads ? x - 2.0f : x, twoLeads ? x : x - 2.0f};
        walk(targets, intents);
    }
    void walk(const float targets[2], Intent intents[2]) {
        for (int p = 0; p < 2; ++p) {
            const float dx = targets[p] - at(p).x;
            if (std::fabs(dx) > 0.4f) {
                intents[p].move = dx > 0.0f ? 1 : -1;
                intents[p].jump = stalled(p, intents[p].move);
            }
        }
    }

    // Player Two: the gun from under the drone (straight up), from the side
    // when it is low. An armoured drone or the boss gets a stun shot first
    // when there is one: the shot leaves a step ahead, rises at 45 degrees
    // with the up key held (which also jumps), so Player Two stands as far
    // short of the drone as it is high, facing it.
    Intent gun(Entity* drone) {
        const int p = LevelDriver::kTwo;
        Intent intent;
        const glm::vec2 me = at(p), them = at(drone);
        const float dx = them.x - me.x;
        const float above = me.y - them.y;
        const int toward = dx > 0.0f ? 1 : -1;
        if (game::stunShots < m_shots) m_lastStun = m_steps;
        m_shots = game::stunShots;
        if (game::stunShots > 0 && stunWorthy(drone) && above > 1.5f && m_steps - m_lastStun > kStunFlightSteps &&
            grounded(p)) {
            const float rise = std::max(0.0f, me.y - kStunRise - them.y);
            const float spot = them.x - toward * (kStunOffset + rise);
            const float miss = spot - me.x;
            const game::PlayerMovement* movement = player(p)->get<game::PlayerMovement>();
            const bool facing = movement && movement->isFacingRight() == (toward > 0);
            if (std::fabs(miss) > 0.2f || !facing) {
                intent.move = std::fabs(miss) > 0.2f ? (miss > 0.0f ? 1 : -1) : toward;
                intent.jump = stalled(p, intent.move);
            } else {
                intent.jump = true;  // the up key aims up
                intent.special = true;
            }
            return intent;
        }
        const CombatComponent* armour = drone->getComponent<CombatComponent>();
        if (armour && armour->armor > 0.0f && above > 1.5f) {
            // Bullets bounce off its armour: out of its range until a stun
            // shot is in the air or ready again.
            if (std::fabs(dx) < kArmouredRange) intent.move = -toward;
            if (intent.move != 0) intent.jump = stalled(p, intent.move);
            return intent;
        }
        if (above < 1.2f) {
            // Level with it: face it from a few units and shoot ahead.
            if (std::fabs(dx) > 5.0f) intent.move = toward;
            else if (std::fabs(dx) < 2.0f) intent.move = -toward;
            else if (m_steps % 12 < 2) intent.move = toward;  // turn to face it
            intent.attack = true;
        } else if (std::fabs(dx) > 0.35f) {
            intent.move = toward;
            intent.attack = std::fabs(dx) < above * 1.2f;  // on the way under it, shooting diagonally
            intent.jump = intent.attack;
        } else {
            intent.jump = true;  // the up key aims up (and jumps)
            intent.attack = true;
        }
        if (intent.move != 0 && !intent.jump) intent.jump = stalled(p, intent.move);
        return intent;
    }

    // Player One: under the drone, jumping to it and swinging when it is in
    // reach; the shield up when a bullet comes close.
    Intent baton(Entity* drone) {
        const int p = LevelDriver::kOne;
        Intent intent;
        const glm::vec2 me = at(p), them = at(drone);
        const float dx = them.x - me.x;
        const float above = me.y - them.y;
        const int toward = dx > 0.0f ? 1 : -1;
        const CombatComponent* armour = drone->getComponent<CombatComponent>();
        if (armour && armour->armor > 0.0f && above > 2.5f) {
            // Out of the baton's reach and armoured: wait by Player Two, the
            // shield up against its fire, until the stun brings it down.
            const float wait = at(LevelDriver::kTwo).x - toward * 1.5f;
            if (std::fabs(wait - me.x) > 0.5f) intent.move = wait > me.x ? 1 : -1;
            intent.special = bulletClose(p);
            if (intent.move != 0) intent.jump = stalled(p, intent.move);
            return intent;
        }
        if (std::fabs(dx) > 1.1f)
            intent.move = toward;
        else if (m_steps % 10 < 2)
            intent.move = toward;  // face it
        intent.jump = std::fabs(dx) < 2.5f && above > 1.0f;
        intent.attack = std::fabs(dx) < 2.2f && above < 2.2f && above > -1.5f;
        intent.special = bulletClose(p);
        if (intent.move != 0 && !intent.jump) intent.jump = stalled(p, intent.move);
        return intent;
    }

    // One step of fighting the drones near, each character at the drone
    // nearest to it (Player One keeps to Player Two's target while it hovers
    // out of reach of the baton and another is low).
    void fight(const std::vector<Entity*>& drones, Intent intents[2]) {
        Entity* forTwo = nearest(LevelDriver::kTwo, drones);
        Entity* forOne = nearest(LevelDriver::kOne, drones);
        if (forTwo) intents[LevelDriver::kTwo] = gun(forTwo);
        if (forOne) intents[LevelDriver::kOne] = baton(forOne);
    }

    void step(const Intent intents[2]) {
        ++m_steps;
        m_driver.step(intents[0], intents[1]);
    }

    Entity* nearest(int p, const std::vector<Entity*>& drones) const {
        Entity* best = nullptr;
        float bestDistance = 1e30f;
        for (Entity* e : drones) {
            const glm::vec2 d = at(e) - at(p);
            const float distance = d.x * d.x + d.y * d.y;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = e;
            }
        }
        return best;
    }

private:
    // A drone worth a stun shot: one whose armour is up, or the boss.
    static bool stunWorthy(Entity* drone) {
        const CombatComponent* c = drone->getComponent<CombatComponent>();
        return c && (c->armor > 0.0f || drone->get<game::BossDrone>() != nullptr);
    }
    // How far ahead of Player Two the stun shot leaves, and how long one
    // takes to reach a drone overhead.
    static constexpr float kStunOffset = 0.94f;
    static constexpr float kStunRise = 1.3f;  // the jump's height when it leaves
    static constexpr int kStunFlightSteps = 150;
    static constexpr float kArmouredRange = 11.0f;  // beyond an armoured drone's attack range
    // An enemy bullet within reach of the shield.
    bool bulletClose(int p) const {
        for (Entity* e = m_area.activeEntities.head(); e; e = e->next()) {
            if (e->isDeleted()) continue;
            const RigidBodyComponent* body = e->getComponent<RigidBodyComponent>();
            if (!body || (body->collide_family & game::ENEMY_BULLET_FAMILY) == 0) continue;
            const glm::vec2 d = body->position - at(p);
            if (d.x * d.x + d.y * d.y < 6.0f) return true;
        }
        return false;
    }
    bool grounded(int p) const {
        const game::PlayerMovement* movement = player(p)->get<game::PlayerMovement>();
        return movement && game::isGroundedMode(*movement);
    }
    // True when the character has not moved for a few steps while walking.
    bool stalled(int p, int move) {
        const float x = at(p).x;
        if (move == 0 || std::fabs(x - m_lastX[p]) > 0.02f) {
            m_lastX[p] = x;
            m_stalled[p] = 0;
            return false;
        }
        return ++m_stalled[p] > 6;
    }

    LevelDriver& m_driver;
    Area& m_area;
    int m_steps = 0;
    int m_shots = 0;
    int m_lastStun = -1000000;
    float m_lastX[2] = {0.0f, 0.0f};
    int m_stalled[2] = {0, 0};
};

TEST_F(MainLevelPlaythrough, BothPlayersBeatEveryDroneAndTheBossAndReachTheWinScreen) {
    ASSERT_NO_FATAL_FAILURE(startFromTitle());
    Area& area = *levelArea();
    Players players(driver, area);
    Shooters shooters;
    ContactLog* logs[2] = {players.player(0)->add<ContactLog>(&shooters), players.player(1)->add<ContactLog>(&shooters)};

    // Every drone of the level, by name, and what became of it.
    std::set<std::string> alive, killed;
    for (Entity* e : players.dronesBetween(-1e9f, 1e9f)) alive.insert(e->name());
    ASSERT_EQ(alive.size(), 13u);
    Entity* boss = area.findEntity("Drone_Boss");
    ASSERT_NE(boss, nullptr);
    Entity* beams[2] = {boss->findChild("bm1"), boss->findChild("bm2")};
    ASSERT_TRUE(beams[0] && beams[1]);
    int bossPhase = 1;
    std::vector<int> phasesSeen = {1};
    bool beamsFired = false, spun = false;
    Entity* door = area.findEntity("Door");
    Entity* button = area.findEntity("Door Button");
    Entity* station = area.findEntity("HealthStation");
    Entity* zone = area.findEntity("WinZone");
    ASSERT_TRUE(door && button && station && zone);
    const float doorX = Players::at(door).x, buttonX = Players::at(button).x;
    const float stationX = Players::at(station).x;
    const float gateX = Players::at(zone).x;

    std::map<std::string, int> hurtBy;  // what hurt the characters, and how often
    float health[2] = {players.player(0)->getComponent<CombatComponent>()->targetHealth,
                       players.player(1)->getComponent<CombatComponent>()->targetHealth};
    bool doorOpen = false;
    float damage[2] = {0.0f, 0.0f};  // all the health each character lost
    std::string kills;
    constexpr int kStepLimit = 60000;
    int step = 0;
    for (; step < kStepLimit && level() && !stateAt<game::WinState>(2); ++step) {
        ASSERT_TRUE(driver.bothAlive()) << "a character died at x " << players.at(0).x << " after " << step
                                        << " steps";
        shooters.update(area);
        Intent intents[2];
        const std::vector<Entity*> near = players.dronesToFight();
        doorOpen = doorOpen || !area.findEntity("Door");
        const bool hurt = players.healthShare(0) < 0.5f || players.healthShare(1) < 0.5f;
        const game::HealthStationBehavior* s =
            area.findEntity("HealthStation") ? station->get<game::HealthStationBehavior>() : nullptr;
        if (hurt && s && s->isCharged() && near.empty() && std::fabs(players.at(0).x - stationX) < 60.0f) {
            // The more hurt to the station to use it, the other out of its way.
            const int patient = players.healthShare(0) < players.healthShare(1) ? 0 : 1;
            float targets[2];
            targets[patient] = stationX;
            targets[1 - patient] = stationX - 3.0f;
            players.walk(targets, intents);
            intents[patient].use = std::fabs(players.at(patient).x - stationX) < 0.8f && (step / 4) % 2 == 0;
        } else if (!near.empty()) {
            players.fight(near, intents);
        } else if (!doorOpen && players.at(0).x > doorX - 10.0f) {
            // At the door: Player One strikes its button.
            const float targets[2] = {buttonX - 1.0f, buttonX - 3.0f};
            players.walk(targets, intents);
            intents[0].attack = std::fabs(players.at(0).x - (buttonX - 1.0f)) < 0.6f;
            if (intents[0].attack) intents[0].move = (step / 6) % 2 == 0 ? 1 : 0;
        } else {
            players.walk(gateX + 1.0f, intents);
        }
        players.step(intents);
        if (levelArea() != &area) break;  // won: the level is gone

        // What happened in the step.
        for (auto it = alive.begin(); it != alive.end();) {
            Entity* e = area.findEntity(*it);
            const CombatComponent* c = e ? e->getComponent<CombatComponent>() : nullptr;
            if (!e || e->isDeleted() || !c || c->isDead()) {
                killed.insert(*it);
                kills += "\n  " + *it + " at step " + std::to_string(step) + ", health " +
                         std::to_string(static_cast<int>(health[0])) + " and " +
                         std::to_string(static_cast<int>(health[1]));
                it = alive.erase(it);
            } else {
                ++it;
            }
        }
        if (area.findEntity("Drone_Boss") == boss && !boss->isDeleted()) {
            const CombatComponent& c = *boss->getComponent<CombatComponent>();
            const float share = c.health / c.max_health;
            const int phase = share < 1.0f - game::BossDrone::kPhaseThreeShare ? 3
                              : share < 1.0f - game::BossDrone::kPhaseTwoShare ? 2
                                                                                : 1;
            if (phase != bossPhase) phasesSeen.push_back(bossPhase = phase);
            for (Entity* beam : beams)
                beamsFired = beamsFired || beam->get<game::BeamWeapon>()->currentLength() > 0.0f;
            if (const RigidBodyComponent* body = boss->getComponent<RigidBodyComponent>())
                spun = spun || std::fabs(body->angularVelocity) > 0.5f;
        }
        for (int p = 0; p < 2; ++p) {
            std::set<std::string> touched = logs[p]->takeStep();
            const float now = players.player(p)->getComponent<CombatComponent>()->targetHealth;
            if (now < health[p] - 1e-4f) {
                bool beamed = false;
                for (Entity* beam : beams) {
                    if (area.findEntity("Drone_Boss") != boss) break;
                    const game::BeamWeapon* b = beam->get<game::BeamWeapon>();
                    const glm::vec2 end = Players::at(beam) + b->direction() * b->currentLength();
                    const glm::vec2 d = end - players.at(p);
                    if (b->currentLength() > 0.0f && b->currentLength() < b->range() && std::fabs(d.x) < 1.0f &&
                        std::fabs(d.y) < 1.5f)
                        beamed = true;
                }
                if (beamed) touched.insert("a boss beam");
                if (touched.empty()) touched.insert("something else");
                for (const std::string& what : touched) ++hurtBy[what];
                damage[p] += health[p] - now;
            }
            health[p] = now;
        }
    }

    std::string hurts;
    for (const auto& [what, n] : hurtBy) hurts += "\n  " + what + ": " + std::to_string(n);
    std::string left;
    for (const std::string& name : alive) left += " " + name;
    RecordProperty("steps", step);
    RecordProperty("damage_taken_one", static_cast<int>(damage[0]));
    RecordProperty("damage_taken_two", static_cast<int>(damage[1]));
    SCOPED_TRACE("after " + std::to_string(step) + " steps, damage taken " + std::to_string(damage[0]) + " and " +
                 std::to_string(damage[1]) + "; hurt by:" + hurts + "\nkills:" + kills + "\ndrones left:" + left);
    ASSERT_NE(stateAt<game::WinState>(2), nullptr) << "no win screen";
    EXPECT_TRUE(alive.empty()) << "drones left alive";
    EXPECT_EQ(killed.size(), 13u);
    EXPECT_EQ(phasesSeen, (std::vector<int>{1, 2, 3})) << "the boss's phases";
    EXPECT_TRUE(beamsFired) << "the boss's beams never fired";
    EXPECT_TRUE(spun) << "the boss never spun";
    for (const char* what : {"Shock Strip", "the turret", "a drone's bullet", "a boss beam"})
        EXPECT_GT(hurtBy[what], 0) << "never hurt by " << what;
    for (const LogCapture::Entry& entry : log.entries()) {
        if (entry.level != LOG_ERROR) continue;
        ADD_FAILURE() << "error line: " << entry.text;
    }
}

// ---- the same keys, the same play ------------------------------------------------------

// What the area holds after a step, in one number: every entity's name,
// world position and rotation, its body's velocity and its health, the
// camera, and the engine's generator.
std::uint64_t stateDigest(Area& area) {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (Entity* e = area.activeEntities.head(); e; e = e->next()) {
        mix(e->name().data(), e->name().size());
        const glm::vec3 at = e->transform().worldPosition();
        float values[6] = {at.x, at.y, e->transform().worldRotation().z, 0.0f, 0.0f, 0.0f};
        if (const RigidBodyComponent* body = e->getComponent<RigidBodyComponent>()) {
            values[3] = body->velocity.x;
            values[4] = body->velocity.y;
        }
        if (const CombatComponent* combat = e->getComponent<CombatComponent>()) values[5] = combat->health;
        mix(values, sizeof values);
    }
    const glm::vec3 camera = area.camera.position();
    mix(&camera, sizeof camera);
    std::mt19937 generator = randomEngine();
    const std::uint32_t next = generator();
    mix(&next, sizeof next);
    return h;
}

// A game from the title screen whose play stands paused for `pausedSteps`
// steps once it has begun (as a slower loading screen or the pause menu
// gives), then runs `steps` steps with both characters walking right,
// jumping now and then and attacking on and off: the digest of every step.
std::vector<std::uint64_t> playAfterAPause(int pausedSteps, int steps) {
    LevelSession session;
    session.startFromTitle();
    if (::testing::Test::HasFatalFailure()) return {};
    Engine& engine = session.engine();
    engine.setPendingMode(MODE_PAUSED);
    for (int i = 0; i < pausedSteps; ++i) session.game.step();
    engine.setPendingMode(MODE_PLAYING);
    Area& area = *session.levelArea();
    std::vector<std::uint64_t> digests;
    for (int i = 0; i < steps; ++i) {
        Intent intent;
        intent.move = 1;
        intent.jump = i % 45 == 0;
        intent.attack = (i / 20) % 2 == 0;
        session.driver.step(intent, intent);
        digests.push_back(stateDigest(area));
    }
    return digests;
}

// The same keys play the same way however long the loading screen lasted
// or the game stood paused before them: far drones run on their own steps
// of play, and the view only moves in play.
TEST(MainLevelRepeatable, TheSameKeysPlayTheSameWayAfterAnyPause) {
    constexpr int kSteps = 600;
    const std::vector<std::uint64_t> first = playAfterAPause(0, kSteps);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kSteps));
    for (int paused : {1, 37}) {
        const std::vector<std::uint64_t> again = playAfterAPause(paused, kSteps);
        ASSERT_EQ(again.size(), first.size());
        const auto parted = std::mismatch(first.begin(), first.end(), again.begin());
        EXPECT_EQ(parted.first, first.end())
            << "after " << paused << " paused steps the play differs from step " << (parted.first - first.begin());
    }
}

}  // namespace
}  // namespace oska::test
