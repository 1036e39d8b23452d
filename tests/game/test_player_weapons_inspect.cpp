// The editor fields of Player Two's gun, stun gun and stun bullet: each row
// edits the value it names, dragged or clicked in a GUI context of its own.

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_player_values.h"
#include "game/behaviors/player_behavior.h"
#include "support/oska_gui_frames.h"
#include "support/oska_headless_game.h"

namespace {

// Simulates a mouse over the fields that a behavior draws in onInspect, then checks which value
// has changed. The fields are drawn anew in each frame, so a drag or click is a series of frames
// with the mouse state set before each. Rows count from 0 in the order drawn, so adding or moving
// a field shifts the numbers the tests use.
class WeaponInspectors : public ::testing::Test, protected oska::test::GuiFrames {
protected:
    void SetUp() override {
        game::resetPlayerValues();
        openGui();
        // An empty frame gets the new GUI context going before a test draws its fields.
        frame([] {});
    }
    void TearDown() override {
        closeGui();
        game::resetPlayerValues();
    }

    void frame(const std::function<void()>& fields) {
        beginFrame();
        fields();
        endFrame();
    }
    // Presses on the row, moves right by 20 steps of 10 pixels, releases.
    void drag(int n, const std::function<void()>& fields) {
        const ImVec2 at = row(n, 8.0f);
        // The mouse rests on the row for a frame before it is pressed, so that the field is
        // already hovered when the button goes down.
        mouse = at;
        down = false;
        frame(fields);
        down = true;
        frame(fields);
        for (int i = 1; i <= 20; ++i) {
            mouse = ImVec2(at.x + 10.0f * static_cast<float>(i), at.y);
            frame(fields);
        }
        down = false;
        frame(fields);
        // Parks the mouse off the rows, so that the next drag or click starts with nothing
        // hovered.
        mouse = kAway;
        frame(fields);
    }
    void click(int n, const std::function<void()>& fields) {
        mouse = row(n, 8.0f);
        down = false;
        frame(fields);
        down = true;
        frame(fields);
        // The button is released while still over the row, since a checkbox changes on release and
        // not on press.
        down = false;
        frame(fields);
        mouse = kAway;
        frame(fields);
    }
    oska::test::HeadlessGame game;
    oska::Area& area = game.createArea();
};

TEST_F(WeaponInspectors, GunFieldsEditTheirValues) {
    auto* shoot = area.createEntity("Gun")->add<game::Shoot>();
    const auto fields = [&] { shoot->onInspect(); };
    // Drawn once before the mouse goes near it, so the rows exist when their positions are needed.
    frame(fields);
    drag(0, fields);
    EXPECT_GT(shoot->cooldown, 0.2f);
    drag(1, fields);
    EXPECT_GT(shoot->velocity, 10.0f);
    drag(2, fields);
    EXPECT_GT(shoot->lifeTime, 3.0f);
    click(3, fields);
    EXPECT_TRUE(shoot->fullRotation);
    // Clicking row 3 must not change its neighbour.
    EXPECT_FALSE(shoot->beamMode);
    click(4, fields);
    EXPECT_TRUE(shoot->beamMode);
}

TEST_F(WeaponInspectors, StunGunFieldsEditTheGunAndTheSharedShotCount) {
    auto* stun = area.createEntity("Stun Gun")->add<game::PlayerShootStun>();
    const auto fields = [&] { stun->onInspect(); };
    frame(fields);
    const float before[5] = {stun->cooldown, stun->velocity, stun->lifeTime, stun->growthSpeed, stun->growthAmount};
    for (int n = 0; n < 5; ++n) drag(n, fields);
    const float after[5] = {stun->cooldown, stun->velocity, stun->lifeTime, stun->growthSpeed, stun->growthAmount};
    for (int n = 0; n < 5; ++n) EXPECT_GT(after[n], before[n]) << "row " << n;
    drag(5, fields);
    EXPECT_GT(stun->maxShots, 3);
    // Raising the limit leaves the shared count at 3; row 6 edits that count.
    EXPECT_EQ(game::stunShots, 3);
    drag(6, fields);
    EXPECT_GT(game::stunShots, 3);
}

TEST_F(WeaponInspectors, StunBulletFieldsEditTheGrowth) {
    auto* shot = area.createEntity("Stun Bullet")->add<game::BulletStunMovement>(1.0f, 2.0f);
    const auto fields = [&] { shot->onInspect(); };
    frame(fields);
    drag(0, fields);
    EXPECT_GT(shot->Growth_Speed, 1.0f);
    // Still the 2 given at creation, so row 0 edits the speed alone.
    EXPECT_FLOAT_EQ(shot->Growth_Amount, 2.0f);
    drag(1, fields);
    EXPECT_GT(shot->Growth_Amount, 2.0f);
}

}  // namespace
