#pragma once
// The AI actions that fire bullets, and their records. ShootData is also used
// on its own by shooters that fire without an action list.

#include <glm/vec2.hpp>
#include <string>
#include <tuple>

#include "engine/ai/oska_action_list.h"
#include "engine/ecs/oska_entity.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class JsonValue;
}  // namespace oska

namespace game {

// Bullet settings of a shooter. Read and written like the other AI records:
// "bullet_prefab", "speed", "life_time" (default 0.1 when absent),
// "spawn_offset"; `direction` is never stored.
struct ShootData {
    explicit ShootData(oska::Entity* owner = nullptr) : owner(owner) {}

    void setDirection(const glm::vec2& d) { direction = d; }
    void read(const char* key, const oska::JsonValue& parent);
    void write(const char* key, oska::JsonValue& parent) const;
    // Editor fields in a tree node titled label; true when something changed.
    bool inspect(const char* label);
    // Debug circle at the owner's world position + spawn_offset.
    void drawSpawnPoint() const;
    static auto fields() {
        using S = ShootData;
        return std::make_tuple(
            field("bullet_prefab", &S::bullet_prefab)
                .orIfMissing(oska::PrefabLink{})
                .namingFile(oska::kPrefabKind)
                .hidden(),
            field("speed", &S::speed).orIfMissing(1.0f).notBelow(1e-5f),
            field("life_time", &S::life_time).orIfMissing(0.1f).shown("life time").notBelow(1e-5f),
            field("spawn_offset", &S::spawn_offset).orIfMissing(glm::vec2(0.0f, 0.0f)).shown("spawn offset"),
            shownOnly(
                "prefab", +[](S& s) -> std::string& { return s.bullet_prefab.prefab_path; })
                .shownAt(0));
    }

    oska::Entity* owner;
    oska::PrefabLink bullet_prefab;
    glm::vec2 direction{0.0f, 0.0f};
    glm::vec2 spawn_offset{0.0f, 0.0f};
    float life_time = 1.0f;
    float speed = 1.0f;
};

// ShootData plus the homing settings: "max_force", "arrive_radius".
struct ShootHomingData : ShootData {
    ShootHomingData(oska::Entity* owner = nullptr, oska::Entity* t = nullptr) : ShootData(owner) { setTarget(t); }

    void setDirectionAndTarget(const glm::vec2& d, oska::Entity* t) {
        direction = d;
        setTarget(t);
    }
    void setTarget(oska::Entity* t) { target = oska::EntityHandle(t); }
    void read(const char* key, const oska::JsonValue& parent);
    void write(const char* key, oska::JsonValue& parent) const;
    // ShootData's fields in a node "basic", then the homing ones.
    bool inspect(const char* label);
    // The homing settings; the plain ones are ShootData's.
    static auto fields() {
        using S = ShootHomingData;
        return std::make_tuple(
            field("max_force", &S::max_force).orIfMissing(0.1f).shown("max force").notBelow(1e-5f),
            field("arrive_radius", &S::arrive_radius).orIfMissing(0.3f).shown("arrive radius").notBelow(0.0f));
    }

    // Held by its identity: a target deleted meanwhile (the editor, a
    // script) is done without until it is back.
    oska::EntityHandle target;
    float max_force = 0.1f;
    float arrive_radius = 0.3f;
};

// Plays the owner's "laser" effect and spawns one bullet on every pass it is
// not skipped; a blocking timer in front of it sets the rate.
class ShootBasic final : public oska::AIAction {
public:
    explicit ShootBasic(ShootData* data) : oska::AIAction("ShootBasic"), data(data) {}
    void update(oska::AIActionList& list, float dt) override;

    ShootData* data;
};

// Spawns one homing bullet toward the record's target on every pass; nothing
// without a target.
class ShootHoming final : public oska::AIAction {
public:
    explicit ShootHoming(ShootHomingData* data) : oska::AIAction("ShootHoming"), data(data) {}
    void update(oska::AIActionList& list, float dt) override;

    ShootHomingData* data;
};

}  // namespace game
