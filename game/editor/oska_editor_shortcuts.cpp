#include "game/editor/oska_editor_shortcuts.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/oska_engine_init.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_dialogs.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_timeline.h"
#include "game/editor/oska_editor_undo.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {

namespace {

// ---- default services -----------------------------------------------------------

// Without a window the clipboard is the process's own.
std::string g_localClipboard;
bool g_localClipboardSet = false;

const char* defaultGetClipboard() {
    if (GLFWwindow* window = oska::getWindow()) return glfwGetClipboardString(window);
    return g_localClipboardSet ? g_localClipboard.c_str() : nullptr;
}
void defaultSetClipboard(const char* text) {
    if (GLFWwindow* window = oska::getWindow()) {
        glfwSetClipboardString(window, text);
        return;
    }
    g_localClipboard = text ? text : "";
    g_localClipboardSet = text != nullptr;
}

constexpr EditorServices kDefaultServices{confirmBox,          openFileDialog,      saveFileDialog,
                                          defaultGetClipboard, defaultSetClipboard, errorBox};

std::vector<oska::Entity*> selectedEntityList(const Editor& editor) {
    std::vector<oska::Entity*> out;
    for (const SelectionItem& item : editor.selection.items)
        if (item.kind() == SelectionItem::Entity && item.entity()) out.push_back(item.entity());
    return out;
}

}  // namespace

EditorServices& editorServices() {
    static EditorServices services = kDefaultServices;
    return services;
}

void resetEditorServices() {
    editorServices() = kDefaultServices;
    g_localClipboard.clear();
    g_localClipboardSet = false;
}

// ---- the table ------------------------------------------------------------------------

