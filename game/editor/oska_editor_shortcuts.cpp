#include "game/editor/oska_editor_shortcuts.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <SDL.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/oska_engine_init.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_undo.h"

extern char** environ;

namespace editor {

namespace {

// ---- default services -----------------------------------------------------------

bool defaultConfirm(const char* title, const char* text) {
    // Without a window there is nobody to ask: the safe answer is Cancel.
    if (!oska::getWindow()) return false;
    const SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, nullptr, title, text, 2, buttons, nullptr};
    int pressed = 0;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return false;
    return pressed == 1;
}

// Runs the desktop's file chooser as a separate program (no shell): its
// output is the chosen absolute path, made relative to the working folder.
bool runFileChooser(std::string& path, const char* title, const char* filter, const char* folder, bool save) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::string start = folder ? folder : "";
    std::replace(start.begin(), start.end(), '\\', '/');
    const fs::path cwd = fs::current_path(error);
    const std::string startPath = (cwd / start).string() + "/";
    const std::string titleArg = std::string("--title=") + (title ? title : "");
    const std::string fileArg = "--filename=" + startPath;
    const std::string filterName = filter ? filter : "";
    std::string pattern = "*";
    if (filterName == "Area") pattern = "*.area.json";
    else if (filterName == "Prefab") pattern = "*.prefab.json";
    const std::string filterArg = "--file-filter=" + filterName + " | " + pattern;
    std::vector<const char*> argv = {"zenity", "--file-selection", titleArg.c_str(), fileArg.c_str(),
                                     filterArg.c_str()};
    if (save) argv.push_back("--save");
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 1 /* O_WRONLY */, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "zenity", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        OSKA_WARN("No file dialog available.");
        return false;
    }
    std::string chosen;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) chosen.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    if (chosen.empty()) return false;
    fs::path relative = fs::relative(fs::weakly_canonical(chosen, error), fs::weakly_canonical(cwd, error), error);
    path = (error || relative.empty()) ? chosen : relative.string();
    std::replace(path.begin(), path.end(), '\\', '/');
    return true;
}

bool defaultOpenFile(std::string& path, const char* title, const char* filter, const char* folder) {
    return runFileChooser(path, title, filter, folder, false);
}
bool defaultSaveFile(std::string& path, const char* title, const char* filter, const char* folder) {
    return runFileChooser(path, title, filter, folder, true);
}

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

constexpr EditorServices kDefaultServices{defaultConfirm, defaultOpenFile, defaultSaveFile, defaultGetClipboard,
                                          defaultSetClipboard};

std::vector<oska::Entity*> selectedEntityList(const Editor& editor) {
    std::vector<oska::Entity*> out;
    for (const SelectionItem& item : editor.selection.items)
        if (item.kind() == SelectionItem::Entity && item.entity()) out.push_back(item.entity());
    return out;
}

void appendExtension(std::string& path, const char* extension) {
    const std::string ext(extension);
    if (path.size() < ext.size() || path.compare(path.size() - ext.size(), ext.size(), ext) != 0) path += ext;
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
    if (keyCaptured) return false;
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

void actionDeleteSelection(Editor& editor, oska::Engine&) {
    if (editor.isSelectionEmpty()) return;
    if (!editorServices().confirm("Delete Selected Entities", "Are you sure?")) return;
    const std::vector<oska::Entity*> entities = selectedEntityList(editor);
    if (entities.empty()) return;
    deleteEntities(entities);
    editor.clearSelection();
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
}

void actionMakePrefab(Editor& editor, oska::Engine& engine) {
    if (editor.isSelectionEmpty()) return;
    std::vector<oska::Entity*> entities = selectedEntityList(editor);
    if (entities.empty()) {
        // Only materials are selected: there is nothing to build a prefab from.
        OSKA_WARN("Select at least one entity to make a prefab from.");
        return;
    }
    std::string path;
    if (!editorServices().saveFile(path, "Save Prefab", "Prefab", "assets\\prefabs")) return;
    appendExtension(path, ".prefab.json");
    engine.assets().makePrefab(path, entities.data(), entities.size());
}

void actionSaveArea(Editor& editor, oska::Engine&) {
    if (!editor.editedArea) return;
    std::string path;
    if (!editorServices().saveFile(path, "Save Area", "Area", "assets\\areas")) return;
    appendExtension(path, ".area.json");
    // Reported only once the file is really written.
    if (editor.editedArea->save(path))
        oska::log(oska::LOG_VERBOSE, "editor::actionSaveArea", __LINE__, "Saved Area To [%s]", path.c_str());
    else
        oska::log(oska::LOG_ERROR, "editor::actionSaveArea", __LINE__, "Could not save the Area to [%s]",
                  path.c_str());
}

void actionOpenArea(Editor& editor, oska::Engine& engine) {
    oska::Area* area = editor.editedArea;
    if (!area) return;
    std::string path;
    if (!editorServices().openFile(path, "Select an Area", "Area", "assets\\areas")) return;
    engine.setArea(nullptr);
    area->load(path);
    // The history points at the entities the load replaced.
    clearUndoRedo();
    engine.setArea(area);
}

void actionEditorMode(Editor&, oska::Engine& engine) { engine.setPendingMode(oska::MODE_EDITOR); }
void actionPausedMode(Editor&, oska::Engine& engine) { engine.setPendingMode(oska::MODE_PAUSED); }
void actionPlayMode(Editor&, oska::Engine& engine) { engine.setPendingMode(oska::MODE_PLAYING); }

}  // namespace editor
