#pragma once
// Plays the two characters of a running level through the keyboard, the way
// a person at the keyboard would: every move is a key held or released
// (Player One on W A D / Y, Player Two on the arrows / M), delivered through
// the headless game's event queue to the virtual pads the key bindings drive.
//
// The driver only decides which keys are down at each step: walk towards an
// x, jump when a step or wall stops the walk, face the nearest enemy and
// attack it (Player One strikes it when it is close, Player Two aims the gun
// up, diagonally or straight at it). Everything else is the game's own.
// Every loop is bounded by a number of steps, never by time.

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <set>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "support/oska_headless_game.h"

namespace oska::test {

class LevelDriver {
public:
    static constexpr int kOne = 0;
    static constexpr int kTwo = 1;

    // The keys of each character (the game's default bindings).
    struct Keys {
        int left, right, jump, attack, special, use;
    };
    static constexpr Keys kKeys[2] = {
        {GLFW_KEY_A, GLFW_KEY_D, GLFW_KEY_W, GLFW_KEY_Y, GLFW_KEY_T, GLFW_KEY_E},
        {GLFW_KEY_LEFT, GLFW_KEY_RIGHT, GLFW_KEY_UP, GLFW_KEY_M, GLFW_KEY_N, GLFW_KEY_V},
    };

    // What one character does during one step.
    struct Intent {
        int move = 0;  // -1 left, 0 stand, +1 right
        bool jump = false;
        bool attack = false;
        bool special = false;  // Player One's shield, Player Two's stun shot
        bool use = false;      // a health station
    };

    // The area is asked for at every step: the level may be reloaded under
    // the driver (a restart).
    LevelDriver(HeadlessGame& game, std::function<Area*()> area) : m_game(game), m_area(std::move(area)) {}
    ~LevelDriver() { releaseAll(); }
    LevelDriver(const LevelDriver&) = delete;
    LevelDriver& operator=(const LevelDriver&) = delete;

    Area* area() const { return m_area(); }
    Entity* player(int p) const {
        Area* a = area();
        return a ? a->findEntity(p == kOne ? "Player One" : "Player Two") : nullptr;
    }
    glm::vec2 position(int p) const {
        Entity* e = player(p);
        return e ? glm::vec2(e->transform().localPosition()) : glm::vec2(0.0f);
    }
    static bool alive(Entity* e) {
        CombatComponent* combat = e ? e->getComponent<CombatComponent>() : nullptr;
        return combat && !combat->isDead();
    }
    bool bothAlive() const { return alive(player(kOne)) && alive(player(kTwo)); }
    int steps() const { return m_steps; }

    // Sets the keys of both characters for the next step and runs it.
    void step(const Intent& one, const Intent& two) {
        apply(kOne, one);
        apply(kTwo, two);
        m_game.step();
        ++m_steps;
    }
    void idle(int steps) {
        for (int i = 0; i < steps; ++i) step({}, {});
    }
    void releaseAll() {
        for (int key : std::set<int>(m_down)) setKey(key, false);
    }
    // Stands both players on the ground at x (Player Two `gap` behind, their
    // feet at height 4) and moves the camera so that they are at the view's
    // centre; no step runs.
    void standBothAt(float x, float gap = 2.0f) {
        Area* a = area();
        if (!a) return;
        const float xs[2] = {x, x - gap};
        for (int p = 0; p < 2; ++p) {
            Entity* e = player(p);
            if (!e) continue;
            const float below = e->getComponent<ColliderComponent>()->bounds.y1;
            e->transform().setPosition(glm::vec3(xs[p], 4.0f - below - 0.02f, 0.0f));
            e->getComponent<RigidBodyComponent>()->velocity = glm::vec2(0.0f);
        }
        const glm::vec2 centre = a->camera.viewToWorld(8.0f, 4.5f);
        const glm::vec3 at = a->camera.position();
        const float zoom = a->camera.scale().x;
        a->camera.setPosition(glm::vec3(at.x - (x - centre.x) * zoom, at.y - (2.0f - centre.y) * zoom, at.z));
    }

    // Walks both characters to the right (or left) until both have passed
    // their marks (Player Two `gap` behind Player One), jumping whatever stops
    // them. `stop` ends the walk early when it holds. False when the step
    // limit ran out first.
    bool walkTo(float x, int maxSteps, float gap = 2.0f, const std::function<bool()>& stop = {}) {
        for (int i = 0; i < maxSteps; ++i) {
            if (stop && stop()) return true;
            const float targets[2] = {x, x - gap};
            Intent intents[2];
            bool arrived = true;
            for (int p = 0; p < 2; ++p) {
                const float dx = targets[p] - position(p).x;
                if (std::fabs(dx) > 0.4f) {
                    arrived = false;
                    intents[p].move = dx > 0.0f ? 1 : -1;
                    intents[p].jump = shouldJump(p, intents[p].move);
                }
            }
            if (arrived) return true;
            step(intents[0], intents[1]);
        }
        return false;
    }

    // Fights the enemies `targets` lists (asked again at every step) until
    // `done` holds. Player Two aims the gun at the nearest one from where it
    // stands; Player One walks under it and strikes when it is in reach.
    bool fight(const std::function<std::vector<Entity*>()>& targets, const std::function<bool()>& done, int maxSteps) {
        for (int i = 0; i < maxSteps; ++i) {
            if (done()) return true;
            const std::vector<Entity*> enemies = targets();
            Intent intents[2];
            for (int p = 0; p < 2; ++p) {
                Entity* enemy = nearest(p, enemies);
                if (enemy) intents[p] = p == kTwo ? gunIntent(enemy) : meleeIntent(enemy);
            }
            step(intents[0], intents[1]);
        }
        return done();
    }

