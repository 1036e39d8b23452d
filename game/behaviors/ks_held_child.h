#pragma once
// A child a behaviour drives (a drone's "Eye", a station's "Prompt"), known
// by its name. Deleting it leaves the behaviour without it rather than
// handing its work to whichever child comes to stand in its place; once it
// is back (an undo), or another child takes that name, the behaviour takes
// it up again.

#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"

namespace game {

class HeldChild {
public:
    explicit HeldChild(const char* name) : m_child(name) {}
    // A copy (a behaviour copied onto another entity) looks for its own.
    HeldChild(const HeldChild& other) : m_child(other.m_child.path()) {}
    HeldChild& operator=(const HeldChild& other) {
        if (this != &other) m_child.setPath(other.m_child.path());
        return *this;
    }

    // The child of that name while it is there, else null.
    oska::Entity* get(const oska::Entity& owner) { return m_child.getBelow(owner); }

private:
    oska::EntityRef m_child;
};

// The names of the children the game's behaviours drive.
inline constexpr const char* kDroneEyeName = "Eye";
inline constexpr const char* kEnemyShieldName = "Shield";
inline constexpr const char* kStationPromptName = "Prompt";

}  // namespace game
