#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/oska_audio_component.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/player_behavior.h"
#include "support/oska_gui_frames.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// The behaviours' editor fields drawn in frames of a GUI context of their
// own. Items are found by sweeping the mouse down the fields' first column
// and collecting what the GUI reports hovered.
class BehaviourInspectors : public EditorFixture, protected GuiFrames {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        game::PlayerMovement::resetSharedValues();
        openGui();
        frame(nullptr);
    }
    void TearDown() override {
        closeGui();
        game::PlayerMovement::resetSharedValues();
        EditorFixture::TearDown();
    }

    // One frame with the behaviour's fields drawn first in a fixed window.
    void frame(Behavior* behaviour) {
        beginFrame();
        for (const IdPath& path : toOpen) {
            pushPath(path);
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(path.back().c_str()), 1);
            popPath(path);
        }
        ImGui::LogToBuffer(0);  // logging leaves closed tree nodes closed
        if (behaviour) behaviour->onInspect();
        logged = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        end = ImGui::GetCursorScreenPos();
        hovered = ImGui::GetCurrentContext()->HoveredId;
        endFrame();
    }

    // The ID an item reached through the path has in the fields' window.
    ImGuiID idOf(const IdPath& path) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, 700.0f));
        ImGui::Begin("Fields", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        pushPath(path);
        const ImGuiID id = ImGui::GetID(path.back().c_str());
        popPath(path);
        ImGui::End();
        ImGui::Render();
        return id;
    }

    // Moves the mouse down the fields, 3 pixels a frame, and returns each
    // hovered item with the first point it was hovered at.
    std::map<ImGuiID, ImVec2> sweep(Behavior* behaviour) {
        mouse = kAway;
        down = false;
        frame(behaviour);
        frame(behaviour);
        std::map<ImGuiID, ImVec2> found;
        const float top = start.y;
        const float bottom = end.y;
        for (float y = top + 1.0f; y < bottom; y += 3.0f) {
            mouse = ImVec2(start.x + 30.0f, y);
            frame(behaviour);
            if (hovered != 0 && !found.count(hovered)) found[hovered] = mouse;
        }
        mouse = kAway;
        frame(behaviour);
        return found;
    }

    // Presses at `at`, moves by `dx` pixels a frame for `steps` frames, then
    // releases.
    void drag(ImVec2 at, int steps, float dx, Behavior* behaviour) {
        mouse = at;
        down = false;
        frame(behaviour);
        down = true;
        frame(behaviour);
        for (int i = 1; i <= steps; ++i) {
            mouse = ImVec2(at.x + dx * static_cast<float>(i), at.y);
            frame(behaviour);
        }
        down = false;
        frame(behaviour);
        mouse = kAway;
        frame(behaviour);
    }

    // Finds the labelled item and drags it 40 pixels (right for a positive
    // dx). False when the item is not drawn.
    bool dragField(Behavior* behaviour, const IdPath& path, float dx = 10.0f) {
        const auto found = sweep(behaviour);
        const auto it = found.find(idOf(path));
        if (it == found.end()) return false;
        drag(it->second, 4, dx, behaviour);
        return true;
    }

    ImVec2 end;
    ImGuiID hovered = 0;
    std::string logged;  // the text the fields drew, in order
    std::vector<IdPath> toOpen;
};

