#include "game/editor/oska_editor_prefab_edit.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <glm/vec3.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/scripting/oska_behavior_system.h"

namespace editor {

namespace {

using oska::Entity;
using oska::JsonValue;
using oska::Prefab;
using Change = PrefabEdit::Change;

// How far the second probe stands from the first: far enough that no value
// taken from the place could come out the same.
constexpr glm::vec3 kProbeOffset(37.5f, -21.25f, 0.0f);

// ---- JSON --------------------------------------------------------------------------------

// The members of `now` that differ from `before` (objects member by member,
// anything else whole) into out; false when nothing differs.
bool differences(const JsonValue& now, const JsonValue& before, JsonValue& out) {
    if (now.isObject() && before.isObject()) {
        JsonValue found;
        found.setObject();
        bool any = false;
        for (const auto& member : now.getObject()) {
            const JsonValue* was = before.find(member.key.view());
            JsonValue changed;
            if (!was) {
                changed = member.value;
            } else if (!differences(member.value, *was, changed)) {
                continue;
            }
            found[member.key.view()] = std::move(changed);
            any = true;
        }
        if (any) out = std::move(found);
        return any;
    }
    if (now == before) return false;
    out = now;
    return true;
}

// `partial` written over target: objects member by member.
void mergeInto(JsonValue& target, const JsonValue& partial) {
    if (partial.isObject() && target.isObject()) {
        for (const auto& member : partial.getObject()) mergeInto(target[member.key.view()], member.value);
        return;
    }
    target = partial;
}

// Takes out of value every member `mask` names (objects member by member);
// an object the mask empties goes too.
void removeMasked(JsonValue& value, const JsonValue& mask) {
    if (!value.isObject() || !mask.isObject()) return;
    for (const auto& member : mask.getObject()) {
        JsonValue* held = value.find(member.key.view());
        if (!held) continue;
        if (member.value.isObject() && held->isObject()) {
            removeMasked(*held, member.value);
            if (!held->getObject().empty()) continue;
        }
        value.getObject().remove(member.key.view());
    }
}

const JsonValue* memberOf(const JsonValue& object, const char* key, const std::string& name) {
    const JsonValue* group = object.find(key);
    return group ? group->find(name) : nullptr;
}

// ---- behaviours -------------------------------------------------------------------------

oska::BehaviorSystem* behaviorSystem() {
    oska::Engine* engine = oska::getEngine();
    return engine ? engine->findSystem<oska::BehaviorSystem>() : nullptr;
}

const char* displayName(const oska::Behavior& behavior) {
    const oska::BehaviorSystem* system = behaviorSystem();
    return system ? system->displayNameOf(behavior) : behavior.getName();
}

oska::Behavior* behaviorNamed(const Entity& entity, const std::string& name) {
    for (const auto& bucket : entity.behaviors())
        if (bucket.value && name == displayName(*bucket.value)) return bucket.value;
    return nullptr;
}

JsonValue savedData(oska::Behavior& behavior) {
    JsonValue data;
    data.setObject();
    behavior.save(&data);
    return data;
}

// The data a behaviour of that name saves when made on the entity from
// nothing: what it takes from the entity itself.
JsonValue dataFromNothing(Entity& entity, const std::string& name) {
    oska::BehaviorSystem* system = behaviorSystem();
    if (!system || !system->hasFactory(system->registeredName(name))) return JsonValue();
    JsonValue empty;
    empty.setObject();
    oska::createStoredBehavior(*system, name, entity, empty, true);
    oska::Behavior* behavior = behaviorNamed(entity, name);
    return behavior ? savedData(*behavior) : JsonValue();
}

// ---- what follows the place ----------------------------------------------------------------

// A component kind some of whose saved values follow where it stands, as its
// system keeps them (a Text's alignment rectangle).
template <typename T>
concept FollowsPlace = requires(T& component) { component.followPlace(); };

// The members of a component of kind T holding `value` that follow the place:
// the component is made on a fresh entity at each of two places, follows its
// place there, and what comes out different is masked. Null when nothing
// follows, or for a kind without such values.
template <typename T>
JsonValue placeFollowers(oska::Area& scratch, const glm::vec3& here, const JsonValue& value) {
    if constexpr (!FollowsPlace<T>) {
        return JsonValue();
    } else {
        JsonValue written[2];
        const glm::vec3 places[2] = {here, here + kProbeOffset};
        for (int i = 0; i < 2; ++i) {
            Entity* made = scratch.createEntity("__place__");
            if (!made) return JsonValue();
            made->transform().setPosition(places[i]);
            if (T* component = made->addComponent<T>()) {
                oska::readJsonMembers(*component, value);
                component->followPlace();
                oska::writeJsonMembers(*component, written[i]);
            }
            made->deleteSelf();
        }
        JsonValue mask;
        differences(written[0], written[1], mask);
        return mask;
    }
}

// ---- the edit of one entity ----------------------------------------------------------------

// Two instances of the prefab that the edited one is compared with: one
// where the edited one stands, one elsewhere.
struct Probes {
    Entity& here;
    Entity& elsewhere;
};

std::vector<Entity*> liveChildren(const Entity& entity) {
    std::vector<Entity*> out;
    for (Entity* child : entity.children())
        if (child && !child->isDeleted()) out.push_back(child);
    return out;
}

// The entity object without its children (they are compared one by one).
JsonValue ownObject(const Entity& entity) {
    JsonValue written;
    Entity::write(entity, written);
    written.getObject().remove("children");
    return written;
}

PrefabEdit editOf(const Entity& source, Probes probes) {
    PrefabEdit edit;
    const JsonValue now = ownObject(source);
    const JsonValue here = ownObject(probes.here);
    const JsonValue elsewhere = ownObject(probes.elsewhere);
    // What follows the place, in anything the prefab gives.
    JsonValue placed;
    differences(here, elsewhere, placed);

    oska::forEachComponentKind([&]<typename T>() {
        const char* name = oska::componentNameOf<T>();
        const JsonValue* mine = memberOf(now, "components", name);
        const JsonValue* given = memberOf(here, "components", name);
        PrefabEdit::Part part{name, Change::Changed, {}};
        if (mine && !given) {
            part.change = Change::Added;
            part.value = *mine;
        } else if (!mine && given) {
            part.change = Change::Removed;
        } else if (!mine || !differences(*mine, *given, part.value)) {
            return;
        } else if (const JsonValue* mask = memberOf(placed, "components", name)) {
            removeMasked(part.value, *mask);
        }
        if (part.change != Change::Removed) {
            // What the component takes from where the instance stands, as its
            // system keeps it.
            const glm::vec3 here = probes.here.transform().worldPosition();
            removeMasked(part.value, placeFollowers<T>(probes.here.area(), here, *mine));
            if (part.change == Change::Changed && part.value.isObject() && part.value.getObject().empty()) return;
        }
        edit.components.push_back(std::move(part));
    });

    // Children, by name; a child the prefab gives is known by its place among
    // the prefab's children.
    const std::vector<Entity*> mineChildren = liveChildren(source);
    const std::vector<Entity*> givenChildren = liveChildren(probes.here);
    const std::vector<Entity*> otherChildren = liveChildren(probes.elsewhere);
    std::vector<bool> matched(givenChildren.size(), false);
    for (std::size_t i = 0; i < mineChildren.size(); ++i) {
        const Entity& child = *mineChildren[i];
        std::size_t j = 0;
        while (j < givenChildren.size() && (matched[j] || givenChildren[j]->name() != child.name())) ++j;
        PrefabEdit::Child entry;
        entry.name = child.name();
        if (j == givenChildren.size() || j >= otherChildren.size()) {
            entry.change = Change::Added;
            entry.index = i;
            entry.added = &child;
            Entity::write(child, entry.written);
            edit.children.push_back(std::move(entry));
            continue;
        }
        matched[j] = true;
        entry.templateIndex = j;
        JsonValue childNow = ownObject(child), childGiven = ownObject(*givenChildren[j]);
        JsonValue header;
        for (const char* key : {"name", "is active", "is serializable", "transform"}) {
            const JsonValue* a = childNow.find(key);
            const JsonValue* b = childGiven.find(key);
            JsonValue changed;
            if (a && b && differences(*a, *b, changed)) header[key] = std::move(changed);
        }
        PrefabEdit below = editOf(child, Probes{*givenChildren[j], *otherChildren[j]});
        if (header.isNull() && below.empty()) continue;
        entry.change = Change::Changed;
        entry.header = std::move(header);
        entry.below = std::make_unique<PrefabEdit>(std::move(below));
        edit.children.push_back(std::move(entry));
    }
    for (std::size_t j = 0; j < givenChildren.size(); ++j) {
        if (matched[j]) continue;
        PrefabEdit::Child entry;
        entry.change = Change::Removed;
        entry.name = givenChildren[j]->name();
        entry.templateIndex = j;
        edit.children.push_back(std::move(entry));
    }
    // Behaviours: the union of both sides' names, each compared once. Last:
    // finding what a behaviour takes from the place loads it anew on the
    // probes.
    std::vector<std::string> names;
    for (const JsonValue* object : {now.find("behaviors"), here.find("behaviors")}) {
        if (!object || !object->isObject()) continue;
        for (const auto& member : object->getObject()) {
            const std::string name(member.key.view());
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        const JsonValue* mine = memberOf(now, "behaviors", name);
        const JsonValue* given = memberOf(here, "behaviors", name);
        PrefabEdit::Part part{name, Change::Changed, {}};
        if (mine && !given) {
            part.change = Change::Added;
            part.value = *mine;
        } else if (!mine && given) {
            part.change = Change::Removed;
        } else if (!mine || !differences(*mine, *given, part.value)) {
            continue;
        }
        if (part.change != Change::Removed) {
            // What the behaviour takes from the place: with the prefab's
            // data, and made from nothing (a value the data pins is then
            // still found).
            if (const JsonValue* mask = memberOf(placed, "behaviors", name)) removeMasked(part.value, *mask);
            JsonValue fromNothing;
            if (differences(dataFromNothing(probes.here, name), dataFromNothing(probes.elsewhere, name), fromNothing))
                removeMasked(part.value, fromNothing);
            if (part.change == Change::Changed && part.value.isObject() && part.value.getObject().empty()) continue;
        }
        edit.behaviors.push_back(std::move(part));
    }

    return edit;
}

// ---- applying ----------------------------------------------------------------------------

const PrefabEdit::Part* partNamed(const std::vector<PrefabEdit::Part>& parts, const std::string& name) {
    for (const PrefabEdit::Part& part : parts)
        if (part.name == name) return &part;
    return nullptr;
}

template <typename T>
void settle(T& component) {
    // A light that is not recalculated every frame takes its new shape.
    if constexpr (std::is_same_v<T, oska::LightComponent>) {
        component.bounds_dirty = true;
        component.geometry_dirty = true;
    }
}

// The prefab's key for a behaviour: the one its data is stored under (which
// may be another name the behaviour loads by), else its display name.
std::string behaviorKey(const Prefab& prefab, const std::string& name) {
    if (prefab.behavior_data.findValue(name)) return name;
    if (const oska::BehaviorSystem* system = behaviorSystem())
        for (const auto& entry : prefab.behavior_data)
            if (system->registeredName(entry.key) == name) return entry.key;
    return name;
}

void applyHeader(const JsonValue& header, Prefab& child) {
    if (!header.isObject()) return;
    if (const JsonValue* name = header.find("name"); name && name->isString()) child.name = name->getString();
    if (const JsonValue* active = header.find("is active"); active && active->isBool())
        child.flags = static_cast<std::uint8_t>(active->getBool() ? (child.flags | oska::ENTITY_ACTIVE)
                                                                  : (child.flags & ~oska::ENTITY_ACTIVE));
    if (const JsonValue* transform = header.find("transform"))
        oska::JsonCodec<oska::Transform>::read(child.transform, *transform);
}

void applyHeader(const JsonValue& header, Entity& child) {
    if (!header.isObject()) return;
    if (const JsonValue* name = header.find("name"); name && name->isString()) child.setName(name->getString());
    if (const JsonValue* active = header.find("is active"); active && active->isBool())
        if (child.isActive() != active->getBool()) child.setActive(active->getBool());
    if (const JsonValue* saved = header.find("is serializable"); saved && saved->isBool())
        child.setSerializable(saved->getBool());
    if (const JsonValue* transform = header.find("transform"))
        oska::JsonCodec<oska::Transform>::read(child.transform(), *transform);
}

void applyToTemplate(const PrefabEdit& edit, Prefab& prefab) {
    prefab.forEachComponent([&]<typename T>(oska::PrefabComponent<T>& component) {
        const PrefabEdit::Part* part = partNamed(edit.components, oska::componentNameOf<T>());
        if (!part) return;
        switch (part->change) {
            case Change::Added:
                component.present = true;
                component.value = T{};
                oska::readJsonMembers(component.value, part->value);
                break;
            case Change::Removed:
                component = oska::PrefabComponent<T>{};
                break;
            case Change::Changed:
                if (component.present) oska::readJsonMembers(component.value, part->value);
                break;
        }
    });

    for (const PrefabEdit::Part& part : edit.behaviors) {
        const std::string key = behaviorKey(prefab, part.name);
        switch (part.change) {
            case Change::Added: {
                JsonValue data = part.value;
                // Instances load with an update frequency of 1 unless told.
                if (const JsonValue* frequency = data.find("m_UpdateFrequency");
                    frequency && frequency->isNumber() && frequency->getNumber() == 1.0)
                    data.getObject().remove("m_UpdateFrequency");
                prefab.behavior_data.insert(key, std::move(data));
                break;
            }
            case Change::Removed:
                prefab.behavior_data.remove(key);
                break;
            case Change::Changed:
                mergeInto(prefab.behavior_data.findOrInsert(key), part.value);
                break;
        }
    }

    // Children: changed ones by their place before any goes or comes, then
    // the removed ones from the last, then the added ones in their order.
    for (const PrefabEdit::Child& child : edit.children) {
        if (child.change != Change::Changed || child.templateIndex >= prefab.children.size()) continue;
        Prefab& made = prefab.children[child.templateIndex];
        applyHeader(child.header, made);
        if (child.below) applyToTemplate(*child.below, made);
    }
    std::vector<std::size_t> removed;
    for (const PrefabEdit::Child& child : edit.children)
        if (child.change == Change::Removed) removed.push_back(child.templateIndex);
    std::sort(removed.rbegin(), removed.rend());
    for (std::size_t index : removed)
        if (index < prefab.children.size()) prefab.children.erase(prefab.children.begin() + index);
    for (const PrefabEdit::Child& child : edit.children) {
        if (child.change != Change::Added || !child.added) continue;
        const std::size_t at = std::min(child.index, prefab.children.size());
        Prefab made;
        Prefab::copyFrom(made, *child.added);
        prefab.children.insert(prefab.children.begin() + at, std::move(made));
    }
}

Entity* childNamed(const Entity& entity, const std::string& name) {
    for (Entity* child : liveChildren(entity))
        if (child->name() == name) return child;
    return nullptr;
}

void applyToEntity(const PrefabEdit& edit, Entity& entity) {
    oska::forEachComponentKind([&]<typename T>() {
        const PrefabEdit::Part* part = partNamed(edit.components, oska::componentNameOf<T>());
        if (!part) return;
        switch (part->change) {
            case Change::Added: {
                const bool had = entity.hasComponent<T>();
                T* component = entity.addComponent<T>();
                if (!component) return;
                oska::readJsonMembers(*component, part->value);
                if constexpr (std::is_same_v<T, oska::CombatComponent>) {
                    if (!had) component->initialize(&entity);
                }
                settle(*component);
                break;
            }
            case Change::Removed:
                entity.removeComponent<T>();
                break;
            case Change::Changed:
                // A kind the instance went without stays gone.
                if (T* component = entity.getComponent<T>()) {
                    oska::readJsonMembers(*component, part->value);
                    settle(*component);
                }
                break;
        }
    });

    oska::BehaviorSystem* system = behaviorSystem();
    for (const PrefabEdit::Part& part : edit.behaviors) {
        oska::Behavior* behavior = behaviorNamed(entity, part.name);
        switch (part.change) {
            case Change::Removed:
                if (behavior) entity.removeBehavior(behavior);
                break;
            case Change::Added:
                if (!behavior) {
                    if (!system) break;
                    JsonValue data = part.value;
                    oska::createStoredBehavior(*system, part.name, entity, data, true);
                    break;
                }
                [[fallthrough]];
            case Change::Changed:
                // A behaviour the instance went without stays gone.
                if (behavior) {
                    JsonValue data = savedData(*behavior);
                    mergeInto(data, part.value);
                    behavior->load(&data, false);
                }
                break;
        }
    }

    for (const PrefabEdit::Child& child : edit.children) {
        if (child.change == Change::Added) continue;
        Entity* held = childNamed(entity, child.name);
        if (!held) continue;
        if (child.change == Change::Removed) {
            held->deleteSelf();
            continue;
        }
        if (child.below) applyToEntity(*child.below, *held);
        applyHeader(child.header, *held);
    }
    for (const PrefabEdit::Child& child : edit.children) {
        if (child.change != Change::Added || childNamed(entity, child.name)) continue;
        Entity* made = entity.area().createEntity(child.name);
        if (!made) continue;
        if (!entity.addChild(made, child.index)) {
            made->deleteSelf();
            continue;
        }
        Entity::read(*made, child.written);
        made->settleName();
        if (!entity.isActive()) made->setActive(false);
    }
}

// An entity's own placement, put back after its behaviours were loaded again
// (a patrol moves its owner to its spawn point as it loads).
struct Placement {
    glm::vec3 position, origin, scale, rotation;
    static Placement of(const Entity& entity) {
        const oska::Transform& t = entity.transform();
        return Placement{t.localPosition(), t.origin(), t.localScale(), t.localRotation()};
    }
    void put(Entity& entity) const {
        oska::Transform& t = entity.transform();
        t.setOrigin(origin);
        t.setScale(scale);
        t.setRotationRad(rotation);
        t.setPosition(position);
    }
};

}  // namespace

bool PrefabEdit::empty() const { return components.empty() && behaviors.empty() && children.empty(); }

PrefabEdit prefabEditOf(oska::Assets& assets, Prefab& prefab, const Entity& instance) {
    // A copy of the prefab makes the probes, so that its instance set is left
    // alone.
    Prefab copy(prefab);
    oska::Area scratch(assets.allocator());
    struct ScratchClearer {
        oska::Area& area;
        ~ScratchClearer() {
            area.clearEntities();
            area.flushDestroyed();
        }
    } clearer{scratch};
    const Placement place = Placement::of(instance);
    const auto probe = [&](const glm::vec3& offset) -> Entity& {
        Entity* made = scratch.createEntity("__probe__");
        if (!made) throw std::runtime_error("no room for the prefab's probe");
        Placement at = place;
        at.position += offset;
        // Placed before the prefab is applied, so that what its behaviours
        // take from the place as they load is taken there.
        at.put(*made);
        Prefab::join(copy, *made);
        at.put(*made);
        return *made;
    };
    Entity& here = probe(glm::vec3(0.0f));
    Entity& elsewhere = probe(kProbeOffset);
    return editOf(instance, Probes{here, elsewhere});
}

void applyPrefabEdit(const PrefabEdit& edit, Prefab& prefab) { applyToTemplate(edit, prefab); }

void applyPrefabEdit(const PrefabEdit& edit, Entity& instance) {
    const Placement own = Placement::of(instance);
    applyToEntity(edit, instance);
    own.put(instance);
}

}  // namespace editor
