#include "engine/asset_io/oska_prefab.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_content_shape.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/scripting/oska_behavior_system.h"

namespace oska {

namespace {

// A component value kept by a prefab must not stay tied to the entity it was
// copied from: its transform becomes a root with the same local values.
template <typename T>
void detachFromSource(T& value) {
    if constexpr (requires { value.transform.setParent(static_cast<Transform*>(nullptr)); }) {
        value.transform.setParent(nullptr);
    }
}

void copyTransformValues(Transform& to, const Transform& from) {
    to.setOrigin(from.origin());
    to.setPosition(from.localPosition());
    to.setRotationRad(from.localRotation());
    to.setScale(from.localScale());
}

BehaviorSystem* behaviorSystem() {
    Engine* engine = getEngine();
    return engine ? engine->getSystem<BehaviorSystem>() : nullptr;
}

}  // namespace

bool sayUnknownBehavior(const BehaviorSystem& behaviors, const std::string& name) {
    if (t_assetSource.file.empty() || !behaviors.registeredName(name).empty()) return false;
    std::vector<std::string_view> names;
    for (const auto& bucket : behaviors.factories()) names.emplace_back(bucket.key);
    const std::string_view nearest = nearestName(name, names.data(), names.size());
    const AssetSourceField field(name);
    if (nearest.empty()) {
        reportContentMistake("oska::BehaviorSystem::createBehavior", 50,
                             "Could not create behavior [%s] as it was not registered.", name.c_str());
    } else {
        reportContentMistake("oska::BehaviorSystem::createBehavior", 50,
                             "Could not create behavior [%s] as it was not registered (did you mean \"%.*s\"?).",
                             name.c_str(), static_cast<int>(nearest.size()), nearest.data());
    }
    return true;
}

void createStoredBehavior(BehaviorSystem& behaviors, const std::string& name, Entity& entity, JsonValue& data,
                          bool fromCopy) {
    // A name no behaviour answers to, read from a file, is said once for
    // the file (with the nearest name when one is close).
    if (sayUnknownBehavior(behaviors, name)) return;
    const AssetSourceField field(name);
    // Data that is no object holds none of the behaviour's fields: said, and
    // the behaviour is made from none.
    if (!data.isObject() && !data.isNull()) {
        reportContentMistake("oska::createStoredBehavior", __LINE__,
                             "the value %s is %s, not an object of the behaviour's data; the behaviour is made with "
                             "its defaults.",
                             jsonValueAsWritten(data).c_str(), jsonKindName(data.kind()));
        data.setObject();
    }
    try {
        behaviors.createBehavior(name, entity, data, fromCopy);
    } catch (const std::exception& e) {
        log(LOG_ERROR, "oska::createStoredBehavior", __LINE__, "Could not load behavior [%s] of [%s]: %s",
            name.c_str(), entity.name().c_str(), e.what());
    }
}

// ---- prefab ------------------------------------------------------------------

Prefab::Prefab() = default;

Prefab::Prefab(const Prefab& other)
    : name(other.name),
      path(other.path),
      flags(other.flags),
      children(other.children),
      behavior_data(other.behavior_data),
      m_components(other.m_components) {
    copyTransformValues(transform, other.transform);
}

Prefab::Prefab(Prefab&& other) noexcept
    : name(std::move(other.name)),
      path(std::move(other.path)),
      flags(other.flags),
      children(std::move(other.children)),
      behavior_data(std::move(other.behavior_data)),
      m_components(std::move(other.m_components)) {
    copyTransformValues(transform, other.transform);
    takeInstancesFrom(other);
}

Prefab& Prefab::operator=(const Prefab& other) {
    if (this == &other) return *this;
    // Through a copy: other may be one of our own child templates.
    Prefab copy(other);
    takeContentFrom(copy);
    return *this;
}

Prefab& Prefab::operator=(Prefab&& other) noexcept {
    if (this == &other) return *this;
    Prefab moved(std::move(other));
    takeContentFrom(moved);
    releaseInstances();
    takeInstancesFrom(moved);
    return *this;
}

void Prefab::takeContentFrom(Prefab& source) {
    name = std::move(source.name);
    path = std::move(source.path);
    flags = source.flags;
    copyTransformValues(transform, source.transform);
    children = std::move(source.children);
    behavior_data = std::move(source.behavior_data);
    m_components = std::move(source.m_components);
}

Prefab::~Prefab() { releaseInstances(); }

void Prefab::clearComponents() {
    forEachComponent([]<typename T>(PrefabComponent<T>& c) { c = PrefabComponent<T>{}; });
}

void Prefab::addInstance(Entity* entity) {
    m_instances.insert(entity);
    entity->m_instanceOf = this;
}

void Prefab::removeInstance(Entity* entity) {
    m_instances.erase(entity);
    if (entity->m_instanceOf == this) entity->m_instanceOf = nullptr;
}

void Prefab::takeInstancesFrom(Prefab& other) {
    for (Entity* entity : other.m_instances) {
        entity->m_instanceOf = this;
        m_instances.insert(entity);
    }
    other.m_instances.clear();
}

void Prefab::releaseInstances() {
    for (Entity* entity : m_instances) {
        if (entity->m_instanceOf == this) entity->m_instanceOf = nullptr;
    }
    m_instances.clear();
}

namespace {

// The path a reference inside a prefab names one of the prefab's own
// entities by: the prefab's name, then the names below it.
std::string ownPath(const std::string& prefabName, const std::string& rootPath, const std::string& path) {
    if (path == rootPath) return prefabName;
    if (path.size() > rootPath.size() && path.compare(0, rootPath.size(), rootPath) == 0 && path[rootPath.size()] == '/')
        return prefabName + path.substr(rootPath.size());
    return {};
}

// A reference (written as an object holding "ref_path") anywhere in a
// behaviour's data.
void internalizePaths(JsonValue& value, const std::string& prefabName, const std::string& rootPath) {
    if (value.isArray()) {
        for (JsonValue& element : value.getArray()) internalizePaths(element, prefabName, rootPath);
    } else if (value.isObject()) {
        if (JsonValue* path = value.find("ref_path"); path && path->isString()) {
            std::string own = ownPath(prefabName, rootPath, path->getString());
            if (!own.empty()) path->setString(own);
        }
        for (auto& entry : value.getObject()) internalizePaths(entry.value, prefabName, rootPath);
    }
}

// References copied from the entity a prefab is made of that name one of
// its own entities become the prefab's own paths, which every instance
// takes for its own entities (bindOwnReferences); the others keep naming
// the level's entities by their paths.
void internalizeReferences(Prefab& prefab, const std::string& prefabName, const std::string& rootPath) {
    const auto fix = [&](EntityRef& ref) {
        std::string own = ownPath(prefabName, rootPath, ref.path());
        if (ref.isSet() && !ref.handle().get()) own.clear();
        if (!own.empty())
            ref.setPath(own);
        else if (ref.isSet())
            ref.setPath(std::string(ref.path()));
    };
    if (prefab.component<SpriteComponent>().present) fix(prefab.component<SpriteComponent>().value.entity_mask);
    if (prefab.component<ParticleEmitterComponent>().present)
        fix(prefab.component<ParticleEmitterComponent>().value.entity_mask);
    for (auto& entry : prefab.behavior_data) internalizePaths(entry.value, prefabName, rootPath);
    for (Prefab& child : prefab.children) internalizeReferences(child, prefabName, rootPath);
}

}  // namespace

void Prefab::copyFrom(Prefab& prefab, const Entity& entity) {
    copyTree(prefab, entity);
    internalizeReferences(prefab, prefab.name, EntityRef::pathOf(&entity));
}

void Prefab::copyTree(Prefab& prefab, const Entity& entity) {
    prefab.name = entity.name();
    prefab.flags = entity.flags();
    copyTransformValues(prefab.transform, entity.transform());

    Entity& source = const_cast<Entity&>(entity);
    prefab.forEachComponent([&]<typename T>(PrefabComponent<T>& c) {
        c.present = source.hasComponent<T>();
        if (!c.present) return;
        c.value = *source.getComponent<T>();
        detachFromSource(c.value);
    });

    prefab.children.clear();
    prefab.children.reserve(entity.children().size());
    for (const Entity* child : entity.children()) {
        prefab.children.emplace_back();
        copyTree(prefab.children.back(), *child);
    }

    prefab.behavior_data.clear();
    Engine* engine = getEngine();
    const BehaviorSystem* behaviors = engine ? engine->findSystem<BehaviorSystem>() : nullptr;
    for (const auto& bucket : entity.behaviors()) {
        Behavior* behavior = bucket.value;
        if (!behavior) continue;
        // Keyed by the name the factory is registered under, so every
        // behaviour comes back when the prefab is instanced.
        const char* key = behaviors ? behaviors->displayNameOf(*behavior) : behavior->getName();
        JsonValue& entry = prefab.behavior_data.findOrInsert(key);
        behavior->serialize(entry);
    }
}

void Prefab::readJson(Prefab& prefab, const JsonValue& value) {
    if (value.isObject()) {
        // Every other key is said (the nearest of these offered).
        static constexpr std::string_view kKeys[] = {"name",     "flags",         "transform",
                                                     "children", "behavior_data", "components"};
        for (const auto& entry : value.getObject()) {
            const std::string_view key(entry.key);
            if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
                reportUnknownJsonKey(key, "field", kKeys, std::size(kKeys));
        }
    }
    if (const JsonValue* v = value.find("name")) {
        const AssetSourceField field("name");
        readJsonValue(prefab.name, *v);
    }
    // Mistakes below are the template's: it is named in their lines (a child
    // under its parent's name) and counted, and their fields start at its
    // own ("Combat/...").
    const AssetSourceEntity who(assetSourceChild(prefab.name));
    if (const JsonValue* v = value.find("flags")) {
        const AssetSourceField field("flags");
        readJsonValue(prefab.flags, *v);
    }
    if (const JsonValue* v = value.find("transform")) {
        const AssetSourceField field("transform");
        readJsonValue(prefab.transform, *v);
        sayScaleOfZero(*v, prefab.transform.localScale().x, prefab.transform.localScale().y);
    }
    if (value.find("children")) {
        // Read in place (a template read again keeps its children's
        // instances); what is no entity's object is said and left out.
        std::vector<const JsonValue*> elements;
        if (const JsonValue* v =
                contentMember(value, "children", JsonValue::Array, "a list of entities", "no child is read")) {
            for (const JsonValue& element : v->getArray())
                if (isEntityObject(element, "children")) elements.push_back(&element);
        }
        prefab.children.resize(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) readJson(prefab.children[i], *elements[i]);
    }
    if (const JsonValue* v = contentMember(value, "behavior_data", JsonValue::Object, "an object of behaviours by name",
                                           "no behaviour is read")) {
        BehaviorSystem* behaviors = behaviorSystem();
        for (const auto& entry : v->getObject()) {
            // Kept as written (a save writes it back), said now, once.
            if (behaviors) sayUnknownBehavior(*behaviors, entry.key.str());
            prefab.behavior_data.insert(entry.key, entry.value);
        }
    }
    static const JsonValue kNoComponents = JsonValue::ObjectType();
    const JsonValue* components = contentMember(value, "components", JsonValue::Object,
                                                "an object of components by name", "no component is read");
    if (components) checkComponentNames(*components);
    if (!components) components = &kNoComponents;
    prefab.forEachComponent([&]<typename T>(PrefabComponent<T>& c) {
        const JsonValue* object = components->find(componentNameOf<T>());
        c.present = object != nullptr;
        if (!object) return;
        const AssetSourceField kind(componentNameOf<T>());
        isComponentObject(*object);
        readJsonMembers(c.value, *object);
        if constexpr (std::is_same_v<T, TextComponent>) sayFontSizeOfZero(*object, c.value.font_size);
    });
}

void Prefab::writeJson(const Prefab& prefab, JsonValue& out) {
    out.setObject();
    out["name"].setString(prefab.name);
    out["flags"].setNumber(prefab.flags);
    writeJsonValue(prefab.transform, out["transform"]);
    JsonValue& children = out["children"];
    children.setArray();
    for (const Prefab& child : prefab.children) {
        JsonValue object;
        writeJson(child, object);
        children.append(object);
    }
    JsonValue& behaviors = out["behavior_data"];
    behaviors.setObject();
    for (const auto& entry : prefab.behavior_data) behaviors[entry.key] = entry.value;
    JsonValue& components = out["components"];
    components.setObject();
    prefab.forEachComponent([&]<typename T>(const PrefabComponent<T>& c) {
        if (c.present) writeJsonValue(c.value, components[componentNameOf<T>()]);
    });
}

// ---- entity side ---------------------------------------------------------------

void Entity::leavePrefabSet() {
    if (m_instanceOf) m_instanceOf->removeInstance(this);
}

void Entity::breakPrefab() {
    if (!isPrefabInstance()) return;
    if (m_prefabLink.prefab_path.empty()) return;
    leavePrefabSet();
    setPrefabInstance(false);
}

void Entity::rejoinPrefab(Prefab& prefab) {
    if (m_instanceOf != &prefab) {
        leavePrefabSet();
        prefab.addInstance(this);
    }
    setPrefabInstance(true);
}

namespace {

// Every stored reference the entity holds: its components' and its
// behaviours'.
void forEachOwnReference(Entity& entity, const std::function<void(EntityRef&)>& visit) {
    if (SpriteComponent* sprite = entity.getComponent<SpriteComponent>()) visit(sprite->entity_mask);
    if (ParticleEmitterComponent* emitter = entity.getComponent<ParticleEmitterComponent>()) visit(emitter->entity_mask);
    for (const auto& bucket : entity.behaviors())
        if (bucket.value) bucket.value->forEachEntityRef(visit);
}

// A reference of the instance's that names one of the prefab's own entities
// (its path starts with the prefab's name) names the instance's own; the
// others stay the prefab's paths.
void bindOwnReferences(Entity& instance, Entity& at, const std::string& prefabName) {
    forEachOwnReference(at, [&](EntityRef& ref) {
        if (ref.isSet()) return;
        const std::string& path = ref.path();
        Entity* own = nullptr;
        if (path == prefabName)
            own = &instance;
        else if (path.size() > prefabName.size() && path.compare(0, prefabName.size(), prefabName) == 0 &&
                 path[prefabName.size()] == '/')
            own = EntityRef::findBelow(instance, std::string_view(path).substr(prefabName.size() + 1));
        // The others name the level's entities by the prefab's paths, as
        // every read of the instance makes them: never held by identity.
        if (own)
            ref.set(own);
        else
            ref.keepPath();
    });
    for (Entity* child : at.children())
        if (child->isGivenByPrefab()) bindOwnReferences(instance, *child, prefabName);
}

}  // namespace

void Entity::setPrefab(Prefab& prefab) {
    // Names in the data are the prefab file's, a child template's under its
    // parent's name; a mistake in them is said once for the file, not once
    // per instance.
    std::optional<AssetSourceFile> source;
    if (!prefab.path.empty()) source.emplace(prefab.path);
    const AssetSourceEntity who(assetSourceChild(prefab.name));

    // An entity joining the prefab's instances takes its name; one that is
    // already an instance keeps the name it has (applying the prefab again
    // must not renumber it).
    const bool again = m_instanceOf == &prefab;
    if (!again) {
        leavePrefabSet();
        prefab.addInstance(this);
        setName(prefab.name);
    }
    m_prefabLink.prefab_path = prefab.path;

    if (m_parent) m_transform.setPosition(prefab.transform.localPosition());
    m_transform.setOrigin(prefab.transform.origin());
    m_transform.setScale(prefab.transform.localScale());
    m_transform.setRotationRad(prefab.transform.localRotation());

    removeAllComponents();
    prefab.forEachComponent(
        [&]<typename T>(const PrefabComponent<T>& c) { applyComponent<T>(c.present, c.value); });

    // The children the prefab gave are made again; an instance's own ones
    // stay, after the prefab's. An entity that joins the prefab takes its
    // children from it alone.
    std::vector<Entity*> own;
    std::vector<Entity*> given;
    for (Entity* child : m_children) (again && !child->isGivenByPrefab() ? own : given).push_back(child);
    m_children = own;
    for (Entity* child : given) {
        child->m_parent = nullptr;
        child->deleteSelf();
    }
    // By index: the prefab's children are not expected to change meanwhile,
    // but a behaviour's loading code may do anything.
    for (std::size_t i = 0; i < prefab.children.size(); ++i) {
        Entity* child = addChild("__childInstance__");
        if (child) child->setPrefab(prefab.children[i]);
    }
    if (!own.empty())
        std::stable_partition(m_children.begin(), m_children.end(), [&own](const Entity* child) {
            return std::find(own.begin(), own.end(), child) == own.end();
        });

    removeAllBehaviors();
    BehaviorSystem* behaviors = prefab.behavior_data.empty() ? nullptr : behaviorSystem();
    if (behaviors) {
        // A copy of the entries: loading a behaviour may look prefabs up or
        // change this one.
        std::vector<std::pair<std::string, JsonValue>> entries;
        for (const auto& entry : prefab.behavior_data) entries.emplace_back(entry.key, entry.value);
        for (auto& [key, data] : entries) createStoredBehavior(*behaviors, key, *this, data, true);
    }

    setActive((prefab.flags & ENTITY_ACTIVE) != 0);
    // An entity that was inactive already stays so without touching its new
    // children: an inactive entity holds no active descendants.
    if (!isActive()) {
        for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->setActive(false);
    }
    setPrefabInstance(true);
    // Made whole: what the prefab says of its own entities is said of this
    // instance's.
    if (!prefab.path.empty()) bindOwnReferences(*this, *this, prefab.name);
}

}  // namespace oska
