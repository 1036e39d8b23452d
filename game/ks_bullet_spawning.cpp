#include "game/ks_bullet_spawning.h"

#include <algorithm>
#include <set>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_math.h"

namespace game {

namespace {

// A prefab read from its file, or null for an empty path or a missing file.
const oska::Prefab* presentPrefab(oska::Assets& assets, const std::string& path) {
    if (path.empty()) return nullptr;
    const oska::Prefab* prefab = assets.findPrefab(path);
    return prefab && (prefab->flags & oska::ENTITY_ACTIVE) ? prefab : nullptr;
}

// An instance of the prefab placed at the position, with the z of the
// prefab's own transform (a root instance does not take the prefab's
// position); or null. A bullet of a prefab without a file would never run its
// lifetime out and stay in the area for good, so none is made.
oska::Entity* instantiateBullet(oska::Area& area, const std::string& prefabName, const glm::vec2& position) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return nullptr;
    const oska::Prefab* prefab = presentPrefab(engine->assets(), prefabName);
    if (!prefab) return nullptr;
    const float z = prefab->transform.localPosition().z;
    oska::Entity* bullet = engine->assets().instantiatePrefab(area, prefabName);
    if (!bullet) return nullptr;
    bullet->transform().setPosition(glm::vec3(position.x, position.y, z));
    return bullet;
}

// A bullet that could not be completed is deleted (logged) instead of fired.
oska::Entity* dropBullet(oska::Entity& bullet) {
    oska::log(oska::LOG_ERROR, "game::spawnBullet", __LINE__,
              "The bullet [%s] could not be given its behaviours (out of memory); it is not fired",
              bullet.name().c_str());
    bullet.deleteSelf();
    return nullptr;
}

// The shooter's attack, as it is now, dealt by the bullet itself on contact.
// What the bullet already carries is kept.
void armBullet(oska::Entity& bullet, oska::Entity* shooter) {
    if (!shooter) return;
    const oska::CombatComponent* shooterCombat = shooter->getComponent<oska::CombatComponent>();
    if (!shooterCombat) return;
    const float attack = shooterCombat->attack_amt;
    bullet.addComponent<oska::CombatComponent>(attack, oska::CombatEntityType::NEUTRAL);
    bullet.add<AttackOnContact>(&bullet);
}

}  // namespace

oska::Entity* instantiatePresentPrefab(oska::Area& area, const std::string& path) {
    oska::Engine* engine = oska::getEngine();
    if (!engine || !presentPrefab(engine->assets(), path)) return nullptr;
    return engine->assets().instantiatePrefab(area, path);
}

void reportMissingPrefab(const oska::Entity& entity, const char* user, const std::string& path) {
    // A prefab said missing where a field names it is not said again here.
    if (oska::Engine* engine = oska::getEngine(); engine && engine->assets().saidMissingWhereNamed(path)) return;
    const std::string what = "the prefab [" + path + "] could not be made, so there is none.";
    oska::sayEntityMistake("game::reportMissingPrefab", __LINE__, oska::LOG_WARNING, entity, user ? user : "", what,
                           std::string(user ? user : "") + " of the entity [" + oska::entityShown(entity) + "]: " + what);
}

oska::Entity* createBulletEntity(oska::Area& area, const std::string& prefabName, const glm::vec2& position,
                                 float lifetime) {
    oska::Entity* bullet = instantiateBullet(area, prefabName, position);
    if (!bullet) return nullptr;
    // The bullet's behaviours are decided here, not by the prefab.
    bullet->removeAllBehaviors();
    // A bullet that could not be given its lifetime (out of memory) would
    // never go: it is not fired.
    if (!bullet->add<TimedDestruction>(lifetime)) return dropBullet(*bullet);
    return bullet;
}

void holdShooterInView(oska::Entity* shooter) {
    if (!shooter) return;
    const oska::CombatComponent* combat = shooter->getComponent<oska::CombatComponent>();
    if (!combat || combat->type != oska::CombatEntityType::ENEMY) return;
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    if (auto* camera = engine->getSystem<oska::CameraMovementSystem>())
        camera->holdInView(*shooter, kShooterHeldSeconds);
}

oska::Entity* spawnBullet(oska::Area& area, const std::string& prefabName, const glm::vec2& position,
                          const glm::vec2& direction, float lifetime, float speed, oska::Entity* shooter) {
    oska::Entity* bullet = createBulletEntity(area, prefabName, position, lifetime);
    if (!bullet) return nullptr;
    holdShooterInView(shooter);
    armBullet(*bullet, shooter);
    if (!bullet->add<BulletMovement>(direction, speed)) return dropBullet(*bullet);
    return bullet;
}

oska::Entity* spawnBulletWithVelocity(oska::Area& area, const std::string& prefabName, const glm::vec2& position,
                                      const glm::vec2& direction, oska::Entity* target, float lifetime, float speed,
                                      float maxForce, float arriveRadius) {
    oska::Entity* bullet = createBulletEntity(area, prefabName, position, lifetime);
    if (!bullet) return nullptr;
    if (oska::RigidBodyComponent* body = bullet->getComponent<oska::RigidBodyComponent>())
        body->velocity = direction * speed;
    if (!bullet->add<HomingBullet>(target, speed, maxForce, arriveRadius)) return dropBullet(*bullet);
    return bullet;
}

oska::Entity* spawnPrefabBullet(oska::Area& area, const std::string& prefabName, const glm::vec2& position,
                                const glm::vec2& direction, float lifetime, float speed, oska::Entity* shooter) {
    oska::Entity* bullet = instantiateBullet(area, prefabName, position);
    if (!bullet) return nullptr;
    if (!bullet->add<TimedDestruction>(lifetime)) return dropBullet(*bullet);
    holdShooterInView(shooter);
    if (BulletMovement* movement = bullet->get<BulletMovement>()) {
        movement->setDirection(safeNormalize(direction));
        movement->setSpeed(speed);
    }
    armBullet(*bullet, shooter);
    return bullet;
}

}  // namespace game
