// The editor fields of the checkpoint, door button and platform behaviours.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/ks_door_button.h"
#include "game/behaviors/ks_platforms.h"
#include "support/oska_gui_frames.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

class LevelObjectInspectors : public EditorFixture, protected GuiFrames {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        openGui();
        frame(nullptr);
    }
    void TearDown() override {
        closeGui();
        EditorFixture::TearDown();
    }

    // One frame with the behaviour's fields drawn first in a fixed window;
    // `logged` gets the text they drew.
    void frame(Behavior* behaviour) {
        beginFrame();
        ImGui::LogToBuffer(0);
        if (behaviour) behaviour->onInspect();
        logged = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        endFrame();
    }
    // A click at the left end of row n.
    void click(int n, Behavior* behaviour) {
        mouse = row(n, 8.0f);
        down = false;
        frame(behaviour);
        down = true;
        frame(behaviour);
        down = false;
        frame(behaviour);
        mouse = kAway;
        frame(behaviour);
    }
    // The labels appear in this order in what was drawn.
    ::testing::AssertionResult inOrder(const std::vector<std::string>& labels) const {
        std::size_t at = 0;
        for (const std::string& label : labels) {
            at = logged.find(label, at);
            if (at == std::string::npos)
                return ::testing::AssertionFailure() << label << " missing or out of order in\n" << logged;
            at += label.size();
        }
        return ::testing::AssertionSuccess();
    }

    std::string logged;
};

// The checkbox switches the checkpoint and its look, not the spawn values.
TEST_F(LevelObjectInspectors, CheckpointFieldsAndTheActiveSwitch) {
    Entity* e = make("Checkpoint", 3.0f, 4.0f);
    e->addComponent<SpriteComponent>();
    e->addComponent<ParticleEmitterComponent>();
    game::Checkpoint* checkpoint = e->add<game::Checkpoint>();
    frame(checkpoint);
    EXPECT_TRUE(inOrder({"is active", "player spawn offset", "rise amount"}));

    click(0, checkpoint);
    EXPECT_FALSE(checkpoint->isActive());
    EXPECT_FLOAT_EQ(e->getComponent<SpriteComponent>()->color.a, 1.4f);
    EXPECT_EQ(e->getComponent<ParticleEmitterComponent>()->max_particles, 200u);
    click(0, checkpoint);
    EXPECT_TRUE(checkpoint->isActive());
    EXPECT_FLOAT_EQ(e->getComponent<SpriteComponent>()->color.a, 1.0f);
    EXPECT_EQ(e->getComponent<ParticleEmitterComponent>()->max_particles, 100u);
    EXPECT_EQ(game.engine().findGlobal("PlayerSpawnX"), nullptr);
}

// "Commit Waypoints" takes the platform's current height as its base.
TEST_F(LevelObjectInspectors, PlatformFieldsAndCommitWaypoints) {
    Entity* e = make("Platform", 1.0f, 6.5f);
    game::PlatformFloat* platform = e->add<game::PlatformFloat>();
    frame(platform);
    EXPECT_TRUE(inOrder({"Y Offset", "Speed", "Go Up Initially", "Commit Waypoints"}));
    click(3, platform);
    EXPECT_FLOAT_EQ(platform->baseY(), 6.5f);
    EXPECT_FLOAT_EQ(platform->upperY(), 7.5f);
    EXPECT_FLOAT_EQ(platform->lowerY(), 5.5f);
    EXPECT_FLOAT_EQ(e->transform().localPosition().y, 6.5f);

    // The material combo shows the kind, not the names.
    game::PlatformMaterial* material = make("Carpet")->add<game::PlatformMaterial>();
    material->setFootstepName("footstep_carpet");
    frame(material);
    EXPECT_TRUE(inOrder({"STONE", "material"}));
    game::PlatformMaterial* metal = make("Metal")->add<game::PlatformMaterial>(game::PlatformMaterial::METAL);
    frame(metal);
    EXPECT_TRUE(inOrder({"METAL", "material"}));

    game::DoorButton* button = make("Button")->add<game::DoorButton>();
    frame(button);
    EXPECT_TRUE(inOrder({"door"}));
}

}  // namespace
}  // namespace oska::test
