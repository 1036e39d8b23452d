#pragma once
// The large level of the area benchmark and the reload tests: roots with four
// children each, every root with a sprite, a body, a collider, combat and a
// turret, every child with a sprite, the first child with a light and the
// second with a text. 2,000 roots make a level of 10,000 entities.

#include <glm/vec3.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_text_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_turret.h"

namespace oska::test {

constexpr int kLargeLevelChildrenPerRoot = 4;

// Fills the area with that many roots and their children; false when an
// entity, a component or a behaviour could not be made (the level is short).
// Without components the level has the same entities and behaviours (all the
// level puts in the engine's arena) in a file a tenth the size.
inline bool populateLargeLevel(Area& area, int roots, bool withComponents = true) {
    bool complete = true;
    for (int r = 0; r < roots; ++r) {
        Entity* root = area.createEntity("Root");
        if (!root) return false;
        root->transform().setPosition(glm::vec3(static_cast<float>(r % 100), static_cast<float>(r / 100), 0.0f));
        if (withComponents) {
            if (auto* sprite = root->addComponent<SpriteComponent>())
                sprite->color = Color(0.5f, 0.5f, 0.5f, 1.0f);
            else
                complete = false;
            if (auto* body = root->addComponent<RigidBodyComponent>())
                body->collide_against = 6;
            else
                complete = false;
            if (auto* collider = root->addComponent<ColliderComponent>())
                collider->setRadius(0.5f);
            else
                complete = false;
            if (auto* combat = root->addComponent<CombatComponent>())
                combat->ingame_name = "Drone";
            else
                complete = false;
        }
        if (!root->add<game::Turret>()) complete = false;
        for (int c = 0; c < kLargeLevelChildrenPerRoot; ++c) {
            Entity* child = root->addChild("Part");
            if (!child) return false;
            child->transform().setPosition(glm::vec3(0.25f * static_cast<float>(c), 0.0f, 0.0f));
            if (!withComponents) continue;
            if (!child->addComponent<SpriteComponent>()) complete = false;
            if (c == 0 && !child->addComponent<LightComponent>()) complete = false;
            if (c == 1) {
                if (auto* text = child->addComponent<TextComponent>())
                    text->text = "label";
                else
                    complete = false;
            }
        }
    }
    return complete;
}

}  // namespace oska::test
