// The players' cheats: each test and toggle on the players of a small area,
// and the weapon cheats on stand-in behaviours with the members they touch.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_ui.h"
#include "engine/physics/oska_combat_component.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_cheats.h"
#include "game/ks_game_states.h"
#include "game/behaviors/ks_player_values.h"
#include "support/oska_headless_game.h"
#include "support/oska_restart_driver.h"

namespace {

using oska::Entity;
namespace cheats = game::cheats;

// The area has to hold entities named "Player One" and "Player Two", both with a CombatComponent;
// the fixture below asserts this before a test runs.
constexpr const char* kArea = "tests/data/areas/player_movement.area.json";

// The shield cheat's templates take the behaviour type as a parameter and use cooldown and upTime
// by name, so renaming either member here breaks the build or the test.
struct FakeShield final : oska::Behavior {
    explicit FakeShield(Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "FakeShield"; }
    float cooldown = 3.0f;
    float upTime = 3.0f;
};

struct FakeStunGun final : oska::Behavior {
    explicit FakeStunGun(Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "FakeStunGun"; }
    // Starts at the cheat's normal value, so the first toggle on a new gun turns the cheat on
    // instead of first setting it to normal.
    std::int32_t maxShots = 3;
};

class CheatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The area comes first: both entity pointers are looked up in it and point into it.
        game.loadArea(kArea);
        one = game.area()->findEntity("Player One");
        two = game.area()->findEntity("Player Two");
        // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use
        // these pointers and components without checking them again.
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        ASSERT_NE(one->get<game::PlayerMovement>(), nullptr);
        ASSERT_NE(one->getComponent<oska::CombatComponent>(), nullptr);
        ASSERT_NE(two->getComponent<oska::CombatComponent>(), nullptr);
    }
    // game::stunShots lives outside the fixture, so a value written by one test would otherwise
    // still be there for the next. TearDown also runs when an assertion has ended the test early.
    void TearDown() override { game::resetPlayerValues(); }

    oska::test::HeadlessGame game;
    // Borrowed from the loaded area, not owned; valid while game keeps that area.
    Entity* one = nullptr;
    Entity* two = nullptr;
};

}  // namespace

