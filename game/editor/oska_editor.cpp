/*
 * Holds the state the editor's windows share and the operations they call on it: selection, window
 * requests, prefab tree, status line and input routing. One Editor is built on the first
 * getEditor() call and outlasts each opening and closing of the editor. initialize() and
 * shutdown() bracket a session: the first fills the prefab tree and takes over assertions and the
 * cursor, the second settles open work before dropping what points into the area. Key, press and
 * move events go first to the window table or the handles, and only what those leave reaches
 * shortcuts or selection.
 */
#include "game/editor/oska_editor.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/input/oska_input.h"
#include "engine/oska_engine_init.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_dialogs.h"
#include "game/editor/oska_editor_lua.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_timeline.h"
#include "game/editor/oska_editor_tool_windows.h"
#include "game/editor/oska_editor_undo.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {

// Entry i names the flag 1 << i, so the order must follow the DebugDraw enum: TILE_MAP_GRID is 32,
// entry 5.
const char* const Editor::kDebugDrawNames[Editor::kDebugDrawCount] = {
    "CAMERA_FRAMES", "SCENE_BOUNDS", "COLLIDER_BOXES", "CAMERA_TARGETS", "PARTICLE_BOUNDS", "TILE_MAP_GRID", "CURSOR_POS",
};

namespace {

PrefabTree g_prefabTree{"Prefabs", "", {}};
std::string g_droppedFilePath;
std::string g_statusText;
std::chrono::steady_clock::time_point g_statusShownAt;
int g_savedMode = oska::MODE_PLAYING;
// Stays true after shutdown(). Shortcuts are appended to a list, so registering at each opening
// would pile up copies.
bool g_registeredOnce = false;

}  // namespace

// The rows must stand in WindowIndex order, because windows are looked up by position:
// editPrefab() opens row 9, Prefab Masters. The two flags of a row start equal, so no window opens
// or closes by itself at first.
Editor::Editor()
    : assetsMenu{{"New AudioSource", nullptr, true, actionNewAudioSource},
                 {"New Material", nullptr, true, actionNewMaterial}},
      windows{{"Debug Draw       ", "Alt+1", false, false}, {"Profiler         ", "Alt+2", false, false},
              {"Scene            ", "Alt+3", true, true},   {"Inspector        ", "Alt+4", true, true},
              {"Controller Status", "Alt+5", false, false}, {"Camera           ", "Alt+6", false, false},
              {"HDR Settings     ", "Alt+7", false, false}, {"Audio Performance", "Alt+8", false, false},
              {"History View     ", "Alt+9", false, false}, {"Prefab Masters   ", "Alt+0", false, false},
              {"Asset Library    ", "Alt+Q", true, true},   {"Asset Preview    ", "Alt+W", true, true},
              {"Timeline Editor  ", "Alt+E", false, false}, {"Project Settings ", "Alt+R", false, false}} {}

Editor::~Editor() = default;

namespace {
// The editor of the program. Entities the game frees leave its selection at
// once, before anything reads it, for as long as it lives.
struct TheEditor {
    Editor editor;
    TheEditor() {
        oska::Area::setFreedHook([] { getEditor().pruneSelection(); });
    }
    // A destructor's body runs before its members are destroyed, so the hook is gone while the
    // editor still exists. An area freed later in the exit cannot call into a dead selection.
    ~TheEditor() { oska::Area::setFreedHook(nullptr); }
};
}  // namespace

Editor& getEditor() {
    static TheEditor the;
    return the.editor;
}

// Points at a static field, so a caller may keep the pointer and will see later cursor moves
// through it.
glm::vec2* getCursorViewPosition() { return &Editor::cursorView; }

// ---- selection list ---------------------------------------------------------------

bool Editor::findSelected(const oska::Entity* entity, std::size_t* index) const {
    for (std::size_t i = 0; i < selection.items.size(); ++i) {
        if (selection.items[i].holds(entity)) {
            // The index is written only on a match; on a miss the caller's value is left as it
            // was.
            if (index) *index = i;
            return true;
        }
    }
    return false;
}

void Editor::select(oska::Entity* entity) {
    // Refusing an entity already listed keeps each one in the selection once, which is why
    // deselect() can stop after one removal.
    if (!entity || entity->isDying() || isSelected(entity)) return;
    selection.items.emplace_back(entity);
}

