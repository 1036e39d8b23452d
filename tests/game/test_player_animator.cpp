#include <gtest/gtest.h>

#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "game/behaviors/player_behavior.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using game::Animator;
using game::AnimState;

namespace {

constexpr int kStates = Animator::kStateCount;

// Player Two's transitions, row = current state, column = requested state:
// 'I' at once, 'W' once the animation has finished, '-' refused.
const char* const kPlayerTwoTable[kStates] = {
    // 0 1 2 3 4 5 6 7 8 9 10 11 12 13
    "-IIIIIIIIIIIII",  //  0 Stand
    "I-III-IIIIIIII",  //  1 Run
    "IWIWWWWIIIIIII",  //  2 GunRun
    "--I-W--IIIIIII",  //  3 Jump
    "-----I-II----I",  //  4 Fall
    "WWWI---IIIWIWI",  //  5 Land
    "WWW--W-IIIWIWI",  //  6 Flinch
    "WWIWWWW-IIIIII",  //  7 Attack
    "WWWWWWWW-WWWWI",  //  8 Special
    "WWIWWWWW-IIIII",  //  9 StandshotUp
    "IWIWWWWW-IIIII",  // 10 GunRunUp
    "WWIWWWWW-IIIII",  // 11 StandShot45
    "IWIWWWWW-IIIII",  // 12 GunRun45
    "--------------",  // 13 Caught
};

bool shooterOnly(int state) { return state >= 9 && state <= 12; }

char expectedCell(bool playerOne, int from, int to) {
    if (playerOne && (shooterOnly(from) || shooterOnly(to))) return '-';
    return kPlayerTwoTable[from][to];
}

struct StateRow {
    const char* animation;
    bool repeat;
    bool restart;
};
const StateRow kPlayerTwoStates[kStates] = {
    {"Stand", false, true},    {"Run", true, true},          {"GunRun", true, false},   {"Jump", false, true},
    {"Fall", false, true},     {"Land", false, true},        {"Flinch", false, true},   {"StandShot", true, false},
    {"Stun", true, true},      {"StandshotUp", true, false}, {"GunRunUp", true, false}, {"StandShot45", true, false},
    {"GunRun45", true, false}, {"Caught", false, true},
};

Animator playerAnimator(bool playerOne, int initial = 0) {
    Animator animator(initial);
    animator.setUp(playerOne);
    return animator;
}

// An animation component whose current animation is still running, or one
// that has finished.
struct Animations {
    oska::SpriteSheetFrames frames{oska::SpriteSheetFrame{}};
    oska::AnimationComponent running;
    oska::AnimationComponent finished;
    Animations() {
        running.frames = &frames;
        running.finished = false;
        finished.frames = &frames;
        finished.finished = true;
    }
};

}  // namespace

TEST(PlayerAnimator, StatesOfBothPlayers) {
    for (bool playerOne : {false, true}) {
        Animator animator = playerAnimator(playerOne);
        EXPECT_EQ(animator.current(), 0);
        for (int i = 0; i < kStates; ++i) {
            SCOPED_TRACE(std::string(playerOne ? "Player One" : "Player Two") + " state " + std::to_string(i));
            const Animator::State& state = animator.stateAt(i);
            if (playerOne && shooterOnly(i)) {
                EXPECT_EQ(state.id, 0);
                EXPECT_STREQ(state.animation, "");
                EXPECT_FALSE(state.repeat);
                EXPECT_FALSE(state.restart);
                continue;
            }
            StateRow row = kPlayerTwoStates[i];
            if (playerOne && i == 7) row = {"Melee", true, false};
            if (playerOne && i == 8) row = {"Shield", true, true};
            EXPECT_EQ(state.id, i);
            EXPECT_STREQ(state.animation, row.animation);
            EXPECT_EQ(state.repeat, row.repeat);
            EXPECT_EQ(state.restart, row.restart);
        }
    }
}

