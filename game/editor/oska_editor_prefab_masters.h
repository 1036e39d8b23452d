#pragma once
// The Prefab Masters window: edits a prefab through one of its instances. The
// first instance's state is copied back into the prefab, the prefab is applied
// again to every active instance and written to its own file.

#include <functional>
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

// The instance the window edits the prefab through: the oldest active
// instance in the area, else any live instance; null when there is none.
oska::Entity* prefabMasterInstance(const oska::Prefab& prefab, const oska::Area* area);

// "Save Changes?": the prefab copies the instance, every active instance gets
// the prefab applied again with its local position kept (inactive ones are
// left as they are), and the prefab is written to path, which becomes its own
// file. False with the reason in `message` when nothing was written; true
// with the written path in `message` otherwise.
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

// How a file for a prefab without one is chosen: the editor's save dialog by
// default. onChosen receives the path (".prefab.json" appended when missing),
// in this frame or a later one; it is not called when the choice is cancelled.
using PrefabFileChooser = void (*)(const std::function<void(const std::string& path)>& onChosen);
PrefabFileChooser& prefabFileChooser();

// Moves the view so that the entity is in the middle of it.
void goToInstance(oska::Area& area, const oska::Entity& entity);

}  // namespace editor