void Editor::selectMaterial(const SelectionItem::MaterialHandle& material) { selection.items.emplace_back(material); }

void Editor::deselect(oska::Entity* entity) {
    std::size_t index = 0;
    if (findSelected(entity, &index)) removeSelectedAt(index);
}

void Editor::toggleSelected(oska::Entity* entity) {
    if (isSelected(entity))
        deselect(entity);
    else
        select(entity);
}

void Editor::clearSelection() { selection.items.clear(); }

void Editor::removeSelectedAt(std::size_t index) {
    auto& items = selection.items;
    // The handler reports and comes back, so the return is what keeps a bad index from reaching
    // the vector.
    if (index >= items.size()) {
        ::oska::assertHandler("engine/data_structures/oska_template_utils", 53,
                              "It is an error to pass an invalid index into 'swapAndPopAtIndex'");
        return;
    }
    // Removal costs the same at any position but changes the order: taking index 1 from A, B, C, D
    // leaves A, D, C. Indexes kept from before may now name another item.
    if (index + 1 != items.size()) std::swap(items[index], items.back());
    items.pop_back();
}

void Editor::pruneSelection() {
    auto& items = selection.items;
    // Only entity items are tested, so materials stay. The remaining items keep their order,
    // unlike after removeSelectedAt().
    std::erase_if(items, [](const SelectionItem& item) {
        return item.kind() == SelectionItem::Entity && item.entity() == nullptr;
    });
    std::erase_if(selection.pressPlaces, [](const auto& place) { return place.first.getEvenDeleted() == nullptr; });
}

// Fills the caller's list with copies, so the selection may change while that list is walked.
void Editor::selectedEntities(std::vector<SelectionItem>& out) const {
    out.clear();
    for (const SelectionItem& item : selection.items)
        if (item.kind() == SelectionItem::Entity) out.push_back(item);
}

void Editor::editPrefab(const std::string& name) {
    editedPrefab = name;
    openWindow(windows, WINDOW_PREFAB_MASTERS);
}

void moveView(oska::Area& area, const glm::vec3& position) {
    // Called before the camera changes, so that the move counts as looking around and not as an
    // edit of the level's camera.
    area.lookAround();
    area.camera.setPosition(position);
}

void zoomView(oska::Area& area, const glm::vec3& zoom) {
    area.lookAround();
    area.camera.setZoom(zoom);
}

// A null area is accepted and leaves nothing being edited; the mouse-move and scroll handlers test
// for that.
void setEditedSpace(Editor& editor, oska::Area* area) {
    // Actions point into the entities they were recorded on, and an area
    // made active again (reloaded, or a new one where the old one was) has
    // other entities.
    clearUndoRedo();
    if (area)
        oska::log(oska::LOG_VERBOSE, "editor::setEditedSpace", __LINE__, "Editing the area [%s]", area->path().c_str());
    editor.editedArea = area;
    editor.clearSelection();
}


// ---- windows -----------------------------------------------------------------------

void openWindow(EditorWindow* table, int index) { table[index].openRequest = true; }
// Like openWindow(), this changes only the request and does not check the index, which must be a
// valid WindowIndex.
void closeWindow(EditorWindow* table, int index) { table[index].openRequest = false; }
// The range test comes first, so an index such as -1 or 14 reads as closed and never touches the
// table.
bool isWindowOpen(int index) { return index >= 0 && index < kWindowCount && getEditor().windows[index].open; }
bool isWindowOpenRequested(int index) {
    return index >= 0 && index < kWindowCount && getEditor().windows[index].openRequest;
}

// ---- prefab tree --------------------------------------------------------------------

PrefabTree& getPrefabTree() { return g_prefabTree; }

