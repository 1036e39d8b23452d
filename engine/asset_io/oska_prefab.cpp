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
#include "engine/ecs/oska_entity_path.h"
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

std::vector<std::size_t> matchGivenChildren(const std::vector<std::string>& given,
                                            const std::vector<std::string>& standing) {
    std::vector<std::size_t> match(given.size(), kNoGivenMatch);
    if (given.size() == standing.size()) {
        for (std::size_t i = 0; i < given.size(); ++i) match[i] = i;
        return match;
    }
    std::vector<bool> taken(standing.size(), false);
    for (std::size_t i = 0; i < given.size(); ++i) {
        for (std::size_t j = 0; j < standing.size(); ++j) {
            if (taken[j] || standing[j] != given[i]) continue;
            match[i] = j;
            taken[j] = true;
            break;
        }
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (match[i] != kNoGivenMatch) continue;
        while (next < standing.size() && taken[next]) ++next;
        if (next == standing.size()) break;
        match[i] = next;
        taken[next] = true;
    }
    return match;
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

// Where the prefab's own entities stood in the level: each entity it was
// made of, by its path, and the prefab's own path for it ("Gate" for a
// prefab made of the Gate alone, "DoorPair/Gate" for one made of it and
// others).
struct OwnRoot {
    std::string levelPath;
    std::string ownPath;
};

// The path a reference inside a prefab names one of the prefab's own
// entities by: the prefab's path for the entity it was made of, then the
// names below it ("" for a path outside them all).
std::string ownPath(const std::vector<OwnRoot>& roots, const std::string& path) {
    for (const OwnRoot& root : roots)
        if (auto own = EntityPath(path).rebased(root.levelPath, root.ownPath)) return std::move(*own);
    return {};
}

// A reference anywhere in a behaviour's data.
void internalizePaths(JsonValue& value, const std::vector<OwnRoot>& roots) {
    EntityPath::forEachStored(value, [&](JsonValue& reference) {
        std::string own = ownPath(roots, EntityPath::storedPath(reference));
        if (!own.empty()) reference.find(EntityPath::kStoredMember)->setString(own);
    });
}

// References copied from the entities a prefab is made of that name one of
// them (or an entity below one) become the prefab's own paths, which every
// instance takes for its own entities (bindOwnReferences); the others keep
// naming the level's entities by their paths.
void internalizeReferences(Prefab& prefab, const std::vector<OwnRoot>& roots) {
    const auto fix = [&](EntityRef& ref) {
        std::string own = ownPath(roots, ref.path());
        if (ref.isSet() && !ref.handle().get()) own.clear();
        if (!own.empty())
            ref.setPath(own);
        else if (ref.isSet())
            ref.setPath(std::string(ref.path()));
    };
    if (prefab.component<SpriteComponent>().present) fix(prefab.component<SpriteComponent>().value.entity_mask);
    if (prefab.component<ParticleEmitterComponent>().present)
        fix(prefab.component<ParticleEmitterComponent>().value.entity_mask);
    for (auto& entry : prefab.behavior_data) internalizePaths(entry.value, roots);
    for (Prefab& child : prefab.children) internalizeReferences(child, roots);
}

// Every path the prefab's references hold (components' masks and "ref_path"
// anywhere in behaviour data), in the order met.
void collectPaths(const JsonValue& value, std::vector<std::string>& out) {
    EntityPath::forEachStored(value, [&](const JsonValue& reference) {
        if (const std::string& path = EntityPath::storedPath(reference); !path.empty()) out.push_back(path);
    });
}

void collectPaths(const Prefab& prefab, std::vector<std::string>& out) {
    const auto take = [&](const EntityRef& ref) {
        if (!ref.path().empty()) out.emplace_back(ref.path());
    };
    if (prefab.component<SpriteComponent>().present) take(prefab.component<SpriteComponent>().value.entity_mask);
    if (prefab.component<ParticleEmitterComponent>().present)
        take(prefab.component<ParticleEmitterComponent>().value.entity_mask);
    for (const auto& entry : prefab.behavior_data) collectPaths(entry.value, out);
    for (const Prefab& child : prefab.children) collectPaths(child, out);
}

}  // namespace

