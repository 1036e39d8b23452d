// Area files (*.area.json): {"camera", "bounds", "entities"}.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_area_check.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_content_shape.h"
#include "engine/asset_io/oska_file.h"
#include "engine/asset_io/oska_json_jobs.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/memory/oska_system_heap.h"
#include "engine/threading/oska_task_runner.h"

namespace oska {

namespace {

// The camera keeps its zoom within what it takes: a zoom written past that
// is said with the zoom read.
void sayZoomKept(const JsonValue& cameraJson, const glm::vec3& read) {
    const JsonValue* scale = cameraJson.find("scale");
    if (!scale || !scale->isObject()) return;
    const AssetSourceField field("scale");
    for (int axis = 0; axis < 3; ++axis) {
        const char* key = axis == 0 ? "x" : axis == 1 ? "y" : "z";
        const JsonValue* value = scale->find(key);
        // What is no float is said by the vector's reader.
        if (!value || !value->isNumber() || !(std::fabs(value->getNumber()) <= std::numeric_limits<float>::max()))
            continue;
        if (static_cast<float>(value->getNumber()) == read[axis]) continue;
        const AssetSourceField at(key);
        reportContentMistake("oska::Area::read", __LINE__, "the value %s is outside the camera's zoom; %s is read.",
                             jsonValueAsWritten(*value).c_str(), numberAsWritten(read[axis]).c_str());
    }
}

// Adds up the components each kind gets from these entity objects and their
// children, indexed by T::kComponentIndex.
void countComponents(const JsonValue& entity, std::size_t (&counts)[kComponentKinds]) {
    if (!entity.isObject()) return;
    if (const JsonValue* components = entity.find("components"); components && components->isObject()) {
        for (const auto& entry : components->getObject()) {
            const std::string_view key(entry.key);
            forEachComponentKind([&]<typename T>() {
                if (key == componentNameOf<T>()) ++counts[T::kComponentIndex];
            });
        }
    }
    if (const JsonValue* children = entity.find("children"); children && children->isArray()) {
        for (const JsonValue& child : children->getArray()) countComponents(child, counts);
    }
}

// The entities' elements of a level are handled in parts on the job system's
// threads when there is one: about two parts per thread, none smaller than
// 64 elements. f(part, first, end) handles elements [first, end).
template <typename F>
void forElementParts(JobSystem* jobs, std::size_t count, std::size_t parts, F&& f) {
    runTasks(jobs, parts, [&](std::size_t part) { f(part, count * part / parts, count * (part + 1) / parts); });
}

std::size_t elementParts(JobSystem* jobs, std::size_t count) {
    return std::max<std::size_t>(1, std::min<std::size_t>(taskWays(jobs) * 2, count / 64));
}

// Frees a parsed level's document: the entities' elements, the bulk of it,
// in parts, then the rest.
void releaseDocument(JsonValue& root, JobSystem* jobs) {
    if (JsonValue* entities = root.find("entities"); entities && entities->isArray()) {
        JsonValue::ArrayType& elements = entities->getArray();
        const std::size_t parts = elementParts(jobs, elements.size());
        if (parts > 1) {
            forElementParts(jobs, elements.size(), parts, [&](std::size_t, std::size_t first, std::size_t end) {
                for (std::size_t i = first; i < end; ++i) elements[i] = JsonValue();
            });
        }
    }
    root = JsonValue();
}

// Reads an area file's text into root; why it cannot (logged), or empty.
std::string readAreaFile(const std::string& path, JsonValue& root, JobSystem* jobs) {
    std::string reason;
    {
        File file(path.c_str(), File::Read);
        if (!file.isOpen()) {
            // A file refused for its kind was reported by File already.
            if (file.openError() == 0) return "not a regular file";
            reason = std::strerror(file.openError());
        } else {
            const FileBytes text = file.readBytes(jobs);
            // The level's mistakes said before are said again only when the
            // file changed. Hashed once: a big level's text takes a while.
            const std::uint64_t version = textVersion(text.view());
            if (SaidOnce* memory = SaidOnce::current()) {
                memory->levelStarted();
                memory->reading(path, version);
            }
            JsonJobRunner runner(jobs);
            // Where and why go into the one line below.
            JsonParseFault fault;
            if (!JsonValue::parse(root, text.view(), &runner, fault)) {
                reason = "line " + std::to_string(fault.line) + ", column " + std::to_string(fault.column) + ": " +
                         fault.what;
            } else if (!root.isObject()) {
                reason = "the file holds no JSON object, so it is not an area";
            } else {
                // Read whole or not at all: an object that is no area, or
                // whose entities cannot be read, would leave the level before
                // it in place under this file's name.
                reason = checkAreaObject(root).reason;
                for (const JsonParseFault::RepeatedKey& repeated : fault.repeatedKeys)
                    sayRepeatedKey(path, version, repeated.line, repeated.column, repeated.key);
            }
        }
    }
    if (!reason.empty()) {
        log(LOG_ERROR, "oska::Area::load", __LINE__, "Could not read the area file [%s]: %s", path.c_str(),
            reason.c_str());
    }
    return reason;
}

}  // namespace

std::string Area::takeUnreportedLoadError() {
    if (m_loadErrorReported) return {};
    m_loadErrorReported = true;
    return m_loadError;
}

std::uint64_t Area::takeUnreportedDroppedEntities() {
    if (m_droppedReported) return 0;
    m_droppedReported = true;
    return m_droppedOnLoad;
}

bool Area::load(const std::string& path) {
    Engine* engine = getEngine();
    JobSystem* jobs = engine ? &engine->jobs() : nullptr;
    JsonValue root;
    // The document goes once the level is read, whichever way the read ends,
    // and with it what the heaps hold free after the load.
    struct Release {
        JsonValue& root;
        JobSystem* jobs;
        ~Release() {
            releaseDocument(root, jobs);
            giveFreeHeapBack();
        }
    } release{root, jobs};
    const std::string error = readAreaFile(path, root, jobs);
    if (!error.empty()) {
        // The area is left as it was, its path included: a save cannot put
        // what it holds in place of the file that could not be read.
        m_loadError = path + ": " + error;
        m_loadErrorReported = false;
        return false;
    }
    m_path = path;
    m_loadedPath = path;
    m_playedSteps = 0;
    m_unsavedEdits = false;
    m_loadError.clear();
    read(root, path);
    return true;
}

std::string Area::damageOf(const std::string& path) {
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return {};
    const AreaFileCheck check = checkAreaFile(path);
    return check.state == AreaFileState::Fine ? std::string() : path + ": " + check.reason;
}

void Area::read(const JsonValue& root, const std::string& source) {
    if (!root.isObject()) return;
    Engine* engine = getEngine();
    JobSystem* jobs = engine ? &engine->jobs() : nullptr;
    // Asset names the level gives are reported against its file.
    const AssetSourceFile sourceFile(source);
    // Whatever the camera was moved to look at, the level's own camera is
    // what the file's camera changes (a file without one keeps it).
    if (m_levelCamera) {
        camera.setPosition(m_levelCamera->position);
        camera.setZoom(m_levelCamera->scale);
        m_levelCamera.reset();
    }
    // A key that is none of a level's own is said (a misspelt "entities"
    // would read an empty level).
    static constexpr std::array<std::string_view, 3> kLevelKeys = {"camera", "bounds", "entities"};
    checkContentKeys(root, kLevelKeys);
    if (const JsonValue* cameraJson =
            contentMember(root, "camera", JsonValue::Object, "the camera's object", "the camera keeps its place")) {
        const AssetSourceField field("camera");
        readJsonMembers(camera, *cameraJson);
        sayZoomKept(*cameraJson, camera.scale());
    }
    if (const JsonValue* boundsJson = root.find("bounds")) {
        const AssetSourceField field("bounds");
        readJsonValue(bounds, *boundsJson);
    }

    // A level without entities is saved with "entities" null (or leaves it
    // out): it is an empty level. Anything else but a list the file check
    // refuses; read directly, it leaves the entities as they are.
    const JsonValue* entities = root.find("entities");
    if (entities && !entities->isArray() && !entities->isNull()) return;
    JsonValue none;
    if (!entities || entities->isNull()) entities = &none.setArray();
    // The level being replaced goes whole, switched-off entities included:
    // queued, not freed, they go at the next flush.
    for (EntityList* list : {&activeEntities, &inactiveEntities}) {
        for (Entity* e = list->head(); e;) {
            Entity* next = e->next();
            e->deleteSelf();
            e = next;
        }
    }
    // Room in the pools for every component of the level up front (never
    // beyond what a pool can hold): a pool that grows copies all it holds.
    // Counted in parts.
    const JsonValue::ArrayType& elements = entities->getArray();
    const std::size_t parts = elementParts(jobs, elements.size());
    std::vector<std::array<std::size_t, kComponentKinds>> partCounts(parts);
    forElementParts(jobs, elements.size(), parts, [&](std::size_t part, std::size_t first, std::size_t end) {
        std::size_t counted[kComponentKinds] = {};
        for (std::size_t i = first; i < end; ++i) countComponents(elements[i], counted);
        std::copy(std::begin(counted), std::end(counted), partCounts[part].begin());
    });
    std::size_t counts[kComponentKinds] = {};
    for (const auto& part : partCounts)
        for (std::size_t k = 0; k < kComponentKinds; ++k) counts[k] += part[k];
    forEachComponentKind([&]<typename T>() {
        ComponentPool<T>& pool = activeComponents.pool<T>();
        pool.reserve(std::min<std::size_t>(pool.size() + counts[T::kComponentIndex], kMaxComponentsPerPool));
    });

    // The paths the level's references give are resolved from its roots
    // once it is all read (the reading ends after the names are settled).
    const EntityRef::Reading reading(this, source);
    // Instances whose prefab cannot be had are said once per prefab, after.
    KeptInstances kept;
    t_assetSource.kept = &kept;
    // Entities that find no memory are counted and reported once.
    std::uint64_t dropped = 0;
    for (const JsonValue& element : entities->getArray()) {
        if (!isEntityObject(element, "entities")) continue;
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
                entity->name().c_str(), source.c_str(), e.what());
        }
    }
    t_assetSource.kept = nullptr;
    sayKeptInstances(source, kept);
    // Every name was read as written; namesakes under one parent (the
    // file's own mistake) are told apart now, and said.
    Entity::numberNamesakes(*this, nullptr, source, true);
    m_droppedOnLoad = dropped;
    m_droppedReported = dropped == 0;
    if (dropped != 0) {
        log(LOG_ERROR, "oska::Area::load", __LINE__,
            "Ran out of entity memory while loading [%s]: %llu entities were dropped", source.c_str(),
            static_cast<unsigned long long>(dropped));
    }
}

