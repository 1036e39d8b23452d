#include "game/behaviors/player_behavior.h"

#include <string>

#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"

namespace game {

namespace {

struct StateRow {
    const char* animation;
    bool repeat;
    bool restart;
};

// Rows of the table by state; the two characters differ in states 7 and 8,
// and only Player Two has states 9 to 12.
constexpr StateRow kPlayerTwoStates[Animator::kStateCount] = {
    {"Stand", false, true},    {"Run", true, true},          {"GunRun", true, false},   {"Jump", false, true},
    {"Fall", false, true},     {"Land", false, true},        {"Flinch", false, true},   {"StandShot", true, false},
    {"Stun", true, true},      {"StandshotUp", true, false}, {"GunRunUp", true, false}, {"StandShot45", true, false},
    {"GunRun45", true, false}, {"Caught", false, true},
};
constexpr StateRow kPlayerOneAttack = {"Melee", true, false};
constexpr StateRow kPlayerOneSpecial = {"Shield", true, true};

// Transitions, row = current state, column = requested state: 'I' takes effect
// at once, 'W' once the running animation has finished, '-' is refused.
constexpr const char* kTransitions[Animator::kStateCount] = {
    "-IIIIIIIIIIIII",  // Stand
    "I-III-IIIIIIII",  // Run
    "IWIWWWWIIIIIII",  // GunRun
    "--I-W--IIIIIII",  // Jump
    "-----I-II----I",  // Fall
    "WWWI---IIIWIWI",  // Land
    "WWW--W-IIIWIWI",  // Flinch
    "WWIWWWW-IIIIII",  // Attack
    "WWWWWWWW-WWWWI",  // Special
    "WWIWWWWW-IIIII",  // StandshotUp
    "IWIWWWWW-IIIII",  // GunRunUp
    "WWIWWWWW-IIIII",  // StandShot45
    "IWIWWWWW-IIIII",  // GunRun45
    "--------------",  // Caught: no way out
};

// States that only the shooting character has.
bool shooterOnly(std::int32_t state) { return state >= 9 && state <= 12; }

}  // namespace

Animator::Animator(std::int32_t initial) {
    if (!checkIndex(initial)) initial = static_cast<std::int32_t>(AnimState::Stand);
    m_current = initial;
    m_pendingState = initial;
}

bool Animator::checkIndex(std::int32_t index) {
    if (index >= 0 && index < kStateCount) return true;
    oska::assertHandler("game/behaviors/player_behavior", 191, "The Animator is in an invalid state.");
    return false;
}

Animator::State& Animator::stateAt(std::int32_t index) {
    if (checkIndex(index)) return m_states[static_cast<std::size_t>(index)];
    // Whatever a caller wrote into it last time is gone.
    m_invalid = State();
    return m_invalid;
}

void Animator::addState(std::int32_t index, std::int32_t id, const char* animation, bool repeat, bool restart) {
    if (!checkIndex(index)) return;
    State& state = m_states[static_cast<std::size_t>(index)];
    state.id = id;
    state.animation = animation ? animation : "";
    state.repeat = repeat;
    state.restart = restart;
}

void Animator::addTransition(std::int32_t from, std::int32_t to, bool interrupts) {
    if (!checkIndex(from) || !checkIndex(to)) return;
    auto& table = m_states[static_cast<std::size_t>(from)].transitions;
    if (table.contains(to)) return;
    table.insert(to, Transition{interrupts, to});
}

void Animator::setUp(bool isPlayerOne) {
    for (std::int32_t i = 0; i < kStateCount; ++i) {
        if (isPlayerOne && shooterOnly(i)) continue;
        StateRow row = kPlayerTwoStates[i];
        if (isPlayerOne && i == static_cast<std::int32_t>(AnimState::Attack)) row = kPlayerOneAttack;
        if (isPlayerOne && i == static_cast<std::int32_t>(AnimState::Special)) row = kPlayerOneSpecial;
        addState(i, i, row.animation, row.repeat, row.restart);
    }
    for (std::int32_t from = 0; from < kStateCount; ++from) {
        if (isPlayerOne && shooterOnly(from)) continue;
        for (std::int32_t to = 0; to < kStateCount; ++to) {
            if (isPlayerOne && shooterOnly(to)) continue;
            const char cell = kTransitions[from][to];
            if (cell != '-') addTransition(from, to, cell == 'I');
        }
    }
}

bool Animator::requestState(std::int32_t target) {
    if (!checkIndex(target)) return false;
    if (!checkIndex(m_current) || !checkIndex(m_pendingState)) return false;
    const Transition* entry = m_states[static_cast<std::size_t>(m_current)].transitions.findValue(target);
    if (target == m_current) m_reRequested = true;
    if (!entry) return false;

    if (!m_reRequested && m_pendingState == m_current) {
        m_pendingInterrupts = entry->interrupts;
        m_pendingState = entry->target;
        return true;
    }
    // A request is pending already, or the current state was asked for again
    // in this step: only a request that interrupts from both the current and
    // the pending state replaces it.
    if (entry->interrupts) {
        const Transition* fromPending =
            m_states[static_cast<std::size_t>(m_pendingState)].transitions.findValue(target);
        if (fromPending && fromPending->interrupts) {
            m_pendingInterrupts = true;
            m_pendingState = target;
        }
    }
    return true;
}

bool Animator::advance(const oska::AnimationComponent& animation) {
    m_reRequested = false;
    if (m_pendingState == m_current) return false;
    if (!m_pendingInterrupts && !animation.isFinished()) return false;
    if (!checkIndex(m_pendingState)) return false;
    m_current = m_pendingState;
    return true;
}

bool stepIsPaused() {
    const oska::Engine* engine = oska::getEngine();
    return engine && engine->getMode() == oska::MODE_PAUSED;
}

}  // namespace game