// Every cell of both tables, through the table itself and through a request
// from a fresh animator in the row's state: accepted or refused, then taken at
// once or only after the running animation has finished.
TEST(PlayerAnimator, EveryTransitionCellOfBothPlayers) {
    Animations animations;
    for (bool playerOne : {false, true}) {
        for (int from = 0; from < kStates; ++from) {
            for (int to = 0; to < kStates; ++to) {
                const char cell = expectedCell(playerOne, from, to);
                SCOPED_TRACE(std::string(playerOne ? "Player One " : "Player Two ") + std::to_string(from) + " -> " +
                             std::to_string(to) + " '" + cell + "'");
                Animator animator = playerAnimator(playerOne, from);
                const Animator::Transition* entry = animator.stateAt(from).transitions.findValue(to);
                if (cell == '-') {
                    EXPECT_EQ(entry, nullptr);
                } else {
                    ASSERT_NE(entry, nullptr);
                    EXPECT_EQ(entry->target, to);
                    EXPECT_EQ(entry->interrupts, cell == 'I');
                }

                EXPECT_EQ(animator.requestState(to), cell != '-');
                if (cell == '-' || from == to) {
                    // Refused, or the running state itself: nothing pending.
                    EXPECT_EQ(animator.pendingState(), from);
                    EXPECT_FALSE(animator.advance(animations.finished));
                    EXPECT_EQ(animator.current(), from);
                    continue;
                }
                EXPECT_EQ(animator.pendingState(), to);
                EXPECT_EQ(animator.pendingInterrupts(), cell == 'I');
                EXPECT_EQ(animator.advance(animations.running), cell == 'I');
                if (cell == 'W') {
                    EXPECT_EQ(animator.current(), from);
                    EXPECT_TRUE(animator.advance(animations.finished));
                }
                EXPECT_EQ(animator.current(), to);
                EXPECT_EQ(animator.currentState().id, to);
            }
        }
    }
}

TEST(PlayerAnimator, RequestSequences) {
    Animations animations;
    const int Stand = 0, Run = 1, GunRun = 2, Jump = 3, Fall = 4, Land = 5, Caught = 13;

    // From Jump, Fall waits for the jump animation; Land is refused.
    {
        Animator a = playerAnimator(false, Jump);
        EXPECT_FALSE(a.requestState(Land));
        EXPECT_TRUE(a.requestState(Fall));
        EXPECT_FALSE(a.advance(animations.running));
        EXPECT_EQ(a.current(), Jump);
        EXPECT_TRUE(a.advance(animations.finished));
        EXPECT_EQ(a.current(), Fall);
    }
    // Stand asked for again is refused but marked; Run in the same step still
    // becomes pending (it interrupts from Stand, the state pending then).
    {
        Animator a = playerAnimator(false);
        EXPECT_FALSE(a.requestState(Stand));
        EXPECT_TRUE(a.reRequested());
        EXPECT_TRUE(a.requestState(Run));
        EXPECT_EQ(a.pendingState(), Run);
        EXPECT_TRUE(a.pendingInterrupts());
        EXPECT_TRUE(a.advance(animations.running));
        EXPECT_EQ(a.current(), Run);
        EXPECT_FALSE(a.reRequested());
    }
    // Fall replaces a pending Run (both interrupt); Run does not replace a
    // pending Fall (Fall has no entry for Run) but is still accepted.
    {
        Animator a = playerAnimator(false);
        EXPECT_TRUE(a.requestState(Run));
        EXPECT_TRUE(a.requestState(Fall));
        EXPECT_EQ(a.pendingState(), Fall);
        EXPECT_TRUE(a.requestState(Run));
        EXPECT_EQ(a.pendingState(), Fall);
        EXPECT_TRUE(a.advance(animations.running));
        EXPECT_EQ(a.current(), Fall);
    }
    // GunRun asked for again and then Run in the same step: nothing new is
    // pending. Run alone waits for the GunRun animation.
    {
        Animator a = playerAnimator(false, GunRun);
        EXPECT_TRUE(a.requestState(GunRun));
        EXPECT_TRUE(a.requestState(Run));
        EXPECT_EQ(a.pendingState(), GunRun);
        EXPECT_FALSE(a.advance(animations.finished));
        EXPECT_TRUE(a.requestState(Run));
        EXPECT_EQ(a.pendingState(), Run);
        EXPECT_FALSE(a.pendingInterrupts());
        EXPECT_FALSE(a.advance(animations.running));
        EXPECT_FALSE(a.advance(animations.running));
        EXPECT_EQ(a.current(), GunRun);
        EXPECT_TRUE(a.advance(animations.finished));
        EXPECT_EQ(a.current(), Run);
    }
    // Once caught there is no way out, for either player.
    for (bool playerOne : {false, true}) {
        Animator a = playerAnimator(playerOne);
        EXPECT_TRUE(a.requestState(AnimState::Caught));
        EXPECT_TRUE(a.advance(animations.running));
        EXPECT_EQ(a.current(), Caught);
        for (int target = 0; target < kStates; ++target) EXPECT_FALSE(a.requestState(target)) << target;
        EXPECT_FALSE(a.advance(animations.finished));
    }
    // Player One has no shooting states.
    {
        Animator a = playerAnimator(true);
        EXPECT_FALSE(a.requestState(9));
        EXPECT_EQ(a.pendingState(), Stand);
    }
}

