#pragma once
// The game's AI action types and the records that parametrise them. An action
// never owns its record: it points at a record the behaviour owns (or one kept
// in the manager's blackboard), so the behaviour, its callbacks, the JSON
// reader and writer and the editor all work on the same values while the
// action runs. A record must outlive every action that points at it.
//
// Records read their values from parent[key] (an absent key leaves the record
// unchanged; an absent field takes its default; a number field holding another
// kind reads as 0; a vec2 field that is not an object is left as it was) and
// write them back under the same key.

#include <cstddef>
#include <functional>
#include <glm/vec2.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ai/oska_action_list.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
class JsonValue;
}  // namespace oska

namespace game {

// ---- BlockIf ----------------------------------------------------------------------------

using BlockIfPredicate = std::function<bool(oska::AIAction&, oska::AIActionList&, float)>;

// Blocks its lanes exactly while the predicate returns true; an empty
// predicate never blocks. Never finishes.
class BlockIf final : public oska::AIAction {
public:
    explicit BlockIf(BlockIfPredicate* predicate) : oska::AIAction("BlockIf"), predicate(predicate) {}
    void update(oska::AIActionList& list, float dt) override;

    BlockIfPredicate* predicate;
};

// ---- JumpToList -------------------------------------------------------------------------

// Makes the named list the active one (from the next manager update on). An
// empty name does nothing. Never blocks, never finishes.
class JumpToList final : public oska::AIAction {
public:
    explicit JumpToList(std::string* listName) : oska::AIAction("JumpToList"), listName(listName) {}
    void update(oska::AIActionList& list, float dt) override;

    std::string* listName;
};

// ---- Patrol -----------------------------------------------------------------------------

struct PatrolWayPointsData {
    explicit PatrolWayPointsData(oska::Entity* owner = nullptr) : owner(owner) {}

    // spawn_pos = the owner's local position; points = rel_points + spawn_pos.
    void commit();
    // "rel_points", "max_speed", "max_force", "arrive_radius"; with an owner
    // also "spawn_pos" (default: the owner's local position), which moves the
    // owner there, then commits.
    void read(const char* key, const oska::JsonValue& parent);
    // "rel_points", "max_speed", "max_force", "arrive_radius", "spawn_pos".
    void write(const char* key, oska::JsonValue& parent) const;
    // Editor fields in a tree node titled label, under the spawn position and
    // above a button that commits; true when something changed.
    bool inspect(const char* label);
    static auto fields() {
        using P = PatrolWayPointsData;
        return std::make_tuple(
            field("rel_points", &P::rel_points).orIfMissing(kDefaultRelPoints).shown("points").shownAt(4),
            field("max_speed", &P::max_speed).orIfMissing(1.0f).shown("max speed").atLeast(1e-5f),
            field("max_force", &P::max_force).orIfMissing(0.1f).shown("max force").atLeast(1e-5f),
            field("arrive_radius", &P::arrive_radius)
                .orIfMissing(0.3f)
                .shown("arrive radius (= 0.0f means disabled)")
                .atLeast(0.0f),
            field("spawn_pos", &P::spawn_pos).readWith(&P::readSpawnPosition).hidden());
    }
    // Way point labels, arrival circles and drag handles, from the owner's
    // debug-draw hook.
    void drawEditor();

    static inline const std::vector<glm::vec2> kDefaultRelPoints{{-1.0f, 0.0f}, {1.0f, 0.0f}};

    oska::Entity* owner;
    // World positions the patrol drives to, rebuilt by commit.
    std::vector<glm::vec2> points{{-1.0f, 0.0f}, {1.0f, 0.0f}};
    float max_speed = 1.0f;
    // 0 means unlimited steering.
    float max_force = 0.1f;
    // 0 means no slow-down near a way point.
    float arrive_radius = 0.3f;
    // Relative to spawn_pos.
    std::vector<glm::vec2> rel_points{{-1.0f, 0.0f}, {1.0f, 0.0f}};
    glm::vec2 spawn_pos{0.0f, 0.0f};

private:
    // Only with an owner: "spawn_pos" (default: the owner's local position),
    // which moves the owner there, then the points are committed. From a
    // copy kept to bring the owner back (KeptIdentities) the owner stays
    // where the copy put it, and the points lie around the spawn point read.
    static void readSpawnPosition(PatrolWayPointsData& data, const oska::JsonValue& object);
};

// Drives the owner from way point to way point (arrival at squared distance
// below 0.5): by steering its rigid body, or by moving its transform when it
// has none. Never blocks, never finishes.
class PatrolWayPoints final : public oska::AIAction {
public:
    explicit PatrolWayPoints(PatrolWayPointsData* data) : oska::AIAction("Patrol Way Points"), data(data) {}
    void onEnter() override;
    void update(oska::AIActionList& list, float dt) override;

    PatrolWayPointsData* data;
    // The way point driven to.
    std::size_t index = 0;
};

// ---- ActionEvent ------------------------------------------------------------------------

struct ActionEventData {
    std::function<void(oska::AIAction&)> onEnter;
    std::function<void(oska::AIAction&, oska::AIActionList&, float)> onUpdate;
    std::function<void(oska::AIAction&)> onExit;
};

// Calls the record's callbacks (each when set). Never sets its own flags; the
// callbacks may.
class ActionEvent final : public oska::AIAction {
public:
    explicit ActionEvent(ActionEventData* data) : oska::AIAction("ActionEvent"), data(data) {}
    void onEnter() override;
    void update(oska::AIActionList& list, float dt) override;
    void onExit() override;

    ActionEventData* data;
};

// ---- helpers ----------------------------------------------------------------------------

// from moved toward `to` by at most maxDistance; `to` when it is that close.
glm::vec2 moveTowards(const glm::vec2& from, const glm::vec2& to, float maxDistance);

// Editor list of vec2 values with add-before/after and remove; true when a
// value changed or an element was added or removed.
bool inspectVec2List(const char* label, std::vector<glm::vec2>& list);

}  // namespace game
