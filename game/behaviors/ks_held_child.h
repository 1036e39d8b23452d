#pragma once
// A child a behaviour drives (a drone's "Eye", a station's "Prompt", a
// player's "mask"), known by its name below the behaviour's entity: the
// same rule while the program runs and after a save and a read. Renamed,
// it is no longer that child; deleted, the behaviour does without it; once
// a child of that name is there again (an undo, a rename, a new child) the
// behaviour takes it up. The child found is held by its identity until an
// entity of one of its names appears or goes.

#include <cstdint>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"

namespace game {

class HeldChild {
public:
    explicit HeldChild(std::string name) : m_name(std::move(name)) {}
    // A copy (a behaviour copied onto another entity) looks for its own.
    HeldChild(const HeldChild& other) : m_name(other.m_name) {}
    HeldChild& operator=(const HeldChild& other) {
        if (this != &other) {
            m_name = other.m_name;
            m_lookedIn = nullptr;
            m_held.reset();
        }
        return *this;
    }

    // The child of that name (a path of names below the owner) while it is
    // there, else null. Looked for again only once an entity of one of the
    // path's names appeared or went (Area::pathStamp), or the owner changed.
    oska::Entity* get(const oska::Entity& owner) {
        oska::Area& area = owner.area();
        const std::uint64_t stamp = area.pathStamp(m_name);
        if (m_lookedIn != &area || m_lookedAt != stamp || m_owner != owner.serial()) {
            m_held = oska::EntityHandle(oska::EntityRef::findBelow(owner, m_name));
            m_lookedIn = &area;
            m_lookedAt = stamp;
            m_owner = owner.serial();
        }
        return m_held.get();
    }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    oska::EntityHandle m_held;
    const oska::Area* m_lookedIn = nullptr;
    std::uint64_t m_lookedAt = 0;
    std::uint64_t m_owner = 0;
};

// The names of the children the game's behaviours drive.
inline constexpr const char* kDroneEyeName = "Eye";
inline constexpr const char* kEnemyShieldName = "Shield";
inline constexpr const char* kStationPromptName = "Prompt";

}  // namespace game
