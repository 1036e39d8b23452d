// The game module's editor hooks.

#include "engine/core/oska_editor_close.h"
#include "engine/core/oska_engine.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_state.h"
#include "game/editor/oska_editor_unsaved.h"
#include "game/ks_game_module.h"

namespace game {

namespace {

oska::GameState* createEditorState(oska::Engine& engine) {
    return engine.generalAllocator().create<editor::EditorState>();
}

void beginStep(oska::Engine& engine) {
    editor::clearHandles();
    editor::followEngineMode(engine);
    editor::reportFailedAreaLoads(engine);
}

// A mode a game state gave back while the editor held the engine: the
// editor returns to it when it closes.
void modeAfterEditor(oska::Engine&, std::int32_t mode) { editor::saveEngineMode(mode); }

// The editor's cursor readout: only while the editor is open (its debug-draw
// switches stay as they were for the next time it opens).
bool cursorReadout(glm::vec2& view, glm::vec2& world) {
    const oska::Engine* engine = oska::getEngine();
    if (!engine || !engine->isEditorOpen()) return false;
    if (!editor::Editor::isDebugDrawOn(editor::Editor::CURSOR_POS)) return false;
    view = editor::getCursorWorldPosition();
    world = editor::Editor::cursorWorld;
    return true;
}

}  // namespace

void addEditorHooks(oska::GameModule& module) {
    module.createEditorState = createEditorState;
    module.beginStep = beginStep;
    module.holdStop = editor::holdStopForUnsavedEdits;
    oska::setEditorCloseHold(editor::holdEditorCloseForUnsavedEdits);
    module.holdLeave = editor::holdLeaveForUnsavedEdits;
    module.requestWaits = editor::exitQuestionWaiting;
    module.modeAfterEditor = modeAfterEditor;
    module.cursorReadout = cursorReadout;
}

}  // namespace game