    // The living entities with an enemy combat component whose position lies
    // in [x0, x1].
    std::vector<Entity*> enemiesBetween(float x0, float x1) const {
        std::vector<Entity*> found;
        Area* a = area();
        if (!a) return found;
        for (auto& element : a->activeComponents.pool<CombatComponent>()) {
            CombatComponent& combat = element.value;
            Entity* owner = combat.owner();
            if (!owner || combat.type != CombatEntityType::ENEMY || combat.isDead()) continue;
            const float x = owner->transform().worldPosition().x;
            if (x >= x0 && x <= x1) found.push_back(owner);
        }
        return found;
    }

private:
    void setKey(int key, bool down) {
        const bool isDown = m_down.count(key) != 0;
        if (down == isDown) return;
        if (down) {
            m_game.pressKey(key);
            m_down.insert(key);
        } else {
            m_game.releaseKey(key);
            m_down.erase(key);
        }
    }

    // A jump is pressed on one step and held for the thrust, then let go so
    // the next one is a new press.
    void apply(int p, const Intent& intent) {
        const Keys& k = kKeys[p];
        setKey(k.left, intent.move < 0);
        setKey(k.right, intent.move > 0);
        setKey(k.attack, intent.attack);
        setKey(k.special, intent.special);
        setKey(k.use, intent.use);
        if (intent.jump && m_jumpHold[p] == 0) m_jumpHold[p] = kJumpHoldSteps;
        const bool holding = m_jumpHold[p] > kJumpReleaseSteps;
        setKey(k.jump, holding);
        if (m_jumpHold[p] > 0) --m_jumpHold[p];
    }

    // Jumps when the walk has stalled for a few steps (a step, a wall, a
    // character in the way).
    bool shouldJump(int p, int move) {
        const float x = position(p).x;
        if (move == 0 || std::fabs(x - m_lastX[p]) > 0.02f) {
            m_lastX[p] = x;
            m_stalled[p] = 0;
            return false;
        }
        return ++m_stalled[p] > kStallSteps;
    }

    Entity* nearest(int p, const std::vector<Entity*>& enemies) const {
        const glm::vec2 from = position(p);
        Entity* best = nullptr;
        float bestDistance = 1e30f;
        for (Entity* e : enemies) {
            const glm::vec2 d = glm::vec2(e->transform().worldPosition()) - from;
            const float distance = d.x * d.x + d.y * d.y;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = e;
            }
        }
        return best;
    }

    // Player Two: straight up when the enemy is nearly overhead, diagonally
    // when it is between, level when it is at gun height; otherwise closer.
    Intent gunIntent(Entity* enemy) {
        const glm::vec2 me = position(kTwo);
        const glm::vec2 them(enemy->transform().worldPosition());
        const float dx = them.x - me.x;
        const float above = me.y - them.y;  // world y points down
        const int toward = dx > 0.0f ? 1 : -1;
        Intent intent;
        if (above > 1.0f && std::fabs(dx) < 0.4f * above) {
            intent.jump = true;  // the up key aims up
            intent.attack = true;
        } else if (above > 1.0f && std::fabs(dx) < 2.4f * above) {
            intent.move = toward;
            intent.jump = true;
            intent.attack = true;
        } else if (std::fabs(above) <= 1.0f) {
            intent.move = std::fabs(dx) > 3.0f ? toward : 0;
            intent.attack = true;
            if (intent.move == 0) intent.move = std::fabs(dx) > 0.5f && (m_steps / 4) % 2 == 0 ? toward : 0;
        } else {
            intent.move = toward;
        }
        if (intent.move != 0 && !intent.jump) intent.jump = shouldJump(kTwo, intent.move);
        return intent;
    }

    // Player One: under the enemy, jumping to it when it hovers, striking
    // once it is within the baton's reach.
    Intent meleeIntent(Entity* enemy) {
        const glm::vec2 me = position(kOne);
        const glm::vec2 them(enemy->transform().worldPosition());
        const float dx = them.x - me.x;
        const float above = me.y - them.y;
        Intent intent;
        const int toward = dx > 0.0f ? 1 : -1;
        if (std::fabs(dx) > 1.0f)
            intent.move = toward;
        else if ((m_steps / 8) % 2 == 0)
            intent.move = toward;  // turn to face it
        intent.attack = std::fabs(dx) < 2.0f && above < 3.0f;
        intent.jump = std::fabs(dx) < 2.5f && above > 0.8f;
        if (intent.move != 0 && !intent.jump) intent.jump = shouldJump(kOne, intent.move);
        return intent;
    }

    static constexpr int kJumpHoldSteps = 30;  // pressed for 20 steps, then 10 released
    static constexpr int kJumpReleaseSteps = 10;
    static constexpr int kStallSteps = 6;

    HeadlessGame& m_game;
    std::function<Area*()> m_area;
    std::set<int> m_down;
    int m_jumpHold[2] = {0, 0};
    int m_stalled[2] = {0, 0};
    float m_lastX[2] = {0.0f, 0.0f};
    int m_steps = 0;
};

}  // namespace oska::test
