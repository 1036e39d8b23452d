#include "game/editor/oska_editor_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/debug/oska_imgui_backend.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_event.h"
#include "engine/input/oska_input.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_dialogs.h"
#include "game/editor/oska_editor_game_view.h"
#include "game/editor/oska_editor_inspector_window.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_prefab_masters.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_timeline.h"
#include "game/editor/oska_editor_tool_windows.h"
#include "game/editor/oska_editor_undo.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {

void EditorState::enter(oska::Engine& engine) {
    initialize();
    setEditedSpace(getEditor(), engine.getArea());
    saveEngineMode(engine.getMode());
    engine.setPendingMode(oska::MODE_EDITOR);
}

void EditorState::exit(oska::Engine& engine) {
    engine.setPendingMode(static_cast<oska::EngineMode>(getSavedEngineMode()));
    shutdown();
}

void drawEditor(oska::Engine& engine) {
    Editor& editor = getEditor();
    // A step asked for by "Step Frame" runs before anything is drawn, so no
    // window holds an entity the step frees.
    serveStepFrame(engine);
    // Entities freed since the last frame (the game destroyed them) leave
    // the selection before any window shows it.
    editor.pruneSelection();
    drawMainWindow(editor, engine);
    windowGameView(editor, engine);
    windowScene(editor, engine);
    drawToolWindows(editor, engine);
    windowInspector(editor);
    windowPrefabMasters(editor, engine);
    windowAssetLibrary(editor, engine);
    windowAssetPreview(editor, engine);
    windowTimelineEditor(editor, engine);
    onEditorInspect(editor);
    // An edit whose field went away while in use (its entity deselected, its
    // section closed) is finished now, before anything else is recorded.
    finishUndrawnEdit(ImGui::GetFrameCount());
    // An empty window for every entry nobody drew.
    drawUndrawnWindows(editor);
    watchAssetDrops();
    // Last, outside every window: a dialog is modal over all of them, and
    // its answer may replace what the windows above were showing.
    drawDialogs();
}

bool routeEvent(const oska::Event& event, bool wantCaptureMouse, bool wantCaptureKeyboard) {
    Editor& editor = getEditor();
    oska::Engine* engine = nullptr;
    // The mouse is over the Game View where each mouse event says it is: a
    // press may arrive in the frame in which the pointer left the view.
    if (event.type == oska::EVENT_MOUSE_PRESS || event.type == oska::EVENT_MOUSE_MOVE ||
        event.type == oska::EVENT_MOUSE_RELEASE) {
        engine = oska::getEngine();
        const glm::ivec2 offset = engine ? engine->mouseEventOffset() : glm::ivec2(0);
        // A drag that began in the view follows the pointer beyond its edge.
        const bool dragging = editor.selection.mode != IDLE || editor.handleList.picked >= 0;
        editor.gameViewHovered = (dragging && event.type != oska::EVENT_MOUSE_PRESS) ||
                                 gameViewAt(editor, static_cast<float>(event.mouse.x + offset.x),
                                            static_cast<float>(event.mouse.y + offset.y));
    }
    const bool guiHasMouse = wantCaptureMouse && !editor.gameViewHovered;
    // In a trial run the gamepads' pointer is the players': its presses and
    // drags leave the selection and the drag handles alone.
    // So is a press of theirs held over from the run, to its release.
    const bool playersPointer = engine && event.mouse.synthesized &&
                                (playersOwnPointer(*engine) || oska::Input::pointerEventIsPlayers());
    switch (event.type) {
        case oska::EVENT_UPDATE:
            updateGameView(editor);
            return true;
        case oska::EVENT_DRAW_GUI:
            engine = event.engine ? event.engine : oska::getEngine();
            // The GUI library aborts on calls outside a frame; draw only inside one.
            if (engine && ImGui::GetCurrentContext() && ImGui::GetCurrentContext()->WithinFrameScope)
                drawEditor(*engine);
            return true;
        case oska::EVENT_KEY_PRESS:
            engine = oska::getEngine();
            if (engine) onKey(*engine, event.key, wantCaptureKeyboard);
            return !wantCaptureKeyboard;
        case oska::EVENT_MOUSE_PRESS:
            // A press on the game's own menus in the Game View (a pause menu,
            // a question) is the game's alone: the selection and the drag
            // handles leave it.
            if (!playersPointer)
                onMouseButton(event.mouse,
                              guiHasMouse || (editor.gameViewHovered &&
                                              oska::ui::takesPointerAt(oska::Input::cursorViewPosition())));
            return editor.gameViewHovered;
        case oska::EVENT_MOUSE_MOVE:
            if (!playersPointer) onMouseMove(event.mouse, guiHasMouse);
            return editor.gameViewHovered;
        case oska::EVENT_MOUSE_RELEASE:
            if (!playersPointer) onMouseRelease(event.mouse, guiHasMouse);
            return true;
        case oska::EVENT_SCROLL:
            onScroll(event.scroll, guiHasMouse);
            return editor.gameViewHovered;
        case oska::EVENT_FILE_DROP:
            onFileDrop(event.path);
            return true;
        case oska::EVENT_AREA_CHANGED:
            setEditedSpace(editor, event.area);
            return true;
        case oska::EVENT_WINDOW_CLOSE:
            // With edits not saved the editor asks, in place of the game.
            engine = oska::getEngine();
            return !(engine && holdStopForUnsavedEdits(*engine));
        default:
            return true;
    }
}

bool EditorState::onEvent(const oska::Event& event) {
    bool wantMouse = false;
    bool wantKeyboard = false;
    if (ImGui::GetCurrentContext()) {
        ImGuiIO& io = ImGui::GetIO();
        wantMouse = io.WantCaptureMouse;
        // The library works its flag out at the start of a frame: a key
        // pressed just after a dialog closed would still find the keyboard
        // taken. The back end's own test is current.
        wantKeyboard = oska::ImGuiBackend::isInitialized() ? oska::ImGuiBackend::hasKeyboard() : io.WantCaptureKeyboard;
        ImGui::GetStyle().AntiAliasedLines = false;
    }
    return routeEvent(event, wantMouse, wantKeyboard);
}

}  // namespace editor
