#include "game/editor/oska_editor_undo.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {

const char* const kActionTypeNames[5] = {"COMPONENT_REMOVE", "TRANSLATION", "FIELD_CHANGE", "SELECTION_CHANGED",
                                         "GENERIC_UNDO_REDO"};

namespace {
ActionStack g_undo;
ActionStack g_redo;

struct PendingEdit {
    EditTarget target;
    std::uint32_t item = 0;
    int drawnFrame = 0;
    std::function<void()> finish;
};
PendingEdit g_pending;

EntityPlace placeOf(const oska::Entity* entity) {
    EntityPlace place;
    if (!entity) return place;
    if (!entity->parent()) {
        place.rootKey = entity->rootKey();
        return place;
    }
    place.parent = oska::EntityHandle(entity->parent());
    // Among the siblings that stay: those on their way out are not counted.
    for (const oska::Entity* sibling : entity->parent()->children()) {
        if (sibling == entity) break;
        if (!sibling->isDeleted()) ++place.index;
    }
    return place;
}

// Where among the children a child goes to stand at that index among the
// children that stay.
std::size_t childSlot(const oska::Entity& parent, std::size_t index) {
    std::size_t slot = 0;
    for (std::size_t live = 0; slot < parent.children().size() && live < index; ++slot)
        if (!parent.children()[slot]->isDeleted()) ++live;
    return slot;
}

}  // namespace

// ---- the stacks -----------------------------------------------------------------

ActionStack& getUndoStack() { return g_undo; }
ActionStack& getRedoStack() { return g_redo; }
bool canUndo() { return !g_undo.empty(); }
bool canRedo() { return !g_redo.empty(); }

void undo() {
    finishPendingEdit();
    if (g_undo.empty()) return;
    std::unique_ptr<EditorAction> action = std::move(g_undo.back());
    g_undo.pop_back();
    action->undo();
    noteStepTaken(action->kind);
    g_redo.push_back(std::move(action));
}

void redo() {
    finishPendingEdit();
    if (g_redo.empty()) return;
    std::unique_ptr<EditorAction> action = std::move(g_redo.back());
    g_redo.pop_back();
    action->redo();
    noteStepTaken(action->kind);
    g_undo.push_back(std::move(action));
}

void noteStepTaken(ActionType kind) {
    if (kind != SELECTION_CHANGED) noteLevelEdit();
}

namespace {
std::uint64_t g_clearings = 0;

void emptyHistory() {
    g_pending = PendingEdit{};
    g_undo.clear();
    g_redo.clear();
}
}  // namespace

void clearUndoRedo() {
    emptyHistory();
    ++g_clearings;
}

std::uint64_t historyClearings() { return g_clearings; }

History takeHistory() {
    finishPendingEdit();
    History history{std::move(g_undo), std::move(g_redo)};
    g_undo.clear();
    g_redo.clear();
    return history;
}

void putBackHistory(History history) {
    emptyHistory();
    g_undo = std::move(history.undo);
    g_redo = std::move(history.redo);
}

// ---- the pending edit -------------------------------------------------------------

void beginPendingEdit(EditTarget target, std::uint32_t item, int frame, std::function<void()> finish) {
    finishPendingEdit();
    g_pending = PendingEdit{target, item, frame, std::move(finish)};
}

bool isPendingEdit(EditTarget target) { return g_pending.finish && g_pending.target == target; }

std::uint32_t pendingEditItem() { return g_pending.finish ? g_pending.item : 0; }

void markPendingEditDrawn(int frame) { g_pending.drawnFrame = frame; }

void finishPendingEdit() {
    // A handle dragged meanwhile is an edit in progress too.
    endHandleDrag();
    if (!g_pending.finish) return;
    // Forgotten first: the finish records a step, which finishes the pending edit.
    const std::function<void()> finish = std::move(g_pending.finish);
    g_pending = PendingEdit{};
    finish();
}

void finishUndrawnEdit(int frame) {
    if (g_pending.finish && g_pending.drawnFrame != frame) finishPendingEdit();
}

// ---- move ---------------------------------------------------------------------

MoveAction::MoveAction(const std::vector<SelectionItem>& selected, glm::vec2 displacement)
    : EditorAction(TRANSLATION), delta(displacement) {
    for (const SelectionItem& item : selected)
        if (item.kind() == SelectionItem::Entity) entities.emplace_back(item.entity());
}

