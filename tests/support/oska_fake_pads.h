#pragma once
// Two gamepads whose axes and buttons a test sets, for driving both players
// through the engine's input. Triggers rest at -1; a button pressed in one
// step and still down in the next is held, not pressed again.

#include <algorithm>
#include <cstdint>

#include "engine/input/oska_input.h"

namespace oska::test {

class FakePads : public JoystickSource {
public:
    float axisValues[2][kGamepadAxes] = {{0, 0, 0, 0, -1, -1}, {0, 0, 0, 0, -1, -1}};
    std::uint8_t buttonValues[2][kGamepadButtons] = {};

    bool present(int joystick) override { return joystick == 0 || joystick == 1; }
    int axes(int joystick, float* out, int capacity) override {
        for (int i = 0; i < capacity && i < kGamepadAxes; ++i) out[i] = axisValues[joystick][i];
        return std::min(capacity, kGamepadAxes);
    }
    int buttons(int joystick, std::uint8_t* out, int capacity) override {
        for (int i = 0; i < capacity && i < kGamepadButtons; ++i) out[i] = buttonValues[joystick][i];
        return std::min(capacity, kGamepadButtons);
    }
    void windowSize(int& width, int& height) override {
        width = 1280;
        height = 720;
    }
};

}  // namespace oska::test