// Appends to the node without emptying it, so a caller listing a folder again must clear the
// children first.
void scanPrefabDirectory(const std::string& folder, PrefabTree& into) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(fs::path(folder), error);
    if (error) {
        OSKA_WARN("Cannot list the prefab folder [%s]: %s", folder.c_str(), error.message().c_str());
        return;
    }
    for (const fs::directory_entry& entry : it) {
        PrefabTree child;
        const fs::path path = entry.path();
        // stem() drops only the last extension: Boss.prefab.json is listed as "Boss.prefab", a
        // folder Players as "Players".
        child.name = path.stem().string();
        child.path = path.string();
        std::error_code kindError;
        // If the kind cannot be read this gives false, and the entry is then judged as a file by
        // its name.
        if (entry.is_directory(kindError))
            scanPrefabDirectory(child.path, child);
        else if (!path.filename().string().ends_with(".prefab.json"))
            continue;  // only prefabs are listed beside the folders
        // Done after the recursion, which has already turned the slashes in its own children, so
        // every listed path uses forward slashes.
        std::replace(child.path.begin(), child.path.end(), '\\', '/');
        into.children.push_back(std::move(child));
    }
}

// ---- status line ------------------------------------------------------------------------

void showStatus(const std::string& text) {
    g_statusText = text;
    g_statusShownAt = std::chrono::steady_clock::now();
    // Passed as an argument to "%s", so a percent sign in the text is printed and not read as a
    // format.
    if (!text.empty()) OSKA_WARN("%s", text.c_str());
}

void showNote(const std::string& text) {
    // Notes and warnings share one slot: the newer replaces the older and starts the eight seconds
    // again.
    g_statusText = text;
    g_statusShownAt = std::chrono::steady_clock::now();
    if (!text.empty()) OSKA_VERBOSE("%s", text.c_str());
}

const std::string& statusText() { return g_statusText; }

bool statusShown() {
    // A steady clock is not moved by changes to the system time. A line shows at 7.9 seconds and
    // is gone at 8.0.
    const std::chrono::duration<double> age = std::chrono::steady_clock::now() - g_statusShownAt;
    return !g_statusText.empty() && age.count() < kStatusSeconds;
}

const std::string& getDroppedFilePath() { return g_droppedFilePath; }
int getSavedEngineMode() { return g_savedMode; }

// ---- assertion handler ----------------------------------------------------------------

void assertHandler(const char* path, int line, const char* message) {
    // Logged, shown, and ignored: the code that asserted goes on, and the box
    // is drawn in a later frame. Each source line is shown once per run (an
    // assertion raised every frame would otherwise stack boxes forever).
    static std::unordered_set<std::string> shown;
    // Comes before the once-per-line test, so repeats still reach the log even though their box is
    // held back.
    oska::logNoLocation(oska::LOG_ERROR, "Assert Error: %s(%d): %s", path ? path : "?", line, message ? message : "");
    const std::string site = std::string(path ? path : "?") + ":" + std::to_string(line);
    if (!shown.insert(site).second) return;
    const std::string text = site + "\n" + (message ? message : "");
    messageBox(text.c_str(), "Assert Error", MB_OK);
}

// ---- opening and closing ----------------------------------------------------------------

void initialize() {
    dbg_push("Editor Initialization");
    if (!g_registeredOnce) {
        // The keyboard shortcuts and the editor's Lua table are registered here
        // the first time the editor opens.
        g_registeredOnce = true;
        registerShortcuts(getEditor());
        // The Lua table is bound only in this first opening, so the script environment must exist
        // by then.
        if (oska::Engine* engine = oska::getEngine(); engine && engine->scriptEnvironment())
            bindLua(*engine->scriptEnvironment());
    }
    oska::setAssertHandler(assertHandler);

    g_prefabTree.name = "Prefabs";
    // The scan appends, so without this a second opening would list each prefab twice. Opening
    // again also picks up changes on disk.
    g_prefabTree.children.clear();
    scanPrefabDirectory("assets/prefabs/", g_prefabTree);

    if (ImGui::GetCurrentContext()) ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    if (GLFWwindow* window = oska::getWindow()) {
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        oska::setWindowTitle("Oska Editor \"High Oska\" Release");
    }
    dbg_pop(1);
}

