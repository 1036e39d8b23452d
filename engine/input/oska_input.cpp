/*
 * Turns delivered events and polled joysticks into one shared state that the query functions read.
 * Key and mouse events are recorded as they arrive; an update event runs a poll, which reads the
 * joystick source, or the key bindings where no joystick is present, into the pads. The first two
 * pads also steer the pointer, but only by queueing mouse events: the pointer's state changes when
 * those come back through Input::update. Key events must therefore be delivered before the update
 * event that should see them, and press and release edges last from one poll to the next.
 */
#include "engine/input/oska_input.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_hash_table.h"
#include "engine/graphics/oska_camera.h"
#include "engine/oska_engine_init.h"

namespace oska {

namespace {

// The last change of a key since the previous poll. A later change overwrites an earlier one, so a
// key tapped between two polls is left as KEY_RELEASED.
enum KeyEventWord : std::uint8_t { KEY_NONE = 0, KEY_PRESSED = 1, KEY_RELEASED = 2 };

// Bindings by {key, control}.
using BindingTable = HashTable<std::pair<std::int32_t, std::int32_t>, KeyBinding, 128>;

struct InputState {
    GamepadState pads[kMaxJoysticks];
    BindingTable bindings[kMaxJoysticks];
    bool keyDown[kKeyCount] = {};
    std::uint8_t keyEvent[kKeyCount] = {};
    std::int32_t mouseX = 0;
    std::int32_t mouseY = 0;
    bool mouseDown = false;
    // What GLFW reported for the joystick buttons at the previous poll, for
    // isJoystickButtonPressed.
    std::uint8_t rawPrevious[kMaxJoysticks][kGamepadButtons] = {};
    std::uint8_t rawCurrent[kMaxJoysticks][kGamepadButtons] = {};

