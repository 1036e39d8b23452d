// The editor inspectors of the AI records, drawn in a GUI context of their
// own: fields edit their values at drag speed 0.01 and keep their limits,
// the way point list adds and removes elements, buttons do what they say.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_shoot_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "support/oska_gui_frames.h"
#include "support/oska_headless_game.h"

namespace {

using oska::test::GuiFrames;

// Fixture that drives inspector widgets through real ImGui frames. A test wraps an inspect call in
// a Widget lambda that captures its record by reference, lists the tree nodes to open in toOpen,
// then calls press or drag with an id path. Both helpers find the item's id first and then run
// several frames, so the widget is drawn more than once per call. The returned flag says whether a
// frame reported a change; the record itself shows what changed.
class AIInspectors : public ::testing::Test, protected GuiFrames {
protected:
    using Widget = std::function<bool()>;

    void SetUp() override {
        openGui();
        frame([] { return false; });
    }
    void TearDown() override { closeGui(); }

    bool frame(const Widget& widget) {
        beginFrame();
        // ImGui keeps a tree node's open state in the window's storage under the node's id.
        // Writing 1 there before the widget is drawn makes the node appear open in this same
        // frame. A parent and its child need separate entries, and a node left out of toOpen stays
        // as it was.
        for (const auto& path : toOpen) {
            pushPath(path);
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(path.back().c_str()), 1);
            popPath(path);
        }
        const bool result = widget();
        endFrame();
        return result;
    }
    ImGuiID idOf(const IdPath& path) {
        ImGuiID id = 0;
        // Ids are hashed from the window's id stack, so the path can be resolved only between
        // beginFrame and endFrame. The widget is not drawn here, and an id comes back even if no
        // such item exists.
        frame([&] {
            pushPath(path);
            id = ImGui::GetID(path.back().c_str());
            popPath(path);
            return false;
        });
        return id;
    }
    // Activates the item as a click would; true when the widget reported a change.
    bool press(const IdPath& path, const Widget& widget) {
        const ImGuiID id = idOf(path);
        // The activation request is taken up by the next frame. idOf runs a frame of its own, so
        // it has to come before this line or it would use up the request.
        ImGui::ActivateItem(id);
        bool any = frame(widget);
        // |= evaluates its right side even when any is already true, so the second frame is drawn
        // in either case. With || it would be skipped.
        any |= frame(widget);
        return any;
    }
    // Where the item is: the mouse is moved down the window until it hovers it.
    bool locate(const IdPath& path, const Widget& widget, ImVec2* at) {
        const ImGuiID id = idOf(path);
        // Tries up to 300 rows, 2 pixels apart, in one column 100 pixels right of start. An item
        // outside that column or that height is not found.
        for (float y = start.y; y < start.y + 600.0f; y += 2.0f) {
            mouse = ImVec2(start.x + 100.0f, y);
            frame(widget);
            if (GImGui->HoveredId == id) {
                *at = mouse;
                mouse = kAway;
                return true;
            }
        }
        mouse = kAway;
        return false;
    }
    // Drags the item right by steps × 10 pixels; true when any frame reported a change.
    bool drag(const IdPath& path, int steps, const Widget& widget) {
        ImVec2 at;
        if (!locate(path, widget, &at)) {
            ADD_FAILURE() << "no item " << path.back();
            return false;
        }
        // The first frame hovers with the button up, so that the press in the next one lands on an
        // item already under the mouse.
        mouse = at;
        down = false;
        bool any = frame(widget);
        down = true;
        any |= frame(widget);
        for (int i = 1; i <= steps; ++i) {
            // Positions are counted from the starting point, so each frame adds 10 pixels. At
            // speed 0.01 that is 0.1 per step: 4 steps take 1.0 to 1.4.
            mouse = ImVec2(at.x + 10.0f * static_cast<float>(i), at.y);
            any |= frame(widget);
        }
        // The button is released at the last position, before the mouse jumps to kAway, so the
        // jump is not made as part of the drag.
        down = false;
        any |= frame(widget);
        mouse = kAway;
        any |= frame(widget);
        return any;
    }

    std::vector<IdPath> toOpen;
    oska::test::HeadlessGame game;
    // Initialized from game, so it must stay declared after it.
    oska::Area& area = game.createArea();
};

}  // namespace

