#pragma once
// Keyboard, mouse and gamepad state, with per-player key bindings that drive a
// virtual gamepad while that player's pad is absent.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/input/oska_event.h"

namespace oska {

constexpr int kMaxJoysticks = 16;
constexpr int kGamepadAxes = 6;
constexpr int kGamepadButtons = 14;
constexpr int kKeyCount = 1024;

struct GamepadState {
    float axes[kGamepadAxes] = {0.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f};
    std::uint8_t buttons[kGamepadButtons] = {};
    std::uint8_t previousButtons[kGamepadButtons] = {};
    bool connected = true;
};

struct KeyBinding {
    enum Kind : std::int32_t { Axis = 0, Button = 1 };
    std::int32_t kind = Axis;
    std::uint8_t control = 0;
    float upValue = 0.0f;
    float downValue = 0.0f;
};

// Where joystick state comes from: GLFW in the program, a fake in tests.
class JoystickSource {
public:
    virtual ~JoystickSource() = default;
    virtual bool present(int joystick) = 0;
    // Axes and buttons in the engine's numbering (see oska_input.cpp).
    virtual int axes(int joystick, float* out, int capacity) = 0;
    virtual int buttons(int joystick, std::uint8_t* out, int capacity) = 0;
    virtual void windowSize(int& width, int& height) = 0;
};

class Input {
public:
    // Called by the engine's listener for every event.
    static void update(const Event& event, EventQueue& queue);

    static float axisValue(int joystick, int axis);
    static bool isButtonDown(int joystick, int button);
    static bool isButtonUp(int joystick, int button);
    static bool isButtonPressed(int joystick, int button);
    static bool isButtonReleased(int joystick, int button);
    static bool isJoystickButtonPressed(int joystick, int button);
    static bool isJoystickPresent(int joystick);
    static bool isGamepadConnected(int joystick);
    static void setGamepadConnected(int joystick, bool connected);
    static bool isKeyDown(int key);
    // Whether the pointer's button is down as the events so far say (the
    // mouse's, or the one the gamepads' pointer pressed).
    static bool isPointerDown();

    // The players hand the input over to another user of it (the editor,
    // as a trial run stops). Whatever they pressed stays theirs until it is
    // let go: every key and pad button down now, and every pad button whose
    // press the next kHandOverPolls polls read (a pad is read a poll behind
    // what it does, and its pointer's events follow a poll after that). The
    // pads' pointer makes no press of such a button; a press it queued
    // before the hand-over, its moves and its release are the players'
    // (pointerEventIsPlayers), and isOwnKeyDown leaves such a key out.
    static void handOver();
    static constexpr int kHandOverPolls = 2;
    // The pointer event delivered last (a press, a move or a release) is
    // the players': the pads' pointer made it from a press held over a
    // hand-over, or queued before it.
    static bool pointerEventIsPlayers();
    // The pointer's button is down by such a press of the players'.
    static bool isPlayersPointerDown();
    // Down, and pressed since the last hand-over.
    static bool isOwnKeyDown(int key);
    // Down, and held over the last hand-over (or pressed in its polls).
    static bool isHeldOverHandOver(int joystick, int button);
    // The mouse position through the active area's camera: in view units
    // (16 x 9 across the letterboxed image) and in world units; (0, 0)
    // without an active area.
    static glm::vec2 cursorViewPosition();
    static glm::vec2 cursorWorldPosition();

    static void bindAxis(int player, int axis, int key, float upValue, float downValue);
    static void bindButton(int player, int button, int key);
    // The binding for {key, control} of a player, or null.
    static const KeyBinding* findBinding(int player, int key, int control);

    // The joystick source; null restores GLFW's.
    static void setJoystickSource(JoystickSource* source);
    // Back to the state at program start (bindings and pads); for tests.
    static void reset();
    static const GamepadState& gamepad(int joystick);

    static constexpr float kCursorSpeed = 20.0f;
};

}  // namespace oska
