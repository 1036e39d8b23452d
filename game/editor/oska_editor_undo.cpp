#include "game/editor/oska_editor_undo.h"

#include <algorithm>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "game/editor/oska_editor.h"

namespace editor {

const char* const kActionTypeNames[5] = {"COMPONENT_REMOVE", "TRANSLATION", "FIELD_CHANGE", "SELECTION_CHANGED",
                                         "GENERIC_UNDO_REDO"};

namespace {
ActionStack g_undo;
ActionStack g_redo;

void removeEntityItems(std::vector<SelectionItem>& items, const oska::Entity* entity) {
    items.erase(std::remove_if(items.begin(), items.end(), [&](const SelectionItem& item) { return item.holds(entity); }),
                items.end());
}

void watchItems(const std::vector<SelectionItem>& items) {
    for (const SelectionItem& item : items)
        if (item.kind() == SelectionItem::Entity) watchEntity(item.entity());
}

EntityPlace placeOf(const oska::Entity* entity) {
    EntityPlace place;
    if (entity && entity->parent()) place.parentPath = oska::EntityRef::pathOf(entity->parent());
    return place;
}
}  // namespace

ActionStack& getUndoStack() { return g_undo; }
ActionStack& getRedoStack() { return g_redo; }
bool canUndo() { return !g_undo.empty(); }
bool canRedo() { return !g_redo.empty(); }

void undo() {
    if (g_undo.empty()) return;
    std::unique_ptr<EditorAction> action = std::move(g_undo.back());
    g_undo.pop_back();
    action->undo();
    g_redo.push_back(std::move(action));
}

void redo() {
    if (g_redo.empty()) return;
    std::unique_ptr<EditorAction> action = std::move(g_redo.back());
    g_redo.pop_back();
    action->redo();
    g_undo.push_back(std::move(action));
}

void clearUndoRedo() {
    g_undo.clear();
    g_redo.clear();
}

void forgetEntityInActions(oska::Entity* entity) {
    for (auto& action : g_undo) action->forgetEntity(entity);
    for (auto& action : g_redo) action->forgetEntity(entity);
}

// ---- move ---------------------------------------------------------------------

MoveAction::MoveAction(std::vector<SelectionItem> selected, glm::vec2 displacement)
    : EditorAction(TRANSLATION), items(std::move(selected)), delta(displacement) {
    watchItems(items);
}

void MoveAction::apply(glm::vec2 d, bool forward) {
    for (const SelectionItem& item : items) {
        if (item.kind() != SelectionItem::Entity) continue;
        oska::Entity* entity = item.entity();
        if (entity->parent()) continue;
        const auto place =
            std::find_if(places.begin(), places.end(), [&](const Place& p) { return p.entity == entity; });
        if (place != places.end()) {
            entity->transform().setPosition(forward ? place->to : place->from);
        } else {
            entity->transform().translate(glm::vec3(d.x, d.y, 0.0f));
        }
    }
}

void MoveAction::forgetEntity(oska::Entity* entity) {
    removeEntityItems(items, entity);
    places.erase(std::remove_if(places.begin(), places.end(), [&](const Place& p) { return p.entity == entity; }),
                 places.end());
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
        if (parent && parent != entity && !parent->isDeleted()) parent->addChild(entity);
    }
    watchEntity(entity);
    return entity;
}

DeleteEntityAction::DeleteEntityAction(oska::JsonValue written, oska::Area* owner, oska::Entity* target)
    : EditorAction(GENERIC_UNDO_REDO), data(std::move(written)), area(owner), entity(target), place(placeOf(target)) {
    watchEntity(entity);
}

void DeleteEntityAction::redo() {
    if (entity) {
        getEditor().deselect(entity);
        entity->deleteSelf();
    }
    entity = nullptr;
}

void DeleteEntityAction::undo() {
    if (!area) return;
    entity = recreateEntity(*area, data, place);
}

void DeleteEntityAction::forgetEntity(oska::Entity* e) {
    if (entity == e) entity = nullptr;
}

DeleteEntitiesAction::DeleteEntitiesAction(oska::JsonValue written, oska::Area* owner,
                                           std::vector<oska::Entity*> targets)
    : EditorAction(GENERIC_UNDO_REDO), data(std::move(written)), area(owner), entities(std::move(targets)) {
    for (oska::Entity* entity : entities) {
        places.push_back(placeOf(entity));
        watchEntity(entity);
    }
}

void DeleteEntitiesAction::redo() {
    for (oska::Entity* entity : entities) {
        if (!entity) continue;
        getEditor().deselect(entity);
        entity->deleteSelf();
    }
    entities.clear();
}

void DeleteEntitiesAction::undo() {
    if (!data.isArray()) throw std::bad_cast();
    if (!area) return;
    entities.clear();
    const auto& elements = data.getArray();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const EntityPlace place = i < places.size() ? places[i] : EntityPlace{};
        entities.push_back(recreateEntity(*area, elements[i], place));
    }
}

void DeleteEntitiesAction::forgetEntity(oska::Entity* e) {
    // Keep the list aligned with the data: a forgotten entity is deleted
    // already and needs no deletion on redo.
    std::replace(entities.begin(), entities.end(), e, static_cast<oska::Entity*>(nullptr));
}

// ---- selection ----------------------------------------------------------------

SelectionChangeAction::SelectionChangeAction(std::vector<SelectionItem>* current, std::vector<SelectionItem> previous)
    : EditorAction(SELECTION_CHANGED), selection(current), saved(std::move(previous)) {
    watchItems(saved);
}

void SelectionChangeAction::swap() {
    if (!selection || selection == &saved) return;
    std::swap(*selection, saved);
    watchItems(*selection);
}

void SelectionChangeAction::forgetEntity(oska::Entity* e) { removeEntityItems(saved, e); }

// ---- recording helpers --------------------------------------------------------------

void pushMoveAction() {
    Editor& editor = getEditor();
    const glm::vec2 delta = editor.selection.currentPosition - editor.selection.pressPosition;
    if (delta.x * delta.x + delta.y * delta.y <= 1e-5f) return;
    MoveAction& action = pushAction<MoveAction>(editor.selection.items, delta);
    for (const SelectionItem& item : action.items) {
        if (item.kind() != SelectionItem::Entity || item.entity()->parent()) continue;
        oska::Entity* entity = item.entity();
        for (const auto& [pressed, from] : editor.selection.pressPlaces) {
            if (pressed != entity) continue;
            action.places.push_back({entity, from, entity->transform().localPosition()});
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
    doAction<DeleteEntitiesAction>(std::move(data), area, std::move(list));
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
