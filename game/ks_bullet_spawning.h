#pragma once
// The functions that make every projectile of the game: a bullet entity from a
// prefab, placed, given a lifetime and a way to move, and, when its shooter
// is known, the shooter's attack on contact.

#include <string>

#include <glm/vec2.hpp>

namespace oska {
class Area;
class Entity;
}  // namespace oska

namespace game {

// A new root entity of the area made an instance of the prefab, or null for
// an empty path or a prefab without a file: the asset manager would make an
// empty, inactive instance that nothing runs or removes, so none is made
// (the asset manager logs the missing file the first time it is asked).
oska::Entity* instantiatePresentPrefab(oska::Area& area, const std::string& path);
// Says that the user (a bullet's impact decal, say) goes without the prefab:
// once for the level, naming the first entity that met it and counting the
// others (oska::sayEntityMistake); nothing when a field naming the prefab
// said its file was missing (oska::Assets::saidMissingWhereNamed).
void reportMissingPrefab(const oska::Entity& entity, const char* user, const std::string& path);

// An instance of the prefab in the area, placed at the position (keeping the
// prefab's z), stripped of the prefab's behaviours and given a lifetime in
// seconds. Null when the prefab cannot be instantiated: an empty name, or a
// prefab without a file (the asset manager logs that miss once per name); no
// entity is left behind then.
oska::Entity* createBulletEntity(oska::Area& area, const std::string& prefabName, const glm::vec2& position,
                                 float lifetime);

// The general bullet: flies along the normalised direction at the speed (a
// zero direction gives a bullet that stands still). When the shooter has a
// combat component the bullet carries the shooter's attack, as it is now, and
// deals it on contact; a combat component the prefab gives the bullet is kept.
oska::Entity* spawnBullet(oska::Area& area, const std::string& prefabName, const glm::vec2& position,
                          const glm::vec2& direction, float lifetime, float speed, oska::Entity* shooter);

// The homing bullet: starts with velocity direction x speed (direction as
// given) when it has a rigid body and steers towards the target. It deals no
// damage of its own.
oska::Entity* spawnBulletWithVelocity(oska::Area& area, const std::string& prefabName, const glm::vec2& position,
                                      const glm::vec2& direction, oska::Entity* target, float lifetime, float speed,
                                      float maxForce, float arriveRadius);

// A bullet that keeps the prefab's own behaviours: a lifetime is added only
// when the prefab has none, and a straight-flying movement of the prefab gets
// the direction and speed. The shooter's attack as in spawnBullet.
oska::Entity* spawnPrefabBullet(oska::Area& area, const std::string& prefabName, const glm::vec2& position,
                                const glm::vec2& direction, float lifetime, float speed, oska::Entity* shooter);

// Seconds for which an enemy that fired stays held in view.
inline constexpr float kShooterHeldSeconds = 4.0f;

// Holds an enemy shooter (one with an enemy's combat component) in the
// camera's view for kShooterHeldSeconds (see CameraMovementSystem::
// holdInView). Every spawn above that knows its shooter calls it; nothing
// for a null shooter or one of another kind.
void holdShooterInView(oska::Entity* shooter);

}  // namespace game