void MoveAction::apply(glm::vec2 d, bool forward) {
    for (const oska::EntityHandle& key : entities) {
        oska::Entity* entity = key.get();
        if (!entity || entity->parent()) continue;
        const auto place =
            std::find_if(places.begin(), places.end(), [&](const Place& p) { return p.entity.refersTo(entity); });
        if (place != places.end()) {
            entity->transform().setPosition(forward ? place->to : place->from);
        } else {
            entity->transform().translate(glm::vec3(d.x, d.y, 0.0f));
        }
    }
}

// ---- kept copies ----------------------------------------------------------------

void clearInstanceMarks(oska::JsonValue& object) {
    if (!object.isObject()) return;
    if (oska::JsonValue* mark = object.find("is instance"); mark && mark->isBool()) mark->setBool(false);
    if (oska::JsonValue* children = object.find("children"); children && children->isArray())
        for (oska::JsonValue& child : children->getArray()) clearInstanceMarks(child);
}

void restoreInstanceMarks(oska::Entity& entity, const oska::JsonValue& object) {
    if (!object.isObject()) return;
    if (const oska::JsonValue* mark = object.find("is instance"); mark && mark->isBool() && mark->getBool()) {
        // An instance with a link that leads to a prefab is one of that
        // prefab's instances again (Prefab Masters edits through them).
        const std::string& link = entity.prefab().prefab_path;
        oska::Engine* engine = oska::getEngine();
        if (!link.empty() && engine && engine->assets().prefabLinkProblem(link).empty())
            entity.rejoinPrefab(*engine->assets().findPrefab(link));
        else
            entity.setPrefabInstance(true);
    }
    const oska::JsonValue* children = object.find("children");
    if (children && children->isArray()) {
        const auto& elements = children->getArray();
        const std::size_t count = std::min(elements.size(), entity.children().size());
        for (std::size_t i = 0; i < count; ++i) restoreInstanceMarks(*entity.children()[i], elements[i]);
    }
    // The children its prefab gives are its templates' instances again, as
    // a read makes them: what the Inspector says of them holds.
    if (oska::Prefab* prefab = entity.prefabInstanceOf(); prefab && !entity.prefab().prefab_path.empty())
        oska::Prefab::linkGivenChildren(entity, *prefab);
}

// ---- switched on and off ------------------------------------------------------

namespace {
void collectSwitchedOff(const oska::Entity& entity, std::vector<oska::EntityHandle>& out) {
    if (!entity.isActive()) out.emplace_back(&entity);
    for (const oska::Entity* child : entity.children())
        if (!child->isDeleted()) collectSwitchedOff(*child, out);
}
}  // namespace

std::vector<oska::EntityHandle> switchedOffIn(const oska::Entity& entity) {
    std::vector<oska::EntityHandle> off;
    collectSwitchedOff(entity, off);
    return off;
}

void putActivity(oska::Entity& entity, const std::vector<oska::EntityHandle>& off) {
    const oska::Entity* parent = entity.parent();
    const bool wasOff = std::any_of(off.begin(), off.end(), [&](const oska::EntityHandle& h) { return h.refersTo(&entity); });
    const bool on = !wasOff && !(parent && !parent->isActive());
    if (entity.isActive() != on) entity.setActive(on);
    for (oska::Entity* child : entity.children())
        if (!child->isDeleted()) putActivity(*child, off);
}

// ---- deletion -----------------------------------------------------------------

namespace {

// The entity goes under the parent (null: becomes a root), standing at that
// index among the children that stay (past them all: last).
void hangUnder(oska::Entity& entity, oska::Entity* parent, std::size_t index) {
    entity.orphan();
    if (parent) parent->addChild(&entity, childSlot(*parent, index));
}

}  // namespace

void keepEntities(const std::vector<oska::Entity*>& entities, oska::JsonValue& out) {
    const oska::KeptIdentities kept;
    out.setArray();
    for (const oska::Entity* entity : entities) {
        if (!entity) continue;
        oska::Entity::write(*entity, out.getArray().emplace_back());
    }
}

