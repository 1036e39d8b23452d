#pragma once
// What of the keyboard and the mouse is the game's while the GUI is on
// screen. The engine hands every event to the GUI back end first; for each
// one it then asks the back end whether the GUI has the keyboard and whether
// it has the pointer where the event happens, and the gate decides what
// reaches the game after it: Input, the game states, the engine's keys and
// the systems (and through them the behaviours).
//
// Keys: while the GUI has the keyboard, presses, repeats and typed
// characters are the GUI's alone. When the GUI takes the keyboard, every key
// the game holds is released for the game at once, so no key stays down in
// it; it is the GUI's until it is released. A key pressed while the GUI had
// the keyboard stays up for the game, even after the GUI lets go, until it
// is pressed again; its repeats and its release never reach the game.
//
// Mouse: a press over a GUI window is the GUI's. A release reaches the game
// when the game holds that button, or when it happens over the game (a drag
// from a GUI window may end there). Moves always reach it (the game draws
// its own pointer); scrolling reaches it unless the pointer is over a GUI
// window.
//
// Every other event passes unchanged.

#include <bitset>
#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/input/oska_event.h"
#include "engine/input/oska_input.h"

namespace oska {

// What the GUI has at the moment an event arrives.
struct GuiClaims {
    bool keyboard = false;  // the GUI has the keyboard
    bool pointer = false;   // the GUI has the pointer where the event happens
};

class GuiGate {
public:
    // Where the event happens, in window pixels: a mouse event's own
    // position, else the pointer's last one (a scroll has none of its own).
    glm::ivec2 pointerFor(const Event& event) const;

    // Calls deliver(user, e) for each event `event` makes for the game, in
    // order: the releases of the keys the game held, when the GUI has just
    // taken the keyboard, then the event itself unless it is the GUI's.
    // True when the event itself was delivered.
    bool route(const Event& event, const GuiClaims& claims, void* user, EventFunction deliver);

    // Whether the game holds the key (it saw the press and not yet a release).
    bool gameHoldsKey(int key) const { return key >= 0 && key < kKeyCount && m_keys.test(static_cast<std::size_t>(key)); }
    // The mouse buttons the game holds (1 left, 2 right, 4 middle).
    std::uint8_t gameHeldButtons() const { return m_buttons; }

private:
    std::bitset<kKeyCount> m_keys;     // down for the game
    std::bitset<kKeyCount> m_guiKeys;  // down, and the GUI's until released
    std::uint8_t m_buttons = 0;
    bool m_guiHadKeyboard = false;
    glm::ivec2 m_pointer{0, 0};
};

}  // namespace oska
