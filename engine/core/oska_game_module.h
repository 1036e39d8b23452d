#pragma once
// What a program built on the engine hands it before start-up: the content it
// registers and the editor it opens. The engine knows none of the program's
// classes; it calls these hooks at fixed points. Every hook may be left null.

#include <functional>

#include <glm/vec2.hpp>

namespace oska {

class Engine;
class GameState;

// A game state's request to take the active area away: a restart of the
// level, or another screen in place of the one shown (Engine::requestLeave).
struct LeaveRequest {
    // What leaving is, as a question names it ("Restarting the level"), and
    // the answer that goes on with it ("Restart Without Saving").
    const char* doing = "";
    const char* proceedLabel = "";
    // The game's own way out (the players died, the level was won), not a
    // choice in a menu: the game asks again only once play goes on.
    bool byPlay = false;
    // Takes the area away: stack changes, queued as usual.
    std::function<void()> leave;
    // The answer kept the area (Cancel): takes back what the game began on
    // its way out (a fade to black), so that the area shows as it is while
    // it waits. May be empty.
    std::function<void()> kept;
};

struct GameModule {
    // Engine::init, after the systems are added and before Engine::initialize:
    // the program's behaviour factories and key bindings.
    void (*registerContent)(Engine& engine) = nullptr;

    // Engine::toggleEditor when the editor is closed: the editor's state, made
    // in the engine's general arena; the engine queues it at the top of the
    // stack. Without this hook (or when it returns null) the editor stays closed.
    GameState* (*createEditorState)(Engine& engine) = nullptr;

    // A user's request to quit (Engine::requestStop): true when the program
    // holds it, to ask first; it then stops the engine itself if the answer
    // says so. Signals stop the engine without asking.
    bool (*holdStop)(Engine& engine) = nullptr;

    // A game state's request to take the active area away
    // (Engine::requestLeave): true when the program holds it, to ask first;
    // it then runs the request's leave itself if the answer says so.
    bool (*holdLeave)(Engine& engine, LeaveRequest& request) = nullptr;

    // True while a request held by holdStop or holdLeave waits for its
    // answer (Engine::requestWaits).
    bool (*requestWaits)(const Engine& engine) = nullptr;

    // The mode the editor returns to when it closes, given back by a game
    // state that closed while the editor held the engine (Engine::giveBackMode).
    void (*modeAfterEditor)(Engine& engine, std::int32_t mode) = nullptr;

    // The start of every fixed step, before the queued state changes apply.
    void (*beginStep)(Engine& engine) = nullptr;

    // The text system's cursor read-out: true, with the cursor in view units
    // and in world units, when it is to be drawn this step.
    bool (*cursorReadout)(glm::vec2& view, glm::vec2& world) = nullptr;
};

}  // namespace oska