    // The hand-over (Input::handOver): the polls left in which a pad's press
    // read is still the players', and what is held over.
    int handOverPolls = 0;
    bool heldOverPad[kMaxJoysticks][kGamepadButtons] = {};
    bool heldOverKey[kKeyCount] = {};
    // The first two pads' pointer queued a press and no release yet; the
    // presses it queued that have not been delivered, and how many of them
    // were queued before the last hand-over.
    bool pointerPressQueued[2] = {};
    int pointerPressesOnTheirWay = 0;
    int playersPressesOnTheirWay = 0;
    // The pointer's button is down by a press of the players' (held over a
    // hand-over); and whether the last pointer event delivered was theirs.
    bool playersPointerDown = false;
    bool lastPointerEventPlayers = false;
};

InputState& state() {
    static InputState s;
    return s;
}

// What a pad reads when nobody touches it. GLFW's triggers run from -1 to 1, so a 0 there would
// mean half pulled.
const float kRestAxes[kGamepadAxes] = {0.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f};

bool validJoystick(int j) { return j >= 0 && j < kMaxJoysticks; }
bool validButton(int c) { return c >= 0 && c < kGamepadButtons; }

// GLFW's gamepad layout -> the engine's button numbers: A B X Y, bumpers,
// back, start, stick presses, then the d-pad up, right, down, left. GLFW puts
// the guide button at 8, which the engine does not use.
const int kButtonFromGlfw[kGamepadButtons] = {
    GLFW_GAMEPAD_BUTTON_A,           GLFW_GAMEPAD_BUTTON_B,           GLFW_GAMEPAD_BUTTON_X,
    GLFW_GAMEPAD_BUTTON_Y,           GLFW_GAMEPAD_BUTTON_LEFT_BUMPER, GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER,
    GLFW_GAMEPAD_BUTTON_BACK,        GLFW_GAMEPAD_BUTTON_START,       GLFW_GAMEPAD_BUTTON_LEFT_THUMB,
    GLFW_GAMEPAD_BUTTON_RIGHT_THUMB, GLFW_GAMEPAD_BUTTON_DPAD_UP,     GLFW_GAMEPAD_BUTTON_DPAD_RIGHT,
    GLFW_GAMEPAD_BUTTON_DPAD_DOWN,   GLFW_GAMEPAD_BUTTON_DPAD_LEFT,
};

class GlfwJoysticks final : public JoystickSource {
public:
    bool present(int j) override { return glfwJoystickPresent(j) == GLFW_TRUE; }
    int axes(int j, float* out, int capacity) override {
        GLFWgamepadstate pad;
        if (glfwJoystickIsGamepad(j) && glfwGetGamepadState(j, &pad)) {
            // The engine's stick axes point up for positive y.
            const float mapped[kGamepadAxes] = {
                pad.axes[GLFW_GAMEPAD_AXIS_LEFT_X],        -pad.axes[GLFW_GAMEPAD_AXIS_LEFT_Y],
                pad.axes[GLFW_GAMEPAD_AXIS_RIGHT_X],       -pad.axes[GLFW_GAMEPAD_AXIS_RIGHT_Y],
                pad.axes[GLFW_GAMEPAD_AXIS_LEFT_TRIGGER], pad.axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER],
            };
            const int n = std::min(capacity, kGamepadAxes);
            std::memcpy(out, mapped, sizeof(float) * static_cast<std::size_t>(n));
            return n;
        }
        // Without a GLFW gamepad mapping the raw values go out in the device's own order, with no
        // sign change. A null array gives a count of 0 and leaves out untouched.
        int count = 0;
        const float* raw = glfwGetJoystickAxes(j, &count);
        const int n = raw ? std::min(count, capacity) : 0;
        for (int i = 0; i < n; ++i) out[i] = raw[i];
        return n;
    }
    int buttons(int j, std::uint8_t* out, int capacity) override {
        GLFWgamepadstate pad;
        if (glfwJoystickIsGamepad(j) && glfwGetGamepadState(j, &pad)) {
            const int n = std::min(capacity, kGamepadButtons);
            for (int i = 0; i < n; ++i) out[i] = pad.buttons[kButtonFromGlfw[i]] == GLFW_PRESS ? 1 : 0;
            return n;
        }
        int count = 0;
        const unsigned char* raw = glfwGetJoystickButtons(j, &count);
        const int n = raw ? std::min(count, capacity) : 0;
        for (int i = 0; i < n; ++i) out[i] = raw[i] == GLFW_PRESS ? 1 : 0;
        return n;
    }
    void windowSize(int& width, int& height) override {
        width = height = 0;
        if (GLFWwindow* window = getWindow()) glfwGetWindowSize(window, &width, &height);
    }
};

GlfwJoysticks g_glfwJoysticks;
// Not owned, and never null, since setJoystickSource puts GLFW's source in place of null. A source
// set here must outlive its use.
JoystickSource* g_source = &g_glfwJoysticks;

// Both ends are included, and a window size of 0, as when there is no window, gives 0.
std::int32_t clampTo(std::int32_t v, std::int32_t hi) { return std::max(0, std::min(v, hi)); }

// Queues a pointer event marked as synthesized, which is how Input::update tells it from the real
// mouse. A press is counted only once the queue has taken it; counting a dropped one would leave
// the number too high, as no delivery would ever take it off again.
bool queueMouse(EventQueue& queue, std::uint8_t type, std::int32_t x, std::int32_t y, std::uint8_t button,
                std::uint8_t held) {
    Event e(type);
    e.mouse = MouseEvent{1, x, y, button, held};
    if (!queue.append(e)) return false;
    if (type == EVENT_MOUSE_PRESS) ++state().pointerPressesOnTheirWay;
    return true;
}

void poll(EventQueue& queue) {
    InputState& s = state();

    // Pass 1: the first two pads steer the mouse.
    for (int j = 0; j < 2; ++j) {
        if (!g_source->present(j)) continue;
        // Still the values of the previous poll, because the pads are read further down. The
        // pointer thus acts one poll behind the stick and the button.
        const GamepadState& pad = s.pads[j];
        int width = 0, height = 0;
        g_source->windowSize(width, height);
        const bool leftStick = pad.axes[0] != 0.0f && pad.axes[1] != 0.0f;
        const bool rightStick = pad.axes[2] != 0.0f && pad.axes[3] != 0.0f;
        if (leftStick || rightStick) {
            const auto x = static_cast<std::int32_t>(static_cast<float>(s.mouseX) +
                                                     (pad.axes[0] + pad.axes[2]) * Input::kCursorSpeed);
            // Subtracted because stick axes point up while window y grows downwards. With the
            // mouse at (100, 100) and the left stick at (0.5, 0.25), the speed of 20 gives x = 110
            // and y = 95.
            const auto y = static_cast<std::int32_t>(static_cast<float>(s.mouseY) -
                                                     (pad.axes[1] + pad.axes[3]) * Input::kCursorSpeed);
            queueMouse(queue, EVENT_MOUSE_MOVE, clampTo(x, width), clampTo(y, height), 0, pad.buttons[0]);
        }
        // A button held over a hand-over presses nothing.
        if (pad.buttons[0] && !s.mouseDown && !s.heldOverPad[j][0]) {
            // mouseDown changes only on delivery. If the queue is full, the flag stays unset and a
            // button still held tries again at the next poll.
            if (queueMouse(queue, EVENT_MOUSE_PRESS, clampTo(s.mouseX, width), clampTo(s.mouseY, height), 1,
                           pad.buttons[0]))
                s.pointerPressQueued[j] = true;
        } else if (!pad.buttons[0] && s.mouseDown && pad.previousButtons[0]) {
            // The test of previousButtons asks for a pad that has just let go; without it an idle
            // pad would lift a button the real mouse is holding.
            if (queueMouse(queue, EVENT_MOUSE_RELEASE, clampTo(s.mouseX, width), clampTo(s.mouseY, height), 1,
                           pad.buttons[0]))
                s.pointerPressQueued[j] = false;
        }
    }

    for (int j = 0; j < kMaxJoysticks; ++j) {
        GamepadState& pad = s.pads[j];
        if (g_source->present(j)) {
            // Pass 2: real pads.
            float axes[kGamepadAxes];
            const int axisCount = g_source->axes(j, axes, kGamepadAxes);
            // Only the entries the source wrote are copied. The local array is not initialised, so
            // reading past the returned count would put garbage into the pad; controls beyond it
            // keep their old values.
            for (int a = 0; a < axisCount; ++a) pad.axes[a] = axes[a];
            std::uint8_t buttons[kGamepadButtons];
            const int buttonCount = g_source->buttons(j, buttons, kGamepadButtons);
            for (int b = 0; b < buttonCount; ++b) {
                pad.previousButtons[b] = pad.buttons[b];
                pad.buttons[b] = buttons[b];
                // Kept apart from the pad's own buttons because key bindings write those too,
                // while these hold nothing but what the joystick source reported.
                s.rawPrevious[j][b] = s.rawCurrent[j][b];
                s.rawCurrent[j][b] = buttons[b];
                // A press read in the hand-over's polls was made before it.
                if (!buttons[b])
                    s.heldOverPad[j][b] = false;
                else if (s.handOverPolls > 0 && !pad.previousButtons[b])
                    s.heldOverPad[j][b] = true;
            }
            continue;
        }
        // Pass 3: virtual pads from the key bindings.
        for (float& axis : pad.axes) axis = 0.0f;
        for (const auto& entry : s.bindings[j]) {
            const int key = entry.key.first;
            const bool down = key >= 0 && key < kKeyCount && s.keyDown[key];
            const KeyBinding& b = entry.value;
            if (b.kind == KeyBinding::Axis) {
                // Bindings of one axis add up. With upValue 0 and downValues -1 and 1 on two keys,
                // holding both gives 0 and holding one gives its side. The sum starts at 0, so a
                // lone trigger binding needs an upValue of -1 to rest at -1.
                if (b.control < kGamepadAxes) pad.axes[b.control] += down ? b.downValue : b.upValue;
            } else if (b.control < kGamepadButtons) {
                // With no key event since the last poll the button keeps its value and the
                // previous one catches up, which ends the edge after one poll.
                pad.previousButtons[b.control] = pad.buttons[b.control];
                const std::uint8_t word = key >= 0 && key < kKeyCount ? s.keyEvent[key] : std::uint8_t{KEY_NONE};
                if (word != KEY_NONE) {
                    // Exactly one press or release is seen for the poll.
                    const std::uint8_t now = down ? 1 : 0;
                    // The previous value is forced to the opposite, so the edge shows whatever the
                    // button was before. A key let go and pressed again between two polls gives
                    // previous 0 and current 1: a new press, although the button was already 1.
                    pad.previousButtons[b.control] = now ? 0 : 1;
                    pad.buttons[b.control] = now;
                }
            }
        }
        for (int b = 0; b < kGamepadButtons; ++b)
            if (!pad.buttons[b]) s.heldOverPad[j][b] = false;
    }
    // Cleared only after the last pad, since several players may bind the same key. Left in place,
    // one press would count as new at every poll.
    std::memset(s.keyEvent, 0, sizeof(s.keyEvent));
    // After a hand-over the next two polls see 2 and 1 and mark fresh presses as held over; the
    // third sees 0 and does not.
    if (s.handOverPolls > 0) --s.handOverPolls;
}

}  // namespace