// Each row writes a raw start value, toggles once, then checks both the new value and the cheat's
// own on/off test. Writing the start value each time keeps a row independent of what the row
// before it left.
TEST_F(CheatsTest, TogglesSwitchBetweenTheNormalAndTheCheatValue) {
    using Get = std::function<float(Entity*)>;
    using Set = std::function<void(Entity*, float)>;
    const Get maxHealth = [](Entity* e) { return e->getComponent<oska::CombatComponent>()->max_health; };
    const Set setMaxHealth = [](Entity* e, float v) { e->getComponent<oska::CombatComponent>()->max_health = v; };
    const Get attack = [](Entity* e) { return e->getComponent<oska::CombatComponent>()->attack_amt; };
    const Set setAttack = [](Entity* e, float v) { e->getComponent<oska::CombatComponent>()->attack_amt = v; };
    // maxJumps is an integer but the table works in floats; the values used here (1, 2 and 1000)
    // convert both ways without loss.
    const Get jumps = [](Entity* e) { return float(e->get<game::PlayerMovement>()->maxJumps); };
    const Set setJumps = [](Entity* e, float v) { e->get<game::PlayerMovement>()->maxJumps = int(v); };
    const Get dash = [](Entity* e) { return e->get<game::PlayerMovement>()->dash_cooldown; };
    const Set setDash = [](Entity* e, float v) { e->get<game::PlayerMovement>()->dash_cooldown = v; };

    struct Case {
        const char* cheat;
        bool playerOne;
        Get get;
        Set set;
        // Plain function pointers are enough for the cheats, as they capture nothing; the
        // accessors above go through std::function.
        bool (*is)(Entity*);
        void (*toggle)(Entity*);
        float start;
        float after;
        // What the cheat's test must answer after the toggle, not before it.
        bool on;
    };
    // Normal values differ by player: maximum health 100 and 150, attack 20 and 5. A value that is
    // neither normal nor cheat depends on the cheat: attack 15 goes to 20 first and needs a second
    // toggle to reach 1500, while 2 jumps go straight to 1000. The last High Health row must leave
    // Player Two switched on, because the check after the loop reads the health it set.
    const Case cases[] = {
        {"High Health", true, maxHealth, setMaxHealth, cheats::isHighHealth, cheats::toggleHighHealth, 100, 10000,
         true},
        {"High Health", true, maxHealth, setMaxHealth, cheats::isHighHealth, cheats::toggleHighHealth, 10000, 100,
         false},
        {"High Health", false, maxHealth, setMaxHealth, cheats::isHighHealth, cheats::toggleHighHealth, 10000, 150,
         false},
        {"High Health", false, maxHealth, setMaxHealth, cheats::isHighHealth, cheats::toggleHighHealth, 150, 10000,
         true},
        {"1 Hit KO", true, attack, setAttack, cheats::isOneHitKO, cheats::toggleOneHitKO, 15, 20, false},
        {"1 Hit KO", true, attack, setAttack, cheats::isOneHitKO, cheats::toggleOneHitKO, 20, 1500, true},
        {"1 Hit KO", true, attack, setAttack, cheats::isOneHitKO, cheats::toggleOneHitKO, 1500, 20, false},
        {"1 Hit KO", false, attack, setAttack, cheats::isOneHitKO, cheats::toggleOneHitKO, 20, 5, false},
        {"1 Hit KO", false, attack, setAttack, cheats::isOneHitKO, cheats::toggleOneHitKO, 5, 1500, true},
        {"Infinite Jumps", true, jumps, setJumps, cheats::isInfiniteJumps, cheats::toggleInfiniteJumps, 1, 1000, true},
        {"Infinite Jumps", false, jumps, setJumps, cheats::isInfiniteJumps, cheats::toggleInfiniteJumps, 1000, 1,
         false},
        {"Infinite Jumps", true, jumps, setJumps, cheats::isInfiniteJumps, cheats::toggleInfiniteJumps, 2, 1000, true},
        {"Infinite Dash", true, dash, setDash, cheats::isInfiniteDash, cheats::toggleInfiniteDash, 5, 0, true},
        {"Infinite Dash", false, dash, setDash, cheats::isInfiniteDash, cheats::toggleInfiniteDash, 0, 0.9f, false},
    };
    for (const Case& c : cases) {
        Entity* player = c.playerOne ? one : two;
        // The std::string around the first part is needed: two C strings cannot be joined with +.
        SCOPED_TRACE(std::string(c.cheat) + (c.playerOne ? " on Player One from " : " on Player Two from ") +
                     std::to_string(c.start));
        c.set(player, c.start);
        c.toggle(player);
        EXPECT_FLOAT_EQ(c.get(player), c.after);
        EXPECT_EQ(c.is(player), c.on);
    }
    // High Health sets the current health with the maximum.
    EXPECT_FLOAT_EQ(two->getComponent<oska::CombatComponent>()->health, 10000.0f);
}

TEST_F(CheatsTest, PerPlayerTogglesLeaveOtherEntitiesAlone) {
    Entity* stranger = game.area()->createEntity("Drone");
    // The 15 is the attack amount, which the test reads back below.
    auto* combat = stranger->addComponent<oska::CombatComponent>(15.0f, oska::CombatEntityType::ENEMY);
    // This is the cheat's on value, so a toggle that did act on this entity would lower it to a
    // player's normal maximum and be noticed.
    combat->max_health = 10000.0f;
    cheats::toggleHighHealth(stranger);
    cheats::toggleOneHitKO(stranger);
    EXPECT_FLOAT_EQ(combat->max_health, 10000.0f);
    EXPECT_FLOAT_EQ(combat->attack_amt, 15.0f);
    EXPECT_TRUE(cheats::isHighHealth(stranger));  // the test itself is not per player

    // Missing pieces: tests false, toggles do nothing.
    Entity* bare = game.area()->createEntity("Bare");
    // The list compiles because the toggles share one signature; a cheat with another signature
    // needs its own call.
    for (auto toggle : {cheats::toggleHighHealth, cheats::toggleInfiniteJumps, cheats::toggleInfiniteDash,
                        cheats::toggleOneHitKO, cheats::toggleFastShieldRecharge, cheats::toggleInfiniteStunShots})
        toggle(bare);
    for (auto is : {cheats::isHighHealth, cheats::isInfiniteJumps, cheats::isInfiniteDash, cheats::isOneHitKO,
                    cheats::isFastShieldRecharge, cheats::isInfiniteStunShots})
        EXPECT_FALSE(is(bare));
    EXPECT_FALSE(cheats::isHighHealth(nullptr));
    // There is nothing to compare here: the check is that the call returns.
    cheats::toggleInfiniteDash(nullptr);

    // Player One carries no stun gun.
    game::stunShots = 2;
    // The shared count must stay at 2. A toggle that wrote it before looking for the gun would
    // leave 3 or 10000.
    cheats::toggleInfiniteStunShots(one);
    EXPECT_FALSE(cheats::isInfiniteStunShots(one));
    EXPECT_EQ(game::stunShots, 2);
}

