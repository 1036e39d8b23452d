// The editor fields of the turret, the arena starter, the sprite, camera and
// audio helpers and the raycast test, drawn in a GUI context of their own.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_raycast_test.h"
#include "game/behaviors/ks_turret.h"
#include "game/behaviors/ks_utilities.h"
#include "support/oska_gui_frames.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

// Fixture that draws one behaviour's onInspect per GUI frame and lets a test read the text or work
// the widgets. Each call to frame leaves that frame's text in logged, which the label test
// searches. The editing test steers the mouse and button state between frames instead: locate
// finds a field by its ImGui id, dragRight builds on locate, and changes are then read back from
// the behaviour. Input must be set before the frame that is to see it.
class LevelObjectInspectors : public ::testing::Test, protected test::GuiFrames {
protected:
    void SetUp() override {
        openGui();
        // Maps Enter to slot 1 of KeysDown, the slot the sound name test presses.
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 1;
        frame(nullptr);
    }
    void TearDown() override { closeGui(); }

    void frame(Behavior* behaviour) {
        beginFrame();
        // Logging has to start before onInspect to catch its text, and the buffer is copied before
        // LogFinish, which clears it.
        ImGui::LogToBuffer(0);
        if (behaviour) behaviour->onInspect();
        logged = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        endFrame();
    }
    // The id depends on ImGui's current id stack, so it is computed inside a frame and matches
    // only fields drawn at that same level.
    ImGuiID idOf(const char* label) {
        ImGuiID id = 0;
        beginFrame();
        id = ImGui::GetID(label);
        endFrame();
        return id;
    }
    // Moves the mouse down the fields until the labelled item is hovered.
    bool locate(const char* label, Behavior* behaviour, ImVec2* at) {
        const ImGuiID id = idOf(label);
        // Tries up to 300 heights, 2 pixels apart, with one full frame for each.
        for (float y = start.y; y < start.y + 600.0f; y += 2.0f) {
            mouse = ImVec2(start.x + 30.0f, y);
            frame(behaviour);
            // Drawing a widget sets HoveredId, so it is read after the frame and before the next
            // one resets it.
            if (GImGui->HoveredId == id) {
                *at = mouse;
                mouse = kAway;
                return true;
            }
        }
        mouse = kAway;
        return false;
    }
    // Drags the labelled field 40 pixels to the right.
    bool dragRight(const char* label, Behavior* behaviour) {
        ImVec2 at;
        if (!locate(label, behaviour, &at)) return false;
        mouse = at;
        // One frame hovers with the button up, so the next one counts as a fresh press on the
        // field.
        frame(behaviour);
        down = true;
        frame(behaviour);
        for (int i = 1; i <= 4; ++i) {
            mouse = ImVec2(at.x + 10.0f * static_cast<float>(i), at.y);
            frame(behaviour);
        }
        // The release gets its own frame at the final spot; otherwise moving the mouse away would
        // still drag the value.
        down = false;
        frame(behaviour);
        mouse = kAway;
        frame(behaviour);
        return true;
    }

    test::HeadlessGame game;
    Area& area = game.createArea();
    std::string logged;
};

}  // namespace

// Each behaviour draws its fields under their labels, in this order.
TEST_F(LevelObjectInspectors, FieldsCarryTheirLabelsInOrder) {
    Entity* e = area.createEntity("Fielded");
    const struct {
        Behavior* behaviour;
        std::vector<const char*> labels;
    } cases[] = {
        {e->add<game::Turret>(), {"Degrees", "Timer", "Distance From Turret", "bullet"}},
        {e->add<game::ArenaStarterBehavior>(),
         {"# Enemies (0)", "# Players (0)", "offset", "radius", "block thickness", "material"}},
        {e->add<game::AutoTiler>(), {"tile size", "update collider"}},
        {e->add<game::AttachToCamera>(), {"X offset", "Y offset"}},
        {e->add<game::SpriteColorInterp>(), {"current time", "timescale"}},
        {e->add<game::GifStreamingControl>(), {"Paused"}},
        {e->add<game::AudioToEntity>(), {"max_volume", "inner radius", "outer radius", "sound name"}},
        {e->add<game::RaycastTest>(), {"direction", "length", "collide against"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour->getName());
        frame(c.behaviour);
        std::size_t at = 0;
        for (const char* label : c.labels) {
            // The search resumes after the previous match, so a label drawn too early counts as
            // missing.
            at = logged.find(label, at);
            ASSERT_NE(at, std::string::npos) << label << " missing or out of order in\n" << logged;
            at += std::string(label).size();
        }
    }
}

// The turret's trigger distance is a plain drag field (0.01 per pixel), and
// the ambient sound's name can be typed in.
TEST_F(LevelObjectInspectors, DistanceAndSoundNameAreEditable) {
    Entity* e = area.createEntity("Fielded");
    game::Turret* turret = e->add<game::Turret>();
    ASSERT_TRUE(dragRight("Distance From Turret", turret));
    // 40 pixels at 0.01 each add 0.4 to a starting distance of 100.
    EXPECT_NEAR(turret->triggerDistance(), 100.4f, 1e-3f);
    // The neighbouring fields keep their values, so the drag reached only its target.
    EXPECT_FLOAT_EQ(turret->degrees(), 0.0f);
    EXPECT_FLOAT_EQ(turret->period(), 1.0f);

    game::AudioToEntity* audio = e->add<game::AudioToEntity>();
    ImVec2 at;
    ASSERT_TRUE(locate("sound name", audio, &at));
    mouse = at;
    frame(audio);
    // Press and release take a frame each, a click that gives the text field focus before typing.
    down = true;
    frame(audio);
    down = false;
    frame(audio);
    for (char c : std::string("rain")) {
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
        frame(audio);
    }
    ImGui::GetIO().KeysDown[1] = true;
    frame(audio);
    ImGui::GetIO().KeysDown[1] = false;
    frame(audio);
    EXPECT_EQ(audio->soundName(), "rain");
}
