#pragma once
// The editor's one record, shared by every editor window: debug-draw flags,
// the window table, the Assets menu, the edited area and the selection.
// Renderers read the debug-draw flags and the cursor fields.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/editor/oska_editor_asset_preview.h"
#include "game/editor/oska_editor_handles.h"
#include "game/editor/oska_editor_profiler.h"
#include "game/editor/oska_editor_selection.h"

namespace oska {
class Area;
class Engine;
class Entity;
}  // namespace oska

namespace editor {

class Editor;

// One entry of the editor's window table. `open` says whether the window is
// drawn this frame; `openRequest` is what the user asked for (close button,
// Window menu, Alt key) and becomes `open` when the window ends.
struct EditorWindow {
    const char* title;
    const char* shortcut;
    bool open;
    bool openRequest;
};

enum WindowIndex : int {
    WINDOW_DEBUG_DRAW = 0,
    WINDOW_PROFILER = 1,
    WINDOW_SCENE = 2,
    WINDOW_INSPECTOR = 3,
    WINDOW_CONTROLLER_STATUS = 4,
    WINDOW_CAMERA = 5,
    WINDOW_HDR_SETTINGS = 6,
    WINDOW_AUDIO_PERFORMANCE = 7,
    WINDOW_HISTORY_VIEW = 8,
    WINDOW_PREFAB_MASTERS = 9,
    WINDOW_ASSET_LIBRARY = 10,
    WINDOW_ASSET_PREVIEW = 11,
    WINDOW_TIMELINE_EDITOR = 12,
    WINDOW_PROJECT_SETTINGS = 13,
    kWindowCount = 14,
};

struct EditorMenuItem {
    const char* label;
    // The key that does the same, shown beside the label; null for none.
    const char* shortcut;
    bool enabled;
    void (*callback)(Editor& editor, oska::Engine& engine);
};

// A keyboard shortcut: runs when its key is pressed with at least its
// modifier bits held (1 Shift, 2 Control).
struct Shortcut {
    void (*callback)(Editor& editor, oska::Engine& engine);
    int key;
    int modifiers;
    const char* help;
};

// A folder or file under the prefab folder.
struct PrefabTree {
    std::string name;
    std::string path;
    std::vector<PrefabTree> children;
};

class Editor {
public:
    enum DebugDraw : std::uint32_t {
        CAMERA_FRAMES = 1,
        SCENE_BOUNDS = 2,
        COLLIDER_BOXES = 4,
        CAMERA_TARGETS = 8,
        PARTICLE_BOUNDS = 16,
        TILE_MAP_GRID = 32,
        CURSOR_POS = 64,
    };
    static constexpr int kDebugDrawCount = 7;
    // Names indexed by bit number.
    static const char* const kDebugDrawNames[kDebugDrawCount];

    Editor();
    ~Editor();

    // The asset the Asset Preview window shows.
    AssetPreview preview;

    // True when flag shares a bit with the set.
    static bool isDebugDrawOn(std::uint32_t flag) { return (s_debugDrawFlags & flag) != 0; }
    static void setDebugDraw(std::uint32_t flag, bool on) {
        s_debugDrawFlags = on ? (s_debugDrawFlags | flag) : (s_debugDrawFlags & ~flag);
    }
    static std::uint32_t debugDrawFlags() { return s_debugDrawFlags; }

    // The cursor, kept on mouse-move events while an area is edited: in view
    // units (16 × 9) and in world units.
    static inline glm::vec2 cursorView{0.0f, 0.0f};
    static inline glm::vec2 cursorWorld{0.0f, 0.0f};