TEST_F(CheatsTest, FastShieldRechargeSwitchesCooldownAndUpTime) {
    FakeShield* shield = one->add<FakeShield>();
    struct Case {
        float cooldown, upTime;
        float afterCooldown, afterUpTime;
        bool on;
    };
    // The rows follow one shield through three presses: 10 s goes to the normal 5, then to 0.1,
    // then back to 5. The up time moves with the cooldown, so the 3 in the first row is replaced
    // as well.
    const Case cases[] = {
        {10.0f, 3.0f, 5.0f, 5.0f, false},  // any other value: the normal one first
        {5.0f, 5.0f, 0.1f, 5.1f, true},
        {0.1f, 5.1f, 5.0f, 5.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cooldown);
        shield->cooldown = c.cooldown;
        shield->upTime = c.upTime;
        cheats::toggleFastShieldRechargeOn<FakeShield>(one);
        EXPECT_FLOAT_EQ(shield->cooldown, c.afterCooldown);
        EXPECT_FLOAT_EQ(shield->upTime, c.afterUpTime);
        EXPECT_EQ(cheats::isFastShieldRechargeOn<FakeShield>(one), c.on);
    }
    // The shield was added to Player One, so the test must answer false for a player without one.
    EXPECT_FALSE(cheats::isFastShieldRechargeOn<FakeShield>(two));
}

TEST_F(CheatsTest, InfiniteStunShotsSetsTheGunAndTheSharedCount) {
    FakeStunGun* gun = two->add<FakeStunGun>();
    // Neither 3 nor 10000, so both checks of the shared count below prove that the toggle wrote
    // it.
    game::stunShots = 1;
    cheats::toggleInfiniteStunShotsOn<FakeStunGun>(two);
    EXPECT_EQ(gun->maxShots, 10000);
    EXPECT_EQ(game::stunShots, 10000);
    EXPECT_EQ(oska::ScreenUISystem::hud.stunShots, 10000);  // the HUD sees it in the same step
    EXPECT_TRUE(cheats::isInfiniteStunShotsOn<FakeStunGun>(two));
    cheats::toggleInfiniteStunShotsOn<FakeStunGun>(two);
    EXPECT_EQ(gun->maxShots, 3);
    EXPECT_EQ(game::stunShots, 3);
    EXPECT_FALSE(cheats::isInfiniteStunShotsOn<FakeStunGun>(two));
    // Any other value goes to the normal one first: 7 becomes 3, not 10000.
    gun->maxShots = 7;
    cheats::toggleInfiniteStunShotsOn<FakeStunGun>(two);
    EXPECT_EQ(gun->maxShots, 3);
}

// ---- the options screen's CHEATS tab ----------------------------------------------------------

