#pragma once
// The settling pile of the physics benchmark and the physics tests: circles and
// boxes of random sizes dropped as a grid from the top half of a closed box
// (walls 1 thick, y grows downwards as in the game) and left to pile up. The
// scene is plain numbers, so a reference engine can be given the same drop.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"

namespace oska::test {

struct SettlingPile {
    static constexpr float kSpacing = 1.0f;
    static constexpr float kWall = 1.0f;  // wall thickness

    struct Body {
        bool circle;
        float x, y;
        float a, b;  // radius, or the box's width and height
    };
    // Centre and half extents.
    struct Wall {
        float x, y, hw, hh;
    };

    float width = 0.0f;   // the box's inside is [0, width] x [0, height]
    float height = 0.0f;
    std::vector<Body> bodies;

    explicit SettlingPile(int count) {
        const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
        const int rows = (count + columns - 1) / columns;
        width = static_cast<float>(columns) * kSpacing + 1.0f;
        height = static_cast<float>(rows) * kSpacing * 2.0f + 1.0f;
        std::mt19937 random(20261213u);
        std::uniform_real_distribution<float> size(0.5f, 0.9f);
        std::uniform_real_distribution<float> jitter(-0.04f, 0.04f);
        for (int i = 0; i < count; ++i) {
            const int c = i % columns;
            const int r = i / columns;
            Body body;
            body.circle = (i % 2) == 0;
            body.x = 1.0f + static_cast<float>(c) * kSpacing + jitter(random);
            body.y = 1.0f + static_cast<float>(r) * kSpacing;
            body.a = size(random);
            body.b = size(random);
            if (body.circle) body.a *= 0.5f;
            bodies.push_back(body);
        }
    }

    // The floor, the ceiling and both sides.
    std::vector<Wall> walls() const {
        const float w = width, h = height, t = kWall;
        return {{w * 0.5f, h + t * 0.5f, w * 0.5f + t, t * 0.5f},
                {w * 0.5f, -t * 0.5f, w * 0.5f + t, t * 0.5f},
                {-t * 0.5f, h * 0.5f, t * 0.5f, h * 0.5f},
                {w + t * 0.5f, h * 0.5f, t * 0.5f, h * 0.5f}};
    }

    bool inside(float x, float y) const { return x >= 0.0f && x <= width && y >= 0.0f && y <= height; }

    // Makes the walls (static boxes) and the falling bodies (density 1,
    // rotating, under gravity) in the area; false when one could not be made.
    bool build(Area& area) const {
        bool complete = true;
        auto add = [&](float x, float y, bool circle, float a, float b, float density, std::uint32_t flags) {
            Entity* e = area.createEntity("Body");
            auto* collider =
                e ? e->addComponent<ColliderComponent>(circle ? ColliderType::Circle : ColliderType::Polygon) : nullptr;
            auto* body = collider ? e->addComponent<RigidBodyComponent>() : nullptr;
            if (!body) {
                complete = false;
                return;
            }
            e->transform().setPosition({x, y, 0.0f});
            if (circle) {
                collider->setRadius(a);
            } else {
                collider->setBox(a, b);
            }
            collider->computeMass(density);
            body->collide_family = 1;
            body->collide_against = 1;
            body->flags = flags;
        };
        for (const Wall& w : walls()) add(w.x, w.y, false, w.hw * 2.0f, w.hh * 2.0f, 0.0f, 0);
        for (const Body& b : bodies) {
            add(b.x, b.y, b.circle, b.a, b.b, 1.0f, RigidBodyComponent::ROTATES | RigidBodyComponent::USE_GRAVITY);
        }
        return complete;
    }

    // How many of the area's falling bodies are outside the box.
    int countOutside(Area& area) const {
        int outside = 0;
        for (auto& element : area.activeComponents.pool<RigidBodyComponent>()) {
            const RigidBodyComponent& body = element.value;
            if (!(body.flags & RigidBodyComponent::USE_GRAVITY)) continue;  // a wall
            if (!inside(body.position.x, body.position.y)) ++outside;
        }
        return outside;
    }
};

}  // namespace oska::test