oska::Entity* recreateEntity(oska::Area& area, const oska::JsonValue& data, const EntityPlace& place) {
    // The references it holds by path (none but those of a copy kept
    // before identities were, and paths that named nothing when kept) are
    // found from the level's roots. One naming nothing was said when it was
    // read or pasted: the copy is no file of the level's, and is not named
    // as one.
    const oska::EntityRef::Reading reading(&area, oska::EntityRef::Reading::Quiet{});
    const oska::KeptIdentities kept;
    oska::Entity* entity = area.createEntity("Untitled");
    if (!entity) return nullptr;
    // What was deleted comes back, a prefab instance with what the designer
    // changed on it; an entity stored inactive comes back inactive, with its
    // whole subtree.
    oska::JsonValue plain = data;
    clearInstanceMarks(plain);
    oska::Entity::read(*entity, plain);
    restoreInstanceMarks(*entity, data);
    if (place.parent.named()) {
        oska::Entity* parent = place.parent.get();
        // The parent is gone: the entity has nowhere to hang, and a root is
        // what a read of the level would make of it.
        if (parent && parent != entity) hangUnder(*entity, parent, place.index);
    } else if (place.rootKey != 0) {
        area.placeRoot(*entity, place.rootKey);
    }
    // Under a switched-off parent it is switched off, as a read gives it.
    if (const oska::Entity* parent = entity->parent(); parent && !parent->isActive() && entity->isActive())
        entity->setActive(false);
    entity->settleName();
    return entity;
}

namespace {

void deleteKept(const oska::EntityHandle& key) {
    oska::Entity* entity = key.get();
    if (!entity) return;
    getEditor().deselect(entity);
    entity->deleteSelf();
}

void recreateKept(oska::Area& area, const oska::JsonValue& data, const EntityPlace& place, const oska::EntityHandle& key) {
    // Already back (an undo without the redo that deleted it again).
    if (key.get()) return;
    recreateEntity(area, data, place);
}

}  // namespace

namespace {
void collectSubtree(const oska::Entity& entity, std::vector<oska::EntityHandle>& out) {
    out.emplace_back(&entity);
    for (const oska::Entity* child : entity.children())
        if (!child->isDeleted()) collectSubtree(*child, out);
}
}  // namespace

void DeletedPlaces::take(oska::Area& area, std::span<const oska::EntityHandle> deleted) {
    m_order = oska::EntityOrder::of(area);
    m_deleted.clear();
    for (const oska::EntityHandle& key : deleted)
        if (const oska::Entity* entity = key.get()) collectSubtree(*entity, m_deleted);
}

void DeletedPlaces::restore(oska::Area& area) const {
    if (m_order.empty()) return;
    // What was brought back stands for what was deleted: it takes its old
    // place, and what was made meanwhile keeps its own.
    std::vector<oska::EntityOrder::StandIn> standIns;
    for (const oska::EntityHandle& deleted : m_deleted)
        if (oska::Entity* back = deleted.get()) standIns.emplace_back(deleted.serial(), back);
    m_order.restore(area, standIns);
}

DeleteEntityAction::DeleteEntityAction(oska::JsonValue written, oska::Area* owner, oska::Entity* target)
    : EditorAction(GENERIC_UNDO_REDO),
      data(std::move(written)),
      area(owner),
      entity(target),
      place(placeOf(target)) {}

void DeleteEntityAction::redo() {
    // Where it stands now, which a step undone since may have changed.
    if (const oska::Entity* e = entity.get()) place = placeOf(e);
    if (area) deletedPlaces.take(*area, std::span(&entity, 1));
    deleteKept(entity);
}

void DeleteEntityAction::undo() {
    if (!area) return;
    recreateKept(*area, data, place, entity);
    deletedPlaces.restore(*area);
}

DeleteEntitiesAction::DeleteEntitiesAction(oska::JsonValue written, oska::Area* owner,
                                           const std::vector<oska::Entity*>& targets)
    : EditorAction(GENERIC_UNDO_REDO), data(std::move(written)), area(owner) {
    for (oska::Entity* e : targets) {
        places.push_back(placeOf(e));
        entities.emplace_back(e);
    }
}

void DeleteEntitiesAction::redo() {
    for (std::size_t i = 0; i < entities.size() && i < places.size(); ++i)
        if (const oska::Entity* e = entities[i].get()) places[i] = placeOf(e);
    if (area) deletedPlaces.take(*area, entities);
    for (const oska::EntityHandle& key : entities) deleteKept(key);
}

void DeleteEntitiesAction::undo() {
    if (!data.isArray()) throw std::bad_cast();
    if (!area) return;
    const auto& elements = data.getArray();
    // Parents before their children (a child deleted with its parent comes
    // back with it, and then has its parent to go under), and siblings in
    // the order of their places, each put at its index among the children
    // then there.
    std::vector<std::size_t> order(elements.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const EntityPlace rootPlace;
    const auto placeAt = [&](std::size_t i) -> const EntityPlace& { return i < places.size() ? places[i] : rootPlace; };
    const auto depth = [&](std::size_t i) {
        std::size_t levels = 0;
        for (std::size_t at = i; placeAt(at).parent.named();) {
            const auto up = std::find(entities.begin(), entities.end(), placeAt(at).parent);
            if (up == entities.end() || ++levels > entities.size()) break;
            at = static_cast<std::size_t>(up - entities.begin());
        }
        return levels;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::make_pair(depth(a), placeAt(a).index) < std::make_pair(depth(b), placeAt(b).index);
    });
    for (const std::size_t i : order)
        recreateKept(*area, elements[i], placeAt(i), i < entities.size() ? entities[i] : oska::EntityHandle());
    deletedPlaces.restore(*area);
}

