#pragma once
// Entities built in code rather than from prefabs: each builder creates one
// named entity in the area with its components (materials from the game's
// material table) and returns it.

#include <cstdint>
#include <glm/vec2.hpp>

namespace oska {
class Area;
class Entity;
}  // namespace oska

namespace game {

// An immovable box of the size at (position, -10) that players, drones and
// enemy bullets collide with. No sprite: callers give it their own.
oska::Entity* makePlatform(oska::Area& area, glm::vec2 position, glm::vec2 size);

// The static backdrops.
oska::Entity* makeBackground(oska::Area& area);
oska::Entity* makeCityBackground(oska::Area& area);

// One of the five building pictures (kind 0..4), its top-left corner at the
// position; null (nothing created) for any other kind.
inline constexpr std::int32_t kBuildingKindCount = 5;
oska::Entity* makeBuilding(oska::Area& area, std::int32_t kind, glm::vec2 position);

// A trigger strip that hurts players touching it.
oska::Entity* makeBarbedWire(oska::Area& area, glm::vec2 position, glm::vec2 size);
// An immovable box of the destructable family.
oska::Entity* makeDestructableWall(oska::Area& area, glm::vec2 position, glm::vec2 size);
// A thin ledge with its own picture.
oska::Entity* makeFloatingPlatform(oska::Area& area, glm::vec2 position, glm::vec2 size);

// The healing objects.
oska::Entity* makeHealthPickup(oska::Area& area, glm::vec2 position);
oska::Entity* makeHealthPlatform(oska::Area& area, glm::vec2 position);
oska::Entity* makeHealthStation(oska::Area& area, glm::vec2 position);

// The enemies and the street light.
oska::Entity* makeGroundEnemy(oska::Area& area, glm::vec2 position);
// A drone body with its eye and charged looks as children ("Eye",
// "DroneCharged", "EyeCharged"), a cone light and an audio component.
oska::Entity* makeDrone(oska::Area& area, glm::vec2 position);
oska::Entity* makeStreetLight(oska::Area& area, glm::vec2 position);

// The two players with their movement behaviour (controllers 0 and 1). Their
// sprite sheets and Player One's footstep come from the game's static
// handles, which start empty.
oska::Entity* makePlayerOne(oska::Area& area);
oska::Entity* makePlayerTwo(oska::Area& area);

}  // namespace game