namespace {

// Every text (labels and button captions) one step of the states queues.
std::vector<std::string> textsOfOneStep(oska::Engine& engine) {
    // The frame is driven by hand instead of through game.step() so that the draw list can be read
    // after the update and before endFrame.
    engine.beginFrame();
    engine.updateFrame(0.016f);
    std::vector<std::string> texts;
    for (const oska::ui::DrawCommand& c : oska::ui::context().drawList) {
        // Built from pointer and length, so the copy holds exactly the text's characters and does
        // not depend on the draw list afterwards.
        if (c.text.text && c.text.length) texts.emplace_back(c.text.text, c.text.length);
    }
    engine.endFrame();
    return texts;
}

// Compares whole strings, so a caption that differs by just a trailing space is counted apart.
int count(const std::vector<std::string>& texts, const char* text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

class CheatsTabTest : public ::testing::Test {
protected:
    // The settings and the UI focus are shared by the whole process. Focus left by an earlier test
    // would make the key presses below land on other buttons.
    CheatsTabTest() {
        game::resetGameSettings();
        oska::ui::resetHover();
    }
    ~CheatsTabTest() override { game::resetGameSettings(); }
    oska::Engine& engine() { return game.engine(); }
    void tap(int key) { game.tapKey(key); }
    // Pushes the options screen, steps once, then searches the stack for it, since its index
    // depends on what the test pushed before. Returns null when it is not found, so callers assert
    // on the result.
    game::OptionsState* openCheats() {
        engine().pushState<game::OptionsState>();
        game.step();
        game::OptionsState* options = nullptr;
        for (int i = 0; i < engine().stackSize() && !options; ++i)
            options = dynamic_cast<game::OptionsState*>(engine().getState(i));
        // Set directly, without keys, so the texts on the page have to be read from a later step.
        if (options) options->tab = game::OptionsState::CHEATS;
        return options;
    }
    oska::test::HeadlessGame game;
};

}  // namespace

TEST_F(CheatsTabTest, WithoutPlayersOnlyTheMessageShows) {
    engine().pushState<game::WindowCloseState>();
    // An area without entities, unlike the loaded one in the next test.
    game.createArea();
    ASSERT_NE(openCheats(), nullptr);
    const auto texts = textsOfOneStep(engine());
    EXPECT_EQ(count(texts, "Cheats are only available to toggle while in game."), 1);
    EXPECT_EQ(count(texts, "High Health"), 0);
    EXPECT_EQ(count(texts, "Zivi"), 0);
}

TEST_F(CheatsTabTest, EachPlayersRowsToggleThatPlayersCheats) {
    engine().pushState<game::WindowCloseState>();
    game.loadArea(kArea);
    Entity* one = game.area()->findEntity("Player One");
    Entity* two = game.area()->findEntity("Player Two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(openCheats(), nullptr);

    const auto texts = textsOfOneStep(engine());
    EXPECT_EQ(count(texts, "Cheats are only available to toggle while in game."), 0);
    EXPECT_EQ(count(texts, "Zivi"), 1);
    EXPECT_EQ(count(texts, "Ridizev"), 1);
    EXPECT_EQ(count(texts, "High Health"), 2);
    EXPECT_EQ(count(texts, "1 Hit KO"), 2);
    // One player's caption ends in a space and the other's does not, so the two dash rows are
    // counted separately, once each, where High Health gives 2.
    EXPECT_EQ(count(texts, "Infinite Dash"), 1);
    EXPECT_EQ(count(texts, "Infinite Dash "), 1);
    EXPECT_EQ(count(texts, "Fast Shield Recharge"), 1);
    EXPECT_EQ(count(texts, "Infinite Stun Shots"), 1);

    // Focus a tab button, step right into Player One's first row and on down
    // the chain into Player Two's.
    oska::ui::resetHover();
    tap(GLFW_KEY_S);
    tap(GLFW_KEY_D);
    tap(GLFW_KEY_ENTER);
    game.step(2);
    EXPECT_TRUE(cheats::isHighHealth(one));
    // Both players have a row with this caption; this shows that the press reached the right one.
    EXPECT_FALSE(cheats::isHighHealth(two));
    // Player One has five cheats, so five steps down from the first row reach Player Two's first
    // row. A row added to or taken from Player One's list changes this number.
    for (int i = 0; i < 5; ++i) tap(GLFW_KEY_S);
    tap(GLFW_KEY_ENTER);
    game.step(2);
    EXPECT_TRUE(cheats::isHighHealth(two));
    EXPECT_FLOAT_EQ(two->getComponent<oska::CombatComponent>()->health, 10000.0f);
}

namespace {

// The cheats each player can turn on, by the names on the page.
struct PlayerCheat {
    // The entity's name in the area, used to look the player up.
    const char* player;
    const char* name;
    bool (*isOn)(Entity*);
    void (*toggle)(Entity*);
};
// The order matters: the restart test turns on the entries with an even index. With five entries
// per player, a cheat that both have gets opposite settings (High Health is entry 0, on, and entry
// 5, off), so a value carried over to the wrong player fails the test.
const PlayerCheat kPlayerCheats[] = {
    {"Player One", "High Health", cheats::isHighHealth, cheats::toggleHighHealth},
    {"Player One", "Infinite Jumps", cheats::isInfiniteJumps, cheats::toggleInfiniteJumps},
    {"Player One", "Infinite Dash", cheats::isInfiniteDash, cheats::toggleInfiniteDash},
    {"Player One", "1 Hit KO", cheats::isOneHitKO, cheats::toggleOneHitKO},
    {"Player One", "Fast Shield Recharge", cheats::isFastShieldRecharge, cheats::toggleFastShieldRecharge},
    {"Player Two", "High Health", cheats::isHighHealth, cheats::toggleHighHealth},
    {"Player Two", "Infinite Jumps", cheats::isInfiniteJumps, cheats::toggleInfiniteJumps},
    {"Player Two", "Infinite Dash", cheats::isInfiniteDash, cheats::toggleInfiniteDash},
    {"Player Two", "1 Hit KO", cheats::isOneHitKO, cheats::toggleOneHitKO},
    {"Player Two", "Infinite Stun Shots", cheats::isInfiniteStunShots, cheats::toggleInfiniteStunShots},
};

}  // namespace

// Cheats are options like the others: those turned on stay on, and those
// left off stay off, when the level starts again, whichever way a player
// starts it again (the death screen's RESTART, the pause's RESTART LEVEL,
// the title's START GAME after EXIT TO MAIN MENU).
TEST(CheatsAcrossRestarts, StayAsTheyWereSetWhenTheLevelStartsAgain) {
    game::resetGameSettings();
    game::PlayerMovement::resetSharedValues();
    oska::ui::resetHover();
    oska::test::HeadlessGame game;
    // The driver steps the game through a lambda that holds it by reference, so game is declared
    // first and destroyed last.
    oska::test::RestartDriver driver(game.engine(), [&](int steps) { game.step(steps); });
    ASSERT_TRUE(driver.startMainLevel()) << driver.failure();
    // Looks the player up in the driver's current level on each call. A restart can replace the
    // level, so an Entity pointer must not be kept across one.
    auto player = [&](const char* name) { return driver.level()->area()->findEntity(name); };
    // Every other cheat of each player on: a mix of on and off.
    bool wanted[std::size(kPlayerCheats)] = {};
    for (std::size_t i = 0; i < std::size(kPlayerCheats); ++i) {
        const PlayerCheat& c = kPlayerCheats[i];
        wanted[i] = i % 2 == 0;
        Entity* p = player(c.player);
        ASSERT_NE(p, nullptr);
        // As a player does: pressed until on (from a level's own value the
        // first press sets the normal one).
        for (int press = 0; press < 2 && c.isOn(p) != wanted[i]; ++press) c.toggle(p);
        // Fatal, because the checks after each restart mean nothing unless the starting mix was
        // reached.
        ASSERT_EQ(c.isOn(p), wanted[i]) << c.player << ", " << c.name;
    }
    // The ways run one after another in the same game and the cheats are not set again in between,
    // so each later restart also relies on the earlier ones having kept them.
    for (const auto way : oska::test::RestartDriver::kWays) {
        SCOPED_TRACE(oska::test::RestartDriver::wayName(way));
        ASSERT_TRUE(driver.restart(way)) << driver.failure();
        for (std::size_t i = 0; i < std::size(kPlayerCheats); ++i) {
            const PlayerCheat& c = kPlayerCheats[i];
            Entity* p = player(c.player);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(c.isOn(p), wanted[i]) << c.player << ", " << c.name;
        }
    }
    // This test has no fixture to clean up after it, so the shared settings and movement values
    // are put back here.
    game::resetGameSettings();
    game::PlayerMovement::resetSharedValues();
}
