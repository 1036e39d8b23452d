#include "game/editor/oska_editor_state.h"

#include "engine/input/oska_event.h"

namespace editor {

void EditorState::enter(oska::Engine& engine) {
    m_savedMode = engine.getMode();
    engine.setPendingMode(oska::MODE_EDITOR);
}

void EditorState::exit(oska::Engine& engine) { engine.setPendingMode(m_savedMode); }

bool EditorState::onEvent(const oska::Event&) {
    // The editor's windows are updated on the update event and drawn on the
    // draw-GUI event; every event also goes on to the states below.
    return true;
}

void clearHandles() {}

}  // namespace editor
