#pragma once
// What a program built on the engine hands it before start-up: the content it
// registers and the editor it opens. The engine knows none of the program's
// classes; it calls these hooks at fixed points. Every hook may be left null.

#include <glm/vec2.hpp>

namespace oska {

class Engine;
class GameState;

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

    // The start of every fixed step, before the queued state changes apply.
    void (*beginStep)(Engine& engine) = nullptr;

    // The text system's cursor read-out: true, with the cursor in view units
    // and in world units, when it is to be drawn this step.
    bool (*cursorReadout)(glm::vec2& view, glm::vec2& world) = nullptr;
};

}  // namespace oska