TEST_F(AIInspectors, Vec2ListAddsEditsAndRemoves) {
    std::vector<glm::vec2> list;
    const Widget widget = [&] { return game::inspectVec2List("points", list); };
    EXPECT_FALSE(frame(widget)) << "closed";
    toOpen = {{"points"}};
    EXPECT_TRUE(press({"points", "Add Element"}, widget));
    ASSERT_EQ(list, std::vector<glm::vec2>{glm::vec2(0.0f)});
    // The lambda holds the list by reference, so a new value assigned here is what the next frame
    // draws.
    list = {{1.0f, 1.0f}, {2.0f, 2.0f}};
    toOpen = {{"points"}, {"points", "#0", "Element"}, {"points", "#1", "Element"}};
    EXPECT_TRUE(press({"points", "#0", "Element", "Add Before"}, widget));
    EXPECT_EQ(list, (std::vector<glm::vec2>{{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}}));
    // Add After on index 1 puts the zero vector at index 2, while Add Before on index 0 above put
    // it at index 0 and moved the others up.
    EXPECT_TRUE(press({"points", "#1", "Element", "Add After"}, widget));
    EXPECT_EQ(list, (std::vector<glm::vec2>{{0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {2.0f, 2.0f}}));
    EXPECT_TRUE(press({"points", "#0", "Element", "Remove"}, widget));
    EXPECT_EQ(list, (std::vector<glm::vec2>{{1.0f, 1.0f}, {0.0f, 0.0f}, {2.0f, 2.0f}}));
    // The value field of element 1, x then y, at drag speed 0.01.
    EXPECT_TRUE(drag({"points", "#1", "Element", "value", "#0", ""}, 4, widget));
    EXPECT_NEAR(list[1].x, 0.4f, 1e-4f);
    EXPECT_EQ(list[1].y, 0.0f);
    EXPECT_EQ(list[0], glm::vec2(1.0f, 1.0f));
    list = {{5.0f, 5.0f}};
    EXPECT_TRUE(press({"points", "#0", "Element", "Remove"}, widget));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(frame(widget));
}

TEST_F(AIInspectors, PatrolFieldsKeepTheirLimitsAndCommit) {
    oska::Entity* owner = area.createEntity("Walker");
    owner->transform().setPosition(glm::vec3(3.0f, 4.0f, 0.0f));
    game::PatrolWayPointsData data(owner);
    const Widget widget = [&] { return data.inspect("patrol"); };
    EXPECT_FALSE(frame(widget)) << "closed";
    toOpen = {{"patrol"}};
    EXPECT_TRUE(drag({"patrol", "max speed"}, 4, widget));
    EXPECT_NEAR(data.max_speed, 1.4f, 1e-4f);
    EXPECT_TRUE(drag({"patrol", "max force"}, 4, widget));
    // The starting values are 0.1 for the force and 0.3 for the radius, so the same four steps end
    // at 0.5 and 0.7.
    EXPECT_NEAR(data.max_force, 0.5f, 1e-4f);
    EXPECT_TRUE(drag({"patrol", "arrive radius (= 0.0f means disabled)"}, 4, widget));
    EXPECT_NEAR(data.arrive_radius, 0.7f, 1e-4f);

    // Values at or beyond the limits are brought back when drawn.
    data.max_speed = 0.0f;
    data.max_force = 1e-5f;
    data.arrive_radius = -2.0f;
    EXPECT_TRUE(frame(widget));
    EXPECT_FLOAT_EQ(data.max_speed, 1e-5f);
    EXPECT_FLOAT_EQ(data.max_force, 1e-5f);
    EXPECT_FLOAT_EQ(data.arrive_radius, 0.0f);
    // A value resting exactly on its limit is no change, so a second frame reports nothing.
    // Otherwise an untouched record would look edited in every frame.
    EXPECT_FALSE(frame(widget));

    // The way points are edited as relative points; commit rebuilds the world ones.
    toOpen = {{"patrol"}, {"patrol", "points"}, {"patrol", "points", "#1", "Element"}};
    EXPECT_TRUE(drag({"patrol", "points", "#1", "Element", "value", "#0", ""}, 5, widget));
    EXPECT_NEAR(data.rel_points[1].x, 1.5f, 1e-4f);
    // Editing rel_points leaves points as they were until the commit.
    EXPECT_EQ(data.points, (std::vector<glm::vec2>{{-1.0f, 0.0f}, {1.0f, 0.0f}}));
    EXPECT_TRUE(press({"patrol", "commit way points"}, widget));
    // Commit takes the owner's position as spawn_pos and adds it to each relative point: (-1, 0) +
    // (3, 4) = (2, 4), and the dragged 1.5 becomes 4.5.
    EXPECT_EQ(data.spawn_pos, glm::vec2(3.0f, 4.0f));
    ASSERT_EQ(data.points.size(), 2u);
    EXPECT_EQ(data.points[0], glm::vec2(2.0f, 4.0f));
    EXPECT_NEAR(data.points[1].x, 4.5f, 1e-4f);

    // Without an owner there is no commit button.
    game::PatrolWayPointsData orphan;
    const Widget orphanWidget = [&] { return orphan.inspect("patrol"); };
    toOpen = {{"patrol"}};
    // press still computes an id for the missing button, but no drawn item answers to it, so no
    // change is reported.
    EXPECT_FALSE(press({"patrol", "commit way points"}, orphanWidget));
    EXPECT_EQ(orphan.spawn_pos, glm::vec2(0.0f));

    // The overlay draws without an editor window or GL context.
    data.drawEditor();
    orphan.drawEditor();
}

TEST_F(AIInspectors, TimerFieldKeepsAPositivePeriod) {
    game::TimerData data(2.0f, 0);
    // The timer is a bare field without a tree node, so toOpen stays empty and the path has one
    // part.
    const Widget widget = [&] { return data.inspect("period"); };
    EXPECT_FALSE(frame(widget));
    EXPECT_TRUE(drag({"period"}, 4, widget));
    EXPECT_NEAR(data.time, 2.4f, 1e-4f);
    data.time = -1.0f;
    EXPECT_TRUE(frame(widget));
    EXPECT_FLOAT_EQ(data.time, 1e-5f);
    EXPECT_FALSE(frame(widget));
}

TEST_F(AIInspectors, ShootFieldsKeepTheirLimits) {
    oska::Entity* owner = area.createEntity("Shooter");
    game::ShootData data(owner);
    const Widget widget = [&] { return data.inspect("bullet"); };
    EXPECT_FALSE(frame(widget)) << "closed";
    toOpen = {{"bullet"}};
    EXPECT_TRUE(drag({"bullet", "speed"}, 4, widget));
    EXPECT_NEAR(data.speed, 1.4f, 1e-4f);
    EXPECT_TRUE(drag({"bullet", "life time"}, 3, widget));
    // Three steps from 1.0, unlike the four used for speed.
    EXPECT_NEAR(data.life_time, 1.3f, 1e-4f);
    EXPECT_TRUE(drag({"bullet", "spawn offset", "#0", ""}, 2, widget));
    EXPECT_NEAR(data.spawn_offset.x, 0.2f, 1e-4f);
    data.speed = 0.0f;
    data.life_time = -3.0f;
    EXPECT_TRUE(frame(widget));
    EXPECT_FLOAT_EQ(data.speed, 1e-5f);
    EXPECT_FLOAT_EQ(data.life_time, 1e-5f);
    data.drawSpawnPoint();

    game::ShootHomingData homing(owner, nullptr);
    const Widget homingWidget = [&] { return homing.inspect("homing"); };
    // The fields shared with ShootData sit in a nested "basic" node, which has to be opened as
    // well as its parent.
    toOpen = {{"homing"}, {"homing", "basic"}};
    EXPECT_TRUE(drag({"homing", "max force"}, 4, homingWidget));
    EXPECT_NEAR(homing.max_force, 0.5f, 1e-4f);
    EXPECT_TRUE(drag({"homing", "arrive radius"}, 4, homingWidget));
    EXPECT_NEAR(homing.arrive_radius, 0.7f, 1e-4f);
    EXPECT_TRUE(drag({"homing", "basic", "speed"}, 4, homingWidget));
    EXPECT_NEAR(homing.speed, 1.4f, 1e-4f);
    homing.max_force = 0.0f;
    homing.arrive_radius = -1.0f;
    EXPECT_TRUE(frame(homingWidget));
    EXPECT_FLOAT_EQ(homing.max_force, 1e-5f);
    // The two limits differ: the force is raised to 1e-5, whereas the radius may be exactly 0.
    EXPECT_FLOAT_EQ(homing.arrive_radius, 0.0f);
    // Zero is a valid arrive radius.
    EXPECT_FALSE(frame(homingWidget));
    EXPECT_FLOAT_EQ(homing.arrive_radius, 0.0f);
}