// An index outside the table is reported and refused: nothing is read or
// written outside the fourteen slots.
TEST(PlayerAnimator, IndicesOutsideTheTableAreRefused) {
    oska::test::AssertCapture asserts;
    Animations animations;
    Animator a = playerAnimator(false);
    ASSERT_TRUE(a.requestState(AnimState::Run));

    for (int bad : {-1, kStates, 1000}) {
        SCOPED_TRACE(bad);
        const std::size_t before = asserts.entries().size();
        EXPECT_FALSE(a.requestState(bad));
        EXPECT_EQ(a.pendingState(), 1);
        EXPECT_TRUE(a.pendingInterrupts());
        EXPECT_FALSE(a.reRequested());

        a.addState(bad, 5, "Elsewhere", true, true);
        a.addTransition(bad, 0, true);
        a.addTransition(0, bad, true);
        EXPECT_EQ(a.stateAt(0).transitions.findValue(bad), nullptr);

        // The blank state handed out for a bad index belongs to no slot.
        Animator::State& blank = a.stateAt(bad);
        blank.animation = "Scribbled";
        blank.transitions.insert(0, Animator::Transition{true, 0});
        EXPECT_STREQ(a.stateAt(bad).animation, "");
        EXPECT_TRUE(a.stateAt(bad).transitions.empty());

        ASSERT_EQ(asserts.entries().size(), before + 7);
        for (std::size_t i = before; i < asserts.entries().size(); ++i) {
            EXPECT_EQ(asserts.entries()[i].path, "game/behaviors/player_behavior");
            EXPECT_EQ(asserts.entries()[i].line, 191);
            EXPECT_EQ(asserts.entries()[i].message, "The Animator is in an invalid state.");
        }
    }
    // The real slots are as set up.
    for (int i = 0; i < kStates; ++i) {
        EXPECT_EQ(a.stateAt(i).id, i);
        EXPECT_STREQ(a.stateAt(i).animation, kPlayerTwoStates[i].animation);
    }
    EXPECT_TRUE(a.advance(animations.running));
    EXPECT_EQ(a.current(), 1);

    // A bad initial state starts the animator standing.
    Animator fromBad(99);
    EXPECT_EQ(fromBad.current(), 0);
    EXPECT_EQ(fromBad.pendingState(), 0);
}

TEST(PlayerAnimator, TheMovementBehaviourSetsUpItsCharacter) {
    oska::test::HeadlessGame game;
    oska::Area& area = game.createArea();
    oska::Entity* one = area.createEntity("Player One");
    oska::Entity* two = area.createEntity("Player Two");
    game::PlayerMovement* melee = one->add<game::PlayerMovement>(0);
    game::PlayerMovement* shooter = two->add<game::PlayerMovement>(1);
    EXPECT_STREQ(melee->animator.stateAt(7).animation, "Melee");
    EXPECT_STREQ(melee->animator.stateAt(9).animation, "");
    EXPECT_STREQ(shooter->animator.stateAt(7).animation, "StandShot");
    EXPECT_STREQ(shooter->animator.stateAt(9).animation, "StandshotUp");
    EXPECT_EQ(shooter->animator.current(), static_cast<int>(AnimState::Stand));
}
