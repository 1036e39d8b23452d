#pragma once
// The editor's game state: pushed above every other state while the editor is
// open. It runs the engine in editor mode, draws the editor on the draw-GUI
// event and routes input to the editor before the states below see it.

#include "engine/core/oska_engine.h"
#include "engine/core/oska_game_state.h"

namespace editor {

class EditorState final : public oska::GameState {
public:
    void enter(oska::Engine& engine) override;
    void start(oska::Engine&) override {}
    void stop(oska::Engine&) override {}
    void exit(oska::Engine& engine) override;
    // True passes the event to the state below.
    bool onEvent(const oska::Event& event) override;
};

// Routes one event with the GUI's capture flags given: what the editor state
// does with the flags it reads from the GUI.
bool routeEvent(const oska::Event& event, bool wantCaptureMouse, bool wantCaptureKeyboard);

// Draws every editor window (inside the draw-GUI event, with a GUI frame open).
void drawEditor(oska::Engine& engine);

// Empties the editor's per-step handle list (every fixed step).
void clearHandles();

}  // namespace editor
