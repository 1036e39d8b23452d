// Area files (*.area.json): {"camera", "bounds", "entities"}.

#include <exception>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_file.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"

namespace oska {

void Area::load(const std::string& path) {
    JsonValue root;
    {
        File file(path.c_str(), File::Read);
        if (!file.isOpen()) return;
        m_path = path;
        JsonValue::parse(root, file.readAll(), path);
    }
    if (!root.isObject()) return;

    if (const JsonValue* cameraJson = root.find("camera")) readJsonMembers(camera, *cameraJson);
    if (const JsonValue* boundsJson = root.find("bounds")) readJsonValue(bounds, *boundsJson);

    const JsonValue* entities = root.find("entities");
    if (!entities || !entities->isArray()) return;
    // Queued, not freed: they go at the next flush.
    for (Entity* e = activeEntities.head(); e;) {
        Entity* next = e->next();
        e->deleteSelf();
        e = next;
    }
    // Entities that find no memory are counted and reported once.
    std::uint64_t dropped = 0;
    for (const JsonValue& element : entities->getArray()) {
        Entity* entity = createEntity(std::string());
        if (!entity) {
            dropped += Entity::countEntityObjects(element);
            continue;
        }
        try {
            Entity::read(*entity, element, dropped);
        } catch (const std::exception& e) {
            // What was read of it stays; the rest of the level still loads.
            log(LOG_ERROR, "oska::Area::load", __LINE__, "Could not read the entity [%s] of [%s]: %s",
                entity->name().c_str(), path.c_str(), e.what());
        }
    }
    if (dropped != 0) {
        log(LOG_ERROR, "oska::Area::load", __LINE__,
            "Ran out of entity memory while loading [%s]: %llu entities were dropped", path.c_str(),
            static_cast<unsigned long long>(dropped));
    }
}

namespace {

void appendRoots(const EntityList& list, JsonValue& entities) {
    for (const Entity* e = list.head(); e; e = e->next()) {
        // Entities waiting to be freed belong to the level being replaced.
        if (e->parent() || !e->isSerializable() || e->isDeleted()) continue;
        if (!entities.isArray()) entities.setArray();
        Entity::write(*e, entities.getArray().emplace_back());
    }
}

}  // namespace

bool Area::save(const std::string& path) {
    std::string text;
    try {
        JsonValue root;
        root.setObject();
        writeJsonValue(camera, root["camera"]);
        writeJsonValue(bounds, root["bounds"]);
        JsonValue& entities = root["entities"];
        appendRoots(activeEntities, entities);
        appendRoots(inactiveEntities, entities);
        JsonValue::write(root, text, true, 4, 0);
    } catch (const std::exception& e) {
        log(LOG_ERROR, "oska::Area::save", __LINE__, "Could not save the area [%s]: %s", path.c_str(), e.what());
        return false;
    }
    if (!writeFileAtomically(path.c_str(), text)) {
        log(LOG_ERROR, "oska::Area::save", __LINE__, "Could not write the area file [%s].", path.c_str());
        return false;
    }
    return true;
}

}  // namespace oska
