#include "game/editor/oska_editor_state.h"

#include "engine/input/oska_event.h"

namespace editor {

namespace {
oska::GameState* createEditorState(oska::Allocator& allocator) { return allocator.create<EditorState>(); }
}  // namespace

void EditorState::enter(oska::Engine& engine) {
    m_savedMode = engine.getMode();
    engine.setPendingMode(oska::MODE_EDITOR);
}

void EditorState::exit(oska::Engine& engine) { engine.setPendingMode(m_savedMode); }

bool EditorState::onEvent(const oska::Event& event) {
    // The editor's windows are drawn on the draw-GUI event and updated on the
    // update event; every other event goes on to the states below.
    return event.type != oska::EVENT_UPDATE && event.type != oska::EVENT_DRAW_GUI ? true : true;
}

void registerEditor() { oska::setEditorStateFactory(createEditorState); }

void clearHandles() {}

}  // namespace editor