void Input::update(const Event& event, EventQueue& queue) {
    InputState& s = state();
    switch (event.type) {
        case EVENT_KEY_PRESS:
        case EVENT_KEY_RELEASE: {
            const int key = event.key.key;
            if (key < 0 || key >= kKeyCount) break;
            const bool press = event.type == EVENT_KEY_PRESS;
            // Two records of one event: this one is used up by the next poll to make an edge,
            // while keyDown lasts until the opposite event.
            s.keyEvent[key] = press ? KEY_PRESSED : KEY_RELEASED;
            s.keyDown[key] = press;
            s.heldOverKey[key] = false;
            break;
        }
        // A click happened where its event says, whatever moves came before.
        case EVENT_MOUSE_PRESS:
        case EVENT_MOUSE_RELEASE: {
            const bool press = event.type == EVENT_MOUSE_PRESS;
            s.mouseDown = press;
            s.mouseX = event.mouse.x;
            s.mouseY = event.mouse.y;
            // The players' press (queued before the last hand-over) is
            // theirs down to its release; the mouse's own press is not.
            bool players = s.playersPointerDown;
            if (press) {
                players = false;
                if (event.mouse.synthesized && s.pointerPressesOnTheirWay > 0) {
                    --s.pointerPressesOnTheirWay;
                    // The queue keeps its order, so the players' presses are the oldest ones on
                    // their way. With two queued at the hand-over and a third after it, the counts
                    // start at 3 and 2: the first two deliveries are the players', and the third
                    // finds 0 here and is not.
                    if (s.playersPressesOnTheirWay > 0) {
                        --s.playersPressesOnTheirWay;
                        players = true;
                    }
                }
            }
            s.lastPointerEventPlayers = players;
            s.playersPointerDown = press && players;
            // A press or release of the real mouse takes the pointer away from the pads, so a
            // later handOver does not mistake the button for one a pad pressed.
            if (!event.mouse.synthesized) s.pointerPressQueued[0] = s.pointerPressQueued[1] = false;
            break;
        }
        case EVENT_MOUSE_MOVE:
            s.mouseX = event.mouse.x;
            s.mouseY = event.mouse.y;
            s.lastPointerEventPlayers = s.playersPointerDown;
            break;
        case EVENT_UPDATE: poll(queue); break;
        default: break;
    }
}

