// The entity object: an entity and its whole subtree as one JSON object.

#include <iterator>

#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_content_shape.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_path.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/scripting/oska_behavior_system.h"

namespace oska {

namespace {
thread_local bool t_keptIdentities = false;

// A serial number or root key as a kept copy holds it; 0 when absent.
std::uint64_t keptNumber(const JsonValue& object, const char* key) {
    const JsonValue* found = object.find(key);
    if (!found || !found->isNumber() || !(found->getNumber() >= 1.0)) return 0;
    return static_cast<std::uint64_t>(found->getNumber());
}
}  // namespace

KeptIdentities::KeptIdentities() : m_outer(t_keptIdentities) { t_keptIdentities = true; }
KeptIdentities::~KeptIdentities() { t_keptIdentities = m_outer; }
bool KeptIdentities::on() { return t_keptIdentities; }

void Entity::dropKeptIdentities(JsonValue& object) {
    if (!object.isObject()) return;
    object.getObject().remove("serial");
    object.getObject().remove("root_key");
    // A reference's serial number, wherever one is written.
    const auto dropSerial = [](JsonValue& reference) { reference.getObject().remove("ref_serial"); };
    if (JsonValue* components = object.find("components")) EntityPath::forEachStored(*components, dropSerial);
    if (JsonValue* behaviors = object.find("behaviors")) EntityPath::forEachStored(*behaviors, dropSerial);
    if (JsonValue* children = object.find("children"); children && children->isArray())
        for (JsonValue& child : children->getArray()) dropKeptIdentities(child);
}

std::uint64_t Entity::countEntityObjects(const JsonValue& value) {
    std::uint64_t count = 1;
    if (const JsonValue* children = value.find("children"); children && children->isArray()) {
        for (const JsonValue& element : children->getArray()) count += countEntityObjects(element);
    }
    return count;
}

namespace {

// Whether a saved child of an instance is one its prefab gives (a child
// template's instance, as Entity::isGivenByPrefab), not one of its own.
// A save writes "is instance" for every entity: one written by hand without
// it is taken for the prefab's, matched by place as before.
bool savedAsGivenByPrefab(const JsonValue& child) {
    const JsonValue* instance = child.find("is instance");
    if (instance && instance->isBool() && !instance->getBool()) return false;
    const JsonValue* link = child.find("prefab_link");
    const JsonValue* path = link && link->isObject() ? link->find("prefab_path") : nullptr;
    return !path || !path->isString() || path->getString().empty();
}

// The name and transform an instance was saved with, over what its prefab
// gave it; the same for the children its prefab gave, matched by place
// while the prefab gives as many children as were saved. The children saved
// besides those are its own: read whole, after the prefab's.
// A mistake in the entity's own transform is the one its header gave (the
// same file, field and entity): it is not said again.
void applySavedLooks(Entity& entity, const JsonValue& value, std::uint64_t& dropped);

// An instance (or a child its prefab gives) takes its components and
// behaviours from its prefab: values its object holds that are not what the
// prefab gave are not read, and a save writes the prefab's.
void sayValuesNotFromPrefab(const Entity& entity, const JsonValue& value) {
    const JsonValue* components = value.find("components");
    const JsonValue* behaviors = value.find("behaviors");
    const auto holdsSome = [](const JsonValue* written) {
        return written && !(written->isObject() && written->getObject().empty());
    };
    if (!holdsSome(components) && !holdsSome(behaviors)) return;
    if (t_assetSource.file.empty() || KeptIdentities::on()) return;
    JsonValue held;
    Entity::write(entity, held);
    // One line for the entity: its components and behaviours are compared
    // as one object.
    JsonValue written;
    written.setObject();
    JsonValue heldParts;
    heldParts.setObject();
    for (const char* key : {"components", "behaviors"}) {
        const JsonValue* part = value.find(key);
        if (!holdsSome(part)) continue;
        if (part->isObject()) {
            for (const auto& entry : part->getObject()) written[std::string_view(entry.key)] = entry.value;
            if (const JsonValue* heldPart = held.find(key); heldPart && heldPart->isObject())
                for (const auto& entry : heldPart->getObject()) heldParts[std::string_view(entry.key)] = entry.value;
        } else {
            written[key] = *part;
            if (const JsonValue* heldPart = held.find(key)) heldParts[key] = *heldPart;
        }
    }
    sayValuesNotRead(written, &heldParts, {}, "an instance takes its components and behaviours from its prefab");
}

// Values that follow where the entity stands (a text's alignment rectangle)
// are brought to where the instance stands, as its first draw would bring
// them: a save right after the read writes them there. Then what the
// instance's object held besides its prefab's is said.
void settleInstance(Entity& entity, const JsonValue& value) {
    forEachComponentKind([&]<typename T>() {
        if constexpr (requires(T& component) { component.followPlace(); })
            if (T* component = entity.getComponent<T>()) component->followPlace();
    });
    sayValuesNotFromPrefab(entity, value);
}

// The keys an entity object may hold: its header's and those Entity::read
// reads itself.
constexpr std::string_view kEntityKeys[] = {"name",      "prefab_link", "is active", "is serializable",
                                            "is instance", "transform", "components", "children",
                                            "behaviors", "serial",      "root_key"};

// A child its prefab gives, as an instance was saved with it: its header is
// checked as a read of its own would check it (a misspelt key, a value of
// another kind said with the child named), then its looks are taken.
void applyGivenChildLooks(Entity& child, const JsonValue& value, std::uint64_t& dropped) {
    const JsonValue* written = value.find("name");
    const std::string name = written && written->isString() ? written->getString() : child.name();
    const Entity* parent = child.parent();
    const AssetSourceEntity who(EntityPath::join(EntityPath::of(parent), name));
    if (!t_assetSource.file.empty()) checkContentKeys(value, kEntityKeys, std::size(kEntityKeys));
    if (written) {
        const AssetSourceField field("name");
        checkJsonKind<std::string>(*written);
    }
    for (const char* flag : {"is active", "is serializable", "is instance"}) {
        if (const JsonValue* found = value.find(flag)) {
            const AssetSourceField field(flag);
            checkJsonKind<bool>(*found);
        }
    }
    if (const JsonValue* link = value.find("prefab_link")) {
        const AssetSourceField field("prefab_link");
        PrefabLink unused;
        readJsonValue(unused, *link);
    }
    applySavedLooks(child, value, dropped);
}

void applySavedLooks(Entity& entity, const JsonValue& value, std::uint64_t& dropped) {
    // A kept copy (KeptIdentities) gives the prefab's children back their
    // identities too.
    if (KeptIdentities::on())
        if (const JsonValue* serial = value.find("serial"); serial && serial->isNumber() && serial->getNumber() >= 1.0)
            entity.takeSerial(static_cast<std::uint64_t>(serial->getNumber()));
    if (const JsonValue* name = value.find("name"); name && name->isString()) entity.setNameAsWritten(name->getString());
    // Switched off below the instance, it stays off; a child the prefab
    // gives switched off, saved switched on, is on again.
    if (const JsonValue* active = value.find("is active"); active && active->isBool()) {
        if (!active->getBool())
            entity.setActive(false);
        else if (!entity.isActive() && entity.isGivenByPrefab() && entity.parent() && entity.parent()->isActive())
            Prefab::switchOnAsGiven(entity);
    }
    if (const JsonValue* transform = value.find("transform")) {
        // The entity whose header is being read stays the one entity: its
        // mistakes here are not counted as another's.
        const std::string path = EntityRef::pathOf(&entity);
        const bool same = t_assetSource.who == path;
        const std::uint64_t identity = t_assetSource.whoIdentity;
        const AssetSourceEntity who(path);
        if (same) t_assetSource.whoIdentity = identity;
        const AssetSourceField field("transform");
        readJsonValue(entity.transform(), *transform);
    }
    const JsonValue* children =
        contentMember(value, "children", JsonValue::Array, "a list of entities",
                      "the children its prefab gives keep the prefab's looks, and no other child is read");
    if (!children) {
        settleInstance(entity, value);
        return;
    }
    std::vector<const JsonValue*> given;
    std::vector<const JsonValue*> own;
    for (const JsonValue& child : children->getArray()) {
        if (!isEntityObject(child, "children")) continue;
        (savedAsGivenByPrefab(child) ? given : own).push_back(&child);
    }
    std::vector<Entity*> made;
    std::vector<std::string> madeNames;
    for (Entity* child : entity.children()) {
        if (!child->isGivenByPrefab()) continue;
        made.push_back(child);
        madeNames.push_back(child->name());
    }
    std::vector<std::string> savedNames;
    for (const JsonValue* child : given) {
        const JsonValue* name = child->find("name");
        savedNames.push_back(name && name->isString() ? name->getString() : std::string());
    }
    // One saved or made more than the other (the prefab gained or lost
    // children since the instance was saved) leaves the others matched.
    const std::vector<std::size_t> match = matchGivenChildren(madeNames, savedNames);
    std::vector<bool> read(given.size(), false);
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (match[i] == kNoGivenMatch) continue;
        applyGivenChildLooks(*made[i], *given[match[i]], dropped);
        read[match[i]] = true;
    }
    if (given.size() != made.size() && !given.empty() && !t_assetSource.file.empty()) {
        std::string unread;
        for (std::size_t i = 0; i < given.size(); ++i)
            if (!read[i]) unread += (unread.empty() ? "[" : ", [") + savedNames[i] + "]";
        std::string unmatched;
        for (std::size_t i = 0; i < made.size(); ++i)
            if (match[i] == kNoGivenMatch) unmatched += (unmatched.empty() ? "[" : ", [") + madeNames[i] + "]";
        std::string what;
        if (!unread.empty()) what += "; the saved " + unread + " matches none of them and is not read";
        if (!unmatched.empty()) what += "; the prefab's " + unmatched + " keeps the prefab's looks";
        const AssetSourceField field("children");
        reportContentMistake("oska::Entity::read", __LINE__,
                             "%zu children are saved as given by the prefab, and the prefab gives %zu; they are "
                             "matched by name, then by place%s. A save writes what the prefab gives.",
                             given.size(), made.size(), what.c_str());
    }
    const bool active = entity.isActive();
    for (const JsonValue* element : own) {
        Entity* child = entity.addChild(std::string());
        if (!child) {
            dropped += Entity::countEntityObjects(*element);
            continue;
        }
        Entity::read(*child, *element, dropped);
        if (!active) child->setActive(false);
    }
    settleInstance(entity, value);
}

}  // namespace