void Area::write(JsonValue& root) {
    root.setObject();
    // The level's camera, not where it was moved to look around.
    if (m_levelCamera) {
        Camera level = camera;
        level.setPosition(m_levelCamera->position);
        level.setZoom(m_levelCamera->scale);
        writeJsonValue(level, root["camera"]);
    } else {
        writeJsonValue(camera, root["camera"]);
    }
    writeJsonValue(bounds, root["bounds"]);
    // The roots in their order, which a read gives back.
    JsonValue& entities = root["entities"];
    for (const auto& [key, e] : m_roots) {
        if (!e->isSerializable()) continue;
        if (!entities.isArray()) entities.setArray();
        Entity::write(*e, entities.getArray().emplace_back());
    }
}

namespace {

bool saveFailed(const std::string& path, const char* why, std::string* reason) {
    log(LOG_ERROR, "oska::Area::save", __LINE__, "Could not save the area [%s]: %s", path.c_str(), why);
    if (reason) *reason = why;
    return false;
}

}  // namespace

bool Area::save(const std::string& path, std::string* reason) {
    JsonValue root;
    try {
        write(root);
    } catch (const std::exception& e) {
        return saveFailed(path, e.what(), reason);
    }
    return saveObject(root, path, reason);
}

bool Area::saveObject(const JsonValue& root, const std::string& path, std::string* reason) {
    std::string text;
    try {
        JsonValue::write(root, text, true, 4, 0);
    } catch (const std::exception& e) {
        return saveFailed(path, e.what(), reason);
    }
    if (!writeFileAtomically(path.c_str(), text)) {
        const std::string why = std::strerror(errno);
        log(LOG_ERROR, "oska::Area::save", __LINE__, "Could not write the area file [%s]: %s", path.c_str(), why.c_str());
        if (reason) *reason = why;
        return false;
    }
    return true;
}

}  // namespace oska