// ---- entities made -----------------------------------------------------------------

MadeEntityAction::MadeEntityAction(oska::Area* owner, oska::Entity* made)
    : EditorAction(GENERIC_UNDO_REDO), area(owner), entity(made) {}

void MadeEntityAction::undo() {
    oska::Entity* made = entity.get();
    if (!made) return;
    {
        const oska::KeptIdentities kept;
        oska::Entity::write(*made, data);
    }
    place = placeOf(made);
    if (area) places.take(*area, std::span(&entity, 1));
    getEditor().deselect(made);
    made->deleteSelf();
}

void MadeEntityAction::redo() {
    if (entity.get() || !area || !data.isObject()) return;
    oska::Entity* made = recreateEntity(*area, data, place);
    if (!made) return;
    places.restore(*area);
    getEditor().select(made);
}

oska::Entity* recordMade(oska::Entity* made) {
    if (!made) return nullptr;
    pushAction<MadeEntityAction>(&made->area(), made);
    return made;
}

// ---- re-parenting ---------------------------------------------------------------

ReparentAction::ReparentAction(oska::Entity* target, Place from, Place to)
    : EditorAction(GENERIC_UNDO_REDO), entity(target), before(std::move(from)), after(std::move(to)) {}

void ReparentAction::put(const Place& place) {
    oska::Entity* e = entity.get();
    if (!e) return;
    oska::Entity* parent = place.root ? nullptr : place.parent.get();
    if (!place.root && !parent) return;
    // The tree may have changed since (by a step not undone): never a cycle.
    for (const oska::Entity* p = parent; p; p = p->parent())
        if (p == e) return;
    hangUnder(*e, parent, place.index);
    if (place.root && place.rootKey != 0) e->area().placeRoot(*e, place.rootKey);
    place.values.applyTo(e->transform());
    putActivity(*e, place.off);
    // Its name at that place, numbered there when another entity took it
    // meanwhile (the name it has already too).
    if (e->name() != place.name && !e->setNameIfFree(place.name)) e->setName(place.name);
    e->settleName();
}

namespace {

ReparentAction::Place placeNow(const oska::Entity& entity) {
    ReparentAction::Place place;
    place.root = entity.parent() == nullptr;
    const EntityPlace where = placeOf(&entity);
    place.parent = where.parent;
    place.index = where.index;
    place.rootKey = where.rootKey;
    place.values = LocalValues::of(entity.transform());
    place.name = entity.name();
    place.off = switchedOffIn(entity);
    return place;
}

}  // namespace

bool reparentWithUndo(oska::Entity* entity, oska::Entity* parent) {
    if (!entity || entity->isDeleted() || entity->parent() == parent) return false;
    if (parent) {
        if (parent->isDeleted() || &parent->area() != &entity->area()) return false;
        for (const oska::Entity* p = parent; p; p = p->parent())
            if (p == entity) return false;
    }
    // A child its instance's prefab gives is made again by every read of the
    // level: moved away, the file could not keep it where it is shown.
    if (entity->isGivenByPrefab() && entity->parent()) {
        showStatus(givenChildRefusal(*entity, "moved"));
        return false;
    }
    LocalValues values;
    if (!valuesKeepingWorld(entity->transform(), parent ? &parent->transform() : nullptr, values)) {
        showStatus("\"" + entity->name() + "\" was not moved under \"" + (parent ? parent->name() : "") +
                   "\": that parent is scaled to nothing, so nothing under it can stand where \"" + entity->name() +
                   "\" does.");
        return false;
    }
    // An edit in progress was made before this one.
    finishPendingEdit();

    ReparentAction::Place from = placeNow(*entity);
    hangUnder(*entity, parent, std::numeric_limits<std::size_t>::max());
    values.applyTo(entity->transform());
    entity->settleName();
    // Below a switched-off entity everything is switched off: a save and a
    // read give it so, and so does the level now.
    if (parent && !parent->isActive() && entity->isActive()) entity->setActive(false);
    ReparentAction::Place to = placeNow(*entity);
    pushAction<ReparentAction>(entity, std::move(from), std::move(to));
    return true;
}