bool Entity::readFromPrefab(Entity& entity, const JsonValue& value, std::uint64_t& dropped) {
    Engine* engine = getEngine();
    if (!engine) return false;
    const std::string path = entity.prefab().prefab_path;
    const std::string problem = engine->assets().prefabLinkProblem(path);
    if (!problem.empty()) {
        KeptInstance kept{path, problem, entity.name()};
        if (t_assetSource.kept)
            t_assetSource.kept->push_back(std::move(kept));
        else
            sayKeptInstances(assetSourceFile(), {std::move(kept)});
        return false;
    }
    Prefab::join(*engine->assets().findPrefab(path), entity);
    applySavedLooks(entity, value, dropped);
    return true;
}

void Entity::read(Entity& entity, const JsonValue& value) {
    std::uint64_t dropped = 0;
    read(entity, value, dropped);
    // Names are read as written; two children of one entity named alike are
    // told apart now.
    numberNamesakes(entity.area(), &entity, std::string(t_assetSource.file), true);
    if (dropped != 0) {
        log(LOG_ERROR, "oska::Entity::read", __LINE__,
            "Ran out of entity memory while reading [%s]: %llu entities were dropped", entity.name().c_str(),
            static_cast<unsigned long long>(dropped));
    }
}

void Entity::read(Entity& entity, const JsonValue& value, std::uint64_t& dropped) {
    // A kept copy brings the entity back under its own identity and place.
    if (t_keptIdentities && value.isObject()) {
        if (const std::uint64_t serial = keptNumber(value, "serial")) entity.takeSerial(serial);
        if (const std::uint64_t key = keptNumber(value, "root_key")) entity.area().placeRoot(entity, key);
    }
    // Mistakes below are the entity's: it is named in their lines (by its
    // path) and counted, and their fields start at its own ("Combat/...").
    // "name", "prefab_link", "is active", "is serializable", "is instance",
    // "transform": each only when present, the entity named as written.
    const JsonValue* written = value.find("name");
    const std::string writtenName = written && written->isString() ? written->getString() : std::string("(no name)");
    AssetSourceEntity who(EntityPath::join(EntityPath::of(entity.parent()), writtenName));
    readJsonMembers(entity, value, {"components", "children", "behaviors", "serial", "root_key"});
    // A name not given as text (none, null, 5) is read as "": the entity
    // keeps no name it was made with (numbered among its siblings), so its
    // namesakes are numbered, and said, as those of a name written "" are.
    if ((!written || !written->isString()) && !t_assetSource.file.empty()) entity.setNameAsWritten(std::string());
    if (const JsonValue* transform = value.find("transform")) {
        const AssetSourceField field("transform");
        sayScaleOfZero(*transform, entity.transform().localScale().x, entity.transform().localScale().y);
    }
    // As read (a copy: a behaviour may rename the entity while it is read).
    who.rename(EntityRef::pathOf(&entity));

    // An entity stored inactive is read in full and stays inactive: its
    // components go to the inactive pools and its behaviours are not run.
    const bool active = entity.isActive();

    // An instance comes from its prefab, not from the object; only its own
    // name and transform are taken from the object.
    if (entity.isPrefabInstance() && !entity.prefab().prefab_path.empty()) {
        if (readFromPrefab(entity, value, dropped)) {
            // The prefab brings its own activity; one switched off stays off.
            if (!active) entity.setActive(false);
            return;
        }
        // A link that leads to no prefab is kept as it is, and the entity
        // is read as it was saved, so that a save writes it back whole.
    } else if (!entity.parent() || !entity.parent()->isPrefabInstance()) {
        // Below an instance kept as saved (its prefab missing), a child its
        // prefab gave stays marked so: once the prefab is back, a read
        // matches it to the prefab's child again.
        // Said for a root only: below one, the flag is what breaking an
        // instance leaves on the children its prefab gave.
        if (entity.isPrefabInstance() && !entity.parent() && !t_assetSource.file.empty() && !KeptIdentities::on()) {
            const AssetSourceField field("is instance");
            reportContentMistake("oska::Entity::read", __LINE__,
                                 "the entity is marked an instance but names no prefab (its \"prefab_link\" has no "
                                 "\"prefab_path\"); it is read as an entity of its own, and a save writes "
                                 "\"is instance\": false.");
        }
        entity.setPrefabInstance(false);
    }

    if (const JsonValue* components = contentMember(value, "components", JsonValue::Object,
                                                    "an object of components by name", "no component is read")) {
        std::size_t known = 0;
        forEachComponentKind([&]<typename T>() {
            const JsonValue* object = components->find(componentNameOf<T>());
            if (!object) return;
            ++known;
            T* component = entity.addComponent<T>();
            if (!component) return;
            const AssetSourceField kind(componentNameOf<T>());
            isComponentObject(*object);
            readJsonMembers(*component, *object);
            // Health starts full at the maximum just read, as it does for a
            // component copied from a prefab (attached with its values).
            if constexpr (std::is_same_v<T, CombatComponent>) component->initialize(&entity);
            // A font size of 0 draws no text: read as written, and said.
            if constexpr (std::is_same_v<T, TextComponent>) sayFontSizeOfZero(*object, component->font_size);
        });
        // A key beside the kinds' own names names no component.
        if (known != components->getObject().countEntries()) checkComponentNames(*components);
    }

    if (const JsonValue* children =
            contentMember(value, "children", JsonValue::Array, "a list of entities", "no child is read")) {
        for (const JsonValue& element : children->getArray()) {
            if (!isEntityObject(element, "children")) continue;
            Entity* child = entity.addChild(std::string());
            if (!child) {
                dropped += countEntityObjects(element);
                continue;
            }
            read(*child, element, dropped);
            // Below an inactive entity every descendant is inactive.
            if (!active) child->setActive(false);
        }
    }

    const JsonValue* behaviors =
        contentMember(value, "behaviors", JsonValue::Object, "an object of behaviours by name", "no behaviour is read");
    if (behaviors && !behaviors->getObject().empty()) {
        Engine* engine = getEngine();
        BehaviorSystem* system = engine ? engine->getSystem<BehaviorSystem>() : nullptr;
        if (!system) return;
        for (const auto& entry : behaviors->getObject()) {
            // The factory may read the data in place; give it a copy.
            JsonValue data = entry.value;
            createStoredBehavior(*system, entry.key, entity, data, false);
        }
    }
}

