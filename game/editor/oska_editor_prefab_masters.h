#pragma once
// The Prefab Masters window: edits a prefab through one of its instances. The
// first instance's state is copied back into the prefab, the prefab is applied
// again to every active instance and written to its own file.

#include <string>

namespace oska {
class Area;
class Assets;
class Camera;
class Engine;
class Entity;
class Prefab;
}  // namespace oska

namespace editor {

class Editor;

void windowPrefabMasters(Editor& editor, oska::Engine& engine);

// The instance the window edits the prefab through: the oldest active
// instance in the area, else any live instance; null when there is none.
oska::Entity* prefabMasterInstance(const oska::Prefab& prefab, const oska::Area* area);

// "Save Changes?": the prefab copies the instance, every active instance gets
// the prefab applied again with its local position kept (inactive ones are
// left as they are), and the prefab is written to its own file. A prefab that
// was not read from a file asks for one with the save dialog first (nothing
// changes when that is cancelled). False with the reason in `message` when
// nothing was written; true with the written path in `message` otherwise.
bool savePrefabChanges(oska::Assets& assets, oska::Prefab& prefab, oska::Entity& instance, std::string& message);

// Moves the camera so that the entity is in the middle of the view.
void goToInstance(oska::Camera& camera, const oska::Entity& entity);

}  // namespace editor