bool Input::isPointerDown() { return state().mouseDown; }

void Input::handOver() {
    InputState& s = state();
    s.handOverPolls = kHandOverPolls;
    // Replaces the earlier count: a press still queued from before this hand-over belongs to the
    // players, whichever hand-over came before.
    s.playersPressesOnTheirWay = s.pointerPressesOnTheirWay;
    for (int j = 0; j < kMaxJoysticks; ++j)
        for (int b = 0; b < kGamepadButtons; ++b) s.heldOverPad[j][b] = s.pads[j].buttons[b] != 0;
    std::memcpy(s.heldOverKey, s.keyDown, sizeof(s.keyDown));
    // A press the pads' pointer made, down now, is the players' to its
    // release (one it queued that has not come yet is counted above).
    if (s.mouseDown && (s.pointerPressQueued[0] || s.pointerPressQueued[1])) s.playersPointerDown = true;
}

bool Input::pointerEventIsPlayers() { return state().lastPointerEventPlayers; }

bool Input::isPlayersPointerDown() { return state().mouseDown && state().playersPointerDown; }

bool Input::isOwnKeyDown(int key) {
    return key >= 0 && key < kKeyCount && state().keyDown[key] && !state().heldOverKey[key];
}

bool Input::isHeldOverHandOver(int j, int c) {
    return validJoystick(j) && validButton(c) && state().pads[j].buttons[c] && state().heldOverPad[j][c];
}

float Input::axisValue(int j, int axis) {
    if (axis < 0 || axis >= kGamepadAxes) return 0.0f;
    // An absent pad answers with its rest position, so its triggers read as let go and not as half
    // pulled.
    if (!validJoystick(j) || !state().pads[j].connected) return kRestAxes[axis];
    return state().pads[j].axes[axis];
}

