#include "game/editor/oska_editor_undo.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {

const char* const kActionTypeNames[5] = {"COMPONENT_REMOVE", "TRANSLATION", "FIELD_CHANGE", "SELECTION_CHANGED",
                                         "GENERIC_UNDO_REDO"};

namespace {
ActionStack g_undo;
ActionStack g_redo;

struct PendingEdit {
    const void* target = nullptr;
    std::uint32_t item = 0;
    int drawnFrame = 0;
    std::function<void()> finish;
};
PendingEdit g_pending;

// The slots of the keys of each entity that has keys, by its serial number.
// Usually one; an entity re-created for keys of its own gets theirs too.
using SlotsBySerial = std::unordered_map<std::uint64_t, std::vector<std::weak_ptr<EntityKey::Slot>>>;
SlotsBySerial& slotsBySerial() {
    static SlotsBySerial slots;
    return slots;
}

void watchItems(const std::vector<SelectionItem>& items) {
    for (const SelectionItem& item : items)
        if (item.kind() == SelectionItem::Entity) watchEntity(item.entity());
}

EntityPlace placeOf(const oska::Entity* entity) {
    EntityPlace place;
    if (!entity || !entity->parent()) return place;
    place.parentPath = oska::EntityRef::pathOf(entity->parent());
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

// Visits the keys of the trees, each before its children.
template <typename F>
void walkKeys(std::span<const EntityKeyTree> trees, F&& visit) {
    for (const EntityKeyTree& tree : trees) {
        visit(tree.key);
        walkKeys(std::span<const EntityKeyTree>(tree.children), visit);
    }
}
}  // namespace

// ---- entity keys --------------------------------------------------------------

EntityKey::EntityKey(oska::Entity* entity) {
    // Only a watched entity tells its keys when it goes.
    if (!entity || !watchEntity(entity)) return;
    std::vector<std::weak_ptr<Slot>>& slots = slotsBySerial()[entity->serial()];
    std::erase_if(slots, [](const std::weak_ptr<Slot>& slot) { return slot.expired(); });
    if (!slots.empty()) {
        m_slot = slots.front().lock();
        return;
    }
    m_slot = std::make_shared<Slot>(Slot{entity->serial()});
    slots.push_back(m_slot);
}

oska::Entity* EntityKey::get() const { return m_slot && m_slot->serial ? watchedEntity(m_slot->serial) : nullptr; }

void EntityKey::rebind(oska::Entity* entity) const {
    if (!m_slot || (entity && m_slot->serial == entity->serial())) return;
    auto& bySerial = slotsBySerial();
    if (m_slot->serial) {
        // The entity the key named is on its way out (deleted, not yet
        // destroyed): the key no longer waits for it.
        if (auto found = bySerial.find(m_slot->serial); found != bySerial.end()) {
            std::erase_if(found->second, [&](const std::weak_ptr<Slot>& slot) {
                const std::shared_ptr<Slot> held = slot.lock();
                return !held || held == m_slot;
            });
            if (found->second.empty()) bySerial.erase(found);
        }
    }
    m_slot->serial = 0;
    if (!entity || !watchEntity(entity)) return;
    m_slot->serial = entity->serial();
    bySerial[entity->serial()].push_back(m_slot);
}

EntityKeyTree EntityKeyTree::of(oska::Entity* entity) {
    EntityKeyTree tree;
    tree.key = EntityKey(entity);
    if (!entity) return tree;
    tree.children.reserve(entity->children().size());
    // In the shape of the entity's written object, which leaves out children
    // on their way out.
    for (oska::Entity* child : entity->children())
        if (!child->isDeleted() || entity->isDeleted()) tree.children.push_back(of(child));
    return tree;
}

void EntityKeyTree::rebind(oska::Entity& entity) const {
    key.rebind(&entity);
    const std::size_t count = std::min(children.size(), entity.children().size());
    for (std::size_t i = 0; i < count; ++i) children[i].rebind(*entity.children()[i]);
}

void forgetEntityKeys(oska::Entity* entity) {
    if (!entity) return;
    auto& bySerial = slotsBySerial();
    const auto found = bySerial.find(entity->serial());
    if (found == bySerial.end()) return;
    for (const std::weak_ptr<EntityKey::Slot>& slot : found->second)
        if (const std::shared_ptr<EntityKey::Slot> held = slot.lock(); held && held->serial == entity->serial())
            held->serial = 0;
    bySerial.erase(found);
}

void forgetAllEntityKeys() {
    for (auto& [serial, slots] : slotsBySerial())
        for (const std::weak_ptr<EntityKey::Slot>& slot : slots)
            if (const std::shared_ptr<EntityKey::Slot> held = slot.lock()) held->serial = 0;
    slotsBySerial().clear();
}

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

void clearUndoRedo() {
    g_pending = PendingEdit{};
    g_undo.clear();
    g_redo.clear();
}

// ---- the pending edit -------------------------------------------------------------

void beginPendingEdit(const void* target, std::uint32_t item, int frame, std::function<void()> finish) {
    finishPendingEdit();
    g_pending = PendingEdit{target, item, frame, std::move(finish)};
}

bool isPendingEdit(const void* target) { return g_pending.finish && g_pending.target == target; }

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
    for (const EntityKey& key : entities) {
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

// ---- deletion -----------------------------------------------------------------

namespace {

// Reading an object marked as a prefab instance takes its prefab's contents;
// the copy is read as a plain entity instead, and the marks put back after.
void clearInstanceMarks(oska::JsonValue& object) {
    if (!object.isObject()) return;
    if (oska::JsonValue* mark = object.find("is instance"); mark && mark->isBool()) mark->setBool(false);
    if (oska::JsonValue* children = object.find("children"); children && children->isArray())
        for (oska::JsonValue& child : children->getArray()) clearInstanceMarks(child);
}

void restoreInstanceMarks(oska::Entity& entity, const oska::JsonValue& object) {
    if (!object.isObject()) return;
    if (const oska::JsonValue* mark = object.find("is instance"); mark && mark->isBool() && mark->getBool())
        entity.setPrefabInstance(true);
    const oska::JsonValue* children = object.find("children");
    if (!children || !children->isArray()) return;
    const auto& elements = children->getArray();
    const std::size_t count = std::min(elements.size(), entity.children().size());
    for (std::size_t i = 0; i < count; ++i) restoreInstanceMarks(*entity.children()[i], elements[i]);
}

// Reading numbers a name that a namesake extends ("Door" beside "Door (1)"
// comes back "Door (2)"), and a child read at the root first is named
// against the whole area: each entity of the subtree takes back the name it
// was written with wherever that name is free at its place, so that
// references by name find it again. Children are matched by place while
// there are as many as were written.
void restoreWrittenNames(oska::Entity& entity, const oska::JsonValue& object) {
    if (!object.isObject()) return;
    if (const oska::JsonValue* name = object.find("name"); name && name->isString() && entity.name() != name->getString()) {
        // Taken by a sibling: numbered among them (a root was numbered
        // against the area's roots when read).
        if (!entity.setNameIfFree(name->getString()) && entity.parent()) entity.setName(name->getString());
    }
    const oska::JsonValue* children = object.find("children");
    if (!children || !children->isArray() || children->size() != entity.children().size()) return;
    const auto& elements = children->getArray();
    for (std::size_t i = 0; i < elements.size(); ++i) restoreWrittenNames(*entity.children()[i], elements[i]);
}

}  // namespace

oska::Entity* recreateEntity(oska::Area& area, const oska::JsonValue& data, const EntityPlace& place) {
    oska::Entity* entity = area.createEntity("Untitled");
    if (!entity) return nullptr;
    // What was deleted comes back, a prefab instance with what the designer
    // changed on it; an entity stored inactive comes back inactive, with its
    // whole subtree.
    oska::JsonValue plain = data;
    clearInstanceMarks(plain);
    oska::Entity::read(*entity, plain);
    restoreInstanceMarks(*entity, data);
    if (!place.parentPath.empty()) {
        oska::EntityRef ref(place.parentPath);
        oska::Entity* parent = ref.resolve(area, true);
        if (parent && parent != entity && !parent->isDeleted())
            parent->addChild(entity, childSlot(*parent, place.index));
    }
    restoreWrittenNames(*entity, data);
    watchEntity(entity);
    return entity;
}

namespace {

void deleteKeyed(const EntityKeyTree& keys) {
    oska::Entity* entity = keys.key.get();
    if (!entity || entity->isDeleted()) return;
    getEditor().deselect(entity);
    entity->deleteSelf();
}

void recreateKeyed(oska::Area& area, const oska::JsonValue& data, const EntityPlace& place,
                   const EntityKeyTree& keys) {
    // Already back (an undo without the redo that deleted it again).
    if (const oska::Entity* present = keys.key.get(); present && !present->isDeleted()) return;
    if (oska::Entity* entity = recreateEntity(area, data, place)) keys.rebind(*entity);
}

}  // namespace

void DeletedPlaces::take(oska::Area& area, std::span<const EntityKeyTree> deleted) {
    m_order = oska::EntityOrder::of(area);
    m_deleted.clear();
    walkKeys(deleted, [&](const EntityKey& key) { m_deleted.push_back(oska::EntityOrder::serialOf(key.get())); });
}

void DeletedPlaces::restore(oska::Area& area, std::span<const EntityKeyTree> deleted) const {
    if (m_order.empty()) return;
    std::vector<oska::EntityOrder::StandIn> standIns;
    std::size_t i = 0;
    walkKeys(deleted, [&](const EntityKey& key) {
        if (i < m_deleted.size() && m_deleted[i] != 0) standIns.emplace_back(m_deleted[i], key.get());
        ++i;
    });
    m_order.restore(area, standIns);
}

DeleteEntityAction::DeleteEntityAction(oska::JsonValue written, oska::Area* owner, oska::Entity* target)
    : EditorAction(GENERIC_UNDO_REDO),
      data(std::move(written)),
      area(owner),
      keys(EntityKeyTree::of(target)),
      place(placeOf(target)) {}

void DeleteEntityAction::redo() {
    // Where it stands now, which a step undone since may have changed.
    if (const oska::Entity* entity = keys.key.get(); entity && !entity->isDeleted()) place = placeOf(entity);
    if (area) deletedPlaces.take(*area, std::span(&keys, 1));
    deleteKeyed(keys);
}

void DeleteEntityAction::undo() {
    if (!area) return;
    recreateKeyed(*area, data, place, keys);
    deletedPlaces.restore(*area, std::span(&keys, 1));
}

DeleteEntitiesAction::DeleteEntitiesAction(oska::JsonValue written, oska::Area* owner,
                                           const std::vector<oska::Entity*>& targets)
    : EditorAction(GENERIC_UNDO_REDO), data(std::move(written)), area(owner) {
    for (oska::Entity* entity : targets) {
        places.push_back(placeOf(entity));
        keys.push_back(EntityKeyTree::of(entity));
    }
}

void DeleteEntitiesAction::redo() {
    for (std::size_t i = 0; i < keys.size() && i < places.size(); ++i)
        if (const oska::Entity* entity = keys[i].key.get(); entity && !entity->isDeleted()) places[i] = placeOf(entity);
    if (area) deletedPlaces.take(*area, keys);
    for (const EntityKeyTree& tree : keys) deleteKeyed(tree);
}

void DeleteEntitiesAction::undo() {
    if (!data.isArray()) throw std::bad_cast();
    if (!area) return;
    const auto& elements = data.getArray();
    // Parents before their children (a child deleted with its parent comes
    // back with it), and siblings in the order of their places, each put at
    // its index among the children then there.
    const auto depth = [](const EntityPlace& p) {
        return p.parentPath.empty() ? 0 : 1 + std::count(p.parentPath.begin(), p.parentPath.end(), '/');
    };
    std::vector<std::size_t> order(elements.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const EntityPlace rootPlace;
    const auto placeAt = [&](std::size_t i) -> const EntityPlace& { return i < places.size() ? places[i] : rootPlace; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const EntityPlace& pa = placeAt(a);
        const EntityPlace& pb = placeAt(b);
        return std::make_pair(depth(pa), pa.index) < std::make_pair(depth(pb), pb.index);
    });
    for (const std::size_t i : order)
        recreateKeyed(*area, elements[i], placeAt(i), i < keys.size() ? keys[i] : EntityKeyTree{});
    deletedPlaces.restore(*area, keys);
}

// ---- re-parenting ---------------------------------------------------------------

namespace {

// Whether another entity holds the entity's name where it stands: a sibling
// that stays, or for a root an active entity of the area that stays (roots
// are named against them all).
bool nameTakenWhereItStands(const oska::Entity& entity) {
    const auto takes = [&](const oska::Entity* other) {
        return other != &entity && !other->isDeleted() && other->name() == entity.name();
    };
    if (const oska::Entity* parent = entity.parent())
        return std::any_of(parent->children().begin(), parent->children().end(), takes);
    for (const oska::Entity* other = entity.area().activeEntities.head(); other; other = other->next())
        if (takes(other)) return true;
    return false;
}

// The entity goes under the parent (null: becomes a root), standing at that
// index among the children that stay (past them all: last).
void hangUnder(oska::Entity& entity, oska::Entity* parent, std::size_t index) {
    entity.orphan();
    if (parent) parent->addChild(&entity, childSlot(*parent, index));
}

}  // namespace

ReparentAction::ReparentAction(oska::Entity* target, Place from, Place to)
    : EditorAction(GENERIC_UNDO_REDO), entity(target), before(std::move(from)), after(std::move(to)) {}

void ReparentAction::put(const Place& place) {
    oska::Entity* e = entity.get();
    if (!e || e->isDeleted()) return;
    oska::Entity* parent = place.root ? nullptr : place.parent.get();
    if (!place.root && (!parent || parent->isDeleted())) return;
    // The tree may have changed since (by a step not undone): never a cycle.
    for (const oska::Entity* p = parent; p; p = p->parent())
        if (p == e) return;
    hangUnder(*e, parent, place.index);
    place.values.applyTo(e->transform());
    if (e->name() != place.name && !e->setNameIfFree(place.name)) e->setName(place.name);
}

bool reparentWithUndo(oska::Entity* entity, oska::Entity* parent) {
    if (!entity || entity->isDeleted() || entity->parent() == parent) return false;
    if (parent) {
        if (parent->isDeleted() || &parent->area() != &entity->area()) return false;
        for (const oska::Entity* p = parent; p; p = p->parent())
            if (p == entity) return false;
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

    ReparentAction::Place from;
    from.root = entity->parent() == nullptr;
    from.parent = EntityKey(entity->parent());
    from.index = placeOf(entity).index;
    from.values = LocalValues::of(entity->transform());
    from.name = entity->name();

    hangUnder(*entity, parent, std::numeric_limits<std::size_t>::max());
    values.applyTo(entity->transform());
    if (nameTakenWhereItStands(*entity)) entity->setName(entity->name());

    ReparentAction::Place to;
    to.root = parent == nullptr;
    to.parent = EntityKey(parent);
    to.index = placeOf(entity).index;
    to.values = LocalValues::of(entity->transform());
    to.name = entity->name();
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
        if (item.kind() == SelectionItem::Entity) k.entity = EntityKey(item.entity());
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
    watchItems(*selection);
}

// ---- recording helpers --------------------------------------------------------------

void pushMoveAction() {
    Editor& editor = getEditor();
    const glm::vec2 delta = editor.selection.currentPosition - editor.selection.pressPosition;
    if (delta.x * delta.x + delta.y * delta.y <= 1e-5f) return;
    MoveAction& action = pushAction<MoveAction>(editor.selection.items, delta);
    for (const EntityKey& key : action.entities) {
        oska::Entity* entity = key.get();
        if (!entity || entity->parent()) continue;
        for (const auto& [pressed, from] : editor.selection.pressPlaces) {
            if (pressed != entity->serial()) continue;
            action.places.push_back({key, from, entity->transform().localPosition()});
            break;
        }
    }
}

void deleteEntity(oska::Entity* entity) {
    if (!entity) return;
    oska::JsonValue data;
    oska::Entity::write(*entity, data);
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

void deleteEntities(const std::vector<oska::Entity*>& entities) {
    std::vector<oska::Entity*> list;
    for (oska::Entity* entity : entities)
        if (entity) list.push_back(entity);
    if (list.empty()) return;
    oska::JsonValue data;
    writeEntitiesToJson(list, data);
    oska::Area* area = &list.front()->area();
    doAction<DeleteEntitiesAction>(std::move(data), area, list);
}

// ---- copy and paste -----------------------------------------------------------

std::string copyEntitiesToText(const std::vector<oska::Entity*>& entities) {
    oska::JsonValue array;
    writeEntitiesToJson(entities, array);
    if (array.size() == 0) return "[]";
    return oska::JsonValue::toString(array, true);
}

oska::Entity* pasteEntitiesFromText(oska::Area* area, const char* text) {
    if (!area || !text) return nullptr;
    oska::JsonValue value;
    if (!oska::JsonValue::parse(value, text) || !value.isArray() || value.size() == 0) return nullptr;
    for (const oska::JsonValue& element : value.getArray())
        if (!element.isObject()) return nullptr;

    oska::Entity* pasted = area->createEntity("Pasted Entity");
    if (!pasted) return nullptr;
    try {
        const auto& elements = value.getArray();
        if (elements.size() == 1) {
            oska::Entity::read(*pasted, elements.front());
        } else {
            for (const oska::JsonValue& element : elements) {
                oska::Entity* child = pasted->addChild("Pasted Entity's child");
                if (child) oska::Entity::read(*child, element);
            }
        }
    } catch (const std::exception& error) {
        OSKA_WARN("Could not paste the clipboard's entities: %s", error.what());
        pasted->deleteSelf();
        return nullptr;
    }
    return pasted;
}

}  // namespace editor
