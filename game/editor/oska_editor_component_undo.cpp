#include "game/editor/oska_editor_component_undo.h"

#include <typeinfo>
#include <utility>

#include "engine/ecs/oska_behavior.h"
#include "engine/graphics/oska_transform.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_play.h"

namespace editor {

ComponentEditAction::ComponentEditAction(oska::Entity* target, Apply apply, oska::JsonValue before,
                                         oska::JsonValue after)
    : EditorAction(FIELD_CHANGE),
      entity(target),
      applyMembers(apply),
      oldMembers(std::move(before)),
      newMembers(std::move(after)) {}

void ComponentEditAction::put(const oska::JsonValue& members) {
    oska::Entity* e = entity.get();
    if (e && applyMembers) applyMembers(*e, members);
}

namespace detail {

void recordComponentEdit(oska::Entity* entity, ComponentEditAction::Apply apply, oska::JsonValue before,
                         oska::JsonValue after) {
    pushAction<ComponentEditAction>(entity, apply, std::move(before), std::move(after));
}

SectionWatch watchSection() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return SectionWatch{g.ActiveIdIsAlive, g.ActiveIdPreviousFrameIsAlive};
}

void followEdit(const SectionWatch& watch, EditTarget target, oska::JsonValue before, const oska::JsonValue& after,
                const std::function<RecordFrom()>& recorder) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    bool mine = isPendingEdit(target);
    if (mine) markPendingEditDrawn(g.FrameCount);
    // The item in use, or the one left in this frame, is the section's when
    // the section drew it (drawing an item marks it alive).
    const bool inUseHere = g.ActiveId != 0 && g.ActiveIdIsAlive == g.ActiveId && watch.aliveBefore != g.ActiveId;
    const bool leftHere = g.ActiveIdPreviousFrame != 0 && g.ActiveIdPreviousFrameIsAlive && !watch.previousAliveBefore;
    const bool dropped = g.DragDropActive && g.DragDropPayload.Delivery;
    const bool byUser = inUseHere || leftHere || dropped;
    if (!mine && byUser && !(before == after)) {
        RecordFrom record = recorder();
        if (g.ActiveId != 0) {
            // A drag or a text entry starts.
            beginPendingEdit(target, g.ActiveId, g.FrameCount,
                             [record = std::move(record), from = std::move(before)] { record(from); });
            mine = true;
        } else {
            record(before);
        }
    }
    if (mine && g.ActiveId != pendingEditItem()) finishPendingEdit();
}

}  // namespace detail

// ---- the entity's own fields --------------------------------------------------------

namespace {

void writeEntityFields(const oska::Entity& entity, oska::JsonValue& out) {
    out.setObject();
    out["is active"] = oska::JsonValue(entity.isActive());
    // Switching the entity on switches on everything below it: what was off
    // below it is kept, for undo and redo to switch off again.
    oska::JsonValue& below = out["switched off below"];
    below.setArray();
    for (const oska::EntityHandle& off : switchedOffIn(entity))
        if (!off.refersTo(&entity)) below.append(oska::JsonValue(static_cast<double>(off.serial())));
    out["is serializable"] = oska::JsonValue(entity.isSerializable());
    // Joining the saved roots may number the name: undo gives it back.
    out["name"] = oska::JsonValue(entity.name());
    oska::JsonCodec<oska::Transform>::write(entity.transform(), out["transform"]);
}

}  // namespace

void switchSerializable(oska::Entity& entity, bool on) {
    const bool joins = on && !entity.isSerializable();
    entity.setSerializable(on);
    if (!on) noteKeptOutOfFile(entity);
    // A name a saved root holds is numbered, as a new root's would be.
    if (joins && !entity.parent()) entity.settleName();
}

RenameAction::RenameAction(oska::Entity* target, std::string before, std::string after)
    : EditorAction(FIELD_CHANGE), entity(target), oldName(std::move(before)), newName(std::move(after)) {}

void RenameAction::rename(const std::string& name) {
    oska::Entity* e = entity.get();
    if (!e) return;
    // The name the step holds, exactly, where nobody else has it: setName
    // would number "Door" when "Door (1)" stands beside it. A name another
    // entity took meanwhile is numbered, as a new entity's would be.
    if (!e->setNameIfFree(name)) e->setName(name);
}

EntityEditAction::EntityEditAction(oska::Entity* target, oska::JsonValue before, oska::JsonValue after)
    : EditorAction(FIELD_CHANGE), entity(target), oldFields(std::move(before)), newFields(std::move(after)) {}

void EntityEditAction::put(const oska::JsonValue& fields) {
    oska::Entity* e = entity.get();
    if (!e || !fields.isObject()) return;
    if (const oska::JsonValue* active = fields.find("is active"); active && active->isBool()) {
        std::vector<oska::EntityHandle> off;
        if (!active->getBool()) off.emplace_back(e);
        if (const oska::JsonValue* below = fields.find("switched off below"); below && below->isArray())
            for (const oska::JsonValue& serial : below->getArray())
                if (serial.isNumber()) off.push_back(oska::EntityHandle::ofSerial(static_cast<std::uint64_t>(serial.getNumber())));
        putActivity(*e, off);
    }
    if (const oska::JsonValue* saved = fields.find("is serializable"); saved && saved->isBool())
        switchSerializable(*e, saved->getBool());
    // After the flag: a root no longer saved takes back its name whatever
    // the saved roots hold (their names are what stays unique); any other
    // entity takes the name the step holds where nobody else has it.
    if (const oska::JsonValue* name = fields.find("name"); name && name->isString() && name->getString() != e->name()) {
        if (!e->parent() && !e->isSerializable())
            e->setNameAsWritten(name->getString());
        else if (!e->setNameIfFree(name->getString()))
            e->setName(name->getString());
    }
    if (const oska::JsonValue* transform = fields.find("transform"))
        oska::JsonCodec<oska::Transform>::read(e->transform(), *transform);
}

