/*
 * Feeds key, mouse and joystick input straight into Input::update and checks the pad state and the
 * events that come out. Input is static state, so the fixture resets it around each test and lends
 * it a fake joystick source. Key events reach the axes and buttons at the next poll, so the tests
 * send keys, poll, then read. Steered mouse events go to the engine's queue, where drainQueued
 * flushes and collects them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/input/oska_input.h"
#include "engine/oska_engine_init.h"
#include "game/ks_game_module.h"

using namespace oska;

namespace {

class FakeJoysticks : public JoystickSource {
public:
    bool present(int j) override { return j < 16 && isPresent[j]; }
    int axes(int j, float* out, int capacity) override {
        // Copies no more than capacity allows, yet returns the full 6, so the result is the pad's
        // axis count and not the number copied.
        for (int i = 0; i < capacity && i < 6; ++i) out[i] = padAxes[j][i];
        return 6;
    }
    int buttons(int j, std::uint8_t* out, int capacity) override {
        for (int i = 0; i < capacity && i < 14; ++i) out[i] = padButtons[j][i];
        return 14;
    }
    void windowSize(int& w, int& h) override {
        w = 100;
        h = 50;
    }
    bool isPresent[16] = {};
    float padAxes[16][6] = {};
    std::uint8_t padButtons[16][14] = {};
};

struct InputTest : ::testing::Test {
    InputTest() : engine(0, nullptr) {
        Input::reset();
        Input::setJoystickSource(&fake);
        game::registerDefaultKeyBindings();
    }
    ~InputTest() override {
        // Input has been given a pointer to fake, which is destroyed after this body, so it has to
        // let go here.
        Input::setJoystickSource(nullptr);
        Input::reset();
    }
    void key(int code, bool press) {
        Event e(press ? EVENT_KEY_PRESS : EVENT_KEY_RELEASE);
        e.key = KeyEvent{0, code};
        Input::update(e, engine.eventQueue());
    }
    void poll() { Input::update(Event(EVENT_UPDATE), engine.eventQueue()); }
    // The events input queued since the last call (the engine is not
    // initialised, so the recorder is the queue's only listener).
    std::vector<Event> drainQueued() {
        if (!listening) {
            engine.eventQueue().addListener(&delivered, [](void* user, const Event& e) {
                static_cast<std::vector<Event>*>(user)->push_back(e);
            });
            // A second registration would record each event twice.
            listening = true;
        }
        // Cleared before the flush, because the listener appends during it; the caller gets a copy
        // that later calls leave alone.
        delivered.clear();
        engine.eventQueue().flush();
        return delivered;
    }
    Engine engine;
    FakeJoysticks fake;
    std::vector<Event> delivered;
    bool listening = false;
};

}  // namespace

TEST_F(InputTest, VirtualPadsFollowTheKeyBindings) {
    key(87, true);  // W
    poll();
    EXPECT_FLOAT_EQ(Input::axisValue(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(Input::axisValue(0, 3), 1.0f);
    EXPECT_FLOAT_EQ(Input::axisValue(0, 0), 0.0f);
    EXPECT_TRUE(Input::isButtonPressed(0, 0));
    poll();
    EXPECT_TRUE(Input::isButtonDown(0, 0));
    EXPECT_FALSE(Input::isButtonPressed(0, 0));  // one press per key press

    key(82, true);  // R: buttons 4 and 2 together
    poll();
    EXPECT_TRUE(Input::isButtonPressed(0, 4));
    EXPECT_TRUE(Input::isButtonPressed(0, 2));

    // Trigger keys move their axis from -1 to 0.
    EXPECT_FLOAT_EQ(Input::axisValue(0, 4), -1.0f);
    key(84, true);
    poll();
    EXPECT_FLOAT_EQ(Input::axisValue(0, 4), 0.0f);
    EXPECT_FLOAT_EQ(Input::axisValue(0, 5), -1.0f);
}

TEST_F(InputTest, UpAndDownTogetherCancelButUpStillJumps) {
    key(265, true);
    key(264, true);
    poll();
    // Up and Down pull the axis opposite ways and leave it at 0; button 0 is bound separately, so
    // Down doesn't cancel it.
    EXPECT_FLOAT_EQ(Input::axisValue(1, 1), 0.0f);
    EXPECT_TRUE(Input::isButtonDown(1, 0));
    EXPECT_FALSE(Input::isButtonDown(0, 0));  // player 0 is untouched
}

TEST_F(InputTest, PressAndReleaseBetweenPollsShowsOnlyTheRelease) {
    key(69, true);  // E: button 5
    key(69, false);
    // The poll sees where the key ended up, so a tap shorter than a poll is reported as a release
    // without a press.
    poll();
    EXPECT_FALSE(Input::isButtonPressed(0, 5));
    EXPECT_TRUE(Input::isButtonReleased(0, 5));
}

TEST_F(InputTest, EscapePressesStartOnBothPads) {
    key(256, true);
    poll();
    EXPECT_TRUE(Input::isButtonPressed(0, 7));
    EXPECT_TRUE(Input::isButtonPressed(1, 7));
}

TEST_F(InputTest, DisconnectedRecordsReportRestValues) {
    key(68, true);  // D
    poll();
    // No poll follows this release, so the record still holds D's deflection when the pad is
    // disconnected; the 0 below comes from the flag.
    key(68, false);
    Input::setGamepadConnected(0, false);
    EXPECT_FLOAT_EQ(Input::axisValue(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(Input::axisValue(0, 4), -1.0f);
    EXPECT_FALSE(Input::isButtonDown(0, 0));
    key(87, true);
    poll();
    key(87, false);
    poll();
    // A release is reported whatever the connected flag says.
    EXPECT_TRUE(Input::isButtonReleased(0, 0));
    EXPECT_FALSE(Input::isButtonPressed(0, 0));
}

TEST_F(InputTest, OutOfRangeKeysAreIgnoredAndRebindingReplaces) {
    key(5000, true);
    key(-3, true);
    EXPECT_FALSE(Input::isKeyDown(5000));
    Input::bindAxis(0, 1, 87, 0.0f, 0.5f);  // replaces W on axis 1
    key(87, true);
    poll();
    // 0.5 shows that the old binding is gone: left in force, it would still bring in its 1.0.
    EXPECT_FLOAT_EQ(Input::axisValue(0, 1), 0.5f);
    ASSERT_NE(Input::findBinding(0, 87, 1), nullptr);
    EXPECT_FLOAT_EQ(Input::findBinding(0, 87, 1)->downValue, 0.5f);
}

TEST_F(InputTest, RealPadsAreCopiedAndSteerTheMouse) {
    fake.isPresent[0] = true;
    fake.padAxes[0][0] = 0.5f;
    fake.padAxes[0][1] = 1.0f;
    poll();  // pass 2 copies the pad; pass 1 used the previous values (rest)
    EXPECT_TRUE(drainQueued().empty());
    EXPECT_FLOAT_EQ(Input::axisValue(0, 0), 0.5f);

    Event move(EVENT_MOUSE_MOVE);
    move.mouse = MouseEvent{0, 10, 10, 0, 0};
    // Tells Input where the cursor is. This event is not itself queued, so the drain below holds
    // just the steered one.
    Input::update(move, engine.eventQueue());
    poll();
    std::vector<Event> queued = drainQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type, EVENT_MOUSE_MOVE);
    EXPECT_EQ(queued[0].mouse.synthesized, 1);
    EXPECT_EQ(queued[0].mouse.x, 20);  // 10 + 0.5 * 20
    EXPECT_EQ(queued[0].mouse.y, 0);   // 10 - 20, clamped to the window

    // Only one axis deflected: no movement (the first poll still steers with
    // the values read before).
    fake.padAxes[0][1] = 0.0f;
    poll();
    EXPECT_EQ(drainQueued().size(), 1u);
    poll();
    EXPECT_TRUE(drainQueued().empty());

    // Button 0 held while the mouse is up queues a press on every poll until one is delivered.
    fake.padButtons[0][0] = 1;
    // The first poll only copies the pad and the next two act on the held button, hence two
    // presses from three polls. Draining doesn't feed them back to Input, so for Input the mouse
    // stays up.
    poll();
    poll();
    poll();
    queued = drainQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].type, EVENT_MOUSE_PRESS);
    EXPECT_EQ(queued[0].mouse.button, 1);
}

TEST_F(InputTest, TheCursorIsConvertedThroughTheActiveAreasCamera) {
    auto moveMouse = [&](std::int32_t x, std::int32_t y) {
        Event e(EVENT_MOUSE_MOVE);
        e.mouse = MouseEvent{0, x, y, 0, 0};
        Input::update(e, engine.eventQueue());
    };
    moveMouse(640, 360);
    // Without an active area there is no camera to convert through.
    EXPECT_EQ(Input::cursorViewPosition(), glm::vec2(0.0f));
    EXPECT_EQ(Input::cursorWorldPosition(), glm::vec2(0.0f));

    Area area(&engine.generalAllocator());
    engine.setArea(&area);
    area.camera.setPosition(glm::vec3(3.0f, -2.0f, 0.0f));
    area.camera.setZoom(glm::vec3(0.5f, 0.5f, 1.0f));
    struct Case {
        std::int32_t windowWidth, windowHeight, x, y;
        glm::vec2 view;
    };
    // The view is 16 by 9 units with y growing downwards. At 1280x720 a unit is 80 pixels, so
    // (320, 540) gives (4, 6.75). At 1280x540 the image is 960 wide, a unit is 60 pixels and x
    // starts after the 160 pixel bar: (1120 - 160) / 60 = 16.
    const Case cases[] = {
        {1280, 720, 640, 360, {8.0f, 4.5f}},
        {1280, 720, 0, 0, {0.0f, 0.0f}},
        {1280, 720, 1280, 720, {16.0f, 9.0f}},
        {1280, 720, 320, 540, {4.0f, 6.75f}},
        // Bars of 160 pixels left and right: the view spans the image only.
        {1280, 540, 160, 270, {0.0f, 4.5f}},
        {1280, 540, 1120, 0, {16.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight << " at " << c.x << "," << c.y);
        area.camera.setWindowSize(c.windowWidth, c.windowHeight);
        moveMouse(c.x, c.y);
        const glm::vec2 view = Input::cursorViewPosition();
        EXPECT_NEAR(view.x, c.view.x, 1e-4f);
        EXPECT_NEAR(view.y, c.view.y, 1e-4f);
        const glm::vec2 world = Input::cursorWorldPosition();
        // The camera converts the expected view position, so this checks that Input and the camera
        // agree on the world position.
        const glm::vec2 expected = area.camera.viewToWorld(c.view.x, c.view.y);
        EXPECT_NEAR(world.x, expected.x, 1e-4f);
        EXPECT_NEAR(world.y, expected.y, 1e-4f);
    }
    // area is local and dies before the engine, which must not keep a pointer to it.
    engine.setArea(nullptr);
}
