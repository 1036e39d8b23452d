#pragma once
// The Prefab Masters window: edits a prefab through one of its instances.
// What the designer changed in that instance (its edit: components,
// behaviours and children added, removed or changed) goes into the prefab,
// which is written to its own file, and into every other active instance;
// what each instance holds for itself (name, transform, spawn point, values
// of its own) stays with it.

#include <functional>
#include <set>
#include <string>

namespace oska {
class Area;
class Assets;
class Engine;
class Entity;
class Prefab;
}  // namespace oska

namespace editor {

class Editor;

void windowPrefabMasters(Editor& editor, oska::Engine& engine);

// The name a prefab is shown by: its file's name without the folders and
// without ".prefab.json" ("assets/prefabs/Level/Crate.prefab.json" shows as
// "Crate"); where the full path matters it goes in a tooltip.
std::string prefabDisplayName(const std::string& path);

// The prefabs (by name) whose given values were edited through the window's
// "edit" since their last save there: a way out that drops the edit asks.
std::set<std::string>& editedPrefabs();

// The instance the window edits the prefab through: the first selected
// instance, else the oldest active instance in the area, else any live
// instance; null when there is none.
oska::Entity* prefabMasterInstance(const oska::Prefab& prefab, const oska::Area* area);

// "Save Changes?": the instance's edit (editor/oska_editor_prefab_edit.h) is
// made in the prefab, which is written to path (its own file from then on),
// then in every other active instance (inactive ones are left as they are);
// the level then holds an unsaved edit. Without an edit the prefab's own file
// is left as it was. Refused while a trial run is on and in a level the game
// has played since it was opened (the instances hold what the game changed).
// False with the reason in `message` when nothing was written; true with the
// written path in `message` otherwise.
bool savePrefabChanges(oska::Assets& assets, oska::Prefab& prefab, oska::Entity& instance, const std::string& path,
                       std::string& message);

// "Save Changes?" for the prefab registered under `name`: saved at once to the
// file it was read from. A prefab without a file asks for one first; the
// changes are made when the answer comes, with the instance the area has
// then (nothing changes when the choice is cancelled). The outcome is shown
// under the prefab's header.
void requestSavePrefabChanges(Editor& editor, oska::Engine& engine, const std::string& name);
// What the window shows under the prefab's header after the last request.
const std::string& prefabSaveMessage(const std::string& name);
// The one line the window shows under a prefab's header when its references
// name entities outside it (a prefab made of a button without its door):
// those paths name the level's entities in every instance. Empty when every
// reference names the prefab's own entities.
std::string prefabOutsideReferencesNote(const oska::Prefab& prefab);

// How a file for a prefab without one is chosen: the editor's save dialog by
// default. onChosen receives the path (".prefab.json" appended when missing),
// in this frame or a later one; it is not called when the choice is cancelled.
using PrefabFileChooser = void (*)(const std::function<void(const std::string& path)>& onChosen);
PrefabFileChooser& prefabFileChooser();

// Moves the view so that the entity is in the middle of it.
void goToInstance(oska::Area& area, const oska::Entity& entity);

}  // namespace editor
