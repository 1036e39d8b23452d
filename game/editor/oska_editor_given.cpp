/*
 * Works out which entities, components and behaviours come from a prefab, refuses edits to them
 * with a worded reason, and can break the link with undo. The questions rest on finding the
 * nearest linked instance at or above an entity. Two kinds of scope objects share file-wide state:
 * one lifts the refusals while a prefab itself is being edited, the other greys out widgets and
 * holds the reason for whoever handles an edit or a drop inside it. Both put the outer state back
 * on leaving, so they must be destroyed in reverse order of creation.
 */
#include "game/editor/oska_editor_given.h"

#include <imgui.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_component_types.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_prefab_masters.h"
#include "game/editor/oska_editor_undo.h"
#include "game/ks_looked_up_names.h"

namespace editor {

namespace {

// Lifts the refusals only: the questions about what a prefab gave answer the same whether it is
// set or not.
bool g_editingPrefab = false;
std::string g_refusedHere;  // empty while nothing is drawn read-only
std::string g_refusedEdit;  // likewise

std::string instanceWords(const oska::Entity& instance) {
    return "\"edit\" changes the prefab [" + prefabDisplayName(instance.prefab().prefab_path) +
           "] for every instance (Prefab Masters); \"break prefab\" makes \"" + instance.name() +
           "\" a plain entity.";
}

// The children below the instance that its prefab gave (flagged so), each
// below one that its prefab gave too.
void collectGiven(oska::Entity& entity, std::vector<oska::EntityHandle>& out) {
    for (oska::Entity* child : entity.children()) {
        // A child that is skipped ends the descent there, so nothing below an entity the user
        // added is collected.
        if (child->isDeleted() || !child->isGivenByPrefab()) continue;
        out.emplace_back(child);
        collectGiven(*child, out);
    }
}

oska::Prefab* readablePrefab(const std::string& path) {
    oska::Engine* engine = oska::getEngine();
    // The link is checked first, so findPrefab is asked only for a path without a reported
    // problem.
    if (!engine || path.empty() || !engine->assets().prefabLinkProblem(path).empty()) return nullptr;
    return engine->assets().findPrefab(path);
}

// "break prefab": the instance and what its prefab gave it become plain
// entities; undo makes them the prefab's again, as they are.
class BreakPrefabAction final : public EditorAction {
public:
    // Handles rather than pointers are kept, and each is tested at use: an entity that is gone by
    // the time of an undo or redo is skipped.
    BreakPrefabAction(oska::Entity& instance, std::vector<oska::EntityHandle> given)
        : EditorAction(GENERIC_UNDO_REDO), entity(&instance), below(std::move(given)) {}
    void redo() override {
        oska::Entity* instance = entity.get();
        if (!instance) return;
        instance->breakPrefab();
        for (const oska::EntityHandle& key : below)
            if (oska::Entity* child = key.get()) child->setPrefabInstance(false);
    }
    void undo() override {
        oska::Entity* instance = entity.get();
        if (!instance) return;
        for (const oska::EntityHandle& key : below)
            if (oska::Entity* child = key.get()) child->setPrefabInstance(true);
        // Needs the prefab's path to be still on the instance after the break. If the prefab
        // cannot be read now, only the instance flag comes back, without a link to a template.
        if (oska::Prefab* prefab = readablePrefab(instance->prefab().prefab_path)) {
            instance->rejoinPrefab(*prefab);
            oska::Prefab::linkGivenChildren(*instance, *prefab);
        } else {
            instance->setPrefabInstance(true);
        }
    }

