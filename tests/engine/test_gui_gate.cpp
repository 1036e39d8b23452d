// What of the keyboard and the mouse the gate leaves to the game, given what
// the GUI claims at each event: sequences of events in, the game's events out.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/oska_gui_gate.h"

namespace oska::test {
namespace {

// Events by short names: "press D", "repeat D", "release D", "char d",
// "update", "move 10 20", "click 10 20" (a left press), "unclick 10 20" (its
// release), "scroll".
Event parse(const std::string& text) {
    // Text without a space leaves space at npos, so substr(0, npos) makes the whole text the verb,
    // and rest has to be set to empty because npos + 1 would wrap around to 0.
    const std::size_t space = text.find(' ');
    const std::string verb = text.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    auto key = [&](std::uint8_t type) {
        Event e(type);
        // GLFW numbers its letter keys by their uppercase ASCII codes, so "D" becomes 68, which is
        // GLFW_KEY_D. A lowercase letter here would not be a letter key. "?" stands for
        // GLFW_KEY_UNKNOWN, which has no character.
        e.key = KeyEvent{0, rest == "?" ? GLFW_KEY_UNKNOWN : static_cast<int>(rest[0])};
        return e;
    };
    auto mouse = [&](std::uint8_t type, std::uint8_t button) {
        Event e(type);
        // The zeros remain when the text gives no coordinates. For "move 10 20", rest is "10 20"
        // and sscanf fills x with 10 and y with 20.
        int x = 0, y = 0;
        std::sscanf(rest.c_str(), "%d %d", &x, &y);
        e.mouse = MouseEvent{0, x, y, button, 0};
        return e;
    };
    if (verb == "press") return key(EVENT_KEY_PRESS);
    if (verb == "repeat") return key(EVENT_KEY_REPEAT);
    if (verb == "release") return key(EVENT_KEY_RELEASE);
    if (verb == "move") return mouse(EVENT_MOUSE_MOVE, 0);
    if (verb == "click") return mouse(EVENT_MOUSE_PRESS, 1);
    if (verb == "unclick") return mouse(EVENT_MOUSE_RELEASE, 1);
    if (verb == "char") {
        Event e(EVENT_CHARACTER);
        // Takes one byte as the codepoint, so a step can only type a single ASCII character.
        e.character = CharacterEvent{0, static_cast<std::uint32_t>(rest[0])};
        return e;
    }
    if (verb == "scroll") {
        Event e(EVENT_SCROLL);
        e.scroll = ScrollEvent{0.0, 1.0};
        return e;
    }
    // EXPECT_EQ records the failure but does not stop, so a misspelt verb fails the test and the
    // step still runs as an update.
    EXPECT_EQ(verb, "update") << "unknown event " << text;
    return Event(EVENT_UPDATE);
}

// Turns an event back into the text that parse reads, so expected and received events compare as
// plain strings. The mouse button, modifiers and scroll amounts are not written, and a difference
// in them would go unnoticed.
std::string name(const Event& e) {
    auto keyName = [&](const char* verb) {
        // GLFW_KEY_UNKNOWN is -1, so it must be caught before the cast to char, which would give
        // an unreadable character.
        return std::string(verb) + " " + (e.key.key == GLFW_KEY_UNKNOWN ? std::string("?") : std::string(1, static_cast<char>(e.key.key)));
    };
    auto at = [&](const char* verb) {
        return std::string(verb) + " " + std::to_string(e.mouse.x) + " " + std::to_string(e.mouse.y);
    };
    switch (e.type) {
        case EVENT_KEY_PRESS: return keyName("press");
        case EVENT_KEY_REPEAT: return keyName("repeat");
        case EVENT_KEY_RELEASE: return keyName("release");
        case EVENT_CHARACTER: return "char " + std::string(1, static_cast<char>(e.character.codepoint));
        case EVENT_MOUSE_MOVE: return at("move");
        case EVENT_MOUSE_PRESS: return at("click");
        case EVENT_MOUSE_RELEASE: return at("unclick");
        case EVENT_SCROLL: return "scroll";
        case EVENT_UPDATE: return "update";
        // An event type with no short name still yields a string, so an unexpected event shows up
        // as a mismatch instead of being lost.
        default: return "type " + std::to_string(e.type);
    }
}

// One event and what the GUI claims meanwhile: "K" keyboard, "P" pointer.
struct Step {
    const char* event;
    const char* claims;
    std::vector<std::string> game;  // what the game receives, in order
};

// The steps of a case share one gate and run in order, so what a step expects can depend on the
// keys pressed in the steps before it.
struct Case {
    const char* what;
    std::vector<Step> steps;
};

// Runs one step through the gate and returns what came out: nothing for a withheld event, or
// several entries when the gate adds releases of its own. The callback gets the local vector
// through the user pointer, so it may only be called while gate.route runs.
std::vector<std::string> route(GuiGate& gate, const Step& step) {
    std::vector<std::string> seen;
    GuiClaims claims;
    // Each letter is searched for separately, so "" claims nothing and "KP" would claim both.
    claims.keyboard = std::string(step.claims).find('K') != std::string::npos;
    claims.pointer = std::string(step.claims).find('P') != std::string::npos;
    gate.route(parse(step.event), claims, &seen,
               [](void* user, const Event& e) { static_cast<std::vector<std::string>*>(user)->push_back(name(e)); });
    return seen;
}

using V = std::vector<std::string>;

TEST(GuiGate, KeysThatTheGuiHasNeverReachTheGame) {
    // The gate has to remember keys between events. With D and W passed to the game, an update
    // under "K" gives "release D", "release W", then "update": the releases come first, in the
    // order of the presses here. The real release of D is then swallowed, even once the claim is
    // gone, so the game does not see it twice.
    const Case cases[] = {
        {"keys and text pass while the GUI does not have the keyboard",
         {{"press D", "", V{"press D"}},
          {"repeat D", "", V{"repeat D"}},
          {"char d", "", V{"char d"}},
          {"release D", "", V{"release D"}}}},
        {"a key typed into the GUI reaches nothing",
         {{"press D", "K", V{}}, {"char d", "K", V{}}, {"repeat D", "K", V{}}, {"release D", "K", V{}}}},
        {"a key held when the GUI takes the keyboard is released for the game at once",
         {{"press D", "", V{"press D"}},
          {"press W", "", V{"press W"}},
          {"update", "K", V{"release D", "release W", "update"}},
          {"repeat D", "K", V{}},
          {"release D", "K", V{}},
          {"release W", "", V{}}}},
        {"a key pressed while the GUI had it stays up for the game after the GUI lets go",
         {{"press D", "K", V{}},
          {"update", "", V{"update"}},
          {"repeat D", "", V{}},
          {"release D", "", V{}},
          {"press D", "", V{"press D"}}}},
        {"the GUI taking the keyboard again releases only what the game pressed since",
         {{"press A", "", V{"press A"}},
          {"update", "K", V{"release A", "update"}},
          {"update", "", V{"update"}},
          {"press S", "", V{"press S"}},
          {"update", "K", V{"release S", "update"}},
          {"update", "K", V{"update"}}}},
        {"a release without a press seen is the game's only while the GUI does not have the keyboard",
         {{"release B", "", V{"release B"}}, {"release B", "K", V{}}}},
        {"the release of a key the GUI took from the game is the GUI's, once",
         {{"press D", "", V{"press D"}},
          {"update", "K", V{"release D", "update"}},
          {"update", "", V{"update"}},
          {"release D", "", V{}},
          {"release D", "", V{"release D"}}}},
        {"a key without a code of its own is the game's only while the GUI does not have the keyboard",
         {{"press ?", "", V{"press ?"}},
          {"release ?", "", V{"release ?"}},
          {"press ?", "K", V{}},
          {"release ?", "K", V{}}}},
        {"the pointer does not decide the keys",
         {{"press D", "P", V{"press D"}}, {"release D", "P", V{"release D"}}}},
    };
    for (const Case& c : cases) {
        // A fresh gate for each case keeps held keys from leaking into the next one.
        GuiGate gate;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(route(gate, c.steps[i]), c.steps[i].game) << c.what << ", step " << i << ": " << c.steps[i].event;
    }
}

TEST(GuiGate, ClicksOnTheGuiAreNotTheGames) {
    // Presses and scrolls follow the pointer claim, while moves pass either way. A release is
    // withheld only when both it and its press fell on the GUI: pressed at 300 200 on the game and
    // let go at 10 20 over a window, it still reaches the game, which would otherwise keep the
    // button down.
    const Case cases[] = {
        {"a click on a GUI window reaches nothing; the pointer's moves still do",
         {{"move 10 20", "P", V{"move 10 20"}}, {"click 10 20", "P", V{}}, {"unclick 10 20", "P", V{}}}},
        {"a click on the game passes",
         {{"click 300 200", "", V{"click 300 200"}}, {"unclick 300 200", "", V{"unclick 300 200"}}}},
        {"a press on the game is released for it over a GUI window",
         {{"click 300 200", "", V{"click 300 200"}}, {"unclick 10 20", "P", V{"unclick 10 20"}}}},
        {"a drag from a GUI window ends over the game",
         {{"click 10 20", "P", V{}}, {"move 300 200", "", V{"move 300 200"}}, {"unclick 300 200", "", V{"unclick 300 200"}}}},
        {"scrolling over a GUI window is the GUI's",
         {{"scroll", "P", V{}}, {"scroll", "", V{"scroll"}}}},
        {"the keyboard does not decide the mouse",
         {{"click 300 200", "K", V{"click 300 200"}}, {"scroll", "K", V{"scroll"}}, {"unclick 300 200", "K", V{"unclick 300 200"}}}},
    };
    for (const Case& c : cases) {
        GuiGate gate;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(route(gate, c.steps[i]), c.steps[i].game) << c.what << ", step " << i << ": " << c.steps[i].event;
    }
}

// A scroll has no position of its own: it happens where the pointer last was.
TEST(GuiGate, AScrollHappensWhereThePointerLastWas) {
    GuiGate gate;
    // Before any mouse event the position is the origin.
    EXPECT_EQ(gate.pointerFor(parse("scroll")), glm::ivec2(0, 0));
    // The expected list stays empty because the result of route is ignored here; only the position
    // the gate remembers matters.
    route(gate, {"move 40 50", "", {}});
    EXPECT_EQ(gate.pointerFor(parse("scroll")), glm::ivec2(40, 50));
    // The pointer claim keeps this click from the game, yet its position must still be remembered,
    // or the next scroll would be placed at 40 50.
    route(gate, {"click 7 8", "P", {}});
    EXPECT_EQ(gate.pointerFor(parse("scroll")), glm::ivec2(7, 8));
    // A mouse event answers with its own position, even though this move was never routed and the
    // last remembered one is 7 8.
    EXPECT_EQ(gate.pointerFor(parse("move 1 2")), glm::ivec2(1, 2));
}

}  // namespace
}  // namespace oska::test
