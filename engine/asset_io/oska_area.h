#pragma once
// A level: its entities (active and inactive lists), their components (two
// storages of eleven pools), the behaviour list the behaviour system runs, the
// camera, the bounds and the queue of entities waiting to be freed.

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/data_structures/oska_entity_list.h"
#include "engine/ecs/oska_component_types.h"
#include "engine/ecs/oska_name_counts.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class Behavior;
class JsonValue;
class Entity;
struct ContactData;
struct Ray;

// Grid layers of 32-bit cells; nothing in the game adds layers yet.
class GridLayers {
public:
    struct Layer {
        std::int32_t* cells;
        std::uint32_t width;
        std::uint32_t height;
    };
    struct Cell {
        std::int32_t* cell;
        std::uint32_t width;
    };

    explicit GridLayers(Allocator* allocator) : m_allocator(allocator) {}
    ~GridLayers() { clear(); }
    GridLayers(const GridLayers&) = delete;
    GridLayers& operator=(const GridLayers&) = delete;

    void addLayer(std::uint32_t width, std::uint32_t height);
    // {null, 0} (after an assertion) for an index out of range.
    Cell layerCell(std::size_t layer, std::uint32_t x, std::uint32_t y);
    void clear();
    const std::vector<Layer>& layers() const { return m_layers; }

private:
    Allocator* m_allocator;
    AssetHandle<void> m_asset;
    // Part of the store's layout; nothing reads them yet.
    [[maybe_unused]] std::uint64_t m_value = 0;
    std::vector<Layer> m_layers;
    [[maybe_unused]] std::uint8_t m_flag = 255;
};

class Area {
public:
    explicit Area(Allocator* allocator);
    ~Area();
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;

    Allocator* allocator() const { return m_allocator; }

    Entity* createEntity(const std::string& name);
    void createEntities(Entity** out, std::size_t count, const std::string& name);
    // The first active entity with exactly this name (deleted ones included).
    Entity* findEntity(std::string_view name) const;
    // The same, not deleted, remembered until an entity of that name is made,
    // renamed, moved, switched on or off, deleted or freed (pathStamp): what
    // is looked up at every step (the players) without a walk of the area.
    Entity* findEntityKept(std::string_view name);

    // The roots: the entities without a parent that are not deleted,
    // switched on or off, in their order (the order a save writes and the
    // Scene list shows). A new root, or an entity made a root, goes last;
    // switching one on or off keeps its place.
    const std::map<std::uint64_t, Entity*>& roots() const { return m_roots; }
    // The first root with exactly this name, or null: a lookup in a table.
    Entity* rootNamed(std::string_view name) const;
    // The same among the roots a save writes (serializable ones).
    Entity* savedRootNamed(std::string_view name) const;
    // Whether a serializable root other than `except` has exactly this name
    // (what root naming keeps unique).
    bool rootNameTaken(std::string_view name, const Entity* except) const;
    // Puts the root at that place in the order (an undo puts a root back
    // where it stood): false, with nothing changed, when the entity is no
    // root or another root holds the place.
    bool placeRoot(Entity& root, std::uint64_t key);
    void removeFromActivationList(Behavior* behavior);
    void queueForDestruction(Entity* entity);
    void flushDestroyed();
    void destroyEntities(Entity* const* entities, std::size_t count);
    void destroyEntity(Entity* entity);
    void clearEntities();

