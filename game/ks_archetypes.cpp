/*
 * Builds the ready-made entities of a level: players, platforms, scenery, hazards, health spots,
 * enemies and lights. Each maker asks the area for a named entity, hands it to small helpers that
 * add a body, collider or sprite, sets its place and behaviour, and returns it. A null return
 * means that no entity was made; a component that could not be added is skipped, and the entity is
 * still returned. Order matters among the helpers: friction and rotation settings look up the
 * body, so addBody has to run before them. Collisions are described by a family bit and a mask of
 * families to meet.
 */
#include "game/ks_archetypes.h"

#include <glm/vec3.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_health.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_assets_tables.h"
#include "game/ks_collision_families.h"
#include "game/ks_looked_up_names.h"

namespace game {

namespace {

// Collide-against word shared by the solid level pieces.
constexpr std::uint32_t kSolidAgainst = DRONE_FAMILY | ENEMY_BULLET_FAMILY | PLAYER_FAMILY;
// Drones meet platforms, players and destructable walls.
constexpr std::uint32_t kDroneAgainst = PLATFORM_FAMILY | PLAYER_FAMILY | DESTRUCTABLE_FAMILY;
// Players meet drones, enemy bullets, platforms, destructable walls and barbed wire.
constexpr std::uint32_t kPlayerAgainst =
    DRONE_FAMILY | ENEMY_BULLET_FAMILY | PLATFORM_FAMILY | DESTRUCTABLE_FAMILY | BARBED_WIRE_FAMILY;

// Width and height of each building's sprite, indexed by kind. makeBuilding also takes half of
// each to offset the sprite, so a changed size moves the sprite's centre as well.
constexpr float kBuildingScales[kBuildingKindCount][2] = {
    {10.857f, 14.68775f}, {18.865f, 26.257f}, {14.091f, 22.946f}, {17.787f, 30.723f}, {15.862f, 19.558f}};

// Replaces the whole position, z included, so the depth given here overrides any set on the entity
// before. Sprite offsets live in the sprite's own transform and are not touched.
void placeAt(oska::Entity& entity, glm::vec2 position, float z) {
    entity.transform().setPosition(glm::vec3(position, z));
}

// A body of the families with no mass of its own (density 0: it never moves).
oska::RigidBodyComponent* addBody(oska::Entity& entity, std::uint32_t family, std::uint32_t against) {
    // Only the families are filled in; flags and material keep the component's defaults until
    // keepUpright, setFrictions or the caller changes them.
    oska::RigidBodyComponent* body = entity.addComponent<oska::RigidBodyComponent>();
    if (!body) return nullptr;
    body->collide_family = family;
    body->collide_against = against;
    return body;
}

// Gives static and dynamic friction the same value. Without a body on the entity it does nothing
// and reports nothing, so a call placed before addBody would be lost.
void setFrictions(oska::Entity& entity, float friction) {
    if (oska::RigidBodyComponent* body = entity.getComponent<oska::RigidBodyComponent>()) {
        body->material.staticFriction = friction;
        body->material.dynamicFriction = friction;
    }
}

// The box gets its size before the mass is computed, because computeMass is given only a density
// and has to take the shape from the collider. Returns the collider so that a caller can still
// turn it into a trigger.
oska::ColliderComponent* addBox(oska::Entity& entity, float width, float height, float density) {
    oska::ColliderComponent* collider = entity.addComponent<oska::ColliderComponent>(oska::ColliderType::Polygon);
    if (!collider) return nullptr;
    collider->type = oska::ColliderType::Polygon;
    collider->setBox(width, height);
    collider->computeMass(density);
    return collider;
}

// A trigger reports overlaps without pushing bodies apart, which suits the health spots: players
// can walk through them. The zero density gives it no mass.
oska::ColliderComponent* addCircleTrigger(oska::Entity& entity, float radius) {
    oska::ColliderComponent* collider = entity.addComponent<oska::ColliderComponent>(oska::ColliderType::Circle);
    if (!collider) return nullptr;
    collider->type = oska::ColliderType::Circle;
    collider->is_trigger = true;
    collider->computeMass(0.0f);
    collider->setRadius(radius);
    return collider;
}

// Scale and position go to the sprite's own transform, apart from the entity's, so the picture can
// be shifted against the collider. The material is an index for getMaterial. The sprite is
// returned for further changes, such as the barbed wire's rotation.
oska::SpriteComponent* addSprite(oska::Entity& entity, std::int32_t material, const glm::vec3& scale,
                                 const glm::vec3& position) {
    oska::SpriteComponent* sprite = entity.addComponent<oska::SpriteComponent>();
    if (!sprite) return nullptr;
    sprite->material = getMaterial(material);
    sprite->transform.setScale(scale);
    sprite->transform.setPosition(position);
    return sprite;
}

// Clears the flag that lets angular impulses turn the body.
void keepUpright(oska::Entity& entity) {
    // Masks out one bit and leaves the other flags alone, unlike makePlatform, which zeroes them
    // all. It needs the body to exist already.
    if (oska::RigidBodyComponent* body = entity.getComponent<oska::RigidBodyComponent>())
        body->flags &= ~oska::RigidBodyComponent::ROTATES;
}

// Controller 0 gives player one's setup and any other value player two's, while the value itself
// is passed on to PlayerMovement. With controller 1 the player gets material 1, a 1.2 by 1.9 box
// of density 1.0, friction 1.0 and the start position (6, 5, -9).
oska::Entity* makePlayer(oska::Area& area, const char* name, std::int32_t controller) {
    oska::Entity* entity = area.createEntity(name);
    if (!entity) return nullptr;
    const bool one = controller == 0;
    if (one) entity->transform().setOrigin(glm::vec3(0.5f, 0.5f, 0.5f));
    entity->transform().setScale(glm::vec3(2.0f, 2.0f, 1.0f));
    addSprite(*entity, one ? 0 : 1, glm::vec3(1.0f),
              one ? glm::vec3(-0.2f, -0.24f, 0.0f) : glm::vec3(-0.53f, -0.48f, -8.0f));
    if (oska::AudioComponent* audio = entity->addComponent<oska::AudioComponent>())
        audio->handles.insert("footstep", one ? soundHandles()[0] : getSound(0, false));
    addBody(*entity, PLAYER_FAMILY, kPlayerAgainst);
    keepUpright(*entity);
    setFrictions(*entity, one ? 2.0f : 1.0f);
    addBox(*entity, 1.2f, one ? 2.0f : 1.9f, one ? 1.5f : 1.0f);
    entity->transform().setPosition(one ? glm::vec3(9.0f, 5.0f, -9.0f) : glm::vec3(6.0f, 5.0f, -9.0f));
    if (oska::CameraTargetComponent* target = entity->addComponent<oska::CameraTargetComponent>())
        target->transform.setPosition(one ? glm::vec3(0.25f, 0.25f, 0.0f) : glm::vec3(0.0f));
    if (oska::AnimationComponent* animation = entity->addComponent<oska::AnimationComponent>()) {
        // The sheet is assigned before play is called, so that "Stand" is asked for with this
        // player's sheet in place.
        animation->spritesheet = spriteSheetHandles()[one ? 0 : 1];
        animation->play("Stand");
    }
    entity->add<PlayerMovement>(controller);
    return entity;
}

}  // namespace

oska::Entity* makePlatform(oska::Area& area, glm::vec2 position, glm::vec2 size) {
    oska::Entity* entity = area.createEntity("Platform");
    if (!entity) return nullptr;
    // Clears every body flag, ROTATES among them. The other solid pieces keep the default flags.
    if (oska::RigidBodyComponent* body = addBody(*entity, PLATFORM_FAMILY, kSolidAgainst)) body->flags = 0;
    addBox(*entity, size.x, size.y, 0.0f);
    placeAt(*entity, position, -10.0f);
    return entity;
}

// The entity itself is never placed: the sprite's transform carries the whole position, as it does
// for the city background and the buildings.
oska::Entity* makeBackground(oska::Area& area) {
    oska::Entity* entity = area.createEntity("Background");
    if (!entity) return nullptr;
    addSprite(*entity, 8, glm::vec3(16.0f, 9.0f, 1.0f), glm::vec3(7.45f, 4.0f, -65.0f));
    return entity;
}

oska::Entity* makeCityBackground(oska::Area& area) {
    oska::Entity* entity = area.createEntity("City Background");
    if (!entity) return nullptr;
    // The offset is half the scale, 98.175 / 2 = 49.0875 and 46.2 / 2 = 23.1 downwards, so a
    // centred unit quad has its upper left corner at the entity's origin.
    addSprite(*entity, 9, glm::vec3(98.175f, 46.2f, 1.0f), glm::vec3(49.0875f, -23.1f, -70.0f));
    return entity;
}

oska::Entity* makeBuilding(oska::Area& area, std::int32_t kind, glm::vec2 position) {
    // Checked before createEntity, so a bad kind leaves no empty entity in the area and never
    // indexes past the scale table.
    if (kind < 0 || kind >= kBuildingKindCount) return nullptr;
    oska::Entity* entity = area.createEntity("Building " + std::to_string(kind));
    if (!entity) return nullptr;
    const glm::vec3 scale(kBuildingScales[kind][0], kBuildingScales[kind][1], 1.0f);
    // The position names the building's upper left corner and the sprite is centred half its size
    // right and down. Kind 0 at (10, 0) puts the sprite at (15.4285, -7.343875, -50). Materials
    // follow the kind: 0 uses 11, 4 uses 15, so the building materials must stay consecutive and
    // in the table's order.
    addSprite(*entity, 11 + kind, scale, glm::vec3(position.x + scale.x / 2.0f, position.y - scale.y / 2.0f, -50.0f));
    return entity;
}

oska::Entity* makeBarbedWire(oska::Area& area, glm::vec2 position, glm::vec2 size) {
    oska::Entity* entity = area.createEntity("BarbedWire");
    if (!entity) return nullptr;
    addBody(*entity, BARBED_WIRE_FAMILY, PLAYER_FAMILY);
    setFrictions(*entity, 6.0f);
    // Made a trigger after the box is built, so players overlap the wire and are not stopped by
    // it.
    if (oska::ColliderComponent* collider = addBox(*entity, size.x, size.y, 0.0f)) collider->is_trigger = true;
    if (oska::SpriteComponent* sprite = addSprite(*entity, 21, glm::vec3(size, 1.0f), glm::vec3(-0.5f, -0.48f, -20.0f)))
        sprite->transform.setRotationDegf(90.0f);
    placeAt(*entity, position, -10.0f);
    entity->add<DamageToPlayer>(0.01f, 0.25f);
    return entity;
}

oska::Entity* makeDestructableWall(oska::Area& area, glm::vec2 position, glm::vec2 size) {
    oska::Entity* entity = area.createEntity("Destructable_Wall");
    if (!entity) return nullptr;
    // Meets the same families as a platform but has its own family bit, which the player and drone
    // masks list separately from PLATFORM_FAMILY.
    addBody(*entity, DESTRUCTABLE_FAMILY, kSolidAgainst);
    setFrictions(*entity, 1.0f);
    addBox(*entity, size.x, size.y, 0.0f);
    placeAt(*entity, position, -10.0f);
    return entity;
}

oska::Entity* makeFloatingPlatform(oska::Area& area, glm::vec2 position, glm::vec2 size) {
    oska::Entity* entity = area.createEntity("Floating_Platform");
    if (!entity) return nullptr;
    addBody(*entity, PLATFORM_FAMILY, kSolidAgainst);
    setFrictions(*entity, 1.0f);
    // The solid part is smaller than the picture, and both grow with the size. For a size of (4,
    // 2) the box is 3.48 by 0.4, while the sprite is 4 by 2 and shifted by (-0.26, 0.18).
    addBox(*entity, 0.87f * size.x, 0.2f * size.y, 0.0f);
    addSprite(*entity, 16, glm::vec3(size, 1.0f), glm::vec3(-0.065f * size.x, 0.09f * size.y, -20.0f));
    placeAt(*entity, position, -20.0f);
    return entity;
}

oska::Entity* makeHealthPickup(oska::Area& area, glm::vec2 position) {
    oska::Entity* entity = area.createEntity("HealthPickup");
    if (!entity) return nullptr;
    // The players' own mask does not list HEALTHSTATION_FAMILY, so the pairing is stated only on
    // this side, here and in the two makers below. Without PLAYER_FAMILY here, neither mask would
    // name the other.
    addBody(*entity, HEALTHSTATION_FAMILY, PLAYER_FAMILY);
    addCircleTrigger(*entity, 0.48f);
    // Built without addSprite because no scale is given: the sprite keeps its default one.
    if (oska::SpriteComponent* sprite = entity->addComponent<oska::SpriteComponent>()) {
        sprite->material = getMaterial(24);
        sprite->transform.setPosition(glm::vec3(-0.52f, -0.55f, 0.0f));
    }
    placeAt(*entity, position, -12.0f);
    entity->add<HealthPickupBehavior>();
    return entity;
}

oska::Entity* makeHealthPlatform(oska::Area& area, glm::vec2 position) {
    oska::Entity* entity = area.createEntity("HealthPlatform");
    if (!entity) return nullptr;
    addBody(*entity, HEALTHSTATION_FAMILY, PLAYER_FAMILY);
    addCircleTrigger(*entity, 4.0f);
    placeAt(*entity, position, -12.0f);
    entity->add<HealthPlatformBehavior>();
    return entity;
}

oska::Entity* makeHealthStation(oska::Area& area, glm::vec2 position) {
    oska::Entity* entity = area.createEntity("HealthStation");
    if (!entity) return nullptr;
    addBody(*entity, HEALTHSTATION_FAMILY, PLAYER_FAMILY);
    addCircleTrigger(*entity, 2.0f);
    // Shared by the sprite and the particle emitter, so the particles stay at the picture's place
    // when the offset is changed.
    const glm::vec3 spritePosition(-0.5f, -0.48f, 1.0f);
    addSprite(*entity, 22, glm::vec3(1.44f, 2.03f, 1.0f), spritePosition);
    if (oska::ParticleEmitterComponent* emitter = entity->addComponent<oska::ParticleEmitterComponent>()) {
        emitter->material = getMaterial(4);
        emitter->transform.setPosition(spritePosition);
    }
    placeAt(*entity, position, -11.0f);
    entity->add<HealthStationBehavior>();
    return entity;
}

oska::Entity* makeGroundEnemy(oska::Area& area, glm::vec2 position) {
    oska::Entity* entity = area.createEntity("GroundEnemy");
    if (!entity) return nullptr;
    // Added directly and not through addBody, so the collision families stay at the component's
    // defaults.
    entity->addComponent<oska::RigidBodyComponent>();
    entity->addComponent<oska::SpriteComponent>();
    entity->addComponent<oska::AudioComponent>();
    entity->transform().setOrigin(glm::vec3(1.0f, 1.0f, 0.0f));
    entity->transform().setScale(glm::vec3(2.0f, 2.0f, 1.0f));
    placeAt(*entity, position, 0.0f);
    return entity;
}

oska::Entity* makeDrone(oska::Area& area, glm::vec2 position) {
    oska::Entity* entity = area.createEntity("Drone");
    if (!entity) return nullptr;
    struct Look {
        const char* name;
        std::int32_t material;
        float z;
    };
    // Each overlay has its own z step above the body's sprite, so that no two layers share a
    // depth. The drone's scale is 1 in z, which leaves these steps unstretched.
    constexpr Look kChildren[] = {{"Eye", 3, 0.25f}, {"DroneCharged", 6, 0.5f}, {"EyeCharged", 7, 0.75f}};
    addSprite(*entity, 2, glm::vec3(1.0f), glm::vec3(0.0f));
    for (const Look& look : kChildren) {
        oska::Entity* child = entity->addChild(look.name);
        // A child that could not be made is passed over, and the remaining ones are still added.
        if (!child) continue;
        addSprite(*child, look.material, glm::vec3(1.0f), glm::vec3(0.0f));
        child->transform().setPosition(glm::vec3(0.0f, 0.0f, look.z));
    }
    if (oska::LightComponent* light = entity->addComponent<oska::LightComponent>()) light->cone_angle = 0.785f;
    entity->addComponent<oska::AudioComponent>();
    addBody(*entity, DRONE_FAMILY, kDroneAgainst);
    keepUpright(*entity);
    addBox(*entity, 1.2f, 1.9f, 1.0f);
    entity->transform().setScale(glm::vec3(2.0f, 2.0f, 1.0f));
    placeAt(*entity, position, -1.0f);
    return entity;
}

oska::Entity* makeStreetLight(oska::Area& area, glm::vec2 position) {
    oska::Entity* entity = area.createEntity("Street Light");
    if (!entity) return nullptr;
    if (oska::LightComponent* light = entity->addComponent<oska::LightComponent>())
        light->transform.setRotationDegf(100.0f);
    // The second light sits on a child entity, so each entity holds one light component. The
    // angles of 100 and 80 degrees lean 10 degrees to either side of 90.
    if (oska::Entity* holder = entity->addChild("Second Light Holder")) {
        if (oska::LightComponent* light = holder->addComponent<oska::LightComponent>())
            light->transform.setRotationDegf(80.0f);
    }
    placeAt(*entity, position, 0.0f);
    return entity;
}

// The index has to match the name: 0 selects player one's setup in makePlayer as well as the
// controller.
oska::Entity* makePlayerOne(oska::Area& area) { return makePlayer(area, kPlayerOneName, 0); }

oska::Entity* makePlayerTwo(oska::Area& area) { return makePlayer(area, kPlayerTwoName, 1); }

}  // namespace game