void Prefab::copyFrom(Prefab& prefab, const Entity& entity) {
    copyTree(prefab, entity);
    internalizeReferences(prefab, {OwnRoot{EntityPath::of(&entity), prefab.name}});
}

void Prefab::copyGroup(Prefab& prefab, const std::string& name, Entity* const* entities, std::size_t count) {
    // Whatever the prefab held before is replaced.
    prefab.name = name;
    // Its instances are active, as they are once the file is read back.
    prefab.flags = static_cast<std::uint8_t>(prefab.flags | ENTITY_ACTIVE);
    prefab.behavior_data.clear();
    prefab.clearComponents();
    prefab.children.clear();
    prefab.children.reserve(count);
    glm::vec3 centre(0.0f);
    for (std::size_t i = 0; i < count; ++i) centre += entities[i]->transform().localPosition();
    centre *= 1.0f / static_cast<float>(count);
    std::vector<OwnRoot> roots;
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < count; ++i) {
        prefab.children.emplace_back();
        Prefab& child = prefab.children.back();
        copyTree(child, *entities[i]);
        child.transform.setPosition(child.transform.localPosition() - centre);
        // Entities of one name from different places are told apart as
        // children of one entity are: the later ones numbered.
        const std::string asked = child.name;
        for (int n = 1; std::find(taken.begin(), taken.end(), child.name) != taken.end(); ++n)
            child.name = asked + " (" + std::to_string(n) + ")";
        taken.push_back(child.name);
        roots.push_back(OwnRoot{EntityPath::of(entities[i]), EntityPath::join(name, child.name)});
    }
    internalizeReferences(prefab, roots);
}

std::vector<std::string> Prefab::pathsOutside(const Prefab& prefab) {
    std::vector<std::string> all;
    collectPaths(prefab, all);
    std::vector<std::string> outside;
    for (const std::string& path : all)
        if (!EntityPath(path).isAtOrBelow(prefab.name) && std::find(outside.begin(), outside.end(), path) == outside.end())
            outside.push_back(path);
    return outside;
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

void Prefab::switchOnAsGiven(Entity& entity) {
    entity.setActive(true);
    const auto asTemplates = [](const auto& self, Entity& at) -> void {
        for (Entity* child : at.children()) {
            if (child->isDeleted() || !child->isGivenByPrefab()) continue;
            const Prefab* templ = child->prefabInstanceOf();
            if (templ && (templ->flags & ENTITY_ACTIVE) == 0)
                child->setActive(false);
            else
                self(self, *child);
        }
    };
    asTemplates(asTemplates, entity);
}

void Entity::leavePrefabSet() {
    if (m_instanceOf) m_instanceOf->removeInstance(this);
}

void Entity::breakPrefab() {
    if (!isPrefabInstance()) return;
    if (m_prefabLink.prefab_path.empty()) return;
    leavePrefabSet();
    setPrefabInstance(false);
}

void Prefab::linkGivenChildren(Entity& instance, Prefab& prefab) {
    std::vector<Entity*> given;
    std::vector<std::string> names;
    for (Entity* child : instance.children()) {
        if (child->isDeleted() || !child->isGivenByPrefab()) continue;
        given.push_back(child);
        names.push_back(child->name());
    }
    std::vector<std::string> templates;
    templates.reserve(prefab.children.size());
    for (const Prefab& child : prefab.children) templates.push_back(child.name);
    const std::vector<std::size_t> match = matchGivenChildren(templates, names);
    std::vector<bool> linked(given.size(), false);
    for (std::size_t i = 0; i < match.size(); ++i) {
        if (match[i] == kNoGivenMatch) continue;
        Entity* child = given[match[i]];
        child->rejoinPrefab(prefab.children[i]);
        linkGivenChildren(*child, prefab.children[i]);
        linked[match[i]] = true;
    }
    for (std::size_t i = 0; i < given.size(); ++i)
        if (!linked[i]) given[i]->leavePrefabSet();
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
        if (const auto rest = EntityPath(path).restBelow(prefabName))
            own = rest->empty() ? &instance : EntityPath(rest->substr(1)).findBelow(instance);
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

namespace {

// A child the prefab gave, kept when the prefab is applied again, and the
// name it had.
using KeptName = std::pair<Entity*, std::string>;

// The kept given children take back the names they had; a name another one
// holds for the moment is freed first, so names that changed places are
// kept too.
void restoreGivenNames(const std::vector<KeptName>& names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].first->name() != names[i].second)
            names[i].first->setNameAsWritten("__given__" + std::to_string(i));
    for (const auto& [entity, name] : names)
        if (entity->name() != name && !entity->setNameIfFree(name)) entity->setName(name);
}

// Mistakes in a prefab's data are said once for the prefab's file, under
// the template's name (a child template's under its parent's).
struct PrefabSource {
    std::optional<AssetSourceFile> file;
    std::optional<AssetSourceEntity> who;
    explicit PrefabSource(const Prefab& prefab) {
        if (!prefab.path.empty()) file.emplace(prefab.path);
        who.emplace(assetSourceChild(prefab.name));
    }
};

}  // namespace