void shutdown() {
    if (oska::getWindow()) oska::setWindowTitle("Project Kestrel (v%s)", oska::kEngineVersion);
    oska::setAssertHandler(nullptr);
    getEditor().preview.clear();
    // Nobody is left to answer: questions are answered Cancel, and a
    // question about quitting or leaving waits no more.
    cancelAllDialogs();
    forgetExitQuestion();
    // An edit still in progress was made: the level holds it unsaved.
    finishPendingEdit();
    // Comes after the pending edit is finished; the other way round, an action recorded by that
    // edit could outlive the entities it points into.
    clearUndoRedo();
    releaseEditedTimeline();
    g_prefabTree.children.clear();
    getEditor().clearSelection();
    // The edited area may go with the states below (an engine shutting down
    // frees them all); opening the editor again takes the engine's area anew.
    getEditor().editedArea = nullptr;
    // Read once so that ImGui and GLFW agree. When the cursor is to be hidden, ImGui must also be
    // told to leave it alone, or its GLFW backend would show it again.
    const bool showCursor = controllerShowCursor();
    if (ImGui::GetCurrentContext()) {
        if (showCursor)
            ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
        else
            ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    }
    if (GLFWwindow* window = oska::getWindow())
        glfwSetInputMode(window, GLFW_CURSOR, showCursor ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN);
}

void saveEngineMode(int mode) { g_savedMode = mode; }

// ---- Assets menu ------------------------------------------------------------------------

void actionNewAudioSource(Editor& editor, oska::Engine&) { editor.openNewAudioSourcePopup = true; }
void actionNewMaterial(Editor& editor, oska::Engine&) { editor.openNewMaterialPopup = true; }

// ---- event handlers ------------------------------------------------------------------------

void onKey(oska::Engine& engine, const oska::KeyEvent& payload, bool keyCaptured) {
    Editor& editor = getEditor();
    // Recorded before either handler can take the key, so it is current whichever way the event
    // ends.
    editor.keyboardCaptured = keyCaptured;
    if (onWindowKey(editor.windows, payload, keyCaptured)) return;
    onShortcutKey(editor, engine, payload, keyCaptured);
}

void onMouseButton(const oska::MouseEvent& payload, bool guiHasMouse) {
    // A press taken by a handle stops here, so starting a drag does not also change the selection.
    if (dragHandles(payload, guiHasMouse)) return;
    selectionMouseDown(payload, guiHasMouse);
}

void onMouseMove(const oska::MouseEvent& payload, bool guiHasMouse) {
    Editor& editor = getEditor();
    // Updated before the handlers run and even while the GUI has the mouse. With no edited area
    // there is no camera to convert with, and the last values stay.
    if (editor.editedArea) {
        const oska::Camera& camera = editor.editedArea->camera;
        Editor::cursorView = camera.screenToView(static_cast<float>(payload.x), static_cast<float>(payload.y));
        Editor::cursorWorld = camera.screenToWorld(static_cast<float>(payload.x), static_cast<float>(payload.y));
    }
    if (moveHandle(payload, guiHasMouse)) return;
    selectionMouseMove(payload, guiHasMouse);
}

void onMouseRelease(const oska::MouseEvent& payload, bool guiHasMouse) {
    Editor& editor = getEditor();
    if (oska::Engine* engine = oska::getEngine()) dropPrefabAtCursor(editor, *engine);
    // Unlike a press or a move, a release goes to both the handles and the selection, so a drag
    // begun by either gets its end.
    releaseHandle(payload, guiHasMouse);
    selectionMouseUp(payload, guiHasMouse);
}

void onScroll(const oska::ScrollEvent& payload, bool guiHasMouse) {
    Editor& editor = getEditor();
    if (guiHasMouse || !editor.editedArea) return;
    // Zoom changes by a fixed step and not by a ratio: one unit of scroll takes a scale of 1.0 to
    // 1.023, and one unit back from 1.0 gives 0.977. Both axes get the same step and z is kept.
    const float d = static_cast<float>(payload.y * 0.023);
    const glm::vec3 scale = editor.editedArea->camera.scale();
    zoomView(*editor.editedArea, glm::vec3(scale.x + d, scale.y + d, scale.z));
}

void onFileDrop(const char* path) {
    Editor& editor = getEditor();
    // Drops count only while the New AudioSource popup is requested; at other times the last path
    // is kept.
    if (!editor.openNewAudioSourcePopup || !path) return;
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    // The original text marks the start; with every slash turned forward one
    // search finds the earlier of the two spellings.
    const std::size_t start = text.find("assets/");
    if (start == std::string::npos) return;
    // Cuts off all before the assets folder: C:\game\assets\audio\hit.wav becomes
    // assets/audio/hit.wav.
    g_droppedFilePath = text.substr(start);
}

}  // namespace editor