// ---- selection ----------------------------------------------------------------

namespace {

std::vector<SelectionChangeAction::KeptItem> keep(const std::vector<SelectionItem>& items) {
    std::vector<SelectionChangeAction::KeptItem> kept;
    kept.reserve(items.size());
    for (const SelectionItem& item : items) {
        SelectionChangeAction::KeptItem& k = kept.emplace_back();
        k.kind = item.kind();
        if (item.kind() == SelectionItem::Entity) k.entity = oska::EntityHandle(item.entity());
        if (item.kind() == SelectionItem::Material) k.material = item.material();
    }
    return kept;
}

}  // namespace

SelectionChangeAction::SelectionChangeAction(std::vector<SelectionItem>* current,
                                             const std::vector<SelectionItem>& previous)
    : EditorAction(SELECTION_CHANGED), selection(current), saved(keep(previous)) {}

void SelectionChangeAction::swap() {
    if (!selection) return;
    std::vector<SelectionItem> restored;
    restored.reserve(saved.size());
    for (const KeptItem& item : saved) {
        if (item.kind == SelectionItem::Entity) {
            if (oska::Entity* entity = item.entity.get()) restored.emplace_back(entity);
        } else if (item.kind == SelectionItem::Material) {
            restored.emplace_back(item.material);
        }
    }
    saved = keep(*selection);
    *selection = std::move(restored);
}

// ---- recording helpers --------------------------------------------------------------

void pushMoveAction() {
    Editor& editor = getEditor();
    const glm::vec2 delta = editor.selection.currentPosition - editor.selection.pressPosition;
    if (delta.x * delta.x + delta.y * delta.y <= 1e-5f) return;
    MoveAction& action = pushAction<MoveAction>(editor.selection.items, delta);
    for (const oska::EntityHandle& key : action.entities) {
        oska::Entity* entity = key.get();
        if (!entity || entity->parent()) continue;
        for (const auto& [pressed, from] : editor.selection.pressPlaces) {
            if (!pressed.refersTo(entity)) continue;
            action.places.push_back({key, from, entity->transform().localPosition()});
            break;
        }
    }
}

void deleteEntity(oska::Entity* entity) {
    if (!entity) return;
    // A child its instance's prefab gives is made again by every read of the
    // level: deleted, the file could not keep it gone.
    if (entity->isGivenByPrefab() && entity->parent()) {
        showStatus(givenChildRefusal(*entity, "deleted"));
        return;
    }
    oska::JsonValue data;
    {
        const oska::KeptIdentities kept;
        oska::Entity::write(*entity, data);
    }
    doAction<DeleteEntityAction>(std::move(data), &entity->area(), entity);
}

void writeEntitiesToJson(const std::vector<oska::Entity*>& entities, oska::JsonValue& out) {
    out.setArray();
    for (const oska::Entity* entity : entities) {
        if (!entity) continue;
        oska::JsonValue object;
        oska::Entity::write(*entity, object);
        out.append(object);
    }
}

std::vector<oska::Entity*> outermostEntities(const std::vector<oska::Entity*>& entities) {
    const auto inList = [&entities](const oska::Entity* e) {
        return std::find(entities.begin(), entities.end(), e) != entities.end();
    };
    std::vector<oska::Entity*> list;
    for (oska::Entity* entity : entities) {
        if (!entity) continue;
        bool ancestorListed = false;
        for (const oska::Entity* up = entity->parent(); up && !ancestorListed; up = up->parent())
            ancestorListed = inList(up);
        if (!ancestorListed && std::find(list.begin(), list.end(), entity) == list.end()) list.push_back(entity);
    }
    return list;
}

void deleteEntities(const std::vector<oska::Entity*>& entities) {
    // An entity whose ancestor is deleted too goes with that ancestor, and
    // comes back with it: kept twice, it would come back twice.
    std::vector<oska::Entity*> list = outermostEntities(entities);
    // The children prefabs give stay (as deleteEntity says), the others go.
    const auto given = std::find_if(list.begin(), list.end(),
                                    [](const oska::Entity* e) { return e->isGivenByPrefab() && e->parent(); });
    if (given != list.end()) {
        showStatus(givenChildRefusal(**given, "deleted"));
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const oska::Entity* e) { return e->isGivenByPrefab() && e->parent(); }),
                   list.end());
    }
    if (list.empty()) return;
    oska::JsonValue data;
    keepEntities(list, data);
    oska::Area* area = &list.front()->area();
    doAction<DeleteEntitiesAction>(std::move(data), area, list);
}

}  // namespace editor