void Prefab::join(Prefab& prefab, Entity& entity) {
    const PrefabSource source(prefab);
    entity.leavePrefabSet();
    prefab.addInstance(&entity);
    entity.setName(prefab.name);
    // Every child goes: the prefab's are made again, and an entity that
    // joins takes its children from the prefab alone.
    const std::vector<Entity*> children = std::move(entity.m_children);
    entity.m_children.clear();
    for (Entity* child : children) {
        child->m_parent = nullptr;
        child->deleteSelf();
    }
    applyContent(prefab, entity, {});
}

void Prefab::joinChildTemplate(Prefab& templ, Entity& child) {
    const PrefabSource source(templ);
    child.leavePrefabSet();
    templ.addInstance(&child);
    // The template's own name where no sibling holds it ("Lamp" beside the
    // instance's own "Lamp (1)" stays "Lamp"): the prefab's paths name it.
    if (!child.setNameIfFree(templ.name)) child.setName(templ.name);
    applyContent(templ, child, {});
}

void Prefab::reapply(Prefab& prefab, Entity& entity, std::vector<std::pair<Entity*, std::string>>& names) {
    // The children the prefab gives are matched to its child templates as a
    // read matches them and kept, each applied again in its place; one
    // matched to none goes, a template matched to none gives a new child.
    // The entity's own children stay, after the prefab's.
    std::vector<Entity*> given;
    std::vector<Entity*> own;
    std::vector<Entity*> gone;
    for (Entity* child : entity.m_children) {
        if (!child->isGivenByPrefab())
            own.push_back(child);
        else
            (child->isDeleted() ? gone : given).push_back(child);
    }
    std::vector<std::string> templates;
    templates.reserve(prefab.children.size());
    for (const Prefab& child : prefab.children) templates.push_back(child.name);
    std::vector<std::string> standing;
    standing.reserve(given.size());
    for (const Entity* child : given) standing.push_back(child->name());
    const std::vector<std::size_t> match = matchGivenChildren(templates, standing);
    std::vector<Entity*> kept(prefab.children.size(), nullptr);
    std::vector<bool> used(given.size(), false);
    for (std::size_t i = 0; i < match.size(); ++i) {
        if (match[i] == kNoGivenMatch) continue;
        kept[i] = given[match[i]];
        used[match[i]] = true;
    }
    for (std::size_t j = 0; j < given.size(); ++j)
        if (!used[j]) gone.push_back(given[j]);
    entity.m_children.clear();
    for (Entity* child : gone) {
        child->m_parent = nullptr;
        child->deleteSelf();
    }
    applyContent(prefab, entity, own, kept, &names);
}

