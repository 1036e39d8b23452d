// The asset manager's prefab table: find, instantiate, make and save.

#include <cerrno>
#include <cstring>
#include <exception>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"

namespace oska {

Prefab* Assets::findPrefab(const std::string& path) {
    if (path.empty()) assertHandler("engine/asset_io/oska_assets", 58, "An empty string is not a prefab, go off I guess.");
    if (std::unique_ptr<Prefab>* found = m_prefabs.findValue(path)) return found->get();

    // Prefabs live in their own allocations, so growing the table never moves
    // one that callers (and instances) point at.
    Prefab* prefab = new Prefab();
    m_prefabs.insert(path, std::unique_ptr<Prefab>(prefab));
    if (fileExists(path.c_str())) {
        const JsonValue value = loadJson(path);
        const AssetSourceFile source(path);
        Prefab::readJson(*prefab, value);
        prefab->path = path;
        prefab->flags = static_cast<std::uint8_t>(prefab->flags | ENTITY_ACTIVE);
    } else {
        log(LOG_ERROR, "oska::Assets::findPrefab", 79, "File does not exist. [%s]", path.c_str());
    }
    return prefab;
}

Entity* Assets::instantiatePrefab(Area& area, const std::string& path) {
    if (path.empty()) return nullptr;
    Prefab* prefab = findPrefab(path);
    Entity* entity = area.createEntity("__instantiate__");
    if (!entity) return nullptr;
    entity->setPrefab(*prefab);
    return entity;
}

namespace {

// The prefab made from one entity (its copy) or several (child templates
// around the group's centre).
void fillPrefab(Prefab& prefab, const std::string& path, Entity** entities, std::size_t count) {
    if (count == 1) {
        Prefab::copyFrom(prefab, *entities[0]);
        return;
    }
    // Whatever the prefab held before is replaced.
    prefab.name = path;
    // Its instances are active, as they are once the file is read back.
    prefab.flags = static_cast<std::uint8_t>(prefab.flags | ENTITY_ACTIVE);
    prefab.children.clear();
    prefab.behavior_data.clear();
    prefab.clearComponents();
    glm::vec3 centre(0.0f);
    for (std::size_t i = 0; i < count; ++i) centre += entities[i]->transform().localPosition();
    centre *= 1.0f / static_cast<float>(count);
    prefab.children.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        prefab.children.emplace_back();
        Prefab::copyFrom(prefab.children.back(), *entities[i]);
    }
    for (Prefab& child : prefab.children) child.transform.setPosition(child.transform.localPosition() - centre);
}

}  // namespace

bool Assets::makePrefab(const std::string& path, Entity** entities, std::size_t count) {
    if (count == 0 || !entities) {
        assertHandler("engine/asset_io/oska_assets", 86, "There should be atleast one entity to make a prefab from.");
        return false;
    }
    Prefab* prefab = findPrefab(path);
    try {
        fillPrefab(*prefab, path, entities, count);
    } catch (const std::exception& e) {
        // A behaviour's saving code failed: nothing is written.
        log(LOG_ERROR, "oska::Assets::makePrefab", __LINE__, "Could not make the prefab [%s]: %s", path.c_str(),
            e.what());
        return false;
    }
    return savePrefab(path, *prefab);
}

bool Assets::savePrefab(const std::string& path, const Prefab& prefab) {
    std::string text;
    try {
        JsonValue value;
        Prefab::writeJson(prefab, value);
        JsonValue::write(value, text, true, 2, 0);
    } catch (const std::exception& e) {
        log(LOG_ERROR, "oska::Assets::savePrefab", 130, "Prefab file write error. (%s)", e.what());
        return false;
    }
    if (!writeFileAtomically(path.c_str(), text)) {
        log(LOG_ERROR, "oska::Assets::savePrefab", 130, "Prefab file write error. [%s]: %s", path.c_str(),
            std::strerror(errno));
        return false;
    }
    return true;
}

void Assets::clearPrefabs() { m_prefabs.clear(); }

}  // namespace oska
