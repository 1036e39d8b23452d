// The editor side of the juke and suicide drones: their inspector fields edit
// the drone's members at drag speed 0.01, and their debug overlays draw the
// detection circles.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "game/ai/ks_shoot_juke_drone.h"
#include "game/ai/ks_suicide_drone.h"
#include "support/oska_gui_frames.h"
#include "support/oska_headless_game.h"

namespace {

using oska::test::GuiFrames;

// Fixture that drives drone inspectors through simulated ImGui frames. GuiFrames supplies the GUI
// and the mouse state, and each test gets its own headless game and area to create drones in. A
// test wraps onInspect() in a Widget, and drag() replays it every frame because ImGui widgets
// exist only while they are being submitted.
class DroneInspectors : public ::testing::Test, protected GuiFrames {
protected:
    using Widget = std::function<void()>;

    void SetUp() override {
        openGui();
        frame([] {});
    }
    void TearDown() override { closeGui(); }

    void frame(const Widget& widget) {
        beginFrame();
        widget();
        endFrame();
    }
    // ImGui hashes a label together with the current ID stack, so the ID is taken inside a frame.
    // It matches the field only if the inspector submits that field at the same stack level.
    ImGuiID idOf(const std::string& label) {
        ImGuiID id = 0;
        frame([&] { id = ImGui::GetID(label.c_str()); });
        return id;
    }
    // Drags the field right by steps x 10 pixels: 0.1 per step at the
    // fields' drag speed of 0.01.
    bool drag(const std::string& label, int steps, const Widget& widget) {
        const ImGuiID id = idOf(label);
        ImVec2 at{};
        bool found = false;
        // Probes downwards in 2 pixel steps, at most 300 rows. Each probe needs a whole frame,
        // since HoveredId is set while the widget is submitted.
        for (float y = start.y; y < start.y + 600.0f && !found; y += 2.0f) {
            mouse = ImVec2(start.x + 100.0f, y);
            frame(widget);
            if (GImGui->HoveredId == id) {
                at = mouse;
                found = true;
            }
        }
        if (!found) {
            mouse = kAway;
            // A fatal ASSERT needs a void function, so this records a failure and returns false
            // for the caller's ASSERT_TRUE to stop on.
            ADD_FAILURE() << "no field " << label;
            return false;
        }
        mouse = at;
        down = false;
        // One frame with the button up over the field, then one with it down, gives ImGui a fresh
        // click that activates the field before any movement.
        frame(widget);
        down = true;
        frame(widget);
        for (int i = 1; i <= steps; ++i) {
            mouse = ImVec2(at.x + 10.0f * static_cast<float>(i), at.y);
            frame(widget);
        }
        // Releasing ends the edit. A field left active would keep the others from being hovered in
        // the next drag's scan.
        down = false;
        frame(widget);
        mouse = kAway;
        frame(widget);
        return true;
    }

    oska::test::HeadlessGame game;
    // Must stay below game, because members initialise in declaration order and this one calls
    // into it.
    oska::Area& area = game.createArea();
};

TEST_F(DroneInspectors, JukeFieldsEditTheDrone) {
    game::ShootJukeDrone* drone = area.createEntity("Juke")->add<game::ShootJukeDrone>();
    const Widget widget = [&] { drone->onInspect(); };
    struct Field {
        const char* label;
        float* value;
    };
    const Field fields[] = {
        {"m_AlertRange", &drone->m_AlertRange}, {"m_AttackRange", &drone->m_AttackRange},
        {"m_Degrees", &drone->m_Degrees},       {"m_DistanceFromPlayer", &drone->m_DistanceFromPlayer},
        {"timer", &drone->m_SplitDelay},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.label);
        const float before = *f.value;
        ASSERT_TRUE(drag(f.label, 4, widget));
        // Four steps move the mouse 40 pixels, and 40 x 0.01 = 0.4. Comparing with the earlier
        // value keeps the check independent of the drone's defaults.
        EXPECT_NEAR(*f.value, before + 0.4f, 1e-4f);
    }
    const int splits = drone->m_NumberOfSplits;
    ASSERT_TRUE(drag("m_NumberOfSplitBullets", 4, widget));
    // The count is a whole number, so only an increase is checked, not an exact amount.
    EXPECT_GT(drone->m_NumberOfSplits, splits);
}

TEST_F(DroneInspectors, SuicideFieldsEditTheDrone) {
    game::SuicideDrone* drone = area.createEntity("Suicide")->add<game::SuicideDrone>();
    const Widget widget = [&] { drone->onInspect(); };
    struct Field {
        const char* label;
        float* value;
    };
    // The two timer entries point at the time member inside each timer.
    const Field fields[] = {
        {"Attack Range", &drone->m_AttackRange},
        {"Detonation Time", &drone->m_DetonationTimer.time},
        {"Blink Frequency", &drone->m_FrequencyTimer.time},
        {"Area of Effect Range", &drone->m_AreaOfEffect},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.label);
        const float before = *f.value;
        ASSERT_TRUE(drag(f.label, 4, widget));
        EXPECT_NEAR(*f.value, before + 0.4f, 1e-4f);
    }
}

// Matches on exact colour alone: one line segment is enough, and neither radius nor position is
// checked.
bool hasCircleOfColour(const oska::Color& c) {
    for (const oska::DebugDraw::Line& line : oska::DebugDraw::lines())
        if (line.color.r == c.r && line.color.g == c.g && line.color.b == c.b && line.color.a == c.a) return true;
    return false;
}

TEST_F(DroneInspectors, DebugOverlaysShowTheRanges) {
    game::ShootJukeDrone* juke = area.createEntity("Juke")->add<game::ShootJukeDrone>();
    oska::DebugDraw::clear();
    juke->onDebugDraw();
    EXPECT_TRUE(hasCircleOfColour({1.0f, 1.0f, 0.0f, 0.5f}));  // alert range
    EXPECT_TRUE(hasCircleOfColour({1.0f, 1.0f, 1.0f, 0.5f}));  // attack range
    EXPECT_TRUE(hasCircleOfColour({0.7f, 0.5f, 0.0f, 0.5f}));  // bullet spawn point

    game::SuicideDrone* suicide = area.createEntity("Suicide")->add<game::SuicideDrone>();
    // The line list is shared, so the juke drone's lines must go first; its spawn point colour
    // would otherwise fail the EXPECT_FALSE below.
    oska::DebugDraw::clear();
    suicide->onDebugDraw();
    EXPECT_TRUE(hasCircleOfColour({1.0f, 1.0f, 0.0f, 0.5f}));
    EXPECT_TRUE(hasCircleOfColour({1.0f, 1.0f, 1.0f, 0.5f}));
    EXPECT_FALSE(hasCircleOfColour({0.7f, 0.5f, 0.0f, 0.5f}));  // it fires no bullets
    // Leaves no lines behind for whatever reads the shared list next.
    oska::DebugDraw::clear();
}

}  // namespace