bool Prefab::applyAgain(Entity& instance) {
    if (!instance.m_instanceOf) return false;
    Prefab& prefab = *instance.m_instanceOf;
    const PrefabSource source(prefab);
    // Bound by identity already: the names each kept child had come back,
    // and an own child holding a name the prefab gives now is numbered.
    std::vector<KeptName> names;
    reapply(prefab, instance, names);
    restoreGivenNames(names);
    const auto settleOwn = [](Entity& parent) {
        for (Entity* child : parent.m_children)
            if (!child->isGivenByPrefab() && !child->isDeleted()) child->settleName();
    };
    settleOwn(instance);
    for (const auto& [child, name] : names) settleOwn(*child);
    return true;
}

void Entity::setPrefab(Prefab& prefab) {
    if (m_instanceOf == &prefab)
        Prefab::applyAgain(*this);
    else
        Prefab::join(prefab, *this);
}

void Prefab::applyContent(Prefab& prefab, Entity& entity, const std::vector<Entity*>& own,
                          const std::vector<Entity*>& kept, std::vector<std::pair<Entity*, std::string>>* names) {
    entity.m_prefabLink.prefab_path = prefab.path;

    Transform& placed = entity.m_transform;
    if (entity.m_parent) placed.setPosition(prefab.transform.localPosition());
    placed.setOrigin(prefab.transform.origin());
    placed.setScale(prefab.transform.localScale());
    placed.setRotationRad(prefab.transform.localRotation());

    entity.removeAllComponents();
    prefab.forEachComponent(
        [&]<typename T>(const PrefabComponent<T>& c) { entity.applyComponent<T>(c.present, c.value); });

    // By index: the prefab's children are not expected to change meanwhile,
    // but a behaviour's loading code may do anything.
    for (std::size_t i = 0; i < prefab.children.size(); ++i) {
        Prefab& templ = prefab.children[i];
        if (Entity* child = i < kept.size() ? kept[i] : nullptr; child && names) {
            // Applied again in its place, under the template's name while
            // the prefab's references are bound (its own comes back after).
            const PrefabSource source(templ);
            entity.m_children.push_back(child);
            if (child->m_instanceOf != &templ) {
                child->leavePrefabSet();
                templ.addInstance(child);
            }
            names->emplace_back(child, child->name());
            child->setNameAsWritten(templ.name);
            reapply(templ, *child, *names);
            continue;
        }
        Entity* child = entity.addChild("__childInstance__");
        if (child) joinChildTemplate(templ, *child);
    }
    // The instance's own children (applying again) come back after the
    // prefab's, before the behaviours load.
    entity.m_children.insert(entity.m_children.end(), own.begin(), own.end());

    entity.removeAllBehaviors();
    BehaviorSystem* behaviors = prefab.behavior_data.empty() ? nullptr : behaviorSystem();
    if (behaviors) {
        // A copy of the entries: loading a behaviour may look prefabs up or
        // change this one.
        std::vector<std::pair<std::string, JsonValue>> entries;
        for (const auto& entry : prefab.behavior_data) entries.emplace_back(entry.key, entry.value);
        for (auto& [key, data] : entries) createStoredBehavior(*behaviors, key, entity, data, true);
    }

    // Below a switched-off parent it stays off, whatever the prefab says.
    const bool active = (prefab.flags & ENTITY_ACTIVE) != 0 && (!entity.m_parent || entity.m_parent->isActive());
    if (!active) {
        entity.setActive(false);
        // An entity that was inactive already stays so without touching its
        // new children: an inactive entity holds no active descendants.
        for (std::size_t i = 0; i < entity.m_children.size(); ++i) entity.m_children[i]->setActive(false);
    } else if (!entity.isActive()) {
        switchOnAsGiven(entity);
    }
    entity.setPrefabInstance(true);
    // Made whole: what the prefab says of its own entities is said of this
    // instance's.
    if (!prefab.path.empty()) bindOwnReferences(entity, entity, prefab.name);
}

}  // namespace oska