void registerShortcuts(Editor& editor) {
    using oska::MOD_CONTROL;
    using oska::MOD_SHIFT;
    constexpr int kCtrlShift = MOD_CONTROL | MOD_SHIFT;
    editor.addShortcut(kCtrlShift, GLFW_KEY_A, actionDeselectAll, "Ctrl+Shift+A: Deselects all the entities in the Area.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_A, actionSelectAll, "Ctrl+A:       Selects all the entities in the Area.");
    editor.addShortcut(kCtrlShift, GLFW_KEY_Z, redo, "Ctrl+Shift+Z: Redo the last action.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_Z, undo, "Ctrl+Z:       Undo the last action.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_Y, undo, "Ctrl+Y:       Undo the last action.");
    editor.addShortcut(0, GLFW_KEY_DELETE, actionDeleteSelection, "Delete:       Deletes the current selection.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_C, actionCopy, "Ctrl+C:       Copies the current selection.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_V, actionPaste, "Ctrl+V:       Pastes the clipboard contents.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_P, actionMakePrefab,
                       "Ctrl+P:       Creates a prefab from the selected entities.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_S, actionSaveArea,
                       "Ctrl+S:       Save the current area being played / edited.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_O, actionOpenArea,
                       "Ctrl+O:       Open a new area that you want to play / edit.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_1, actionEditorMode, "Ctrl+1:       Sets the engine into editor mode.");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_2, actionPausedMode,
                       "Ctrl+2:       Sets the engine into paused mode. (if you want the pause screen press ESC)");
    editor.addShortcut(MOD_CONTROL, GLFW_KEY_3, actionPlayMode, "Ctrl+3:       Sets the engine into play mode.");
}

const Shortcut* matchShortcut(const Editor& editor, const oska::KeyEvent& payload) {
    for (const Shortcut& shortcut : editor.shortcuts)
        if (shortcut.key == payload.key && (payload.mods & shortcut.modifiers) == shortcut.modifiers) return &shortcut;
    return nullptr;
}

bool onShortcutKey(Editor& editor, oska::Engine& engine, const oska::KeyEvent& payload, bool keyCaptured) {
    // While a dialog waits for its answer no other action starts.
    if (keyCaptured || isDialogOpen()) return false;
    const Shortcut* shortcut = matchShortcut(editor, payload);
    if (!shortcut) return false;
    if (shortcut->callback) shortcut->callback(editor, engine);
    return true;
}

// ---- actions ------------------------------------------------------------------------------

void actionDeselectAll(Editor& editor, oska::Engine&) {
    if (!editor.isSelectionEmpty()) deselectAllWithUndo();
}

void actionSelectAll(Editor&, oska::Engine& engine) {
    if (engine.getArea()) selectAllRootsWithUndo();
}

void undo(Editor&, oska::Engine&) { undo(); }
void redo(Editor&, oska::Engine&) { redo(); }

namespace {

// The question the delete asks for these entities (at least one).
std::string deleteQuestion(const std::vector<oska::Entity*>& entities) {
    std::string text = "Are you sure?\n\nThis deletes ";
    if (entities.size() == 1) {
        const oska::Entity& entity = *entities.front();
        const std::size_t children = entity.children().size();
        text += "\"" + entity.name() + "\"";
        if (children == 1) text += " and its child";
        if (children > 1) text += " and its " + std::to_string(children) + " children";
    } else {
        text += "the " + std::to_string(entities.size()) + " selected entities";
        if (std::any_of(entities.begin(), entities.end(), [](const oska::Entity* e) { return !e->children().empty(); }))
            text += " and their children";
    }
    return text + ".";
}

}  // namespace

void actionDeleteSelection(Editor& editor, oska::Engine&) {
    // Materials in the selection are not deleted: with no entity selected
    // there is nothing to ask about.
    const std::vector<oska::Entity*> selected = selectedEntityList(editor);
    if (selected.empty()) return;
    // Children prefabs give are not deleted: with only those there is
    // nothing to ask about (deleteEntities says why).
    const std::vector<oska::Entity*> outermost = outermostEntities(selected);
    if (std::all_of(outermost.begin(), outermost.end(),
                    [](const oska::Entity* e) { return e->isGivenByPrefab() && e->parent(); })) {
        deleteEntities(outermost);
        return;
    }
    // The selection is read again when the answer comes: entities destroyed
    // meanwhile have left it.
    editorServices().confirm("Delete Selected Entities", deleteQuestion(selected).c_str(), [&editor](bool ok) {
        if (!ok) return;
        const std::vector<oska::Entity*> entities = selectedEntityList(editor);
        if (entities.empty()) return;
        deleteEntities(entities);
        editor.clearSelection();
    });
}

void actionCopy(Editor& editor, oska::Engine&) {
    if (editor.isSelectionEmpty()) return;
    const std::string text = copyEntitiesToText(selectedEntityList(editor));
    editorServices().setClipboard(text.c_str());
}

void actionPaste(Editor& editor, oska::Engine& engine) {
    actionDeselectAll(editor, engine);
    // Only a non-empty array of entity objects pastes; without an area or
    // clipboard text nothing is created.
    oska::Entity* pasted = pasteEntitiesFromText(engine.getArea(), editorServices().getClipboard());
    if (!pasted) return;
    const glm::vec3 position = pasted->transform().localPosition();
    pasted->transform().setPosition(glm::vec3(Editor::cursorWorld, position.z));
    // One step: undo takes what was pasted away, redo brings it back.
    recordMade(pasted);
}

void actionMakePrefab(Editor& editor, oska::Engine& engine) {
    if (editor.isSelectionEmpty()) return;
    if (selectedEntityList(editor).empty()) {
        // Only materials are selected: there is nothing to build a prefab from.
        OSKA_WARN("Select at least one entity to make a prefab from.");
        return;
    }
    const FileDialogRequest request{"Save Prefab", "Prefab", ".prefab.json", "assets/prefabs"};
    editorServices().saveFile(request, [&editor, &engine](const std::string& chosen) {
        std::vector<oska::Entity*> entities = selectedEntityList(editor);
        if (entities.empty()) {
            static const char* const kNothing = "The selection holds no entity any more: no prefab was made.";
            OSKA_ERROR("%s", kNothing);
            editorServices().showError("Error", kNothing);
            return;
        }
        const std::string path = withSuffix(chosen, ".prefab.json");
        // A timeline previewed on them is not part of the prefab.
        endTimelinePreview();
        if (!engine.assets().makePrefab(path, entities.data(), entities.size())) {
            const std::string text = "Could not save the prefab to [" + path + "].";
            editorServices().showError("Error", text.c_str());
            return;
        }
        // Offered at once in the Prefabs tab and the Prefabs menu.
        refreshPrefabTree();
    });
}

namespace {

// The save dialog starts in the folder of the area's file, when it has one;
// returns the file's name ("" without a file).
std::string startInFolderOf(FileDialogRequest& request, const oska::Area& area) {
    if (area.path().empty()) return {};
    const std::filesystem::path file(area.path());
    if (file.has_parent_path()) request.folder = file.parent_path().string();
    return file.filename().string();
}

}  // namespace

namespace {

// True when both name the same file (or the same path, where neither exists).
bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace

namespace {

// Writes the edited area to path (what it was when play began, while a
// trial run is on), and says how that went.
void writeEditedArea(Editor& editor, const std::string& path) {
    oska::Area* area = editor.editedArea;
    if (!area) return;
    // A timeline previewed on the level is not written.
    endTimelinePreview();
    // While the area plays, what it was when play began is saved: the
    // run's changes go when play stops. Reported only once the file is
    // really written.
    const oska::JsonValue* kept = areaBeforePlay(*area);
    // The copy kept holds the entities' identities; the file holds none.
    oska::JsonValue plain;
    if (kept) {
        plain = *kept;
        if (oska::JsonValue* entities = plain.find("entities"); entities && entities->isArray())
            for (oska::JsonValue& entity : entities->getArray()) oska::Entity::dropKeptIdentities(entity);
    }
    const oska::JsonValue* beforePlay = kept ? &plain : nullptr;
    std::string reason;
    if (beforePlay ? oska::Area::saveObject(*beforePlay, path, &reason) : area->save(path, &reason)) {
        oska::log(oska::LOG_VERBOSE, "editor::actionSaveArea", __LINE__, "Saved Area To [%s]", path.c_str());
        noteAreaSaved(*area, path);
        if (beforePlay) showNote("Saved the area as it was when play began: changes made while it plays are not kept.");
        return;
    }
    // The area logged why.
    const std::string text = "Could not save the Area to [" + path + "]: " + reason + ".";
    editorServices().showError("Error", text.c_str());
}

}  // namespace

void actionSaveArea(Editor& editor, oska::Engine&) {
    if (!editor.editedArea) return;
    // An edit still in progress is part of what is saved.
    finishPendingEdit();
    FileDialogRequest request{"Save Area", "Area", ".area.json", "assets/areas"};
    // The area's own file is offered, the one it was last saved to: its
    // folder and its name.
    request.name = startInFolderOf(request, *editor.editedArea);
    editorServices().saveFile(request, [&editor](const std::string& chosen) {
        if (!editor.editedArea) return;
        const std::string path = withSuffix(chosen, ".area.json");
        // A level file that cannot be read is never replaced: it may be all
        // the designer has of that level, one mend away from reading again.
        if (const std::string damage = oska::Area::damageOf(path); !damage.empty()) {
            oska::log(oska::LOG_ERROR, "editor::actionSaveArea", __LINE__,
                      "Not saved: the file in place cannot be read [%s]", damage.c_str());
            const std::string text = "Not saved: the file [" + path + "] cannot be read (" + damage +
                                     "), and saving would replace it.\nMend the file, or save the level under "
                                     "another name.";
            editorServices().showError("Error", text.c_str());
            return;
        }
        // A level read without some of its entities (entity memory ran out)
        // is not whole: saved over the file it was read from, it would lose
        // them.
        if (const std::uint64_t dropped = editor.editedArea->droppedOnLoad();
            dropped != 0 && sameFile(path, editor.editedArea->loadedPath())) {
            oska::log(oska::LOG_ERROR, "editor::actionSaveArea", __LINE__,
                      "Not saved: [%s] was opened without %llu of its entities", path.c_str(),
                      static_cast<unsigned long long>(dropped));
            const std::string text = "Not saved: the level was opened from [" + path + "] without " +
                                     std::to_string(dropped) +
                                     " of its entities (entity memory ran out), and saving would lose them "
                                     "from the file.\nSave the level under another name.";
            editorServices().showError("Error", text.c_str());
            return;
        }
        // A level the game has played is no longer the level as it was
        // made: its file is replaced by that only when the designer says so.
        if (playedSinceOpened(*editor.editedArea)) {
            oska::log(oska::LOG_VERBOSE, "editor::actionSaveArea", __LINE__,
                      "Asking before saving the played level to [%s]", path.c_str());
            const std::string text = playedSaveText(path);
            editorServices().caution(kPlayedSaveTitle, text.c_str(), kPlayedSaveLabel, [&editor, path](bool save) {
                if (save) writeEditedArea(editor, path);
            });
            return;
        }
        writeEditedArea(editor, path);
    });
}

void actionOpenArea(Editor& editor, oska::Engine& engine) {
    if (!editor.editedArea) return;
    // The level's edits go, and an instance's prefab edit with its instance;
    // the Timeline Editor keeps its keys.
    unlessUnsavedWork(editor.editedArea, PREFAB_EDITS, "Opening another area", kOpenWithoutSavingLabel, [&editor, &engine] {
        if (!editor.editedArea) return;
        const FileDialogRequest request{"Select an Area", "Area", ".area.json", "assets/areas"};
        editorServices().openFile(request, [&editor, &engine](const std::string& path) {
            oska::Area* area = editor.editedArea;
            if (!area) return;
            endTimelinePreview();
            // A file that cannot be read changes nothing: the level, the
            // selection and the history stay as they are (the next step's
            // report says why).
            if (!area->load(path)) return;
            // The file opened is what editor mode returns to.
            forgetAreaBeforePlay();
            // The history points at the entities the load replaced.
            clearUndoRedo();
            // Made active anew, so that everything that follows the active
            // area (the editor's selection among it) starts again.
            engine.setArea(nullptr);
            engine.setArea(area);
        });
    });
}

void reportFailedAreaLoads(oska::Engine& engine) {
    if (!engine.isEditorOpen()) return;
    oska::Area* shown = engine.getArea();
    oska::Area* edited = getEditor().editedArea;
    for (oska::Area* area : {shown, edited == shown ? nullptr : edited}) {
        if (!area) continue;
        if (const std::string error = area->takeUnreportedLoadError(); !error.empty()) {
            const std::string text = "Could not open the area: " + error +
                                     ".\nThe file is left as it is, and the level shown was not replaced by it; "
                                     "saving over that file is refused until it reads again.";
            editorServices().showError("Error", text.c_str());
        }
        if (const std::uint64_t dropped = area->takeUnreportedDroppedEntities(); dropped != 0) {
            const std::string text = "The area [" + area->path() + "] was opened without " + std::to_string(dropped) +
                                     " of its entities: entity memory ran out.\nSaving over that file is refused, "
                                     "so that they are not lost; save the level under another name.";
            editorServices().showError("Error", text.c_str());
        }
    }
}

void actionEditorMode(Editor&, oska::Engine& engine) { engine.setPendingMode(oska::MODE_EDITOR); }
void actionPausedMode(Editor&, oska::Engine& engine) { engine.setPendingMode(oska::MODE_PAUSED); }
void actionPlayMode(Editor&, oska::Engine& engine) { engine.setPendingMode(oska::MODE_PLAYING); }

}  // namespace editor
