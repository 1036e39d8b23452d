#pragma once
// The editor's main menu bar and the window table every editor window is
// drawn through. Editor windows are ordinary windows; the main ones are tiled
// around the Game View by a layout computed from the work area.

#include <string>
#include <vector>

#include <imgui.h>

#include "engine/graphics/oska_rect.h"
#include "engine/input/oska_event.h"
#include "game/editor/oska_editor.h"

namespace editor {

// Begins the window of the table entry when it is open (close button bound to
// its open request); false, beginning nothing, when it is not open. A
// floating window opens at least `firstSize` large where the strip below the
// Game View has room for it (see floatingWindowRect).
bool beginWindow(EditorWindow* table, int index, int windowFlags, ImVec2 firstSize = ImVec2(0.0f, 0.0f));
// Ends the window when it was open, then open := open request.
void endWindow(EditorWindow* table, int index);
// Every entry of the editor's table whose window was not drawn this frame
// gets an empty window, so that each Window menu entry opens (and closes)
// its window; call after every other window.
void drawUndrawnWindows(Editor& editor);

// Draws the main menu bar (one call per draw-GUI event).
void drawMainWindow(Editor& editor, oska::Engine& engine);
void mainMenuBar(Editor& editor, oska::Engine& engine);
void menuItems(const char* label, Editor& editor, oska::Engine& engine, EditorMenuItem* items, std::size_t count);
void menuWindow(Editor& editor);
void instantiatePrefabMenu(oska::Area& area, PrefabTree& node);
// Instantiates the prefab into the area at the centre of the camera's view,
// selected, as one undo step (instantiatePrefabWithUndo).
oska::Entity* instantiatePrefabAtViewCentre(oska::Area& area, const std::string& path);

// The Alt window keys: flips the open request of the entry whose shortcut
// "Alt+<key>" matches; nothing while the GUI has the keyboard.
bool onWindowKey(EditorWindow* table, const oska::KeyEvent& payload, bool keyCaptured);

// The default tiled layout of the work area: Scene on the left (0.2 of the
// width), Inspector on the right (0.25 of the rest), Asset Library and Asset
// Preview at the bottom (0.32 of the remaining height, split 0.6 / 0.4) and the
// Game View in the middle.
struct EditorLayout {
    oska::Rect2f scene, inspector, assetLibrary, assetPreview, gameView;
};
EditorLayout layoutRects(const oska::Rect2f& work);
// Places the next window of the given table entry (or the Game View for -1)
// at its layout rectangle: every frame while the tiled layout is on, on first
// use otherwise; a floating window wanting `firstSize` gets it as far as the
// strip allows.
void placeNextWindow(int index, ImVec2 firstSize = ImVec2(0.0f, 0.0f));
bool& tiledLayout();
// Where a floating window (every table entry but the four tiled ones) is
// placed: over the Asset Preview, beside the Asset Library below the Game
// View, as wide as the preview (at least 300 pixels, reaching towards the
// library), cascaded down the strip by table order with each title bar a
// little below the one before (at most 26 pixels), all reaching the strip's
// bottom and each at least 200 pixels tall; inside the work area. A window
// wanting a larger size grows towards the library and upwards as far as the
// strip below the Game View reaches (its whole width and height), never over
// the Game View or the Inspector.
oska::Rect2f floatingWindowRect(int index, const oska::Rect2f& work, ImVec2 wanted = ImVec2(0.0f, 0.0f));
// "Reset Layout": the tiled layout is switched on and every window, tiled or
// floating, goes back to its rectangle (this frame and the next).
void resetLayout();
bool layoutResetPending();

// Starts the program at path with the arguments (no shell) and waits until it
// ends. A program that cannot be started shows "There was an error running the
// game" in a box titled "Error"; true when it ran.
bool runGame(const char* path, const std::vector<std::string>& args);
// "Run": saves the area as "__editor__area__.area.json" in a folder made for
// the run alone in the system's temporary folder (no file of the designer's
// is touched) and runs it in a second copy of this program ("-l" and that
// file), waiting until the copy ends; the folder is removed then. When the
// folder cannot be made or the save fails an error box says so and nothing
// runs. `program` stands in for this program's own file when given.
inline constexpr const char* kRunAreaFileName = "__editor__area__.area.json";
bool runEditedArea(oska::Area& area, const char* program = nullptr);

}  // namespace editor