// Every behaviour's fields carry their labels, and dragging one field of each
// 40 pixels right writes its drag speed x 40 into the behaviour.
TEST_F(BehaviourInspectors, FieldsCarryTheirLabelsAndDragsEditTheBehaviour) {
    Entity* one = make("Player One");
    one->addComponent<AudioComponent>();
    game::PlayerMovement* movement = one->add<game::PlayerMovement>(3);
    game::BulletMovement* bullet = make("bullet")->add<game::BulletMovement>(glm::vec2(1.0f, 0.0f), 4.0f);
    bullet->setUseImpactDecal(true);
    game::TimedDestruction* timed = make("timed")->add<game::TimedDestruction>(2.0f);
    game::HomingBullet* homing = make("homing")->add<game::HomingBullet>(nullptr, 1.0f, 0.1f, 0.3f);
    game::BeamWeapon* beam = make("beam")->add<game::BeamWeapon>();
    beam->setForceFire(true);
    game::DamageToPlayer* toPlayer = make("hazard")->add<game::DamageToPlayer>();
    game::DamageOverTime* overTime = make("spikes")->add<game::DamageOverTime>();
    game::DamagedAbsorbed* absorbed = make("shield")->add<game::DamagedAbsorbed>();
    Entity* barrel = make("barrel");
    barrel->addComponent<AudioComponent>();
    game::ExplodeOnDeath* explode = barrel->add<game::ExplodeOnDeath>();
    game::ParticlesOnContact* sparks = make("wall")->add<game::ParticlesOnContact>();

    struct Case {
        const char* name;
        Behavior* behaviour;
        std::vector<IdPath> labels;
        std::vector<IdPath> open;
        IdPath dragged;
        std::function<double()> value;
        double expected;
    };
    const std::vector<Case> cases = {
        {"player movement",
         movement,
         {{"is zivi"},
          {"controller"},
          {"movement speed"},
          {"Controller Deadzone"},
          {"Jump Speed"},
          {"Player Jump Duration"},
          {"Player Numb Jumps"},
          {"Player Distance"},
          {"hit_radius"},
          {"Invuln Flash Time"},
          {"Dash Cooldown"},
          {"Dash Distance"},
          {"Dash Speed"}},
         {},
         {"Invuln Flash Time"},
         [] { return double(game::PlayerMovement::invFlashTime); },
         0.05 + 0.04},
        {"bullet movement",
         bullet,
         {{"speed"}, {"use impact decal"}, {"impact decal", "impact decal"}},
         {},
         {"speed"},
         [&] { return double(bullet->speed()); },
         4.4},
        {"timed destruction", timed, {{"lifetime"}}, {}, {"lifetime"}, [&] { return double(timed->lifetime()); }, 2.4},
        {"homing bullet",
         homing,
         {{"homing settings"},
          {"homing settings", "max speed"},
          {"homing settings", "max force"},
          {"homing settings", "arrive radius (= 0.0f means disabled)"},
          {"homing settings", "points"},
          {"homing settings", "commit way points"}},
         {{"homing settings"}},
         {"homing settings", "max speed"},
         [&] { return double(homing->maxSpeed()); },
         1.4},
        {"beam weapon",
         beam,
         {{"collide with"},
          {"range"},
          {"width"},
          {"shake duration"},
          {"shake magnitude"},
          {"color", "##X"},
          {"offset", "#0", ""},
          {"force fire"},
          {"direction"}},
         {},
         {"range"},
         [&] { return double(beam->range()); },
         10.4},
        {"damage to player",
         toPlayer,
         {{"Damage"}, {"Invulnable Duration"}},
         {},
         {"Invulnable Duration"},
         [&] { return double(toPlayer->invulnerableDuration()); },
         1.4},
        {"damage over time", overTime, {{"Timer"}}, {}, {"Timer"}, [&] { return double(overTime->reset()); }, 0.4},
        {"damaged absorbed",
         absorbed,
         {{"Absorbed Amount"}},
         {},
         {"Absorbed Amount"},
         [&] { return double(absorbed->absorbedAmount()); },
         0.4},
        {"explode on death",
         explode,
         {{"Blast Radius"}},
         {},
         {"Blast Radius"},
         [&] { return double(explode->blastRadius()); },
         0.4},
        // A text field: its drag changes nothing.
        {"particles on contact", sparks, {{"Effect"}}, {}, {"Effect"}, [&] { return double(sparks->effect().size()); }, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toOpen = c.open;
        const auto found = sweep(c.behaviour);
        for (const IdPath& label : c.labels) EXPECT_TRUE(found.count(idOf(label))) << "no item " << label.back();
        EXPECT_EQ(found.size(), c.labels.size()) << "only the listed items";
        // The labels are drawn in the listed order.
        std::size_t at = 0;
        for (const IdPath& label : c.labels) {
            std::string text;
            for (const std::string& part : label)
                if (!part.empty() && part[0] != '#') text = part;
            at = logged.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << " out of order in\n" << logged;
            at += text.size();
        }
        ASSERT_TRUE(dragField(c.behaviour, c.dragged));
        EXPECT_NEAR(c.value(), c.expected, 1e-4);
        toOpen.clear();
    }
    // The other fields were left alone.
    EXPECT_FLOAT_EQ(game::PlayerMovement::jumpSpeed, 6.0f);
    EXPECT_FLOAT_EQ(movement->m_MovementSpeed, 9.0f);
    EXPECT_FLOAT_EQ(homing->maxForce(), 0.1f);
    EXPECT_FLOAT_EQ(toPlayer->damage(), 0.1f);
}

// The behaviours without editor fields draw nothing.
TEST_F(BehaviourInspectors, BehavioursWithoutFieldsDrawNothing) {
    Entity* drone = make("drone");
    std::vector<Behavior*> bare = {
        make("bullet")->add<game::AttackOnContact>(nullptr),
        drone->add<game::EnemyShield>(),
    };
    for (Behavior* behaviour : bare) {
        SCOPED_TRACE(behaviour->getName());
        frame(behaviour);
        EXPECT_EQ(end.y, start.y);
    }
}

TEST_F(BehaviourInspectors, PlayerFieldsEditTheControllerAndTheSharedValues) {
    Entity* one = make("Player One");
    one->addComponent<AudioComponent>();
    game::PlayerMovement* movement = one->add<game::PlayerMovement>(3);
    // The unsigned controller field drags at 0.05 per pixel.
    ASSERT_TRUE(dragField(movement, {"controller"}));
    EXPECT_EQ(movement->controller, 5);
    ASSERT_TRUE(dragField(movement, {"Player Numb Jumps"}));
    EXPECT_EQ(game::PlayerMovement::num_jumps, 3);
    // A class-wide field shows the same value on the other player.
    Entity* two = make("Player Two");
    two->addComponent<AudioComponent>();
    game::PlayerMovement* other = two->add<game::PlayerMovement>(1);
    ASSERT_TRUE(dragField(other, {"Jump Speed"}));
    EXPECT_NEAR(game::PlayerMovement::jumpSpeed, 6.4f, 1e-4f);
    ASSERT_TRUE(dragField(movement, {"Jump Speed"}));
    EXPECT_NEAR(game::PlayerMovement::jumpSpeed, 6.8f, 1e-4f);
    ASSERT_TRUE(dragField(movement, {"is zivi"}, 0.0f));  // a press on the checkbox
    EXPECT_FALSE(movement->is_zivi);
}

// The impact decal field shows only while the bullet uses a decal; the
// direction only while the beam fires by itself, edited as an angle.
TEST_F(BehaviourInspectors, OptionalFieldsFollowTheirSwitches) {
    game::BulletMovement* bullet = make("bullet")->add<game::BulletMovement>();
    EXPECT_FALSE(sweep(bullet).count(idOf({"impact decal", "impact decal"})));
    ASSERT_TRUE(dragField(bullet, {"use impact decal"}, 0.0f));
    EXPECT_TRUE(bullet->usesImpactDecal());
    EXPECT_TRUE(sweep(bullet).count(idOf({"impact decal", "impact decal"})));

    game::BeamWeapon* beam = make("beam")->add<game::BeamWeapon>();
    EXPECT_FALSE(sweep(beam).count(idOf({"direction"})));
    ASSERT_TRUE(dragField(beam, {"force fire"}, 0.0f));
    EXPECT_TRUE(beam->forceFire());
    // (0, 1) is the angle pi / 2; 40 pixels right add 0.4 radians (the field
    // rounds to its three shown decimals).
    ASSERT_TRUE(dragField(beam, {"direction"}));
    const float angle = static_cast<float>(M_PI / 2.0) + 0.4f;
    EXPECT_NEAR(beam->direction().x, std::cos(angle), 1e-3f);
    EXPECT_NEAR(beam->direction().y, std::sin(angle), 1e-3f);
    EXPECT_NEAR(beam->direction().x * beam->direction().x + beam->direction().y * beam->direction().y, 1.0f, 1e-5f);
}

// Speed and force stay above zero, the arrive radius does not go below 0.
TEST_F(BehaviourInspectors, HomingLimitsStayInRange) {
    game::HomingBullet* homing = make("homing")->add<game::HomingBullet>(nullptr, 0.2f, 0.1f, 0.3f);
    toOpen = {{"homing settings"}};
    ASSERT_TRUE(dragField(homing, {"homing settings", "max speed"}, -10.0f));
    ASSERT_TRUE(dragField(homing, {"homing settings", "max force"}, -10.0f));
    ASSERT_TRUE(dragField(homing, {"homing settings", "arrive radius (= 0.0f means disabled)"}, -10.0f));
    EXPECT_FLOAT_EQ(homing->maxSpeed(), 1e-5f);
    EXPECT_FLOAT_EQ(homing->maxForce(), 1e-5f);
    EXPECT_FLOAT_EQ(homing->arriveRadius(), 0.0f);
}

// The shield's state line comes first, then its amount.
TEST_F(BehaviourInspectors, TheShieldShowsWhetherItIsActive) {
    game::DamagedAbsorbed* absorbed = make("shield")->add<game::DamagedAbsorbed>();
    const auto found = sweep(absorbed);
    ASSERT_TRUE(found.count(idOf({"Absorbed Amount"})));
    EXPECT_GT(found.at(idOf({"Absorbed Amount"})).y, start.y + ImGui::GetTextLineHeight());
    EXPECT_EQ(logged.find("is active (false)"), 0u) << logged;
    EXPECT_NE(logged.find("Absorbed Amount"), std::string::npos) << logged;
    absorbed->setActive(true);
    frame(absorbed);
    EXPECT_EQ(logged.find("is active (true)"), 0u) << logged;
}

}  // namespace
}  // namespace oska::test