bool Input::isButtonDown(int j, int c) {
    return validJoystick(j) && validButton(c) && state().pads[j].connected && state().pads[j].buttons[c];
}
// Not the opposite of isButtonDown: for a number out of range or a pad that is not connected, both
// are false.
bool Input::isButtonUp(int j, int c) {
    return validJoystick(j) && validButton(c) && state().pads[j].connected && !state().pads[j].buttons[c];
}
bool Input::isButtonPressed(int j, int c) {
    if (!validJoystick(j) || !validButton(c)) return false;
    const GamepadState& pad = state().pads[j];
    return pad.connected && pad.buttons[c] && pad.buttons[c] != pad.previousButtons[c];
}
// Unlike the queries above, this does not look at connected, so a release read after the pad was
// marked as disconnected is still reported.
bool Input::isButtonReleased(int j, int c) {
    if (!validJoystick(j) || !validButton(c)) return false;
    const GamepadState& pad = state().pads[j];
    return !pad.buttons[c] && pad.previousButtons[c];
}
bool Input::isJoystickButtonPressed(int j, int c) {
    // Asks the joystick itself: presses made through key bindings do not count here, and the pad's
    // connected flag plays no part.
    if (!validJoystick(j) || !validButton(c) || !g_source->present(j)) return false;
    return state().rawCurrent[j][c] && state().rawCurrent[j][c] != state().rawPrevious[j][c];
}
bool Input::isJoystickPresent(int j) { return validJoystick(j) && g_source->present(j); }
bool Input::isGamepadConnected(int j) { return validJoystick(j) && state().pads[j].connected; }
void Input::setGamepadConnected(int j, bool connected) {
    if (validJoystick(j)) state().pads[j].connected = connected;
}
bool Input::isKeyDown(int key) { return key >= 0 && key < kKeyCount && state().keyDown[key]; }

namespace {
// Null when there is no engine or no area. The pointer leads into the area, so fetch it anew for
// each use and do not store it.
const Camera* activeCamera() {
    const Engine* engine = getEngine();
    const Area* area = engine ? engine->getArea() : nullptr;
    return area ? &area->camera : nullptr;
}
}  // namespace

glm::vec2 Input::cursorViewPosition() {
    const Camera* camera = activeCamera();
    if (!camera) return glm::vec2(0.0f);
    return camera->screenToView(static_cast<float>(state().mouseX), static_cast<float>(state().mouseY));
}

glm::vec2 Input::cursorWorldPosition() {
    const Camera* camera = activeCamera();
    if (!camera) return glm::vec2(0.0f);
    return camera->screenToWorld(static_cast<float>(state().mouseX), static_cast<float>(state().mouseY));
}

namespace {
// The table key joins key and control, so one key can drive several controls and several keys one
// control. The control's range is not checked here; poll skips numbers the pad does not have.
void bind(int player, int key, int control, const KeyBinding& binding) {
    if (!validJoystick(player)) return;
    state().bindings[player].insert({key, control}, binding);
}
}  // namespace

void Input::bindAxis(int player, int axis, int key, float upValue, float downValue) {
    bind(player, key, axis, KeyBinding{KeyBinding::Axis, static_cast<std::uint8_t>(axis), upValue, downValue});
}

void Input::bindButton(int player, int button, int key) {
    bind(player, key, button, KeyBinding{KeyBinding::Button, static_cast<std::uint8_t>(button), 0.0f, 0.0f});
}

const KeyBinding* Input::findBinding(int player, int key, int control) {
    if (!validJoystick(player)) return nullptr;
    return state().bindings[player].findValue(std::pair<std::int32_t, std::int32_t>{key, control});
}

// Changes only where later polls read from. Pads, bindings and queued pointer events stay as they
// are.
void Input::setJoystickSource(JoystickSource* source) { g_source = source ? source : &g_glfwJoysticks; }

void Input::reset() {
    // The joystick source is not part of this state and stays set. Pointer presses still queued
    // lose their count, which is why Input::update checks for more than 0 before counting down.
    state() = InputState{};
}

// A number out of range gives pad 0, so the result is always a valid reference. It refers to the
// live state and changes with the next poll; copy it to compare two moments.
const GamepadState& Input::gamepad(int j) { return state().pads[validJoystick(j) ? j : 0]; }

}  // namespace oska