    // Reads an area file: "camera" (over the level's camera: looking around
    // ends) and "bounds" when they are objects; every entity of the area,
    // active or not, is queued for deletion and one root entity is created
    // per element of "entities" (those stored inactive come back inactive);
    // "entities" null, as a level without entities is saved, or left out,
    // gives an empty level. A file that cannot be read whole (it does not
    // open, its text is not JSON, the value is not an object, it has none of
    // an area's members, or its "entities" is neither a list nor null)
    // changes nothing, not even the path: false, and loadError() says why.
    // Otherwise the path is remembered, the played steps and the unsaved
    // edits start again from none, and true is returned.
    bool load(const std::string& path);
    // Why the last load failed ("<path>: line 12, column 5: expected ...");
    // empty after a load that read its file.
    const std::string& loadError() const { return m_loadError; }
    // The last failed load's loadError() the first time it is asked for
    // since that load (so that whoever shows it shows it once); empty
    // otherwise.
    std::string takeUnreportedLoadError();
    // How many entity objects the last level read left out because entity
    // memory ran out; 0 when it all fit. Such a level is not whole, and a
    // save over its file would lose them.
    std::uint64_t droppedOnLoad() const { return m_droppedOnLoad; }
    // droppedOnLoad() the first time it is asked for since that read (so
    // that whoever shows it shows it once); 0 otherwise.
    std::uint64_t takeUnreportedDroppedEntities();
    // Why the file at path cannot be read as an area, in the words of
    // loadError(); empty when it reads, and when there is no file there.
    static std::string damageOf(const std::string& path);
    // Reads an area object as load reads a file's text; `source` names it in
    // what is reported. The path stays as it was. Nothing refuses the object
    // here: an "entities" neither a list nor null leaves the entities alone.
    void read(const JsonValue& root, const std::string& source);
    // Writes the camera (the level's, see lookAround), the bounds and every
    // serializable root entity not queued for deletion with their subtrees,
    // in the roots' order (roots()); "entities" is null when there is none.
    // A read gives back every name, parent, place among siblings and
    // switched-off state. The file is replaced only once the whole
    // text is written; false (logged) when that fails, with the reason
    // (the system's words, such as "Read-only file system") in reason when
    // it is given.
    bool save(const std::string& path, std::string* reason = nullptr);
    // The object save writes, built in memory (throws what the writer throws).
    void write(JsonValue& root);
    // Writes an area object as save writes its own; false (logged) on failure.
    static bool saveObject(const JsonValue& root, const std::string& path, std::string* reason = nullptr);

    // The owner of the nearest active rigid body whose family shares a bit
    // with the ray's mask and whose collider the segment crosses, or null. On
    // a hit the distance (and, when asked for, the hit record, whose depth is
    // the part of the segment beyond the hit) are written; otherwise they are
    // left alone. Bodies without a collider of their own are circles of the
    // static collider's radius.
    Entity* raycast(Ray& ray, float* outDistance, ContactData* outHit);

    const std::string& path() const { return m_path; }
    // Names another file as the area's own (the editor saved it under that
    // name); what was read stays as it is.
    void setPath(const std::string& path) { m_path = path; }
    // The file the last successful load read, whatever setPath named since.
    const std::string& loadedPath() const { return m_loadedPath; }

    // The fixed steps that ran the systems' frame update on the area (play,
    // or a pause that runs them) since a load last read it: 0 while it is
    // what its file made it. The engine counts them.
    std::uint64_t playedSteps() const { return m_playedSteps; }
    // The camera the game moves while it plays is the level's: a save of the
    // played level writes it (looking around ends).
    void notePlayedStep() {
        ++m_playedSteps;
        m_levelCamera.reset();
    }
    void setPlayedSteps(std::uint64_t steps) { m_playedSteps = steps; }
    // Whether someone edited the area since a load last read it or they
    // saved it; a load clears it, whoever edits and saves sets and clears it.
    bool unsavedEdits() const { return m_unsavedEdits; }
    void setUnsavedEdits(bool edited) { m_unsavedEdits = edited; }

    // Where the camera stands and how far it zooms (x, y and z scale): what
    // a save writes of it besides its background colour.
    struct CameraPlacement {
        glm::vec3 position{0.0f};
        glm::vec3 scale{1.0f};
        bool operator==(const CameraPlacement&) const = default;
    };
    static CameraPlacement placementOf(const Camera& camera) { return {camera.position(), camera.scale()}; }
    // The camera is about to move only to look around the level (the
    // editor's view pans, zooms, centres on an entity): the level keeps the
    // placement it has now, and a save writes that one wherever the camera
    // is moved to look, until stopLookingAround, a played step or a read
    // gives the level its camera again. Nothing when already looking around.
    void lookAround() {
        if (!m_levelCamera) m_levelCamera = placementOf(camera);
    }
    bool lookingAround() const { return m_levelCamera.has_value(); }
    // The placement a save writes: the one kept while looking around, else
    // the camera's own.
    CameraPlacement levelCamera() const { return m_levelCamera ? *m_levelCamera : placementOf(camera); }
    // The camera where it stands now is the level's again (its fields were
    // set to it).
    void stopLookingAround() { m_levelCamera.reset(); }

