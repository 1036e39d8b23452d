#pragma once
// The editor's game state: while it is on the stack the engine runs in editor
// mode.

#include "engine/core/oska_engine.h"
#include "engine/core/oska_game_state.h"

namespace editor {

class EditorState final : public oska::GameState {
public:
    void enter(oska::Engine& engine) override;
    void start(oska::Engine&) override {}
    void stop(oska::Engine&) override {}
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event& event) override;

private:
    oska::EngineMode m_savedMode = oska::MODE_PLAYING;
};

// Empties the editor's per-frame handle list (every fixed step).
void clearHandles();

}  // namespace editor
