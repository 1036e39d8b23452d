#pragma once
// What a designer changed in a prefab instance, as Prefab Masters' "Save
// Changes?" carries it to the prefab and to the prefab's other instances.
//
// The edit is what the instance holds over what its prefab would give an
// instance standing where it stands: components, behaviours and children
// added or removed, and of those both have, the members that differ. What an
// instance holds for itself is never part of it: the instance's own name,
// flags and transform, and every saved value a behaviour or component takes
// from where its entity stands (a drone's spawn point, its way points). Such
// values are found by making the prefab at two places and seeing which
// values follow the place, so a behaviour needs no list of them.
//
// Applied to the prefab, the edit changes exactly those members in the
// template (the prefab's other values stay as they are, a hand-written
// file's behaviour data keeps its own keys). Applied to another instance, it
// changes those members there and leaves everything else the instance holds:
// its name and transform, its spawn point, values of its own the edit does
// not touch.

#include <memory>
#include <string>
#include <vector>

#include "engine/data_structures/oska_json.h"

namespace oska {
class Assets;
class Entity;
class Prefab;
}  // namespace oska

namespace editor {

struct PrefabEdit {
    enum class Change { Added, Removed, Changed };

    // A component kind (by its name in entity objects) or a behaviour (by its
    // display name).
    struct Part {
        std::string name;
        Change change = Change::Changed;
        // Added: the whole object; Changed: the members that differ; Removed:
        // null.
        oska::JsonValue value;
    };

    struct Child {
        Change change = Change::Changed;
        // The child's name where the prefab gives it; for an added child, its
        // name in the edited instance.
        std::string name;
        // Changed and Removed: the prefab's child template this child was
        // made from.
        std::size_t templateIndex = 0;
        // Added: its place among the edited instance's children, the entity
        // there (valid while the save runs) and its entity object.
        std::size_t index = 0;
        const oska::Entity* added = nullptr;
        oska::JsonValue written;
        // Changed: the child's own members that differ ("name", "is active",
        // "is serializable", "transform"), and what differs below it.
        oska::JsonValue header;
        std::unique_ptr<PrefabEdit> below;
    };

    std::vector<Part> components;
    std::vector<Part> behaviors;
    std::vector<Child> children;

    bool empty() const;
};

// The edit `instance` holds over `prefab`. Throws what a behaviour's loading
// or saving code throws.
PrefabEdit prefabEditOf(oska::Assets& assets, oska::Prefab& prefab, const oska::Entity& instance);

// The edit made in the template: the members it names, nothing else.
void applyPrefabEdit(const PrefabEdit& edit, oska::Prefab& prefab);
// The edit made in another instance of the prefab; its name, transform and
// every value the edit does not name stay.
void applyPrefabEdit(const PrefabEdit& edit, oska::Entity& instance);

}  // namespace editor