    Camera camera;
    std::vector<Behavior*> activationList;
    // Counts removals from activationList, so passes over a snapshot of it can
    // tell whether a behaviour may have gone meanwhile.
    std::uint64_t behaviorRemovals = 0;
    ComponentStorage activeComponents;
    ComponentStorage inactiveComponents;
    GridLayers gridLayers;
    // The names of the roots that are serializable (what reaches a file),
    // as root naming counts them (kept by the entities themselves).
    NameCounts entityNames;
    EntityList activeEntities;
    EntityList inactiveEntities;
    std::vector<Entity*> destructionQueue;
    Rect2f bounds{};

    // Points every active rigid body at its owner's collider again, after
    // components moved inside their pools.
    void refreshColliderLinks();

    // Called whenever entities of any area were freed (a flush, a direct
    // destruction, a clear), once for the batch: whoever keeps lists of
    // entities by their identities (the editor's selection) drops the ones
    // that are gone. One hook at a time; null for none.
    using FreedHook = void (*)();
    static void setFreedHook(FreedHook hook);

    // Names looked up by paths are watched: each one's stamp moves on (to a
    // number no stamp had before) whenever an entity of that name is made,
    // renamed to or from it, put under another parent (or none), deleted,
    // freed, or saved or no longer saved. A path's stamp, the greatest of
    // its names', stays the same exactly while what the path names cannot
    // have changed, so a lookup that found nothing (or something) is made
    // again only then, whatever else is made meanwhile (every bullet).
    // Switching an entity on or off moves its name's stamp on too.
    std::uint64_t pathStamp(std::string_view path);
    void noteNameChange(std::string_view name) {
        if (m_nameStamps.empty()) return;
        if (const auto found = m_nameStamps.find(name); found != m_nameStamps.end()) found->second = ++m_stampClock;
    }
    // What the path names now, by EntityRef's rules (EntityRef::findPath),
    // remembered until the path's stamp moves on.
    Entity* entityAtPath(const std::string& path);

private:
    friend class Entity;
    // The entity joins the roots, last (or at key when it is given and free).
    void enrollRoot(Entity& entity, std::uint64_t key = 0);
    void dropRoot(Entity& entity);
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::map<std::uint64_t, Entity*> m_roots;
    // name -> the roots of that name, in no order
    std::unordered_map<std::string, std::vector<Entity*>, NameHash, std::equal_to<>> m_rootsByName;
    std::uint64_t m_nextRootKey = 1;

    Allocator* m_allocator;
    std::string m_path;
    std::string m_loadedPath;
    std::uint64_t m_playedSteps = 0;
    bool m_unsavedEdits = false;
    std::optional<CameraPlacement> m_levelCamera;  // kept while looking around
    std::string m_loadError;
    bool m_loadErrorReported = true;
    std::uint64_t m_droppedOnLoad = 0;
    bool m_droppedReported = true;
    std::vector<Entity*> m_flushing;  // the batch a flush is freeing
    // name -> how often an entity of it appeared or went, for watched names
    std::unordered_map<std::string, std::uint64_t, NameHash, std::equal_to<>> m_nameStamps;
    std::uint64_t m_stampClock = 0;
    struct PathLookup {
        std::uint64_t stamp = 0;
        std::uint64_t found = 0;  // serial number, or 0
    };
    std::unordered_map<std::string, PathLookup, NameHash, std::equal_to<>> m_pathLookups;
    std::unordered_map<std::string, PathLookup, NameHash, std::equal_to<>> m_nameLookups;
};

}  // namespace oska
