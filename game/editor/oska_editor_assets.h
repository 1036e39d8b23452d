#pragma once
// The Asset Library (every registered asset by kind, prefabs to drag into the
// game, textures, sounds and materials to drag onto inspector fields) and the
// Asset Preview (the asset last clicked in the library).

#include <cstddef>
#include <glm/vec2.hpp>
#include <string>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/data_structures/oska_json.h"
#include "game/editor/oska_editor_undo.h"

namespace oska {
class Area;
class Engine;
class Entity;
}  // namespace oska

namespace editor {

class Editor;
struct PrefabTree;

// Payload type of a prefab dragged from the library: the address of its
// prefab tree node.
inline constexpr const char* kPrefabDropPayload = "KS_PREFAB_DROP";

// Tab labels in the order of the asset kinds.
extern const char* const kAssetTabNames[oska::kAssetTypeCount];

void windowAssetLibrary(Editor& editor, oska::Engine& engine);
void windowAssetPreview(Editor& editor, oska::Engine& engine);
// One node of the Prefabs tab: folders as tree nodes, files as drag sources.
void drawPrefabCatalogNode(oska::Area* area, PrefabTree& node);
// Lists the prefab folder again into the prefab tree that the Prefabs tab
// and the Prefabs menu show, so that prefab files written since the editor
// opened are offered. A prefab drag under way is let go first: it carries
// the address of a node of the old tree.
void refreshPrefabTree();

// Drag sources on the item just drawn. The payload is `length` bytes of name
// (the library passes the name with its terminating NUL); nothing is sent for
// a null name or a zero length. Unless flags holds
// ImGuiDragDropFlags_SourceNoPreviewTooltip the tooltip names the asset.
void dragSourceTexture(const char* name, std::size_t length, const std::string& label, int flags);
void dragSourceSoundFx(const char* name, std::size_t length, const std::string& label, int flags);
void dragSourceMaterial(const char* name, std::size_t length, const std::string& label, int flags);

// The part of an asset name after its last '/' or '\'.
std::string shortAssetName(const std::string& name);
// An asset is loaded when its entry holds data and somebody holds a handle.
bool isAssetLoaded(const oska::AssetEntry& entry);
// A click on a library entry: the preview's name is cleared when it is the
// entry's already, set to it otherwise; materials, textures, sound effects and
// sprite sheets become the previewed asset (a second click keeps it shown).
void previewAssetEntry(Editor& editor, oska::Engine& engine, oska::AssetType type, const oska::AssetEntry& entry);

// True while the prefab catalog accepts the prefab being dragged (the drag
// hovers the catalog): a release then instantiates nothing.
bool prefabDropCancelled();

// Follows the asset drags (prefabs, textures, sounds, materials) of the
// current GUI context from frame to frame, at the end of each: one released
// where nothing takes it (no field of its kind, no Game View for a prefab) is
// reported through the editor's status line. Call in any frame of the
// context; the first call sets the following up.
void watchAssetDrops();
// A drop released where it is refused (a field of a value a prefab gives):
// the status line says why, in place of the words for a drop nothing took.
void refuseDrop(const std::string& why);

// A prefab dragged from the library and released over the Game View: its
// instance is made at the cursor's world position in the engine's active
// area and selected, as one undo step. Null when no prefab drag is in flight,
// the catalog cancelled it or the release is not over the Game View.
oska::Entity* dropPrefabAtCursor(Editor& editor, oska::Engine& engine);

// Makes an instance of the prefab in the area with its local position at
// (x, y) (z from the prefab), selects it and records the step: undo deletes
// the instance, redo makes it again.
oska::Entity* instantiatePrefabWithUndo(oska::Area& area, const std::string& path, glm::vec2 position);

}  // namespace editor
