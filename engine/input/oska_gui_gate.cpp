/*
 * Splits one event stream between the GUI and the game by remembering who saw each press. A fresh
 * keyboard claim first becomes releases of the keys the game holds; then the event at hand gets
 * one owner and, if that is the game, goes to the callback at once. Key sets, button mask and last
 * pointer position carry over between calls, so events must come in order, each with the claims of
 * its own moment.
 */
#include "engine/input/oska_gui_gate.h"

namespace oska {

namespace {

bool isMouseEvent(std::uint8_t type) {
    return type == EVENT_MOUSE_PRESS || type == EVENT_MOUSE_MOVE || type == EVENT_MOUSE_RELEASE;
}

// Guards the bitsets: GLFW reports -1 for an unknown key, and their test, set and reset throw past
// the end. Untracked keys follow the claim alone.
bool trackedKey(int key) { return key >= 0 && key < kKeyCount; }

}  // namespace

glm::ivec2 GuiGate::pointerFor(const Event& event) const {
    if (isMouseEvent(event.type)) return glm::ivec2(event.mouse.x, event.mouse.y);
    return m_pointer;
}

bool GuiGate::route(const Event& event, const GuiClaims& claims, void* user, EventFunction deliver) {
    if (claims.keyboard && !m_guiHadKeyboard) {
        // The GUI takes the keyboard: nothing stays down in the game.
        for (int key = 0; key < kKeyCount; ++key) {
            if (!m_keys.test(static_cast<std::size_t>(key))) continue;
            m_keys.reset(static_cast<std::size_t>(key));
            // If the event at hand is this key's own release, it now finds the GUI's mark and is
            // kept back, so the game gets one release and not two.
            m_guiKeys.set(static_cast<std::size_t>(key));
            Event release(EVENT_KEY_RELEASE);
            release.key = KeyEvent{0, key};
            deliver(user, release);
        }
    }
    m_guiHadKeyboard = claims.keyboard;

    bool toGame = true;
    switch (event.type) {
        case EVENT_KEY_PRESS: {
            const int key = event.key.key;
            toGame = !claims.keyboard;
            if (trackedKey(key)) {
                m_keys.set(static_cast<std::size_t>(key), toGame);
                m_guiKeys.set(static_cast<std::size_t>(key), !toGame);
            }
            break;
        }
        case EVENT_KEY_REPEAT:
            toGame = !claims.keyboard && (!trackedKey(event.key.key) || gameHoldsKey(event.key.key));
            break;
        case EVENT_KEY_RELEASE: {
            const int key = event.key.key;
            if (gameHoldsKey(key)) {
                toGame = true;
            } else if (trackedKey(key) && m_guiKeys.test(static_cast<std::size_t>(key))) {
                toGame = false;
            } else {
                // A release without a press seen: only the GUI's while it
                // has the keyboard.
                toGame = !claims.keyboard;
            }
            if (trackedKey(key)) {
                m_keys.reset(static_cast<std::size_t>(key));
                m_guiKeys.reset(static_cast<std::size_t>(key));
            }
            break;
        }
        case EVENT_CHARACTER: toGame = !claims.keyboard; break;
        case EVENT_MOUSE_MOVE: m_pointer = pointerFor(event); break;
        case EVENT_MOUSE_PRESS:
            m_pointer = pointerFor(event);
            toGame = !claims.pointer;
            if (toGame) m_buttons = static_cast<std::uint8_t>(m_buttons | event.mouse.button);
            break;
        case EVENT_MOUSE_RELEASE:
            m_pointer = pointerFor(event);
            // With left and right held the mask is 3: letting go of left over a GUI window still
            // reaches the game, as 3 & 1 is not 0, and leaves 2.
            toGame = !claims.pointer || (m_buttons & event.mouse.button) != 0;
            m_buttons = static_cast<std::uint8_t>(m_buttons & ~event.mouse.button);
            break;
        case EVENT_SCROLL: toGame = !claims.pointer; break;
        default: break;
    }
    if (toGame) deliver(user, event);
    return toGame;
}

}  // namespace oska