    oska::EntityHandle entity;
    std::vector<oska::EntityHandle> below;
};

}  // namespace

const oska::Entity* givingInstanceOf(const oska::Entity& entity) {
    // Climbs while entities are flagged as instances and stops at the first with a prefab path. A
    // given child without a path thus finds the instance above it. If that nearest one has no
    // linked prefab the answer is null; an outer instance is not tried.
    for (const oska::Entity* e = &entity; e && e->isPrefabInstance(); e = e->parent())
        if (!e->prefab().prefab_path.empty()) return e->prefabInstanceOf() ? e : nullptr;
    return nullptr;
}

oska::Entity* givingInstanceOf(oska::Entity& entity) {
    // The result is the entity or one of its ancestors, reached from a non-const argument, so the
    // cast only drops the const added for this call.
    return const_cast<oska::Entity*>(givingInstanceOf(static_cast<const oska::Entity&>(entity)));
}

const oska::Prefab* givingTemplateOf(const oska::Entity& entity) {
    // The entity's own template is returned, not that of the instance found, so a given child is
    // compared with its counterpart in the prefab. It may be null.
    return givingInstanceOf(entity) ? entity.prefabInstanceOf() : nullptr;
}

bool componentGiven(const oska::Entity& entity, const char* kind) {
    const oska::Prefab* prefab = givingTemplateOf(entity);
    if (!prefab || !kind) return false;
    bool given = false;
    // Visits the prefab's component slots by type; a slot counts only when present. Names are
    // compared by their characters, not by address.
    prefab->forEachComponent([&]<typename T>(const oska::PrefabComponent<T>& c) {
        if (c.present && std::string_view(oska::componentNameOf<T>()) == kind) given = true;
    });
    return given;
}

bool behaviorGiven(const oska::Entity& entity, const oska::Behavior& behavior) {
    const oska::Prefab* prefab = givingTemplateOf(entity);
    if (!prefab) return false;
    oska::Engine* engine = oska::getEngine();
    const oska::BehaviorSystem* system = engine ? engine->findSystem<oska::BehaviorSystem>() : nullptr;
    // Stored under the name its factory is registered by, as a save writes it.
    const char* key = system ? system->displayNameOf(behavior) : behavior.getName();
    // Without a behaviour system the behaviour's own name serves as key; a null key counts as not
    // given.
    return key && prefab->behavior_data.findValue(key) != nullptr;
}

bool givenChild(const oska::Entity& entity) {
    // The flag alone is not enough: without a linked instance there is no prefab to make the child
    // again.
    return entity.isGivenByPrefab() && entity.parent() && givingInstanceOf(entity) != nullptr;
}

std::string givenValuesNote(const oska::Entity& entity) {
    const oska::Entity* instance = givingInstanceOf(entity);
    if (!instance) return {};
    return "Given by the prefab [" + prefabDisplayName(instance->prefab().prefab_path) +
           "]: a read of the level makes these components and behaviours again from it, so they are shown, "
           "not edited. " +
           instanceWords(*instance);
}

std::string givenValueRefusal(const oska::Entity& entity, const std::string& what) {
    const oska::Entity* instance = givingInstanceOf(entity);
    if (!instance) return {};
    // The caller's words open the sentence and are followed by "was", so they should be singular
    // and capitalised, like "The dropped value".
    return what + " of \"" + entity.name() + "\" was not changed: the prefab [" +
           prefabDisplayName(instance->prefab().prefab_path) + "] gives it, and a read of the level makes it again. " +
           instanceWords(*instance);
}

std::string givenChildRefusal(const oska::Entity& child, const char* notDone) {
    const oska::Entity* instance = givingInstanceOf(child);
    // Without a linked instance the parent's name stands in, and without a parent an empty one;
    // the advice about the instance is then left out as well.
    const std::string instanceName = instance ? instance->name() : (child.parent() ? child.parent()->name() : "");
    std::string text = "\"" + child.name() + "\" was not " + notDone + ": it is part of the prefab instance \"" +
                       instanceName + "\", which a read of the level makes again from its prefab. Copy it to have "
                       "one of your own.";
    if (instance) text += " " + instanceWords(*instance);
    return text;
}

// The outer value is saved, so the end of a nested scope leaves the flag set for the scope around
// it.
EditingPrefab::EditingPrefab() : m_outer(g_editingPrefab) { g_editingPrefab = true; }
EditingPrefab::~EditingPrefab() { g_editingPrefab = m_outer; }
bool editingPrefab() { return g_editingPrefab; }

bool givenValuesRefused(const oska::Entity& entity) { return !g_editingPrefab && givingInstanceOf(entity); }

ReadOnlyGiven::ReadOnlyGiven(const oska::Entity& entity, bool given, const std::string& what)
    : m_on(given && !g_editingPrefab && givingInstanceOf(entity)), m_outer(g_refusedHere), m_outerEdit(g_refusedEdit) {
    if (!m_on) return;
    ImGui::BeginDisabled();
    // Two texts for one reason: a drop names the dropped value, any other edit names what the
    // caller passed.
    g_refusedHere = givenValueRefusal(entity, "The dropped value");
    g_refusedEdit = givenValueRefusal(entity, what);
}

ReadOnlyGiven::~ReadOnlyGiven() {
    if (!m_on) return;
    ImGui::EndDisabled();
    g_refusedHere = std::move(m_outer);
    g_refusedEdit = std::move(m_outerEdit);
}

// Null means nothing is refused here. The pointer is to the shared string, whose text changes with
// the scopes, so it should be used at once and not kept.
const std::string* refusedHere() { return g_refusedHere.empty() ? nullptr : &g_refusedHere; }
const std::string* refusedEditHere() { return g_refusedEdit.empty() ? nullptr : &g_refusedEdit; }

bool additionRefused(const oska::Entity& entity, const std::string& what) {
    const oska::Entity* instance = givingInstanceOf(entity);
    if (!instance || g_editingPrefab) return false;
    // Reports the reason itself; on true the caller only has to leave the addition undone.
    showStatus(what + " was not added to \"" + entity.name() + "\": the prefab [" +
               prefabDisplayName(instance->prefab().prefab_path) +
               "] gives its components and behaviours, and a read of the level makes them again from it alone. " +
               instanceWords(*instance));
    return true;
}

bool switchDrivenByGame(const oska::Entity& entity) {
    return !g_editingPrefab && givenChild(entity) && game::lookedUpNameOf(entity) != nullptr;
}

std::string drivenSwitchRefusal(const oska::Entity& entity) {
    return "\"" + entity.name() + "\" was not switched: the game finds it by its name and switches it on and off "
           "as it runs, and a read of the level does not keep a switch made here.";
}

bool breakPrefabWithUndo(oska::Entity& entity) {
    // Any entity inside the instance will do: the whole instance is broken, not just the child
    // passed in.
    oska::Entity* instance = givingInstanceOf(entity);
    // An instance kept as it was saved (its prefab could not be read) breaks
    // as well: it is no longer said to be one.
    if (!instance && entity.isPrefabInstance() && !entity.prefab().prefab_path.empty()) instance = &entity;
    if (!instance) return false;
    std::vector<oska::EntityHandle> given;
    // Collected before the action runs, because redo clears the very flags this goes by.
    collectGiven(*instance, given);
    doAction<BreakPrefabAction>(*instance, std::move(given));
    return true;
}

}  // namespace editor