    // ---- selection --------------------------------------------------------
    bool findSelected(const oska::Entity* entity, std::size_t* index) const;
    bool isSelected(const oska::Entity* entity) const { return findSelected(entity, nullptr); }
    void select(oska::Entity* entity);
    void selectMaterial(const SelectionItem::MaterialHandle& material);
    void deselect(oska::Entity* entity);
    void toggleSelected(oska::Entity* entity);
    void clearSelection();
    // Swaps the item with the last one and pops; an index past the end is
    // reported and changes nothing.
    void removeSelectedAt(std::size_t index);
    // Takes out of the selection the entities that are gone (destroyed, not
    // merely deleted and waiting to be freed), and their drag places.
    void pruneSelection();
    void selectedEntities(std::vector<SelectionItem>& out) const;
    std::size_t selectionCount() const { return selection.items.size(); }
    bool isSelectionEmpty() const { return selection.items.empty(); }

    void editPrefab(const std::string& name);

    // Appends a shortcut; earlier ones are matched first.
    void addShortcut(int modifiers, int key, void (*callback)(Editor&, oska::Engine&), const char* help) {
        shortcuts.push_back(Shortcut{callback, key, modifiers, help});
    }
    std::vector<Shortcut> shortcuts;

    EditorMenuItem assetsMenu[2];
    ProfilerHistory profilerHistory;
    EditorWindow windows[kWindowCount];
    bool keyboardCaptured = false;
    bool openNewMaterialPopup = false;
    bool openNewAudioSourcePopup = false;
    std::string editedPrefab;
    bool gameViewHovered = false;
    bool editColliders = false;
    HandleList handleList;
    SelectionState selection;
    oska::Area* editedArea = nullptr;

private:
    static inline std::uint32_t s_debugDrawFlags = 0;
};

Editor& getEditor();

glm::vec2* getCursorViewPosition();
// The cursor in view units (the name is kept for the text renderer).
inline glm::vec2 getCursorWorldPosition() { return Editor::cursorView; }

// The editor's view of an area: it is the area's camera, moved to look
// around, and what a save writes of the camera stays as the level has it
// (oska::Area::lookAround). Only the Scene window's camera fields change that.
void moveView(oska::Area& area, const glm::vec3& position);
void zoomView(oska::Area& area, const glm::vec3& zoom);

// The edited area, made active (again): the selection is emptied, and so are
// the undo and redo stacks (their actions point at the entities it had).
void setEditedSpace(Editor& editor, oska::Area* area);


void openWindow(EditorWindow* table, int index);
void closeWindow(EditorWindow* table, int index);
bool isWindowOpen(int index);
bool isWindowOpenRequested(int index);

PrefabTree& getPrefabTree();
// Lists the folder into node's children (its ".prefab.json" files and its
// folders, folders recursively). A missing folder is logged and lists nothing.
void scanPrefabDirectory(const std::string& folder, PrefabTree& into);

// A line for the designer about something the editor did not do and why:
// logged as a warning and shown in the main menu bar for a few seconds. An
// empty text takes the shown one away.
void showStatus(const std::string& text);
// A line for the designer about what the editor did (a trial run stopped):
// shown as showStatus shows its lines, logged as an ordinary line.
void showNote(const std::string& text);
// The last text given to showStatus.
const std::string& statusText();
// Whether the status line is still shown (it goes after kStatusSeconds).
bool statusShown();
inline constexpr double kStatusSeconds = 8.0;

// The path dropped on the window while the New AudioSource popup is requested.
const std::string& getDroppedFilePath();
// The engine mode saved when the editor opened, restored when it closes.
int getSavedEngineMode();
void saveEngineMode(int mode);

void initialize();
void shutdown();
void assertHandler(const char* path, int line, const char* message);

// Assets-menu actions.
void actionNewAudioSource(Editor& editor, oska::Engine& engine);
void actionNewMaterial(Editor& editor, oska::Engine& engine);

// Event handlers (the editor state routes events to them).
void onKey(oska::Engine& engine, const oska::KeyEvent& payload, bool keyCaptured);
void onMouseButton(const oska::MouseEvent& payload, bool guiHasMouse);
void onMouseMove(const oska::MouseEvent& payload, bool guiHasMouse);
void onMouseRelease(const oska::MouseEvent& payload, bool guiHasMouse);
void onScroll(const oska::ScrollEvent& payload, bool guiHasMouse);
void onFileDrop(const char* path);

}  // namespace editor