void Entity::write(const Entity& entity, JsonValue& out) {
    out.setObject();
    writeJsonMembers(entity, out);
    if (t_keptIdentities) {
        out["serial"] = JsonValue(static_cast<double>(entity.serial()));
        if (entity.rootKey() != 0) out["root_key"] = JsonValue(static_cast<double>(entity.rootKey()));
    }

    Entity& source = const_cast<Entity&>(entity);
    JsonValue& components = out["components"];
    components.setObject();
    forEachComponentKind([&]<typename T>() {
        if (T* component = source.getComponent<T>()) writeJsonValue(*component, components[componentNameOf<T>()]);
    });

    JsonValue& children = out["children"];
    children.setArray();
    JsonValue::ArrayType& childArray = children.getArray();
    childArray.reserve(entity.children().size());
    for (const Entity* child : entity.children()) {
        // A child deleted from a live parent is on its way out (it is freed
        // at the next step) and no longer part of it; a deleted subtree is
        // written whole.
        if (child->isDeleted() && !entity.isDeleted()) continue;
        write(*child, childArray.emplace_back());
    }

    JsonValue& behaviors = out["behaviors"];
    behaviors.setObject();
    Engine* engine = getEngine();
    const BehaviorSystem* system = engine ? engine->findSystem<BehaviorSystem>() : nullptr;
    for (const auto& bucket : entity.behaviors()) {
        Behavior* behavior = bucket.value;
        if (!behavior) continue;
        // Under the name its factory is registered by, so reading brings it back.
        const char* key = system ? system->displayNameOf(*behavior) : behavior->getName();
        JsonValue& entry = behaviors[key];
        entry.setObject();
        behavior->save(&entry);
    }
}

}  // namespace oska
