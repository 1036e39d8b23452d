#pragma once
// The players' movement, melee, shield and weapons.

#include <array>
#include <cstdint>

#include "engine/data_structures/oska_hash_table.h"
#include "engine/ecs/oska_behavior.h"

namespace oska {
class AnimationComponent;
class Entity;
}  // namespace oska

namespace game {

// The animation states of a player character, indices into the animator's
// table.
enum class AnimState : std::int32_t {
    Stand = 0,
    Run = 1,
    GunRun = 2,
    Jump = 3,
    Fall = 4,
    Land = 5,
    Flinch = 6,
    Attack = 7,
    Special = 8,
    StandshotUp = 9,
    GunRunUp = 10,
    StandShot45 = 11,
    GunRun45 = 12,
    Caught = 13,
};

// Chooses which sprite animation a player shows. Behaviours request states;
// each state's table says whether a request is accepted, and whether it takes
// effect at once (interrupts) or once the running animation has finished.
// Once per step the owner advances the animator and, when the state changed,
// plays the new state's animation.
class Animator {
public:
    static constexpr std::int32_t kStateCount = 14;

    struct Transition {
        bool interrupts = false;
        std::int32_t target = 0;
    };
    struct State {
        std::int32_t id = 0;
        const char* animation = "";  // name of the sprite-sheet animation
        bool repeat = false;
        bool restart = false;
        oska::HashTable<std::int32_t, Transition, 16> transitions;  // by target state
    };

    explicit Animator(std::int32_t initial = static_cast<std::int32_t>(AnimState::Stand));
    explicit Animator(AnimState initial) : Animator(static_cast<std::int32_t>(initial)) {}

    // Fills the states and transition tables of Player One (the melee
    // character, without states 9 to 12) or Player Two.
    void setUp(bool isPlayerOne);
    void addState(std::int32_t index, std::int32_t id, const char* animation, bool repeat, bool restart);
    // Adds the entry; an entry that already exists keeps its first value.
    void addTransition(std::int32_t from, std::int32_t to, bool interrupts);

    // True when the current state has an entry for target, whether or not the
    // request became pending.
    bool requestState(std::int32_t target);
    bool requestState(AnimState target) { return requestState(static_cast<std::int32_t>(target)); }
    // Takes the pending state when it interrupts or the running animation has
    // finished; true when the state changed.
    bool advance(const oska::AnimationComponent& animation);

    State& currentState() { return stateAt(m_current); }
    // The slot at the index; an index outside the table is reported through
    // the assertion handler and gives a blank state that belongs to no slot.
    State& stateAt(std::int32_t index);

    std::int32_t current() const { return m_current; }
    std::int32_t pendingState() const { return m_pendingState; }
    bool pendingInterrupts() const { return m_pendingInterrupts; }
    bool reRequested() const { return m_reRequested; }

private:
    static bool checkIndex(std::int32_t index);

    std::array<State, kStateCount> m_states;
    std::int32_t m_current;
    bool m_pendingInterrupts = false;
    std::int32_t m_pendingState;
    bool m_reRequested = false;
    State m_invalid;
};

class PlayerMovement final : public oska::Behavior {
public:
    // The entity named "Player One" is the melee character; its animator gets
    // that character's states.
    explicit PlayerMovement(oska::Entity* owner, std::int32_t player = 0);
    const char* getName() const override { return "PlayerMovement"; }

    Animator animator;

private:
    std::int32_t m_player;
};

class Melee final : public oska::Behavior {
public:
    explicit Melee(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Melee_behavior"; }
};

class Shield final : public oska::Behavior {
public:
    explicit Shield(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "ShieldBehavior"; }
};

class Shoot final : public oska::Behavior {
public:
    explicit Shoot(oska::Entity* owner, float a = 10.0f, float b = 3.0f, float c = 0.2f)
        : oska::Behavior(owner), m_a(a), m_b(b), m_c(c) {}
    const char* getName() const override { return "Player Shoot"; }

private:
    float m_a;
    float m_b;
    float m_c;
};

class PlayerShootStun final : public oska::Behavior {
public:
    explicit PlayerShootStun(oska::Entity* owner, float a = 3.0f, float b = 10.0f, float c = 0.9f)
        : oska::Behavior(owner), m_a(a), m_b(b), m_c(c) {}
    const char* getName() const override { return "Player Shoot Stun"; }

private:
    float m_a;
    float m_b;
    float m_c;
};

}  // namespace game
