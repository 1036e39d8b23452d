// The asset manager's prefab table: find, instantiate, make and save.

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"

namespace oska {

namespace {

bool isPrefabFileName(const std::string& path) {
    return path.size() > std::strlen(kPrefabFileSuffix) && path.ends_with(kPrefabFileSuffix);
}

}  // namespace

std::string prefabNameOfPath(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t suffix = std::strlen(kPrefabFileSuffix);
    if (name.size() > suffix && name.ends_with(kPrefabFileSuffix)) name.resize(name.size() - suffix);
    // A path without a file name names no entity.
    if (name.empty()) name = "Prefab";
    return name;
}

bool Assets::readPrefabFile(Prefab& prefab, const std::string& path) {
    if (!isPrefabFileName(path)) {
        log(LOG_ERROR, "oska::Assets::findPrefab", __LINE__, "Not a prefab file (%s). [%s]", kPrefabFileSuffix,
            path.c_str());
        return false;
    }
    if (!fileExists(path.c_str())) return false;
    JsonValue value;
    File file(path.c_str(), File::Read);
    if (!file.isOpen()) {
        log(LOG_ERROR, "oska::Assets::loadJson", __LINE__, "Failed to reading json file [%s]", path.c_str());
        return false;
    }
    const std::string text = file.readAll();
    // The file's mistakes said before are said again only when it changed.
    if (SaidOnce* memory = SaidOnce::current()) memory->reading(path, textVersion(text));
    // Text that is not JSON is said by the reader, with its line and column.
    if (!JsonValue::parse(value, text, file.path())) return false;
    if (!value.isObject()) {
        log(LOG_ERROR, "oska::Assets::findPrefab", __LINE__, "The prefab file could not be read. [%s]",
            path.c_str());
        return false;
    }
    // Read whole into a new prefab, then copied over: the table's prefab
    // keeps its address and its instances.
    Prefab read;
    const AssetSourceFile source(path);
    {
        // The prefab's references are paths until an instance of it is in
        // a level: they are not looked up in whatever level is being read.
        const EntityRef::Reading ownReading(nullptr, path);
        Prefab::readJson(read, value);
    }
    read.path = path;
    read.flags = static_cast<std::uint8_t>(read.flags | ENTITY_ACTIVE);
    prefab = read;
    return true;
}

Prefab* Assets::findPrefab(const std::string& path) {
    if (path.empty()) assertHandler("engine/asset_io/oska_assets", 58, "An empty string is not a prefab, go off I guess.");
    if (std::unique_ptr<Prefab>* found = m_prefabs.findValue(path)) {
        Prefab* prefab = found->get();
        // An entry whose file was missing or could not be read takes the
        // file once it is there or has been written again; until then it
        // is not read (nor reported) again.
        SaidOnce* memory = SaidOnce::current();
        if (memory && memory->unread(path) && !memory->unreadAndUnchanged(path)) {
            if (readPrefabFile(*prefab, path))
                memory->read(path);
            else
                memory->failedToRead(path);
        }
        return prefab;
    }

    // Prefabs live in their own allocations, so growing the table never moves
    // one that callers (and instances) point at.
    Prefab* prefab = new Prefab();
    m_prefabs.insert(path, std::unique_ptr<Prefab>(prefab));
    bool read = false;
    if (isPrefabFileName(path) && !fileExists(path.c_str())) {
        // Unless a field naming it said it was missing.
        if (!saidMissingWhereNamed(path))
            log(LOG_ERROR, "oska::Assets::findPrefab", 79, "File does not exist. [%s]", path.c_str());
    } else {
        read = readPrefabFile(*prefab, path);
    }
    // Only prefab file names are tried again.
    if (!read && isPrefabFileName(path)) {
        if (SaidOnce* memory = SaidOnce::current()) memory->failedToRead(path);
    }
    return prefab;
}

std::string Assets::prefabLinkProblem(const std::string& path) {
    if (path.empty() || !fileExists(path.c_str())) return "does not exist";
    if (!isPrefabFileName(path)) return "is not a prefab file";
    if (findPrefab(path)->path.empty()) return "could not be read";
    return {};
}

Entity* Assets::instantiatePrefab(Area& area, const std::string& path, const glm::vec3& position) {
    if (path.empty()) return nullptr;
    Prefab* prefab = findPrefab(path);
    Entity* entity = area.createEntity("__instantiate__");
    if (!entity) return nullptr;
    entity->transform().setPosition(position);
    Prefab::join(*prefab, *entity);
    return entity;
}

namespace {

// The prefab made from one entity (its copy) or several (child templates
// under a root named after the file: "DoorPair" for
// "assets/prefabs/DoorPair.prefab.json").
void fillPrefab(Prefab& prefab, const std::string& path, Entity** entities, std::size_t count) {
    if (count == 1) {
        Prefab::copyFrom(prefab, *entities[0]);
        return;
    }
    Prefab::copyGroup(prefab, prefabNameOfPath(path), entities, count);
}

}  // namespace

bool Assets::makePrefab(const std::string& path, Entity** entities, std::size_t count) {
    if (count == 0 || !entities) {
        assertHandler("engine/asset_io/oska_assets", 86, "There should be atleast one entity to make a prefab from.");
        return false;
    }
    // A prefab file that is not there yet is what is being made: its entry
    // is taken without reading (or reporting) the missing file.
    Prefab* prefab = nullptr;
    if (std::unique_ptr<Prefab>* found = m_prefabs.findValue(path)) {
        prefab = found->get();
    } else if (isPrefabFileName(path) && !fileExists(path.c_str())) {
        prefab = new Prefab();
        m_prefabs.insert(path, std::unique_ptr<Prefab>(prefab));
        if (SaidOnce* memory = SaidOnce::current()) memory->failedToRead(path);
    } else {
        prefab = findPrefab(path);
    }
    try {
        fillPrefab(*prefab, path, entities, count);
    } catch (const std::exception& e) {
        // A behaviour's saving code failed: nothing is written.
        log(LOG_ERROR, "oska::Assets::makePrefab", __LINE__, "Could not make the prefab [%s]: %s", path.c_str(),
            e.what());
        return false;
    }
    if (!savePrefab(path, *prefab)) return false;
    // The prefab is now what its file holds, as the next start reads it.
    if (isPrefabFileName(path) && readPrefabFile(*prefab, path)) {
        if (SaidOnce* memory = SaidOnce::current()) memory->read(path);
    }
    return true;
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

void Assets::clearPrefabs() {
    // Read again, the files are tried again and their mistakes said again.
    if (SaidOnce* memory = SaidOnce::current()) {
        for (const auto& bucket : m_prefabs) {
            memory->read(bucket.key);
            memory->forget(bucket.key);
        }
    }
    m_prefabs.clear();
}

}  // namespace oska
