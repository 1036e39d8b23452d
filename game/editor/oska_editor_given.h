#pragma once
// What a prefab gives its instances, as the editor holds it. Every read of a
// level makes an instance again from its prefab: its components and
// behaviours, and the children the prefab gives with theirs, are the
// prefab's, and only what the file keeps of the instance is its own (its
// name and transform, the names, transforms and switches of the children its
// prefab gives, the children put under it). The editor shows the given
// values and refuses to change them, with words naming the two ways on:
// "edit" (the prefab in Prefab Masters, which changes it for every
// instance) and "break prefab" (the instance becomes a plain entity, one
// undo step). A child the prefab gives is neither moved out of its instance
// nor deleted, for the same reason.

#include <string>

namespace oska {
class Behavior;
class Entity;
class Prefab;
}  // namespace oska

namespace editor {

// The instance a read makes the entity from: the entity itself when it is an
// instance whose link leads to its prefab, the nearest such instance above
// it for a child its prefab gives (and a child of that, and so on); null for
// a plain entity, a child put under an instance, an instance kept as it was
// saved (its prefab could not be read) and what a broken instance left.
const oska::Entity* givingInstanceOf(const oska::Entity& entity);
oska::Entity* givingInstanceOf(oska::Entity& entity);

// The template a read makes the entity from (the instance's prefab, or the
// child template of a child it gives); null when no read makes it.
const oska::Prefab* givingTemplateOf(const oska::Entity& entity);

// Whether the prefab gives the entity a component of that kind (by its JSON
// name, as oska::componentNameOf) or that behaviour: a read makes it again
// with the prefab's values.
bool componentGiven(const oska::Entity& entity, const char* kind);
bool behaviorGiven(const oska::Entity& entity, const oska::Behavior& behavior);

// Whether the entity is a child its instance's prefab gives (one that a read
// makes again under that instance).
bool givenChild(const oska::Entity& entity);

// Beside an entity whose values its prefab gives: what they are and the ways
// on. Shown once in its Inspector and said when an edit is refused.
std::string givenValuesNote(const oska::Entity& entity);
// The status line for a refused edit of a given value ("what" names it:
// "Its light's reach", "A way point").
std::string givenValueRefusal(const oska::Entity& entity, const std::string& what);
// The status line for a child its prefab gives that was not moved out or not
// deleted ("moved", "deleted").
std::string givenChildRefusal(const oska::Entity& child, const char* notDone);

// While Prefab Masters draws the instance it edits a prefab through, the given
// values are the prefab's to edit: nothing is refused.
class EditingPrefab {
public:
    EditingPrefab();
    ~EditingPrefab();
    EditingPrefab(const EditingPrefab&) = delete;
    EditingPrefab& operator=(const EditingPrefab&) = delete;

private:
    bool m_outer;
};
bool editingPrefab();

// Whether an edit of the entity's given values is refused now (not while
// Prefab Masters edits the prefab through it).
bool givenValuesRefused(const oska::Entity& entity);

// Whether a component or behaviour may be added to the entity now: not to an
// instance or a child its prefab gives (a read makes those again from the
// prefab alone); the status line then says why and the ways on.
bool additionRefused(const oska::Entity& entity, const std::string& what);

// Draws what follows until it goes out of scope read-only (greyed, no
// input, no drop) when `given` holds; the words of a refusal are those for
// the entity meanwhile (refusedHere, refusedEditHere). `what` names the
// values ("The Combat", "The behaviour Turret"). Greying keeps the mouse
// off; whatever still reaches a field (the keyboard, a script run from it)
// is put back by the section's drawing (inspectWithUndo), which says why.
class ReadOnlyGiven {
public:
    ReadOnlyGiven(const oska::Entity& entity, bool given, const std::string& what = "The value");
    ~ReadOnlyGiven();
    ReadOnlyGiven(const ReadOnlyGiven&) = delete;
    ReadOnlyGiven& operator=(const ReadOnlyGiven&) = delete;

private:
    bool m_on;
    std::string m_outer;
    std::string m_outerEdit;
};
// The status line a field drawn now says when something is dropped on it, or
// null while nothing is drawn read-only.
const std::string* refusedHere();
// The status line for an edit of the values drawn read-only now, or null
// while nothing is.
const std::string* refusedEditHere();

// Whether the entity is a child its prefab gives that the game finds by its
// name and switches on and off as it runs (a station's "Prompt"): a read
// does not keep a switch made here, so none is taken.
bool switchDrivenByGame(const oska::Entity& entity);
// The status line for a refused switch of such a child.
std::string drivenSwitchRefusal(const oska::Entity& entity);

// "break prefab" on the instance the entity belongs to (the entity itself, or
// the instance above a child its prefab gives) as one undo step: the
// instance and the children its prefab gave become plain entities, which a
// read makes from what the file holds. False when there is none.
bool breakPrefabWithUndo(oska::Entity& entity);

}  // namespace editor