bool renameWithUndo(oska::Entity& entity, const std::string& name) {
    if (name == entity.name()) return false;
    if (name.find('/') != std::string::npos) {
        showStatus("The name \"" + name + "\" was not taken: a name may not hold '/', which parts the names of a path.");
        return false;
    }
    std::string before = entity.name();
    // A name nobody else has where the entity stands is taken as it is
    // ("Box" beside "Box (1)" stays "Box"); a name taken there is numbered,
    // as a new entity's would be.
    if (!entity.setNameIfFree(name)) entity.setName(name);
    // Numbered back into the name it had: nothing changed.
    if (entity.name() == before) return false;
    // Redo gives the name the entity took.
    pushAction<RenameAction>(&entity, std::move(before), entity.name());
    return true;
}

bool setActiveWithUndo(oska::Entity& entity, bool active) {
    if (entity.isActive() == active) return false;
    if (switchDrivenByGame(entity)) {
        showStatus(drivenSwitchRefusal(entity));
        return false;
    }
    oska::JsonValue before;
    writeEntityFields(entity, before);
    entity.setActive(active);
    oska::JsonValue after;
    writeEntityFields(entity, after);
    pushAction<EntityEditAction>(&entity, std::move(before), std::move(after));
    return true;
}

bool inspectEntityFieldsWithUndo(oska::Entity& entity, const std::function<bool()>& draw) {
    oska::JsonValue before;
    writeEntityFields(entity, before);
    const detail::SectionWatch watch = detail::watchSection();
    const bool changed = draw();
    oska::JsonValue after;
    writeEntityFields(entity, after);
    static const char kEntityFields = 0;
    detail::followEdit(watch, EditTarget{oska::EntityHandle(&entity), &kEntityFields}, std::move(before), after,
                       [&entity]() -> detail::RecordFrom {
        return [key = oska::EntityHandle(&entity)](const oska::JsonValue& from) {
            oska::Entity* e = key.get();
            if (!e) return;
            oska::JsonValue now;
            writeEntityFields(*e, now);
            if (!(from == now)) pushAction<EntityEditAction>(e, from, std::move(now));
        };
    });
    return changed;
}

// ---- behaviours -------------------------------------------------------------------

namespace {

oska::Behavior* behaviorOf(oska::Entity& entity, std::type_index type) {
    oska::Behavior* const* found = entity.behaviors().findValue(type);
    return found ? *found : nullptr;
}

// By identity, as a component's states (snapshotMembers).
void writeBehavior(oska::Behavior& behavior, oska::JsonValue& out) {
    const oska::KeptReferences kept;
    out.setObject();
    behavior.save(&out);
}

}  // namespace

BehaviorEditAction::BehaviorEditAction(oska::Entity* target, std::type_index behaviorType, oska::JsonValue before,
                                       oska::JsonValue after)
    : EditorAction(FIELD_CHANGE),
      entity(target),
      type(behaviorType),
      oldData(std::move(before)),
      newData(std::move(after)) {}

void BehaviorEditAction::put(const oska::JsonValue& data) {
    oska::Entity* e = entity.get();
    oska::Behavior* behavior = e ? behaviorOf(*e, type) : nullptr;
    if (!behavior) return;
    // Reading takes a value it may change.
    oska::JsonValue copy = data;
    const oska::KeptReferences kept;
    behavior->load(&copy, false);
}

void inspectBehaviorWithUndo(oska::Entity& entity, oska::Behavior& behavior, const std::function<void()>& draw) {
    // Drawn read-only (a behaviour its prefab gives): whatever its fields
    // changed is put back and the status line says why.
    if (const std::string* refused = refusedEditHere()) {
        const std::string words = *refused;
        const std::type_index type(typeid(behavior));
        oska::JsonValue was;
        writeBehavior(behavior, was);
        draw();
        oska::Behavior* now = behaviorOf(entity, type);
        if (!now) return;
        oska::JsonValue after;
        writeBehavior(*now, after);
        if (!(was == after)) {
            const oska::KeptReferences kept;
            now->load(&was, false);
            showStatus(words);
        }
        return;
    }
    // A script's data is read and written by its own hooks, which an edit
    // step would run every frame.
    if (dynamic_cast<oska::LuaBehavior*>(&behavior)) {
        draw();
        return;
    }
    const std::type_index type(typeid(behavior));
    oska::JsonValue before;
    writeBehavior(behavior, before);
    const detail::SectionWatch watch = detail::watchSection();
    draw();
    // Its own fields may have taken it off the entity.
    if (behaviorOf(entity, type) != &behavior) return;
    oska::JsonValue after;
    writeBehavior(behavior, after);
    detail::followEdit(watch, EditTarget{oska::EntityHandle(&entity), &typeid(behavior)}, std::move(before), after,
                       [&entity, type]() -> detail::RecordFrom {
        return [key = oska::EntityHandle(&entity), type](const oska::JsonValue& from) {
            oska::Entity* e = key.get();
            oska::Behavior* b = e ? behaviorOf(*e, type) : nullptr;
            if (!b) return;
            oska::JsonValue now;
            writeBehavior(*b, now);
            if (!(from == now)) pushAction<BehaviorEditAction>(e, type, from, std::move(now));
        };
    });
}

}  // namespace editor
