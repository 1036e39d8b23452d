#pragma once
// The entity inspector: the body of the Inspector window for a selected
// entity. It shows the entity's header (name, activity, serialisation flag,
// transform, prefab link), one section per component it has, the components
// it lacks to add, one section per behaviour, the behaviours and Lua scripts
// to add, and its children, each inspected the same way.

#include <glm/vec3.hpp>
#include <string>
#include <vector>

namespace oska {
class Behavior;
class Entity;
class Prefab;
class Transform;
}  // namespace oska

namespace game {
struct LookedUpName;
}  // namespace game

namespace editor {

// The whole inspector under the entity's address as ID scope (the label is
// not shown). True when the name, "is active", "is serializable" or the
// transform changed in this frame; component, behaviour and child edits are
// not reported. A rename takes effect when the name field is left after an
// edit (the entity then makes it unique among its siblings).
bool inspect(const char* label, oska::Entity* entity);

// A tree node titled with the label holding "position", "Scale Uniformly",
// "scale", "rotation" (degrees) and "origin", each set through the
// transform's setter. True when one of the four vectors changed; a closed
// node shows nothing and gives false.
bool inspect(const char* label, oska::Transform* transform);

// Under the label as ID scope: a tree node "edit" inspecting the prefab's
// first live instance as "Template" (nothing without instances). False.
bool inspect(const char* label, oska::Prefab* prefab);

// Reading an area back rebuilds each prefab instance, and everything under
// it, from its prefab: a component or behaviour the prefab does not give it is
// saved with it but gone after the next load. Its section says so under its
// title with these notes.
constexpr const char* kComponentNotKeptNote =
    "Not kept on reload: prefab instances keep only their prefab's components";
constexpr const char* kBehaviorNotKeptNote =
    "Not kept on reload: prefab instances keep only their prefab's behaviours";

// Beside the name of an entity the game finds by its name (game::
// lookedUpNames): what for, so that a rename is not made unawares; and after
// a rename in the Inspector that left no entity of that name where the game
// looks, what the game now goes without.
std::string lookedUpNameNote(const game::LookedUpName& entry);
std::string missingLookedUpNameNote(const game::LookedUpName& entry);

// The "Scale Uniformly" switch shared by every transform inspector.
bool& scaleUniformly();
// The scale after an edit with "Scale Uniformly" on: when y was edited the
// ratio x : y of the previous scale is kept by moving x, when x was edited by
// moving y; a previous value of 0 leaves the edit as it is; z as edited.
glm::vec3 uniformScale(const glm::vec3& previous, const glm::vec3& edited);

// The section titles of the component kinds, in section order ("Sprite" …
// "Combat"), and those the entity lacks, as "Add Component" lists them.
const std::vector<const char*>& componentSectionTitles();
std::vector<const char*> missingComponentTitles(const oska::Entity& entity);
// Adds the component of that section title with undo; false for an unknown
// title or one the entity has already.
bool addComponentByTitle(oska::Entity& entity, const std::string& title);
// Removes it with undo; false when the entity has none.
bool removeComponentByTitle(oska::Entity& entity, const std::string& title);

// One behaviour's section, titled with its name under its address as ID:
// while open it sets the debug-draw flag (0x200), calls onInspect, offers
// "update frequency" under "advanced" and the "Remove '<name>'" button;
// while closed it clears the flag. True when the button asked for the
// removal; the caller removes the behaviour once it is done with the table.
bool inspectBehaviorSection(oska::Entity& entity, oska::Behavior& behavior);

// The "Remove '<name>'" label, cut to 127 characters (an over-long name is
// reported to the assertion handler).
std::string removeBehaviorLabel(const char* name);

// The names "Add Behavior" lists (every registered factory) and the scripts
// "Add Lua Script" lists (every registered Lua script asset).
std::vector<std::string> behaviorFactoryNames();
std::vector<std::string> luaScriptNames();
// Runs the named factory on the entity with a null JSON value (get or add the
// behaviour with its defaults). False for an unknown name.
bool addBehaviorByName(oska::Entity& entity, const std::string& name);

}  // namespace editor
