// The main level as a player sees it, checked from its file: every surface a
// player can stand on is drawn where its collider is, the objects placed on
// surfaces rest on what is drawn, and every enemy and object shows a
// readable name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ks_collision_families.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"

namespace oska::test {
namespace {

// A decoded image, read once per path.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    float alpha(int x, int y) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] / 255.0f; }
};

const Picture& picture(const std::string& path) {
    static std::map<std::string, Picture> cache;
    auto [it, added] = cache.try_emplace(path);
    if (added) {
        unsigned char* pixels = nullptr;
        std::int32_t w = 0, h = 0;
        if (gfx::loadImage(path.c_str(), pixels, w, h)) {
            it->second.width = w;
            it->second.height = h;
            it->second.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
            gfx::freeImage(pixels);
        }
    }
    return it->second;
}

// The image the sprite's material draws with, read from the material file.
const Picture* spritePicture(Engine& engine, const SpriteComponent& sprite) {
    if (!sprite.material.isLoaded()) return nullptr;
    const JsonValue material = engine.assets().loadJson(sprite.material.name());
    const JsonValue* diffuse = material.find("diffuse");
    if (!diffuse || !diffuse->isString()) return nullptr;
    const Picture& p = picture(diffuse->getString());
    return p.width > 0 ? &p : nullptr;
}

// What the sprite shows at a world point: the alpha of its texture there (the
// texture repeats beyond its rectangle), 0 outside the quad.
float drawnAlpha(const SpriteComponent& sprite, const Picture& image, glm::vec2 point) {
    const SpriteComponent::WorldAxes axes = sprite.getWorldAxes();
    glm::mat2 inverse;
    if (!invert2x2(axes.axes, inverse)) return 0.0f;
    const SpriteLocalPoint at = worldToUV(point, inverse, axes.origin, sprite.getUVRect());
    if (at.local.x < 0.0f || at.local.x > 1.0f || at.local.y < 0.0f || at.local.y > 1.0f) return 0.0f;
    const float u = at.uv.x - std::floor(at.uv.x);
    const float v = at.uv.y - std::floor(at.uv.y);
    const int x = std::clamp(static_cast<int>(u * image.width), 0, image.width - 1);
    const int y = std::clamp(static_cast<int>(v * image.height), 0, image.height - 1);
    return image.alpha(x, y);
}

// The world rectangle a body's collider covers.
Rect2f colliderBounds(const RigidBodyComponent& body, const ColliderComponent& collider) {
    return Rect2f(body.position.x + collider.bounds.x0, body.position.y + collider.bounds.y0,
                  body.position.x + collider.bounds.x1, body.position.y + collider.bounds.y1);
}

// The world rectangle of what a sprite shows (its pixels of alpha 0.5 and
// more), for a sprite that shows its texture once.
Rect2f opaqueBounds(const SpriteComponent& sprite, const Picture& image) {
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.alpha(x, y) >= 0.5f) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    const Rect2f uv = sprite.getUVRect();
    const SpriteComponent::WorldAxes axes = sprite.getWorldAxes();
    // Texture coordinates back to the unit quad, then to the world.
    const auto world = [&](float px, float py) {
        const glm::vec2 t(px / image.width, py / image.height);
        const glm::vec2 local((t.x - uv.x0) / (uv.x1 - uv.x0), (t.y - uv.y0) / (uv.y1 - uv.y0));
        return axes.origin + axes.axes * local;
    };
    const glm::vec2 a = world(static_cast<float>(x0), static_cast<float>(y0));
    const glm::vec2 b = world(static_cast<float>(x1), static_cast<float>(y1));
    return Rect2f(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

struct Level {
    HeadlessGame game;
    Area* area = nullptr;
    Level() {
        // Every behaviour runs in the first step, near the camera or not (the
        // tiler sets each sprite's texture rectangle).
        game.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        area = &game.loadArea(game::kMainLevelPath);
        game.step();
    }
};

// A surface a player stands on: a static body of the platform family
// (ground, walls, steps, one-way ledges, floating platforms, the door).
struct Surface {
    Entity* entity;
    Rect2f bounds;
};

std::vector<Surface> surfaces(Area& area) {
    std::vector<Surface> out;
    for (auto& element : area.activeComponents.pool<RigidBodyComponent>()) {
        RigidBodyComponent& body = element.value;
        Entity* owner = body.owner();
        ColliderComponent* collider = owner ? owner->getComponent<ColliderComponent>() : nullptr;
        if (!collider || collider->is_trigger || (body.collide_family & game::PLATFORM_FAMILY) == 0) continue;
        out.push_back({owner, colliderBounds(body, *collider)});
    }
    return out;
}

std::string describe(const Rect2f& r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.2f, %.2f)-(%.2f, %.2f)", r.x0, r.y0, r.x1, r.y1);
    return text;
}

}  // namespace

// Over each collider a grid of points: the sprite shows opaque pixels at
// (nearly) all of them, and along the top edge, where players stand, at all;
// and the sprite's quad reaches no further than the collider on any side, so
// nothing drawn stands in for a surface that is not there.
TEST(MainLevelLayout, EverySurfacePlayersStandOnIsDrawnWhereItsColliderIs) {
    Level level;
    const std::vector<Surface> found = surfaces(*level.area);
    ASSERT_GT(found.size(), 10u);
    for (const Surface& s : found) {
        SCOPED_TRACE(s.entity->name() + " collider " + describe(s.bounds));
        SpriteComponent* sprite = s.entity->getComponent<SpriteComponent>();
        ASSERT_NE(sprite, nullptr) << "an undrawn surface";
        const Picture* image = spritePicture(level.game.engine(), *sprite);
        ASSERT_NE(image, nullptr) << "its sprite has no image";

        const Rect2f quad = sprite->getWorldBounds();
        constexpr float kSlack = 0.05f;
        EXPECT_GE(quad.x0, s.bounds.x0 - kSlack) << "drawn beyond the collider: " << describe(quad);
        EXPECT_LE(quad.x1, s.bounds.x1 + kSlack) << "drawn beyond the collider: " << describe(quad);
        EXPECT_GE(quad.y0, s.bounds.y0 - kSlack) << "drawn above the collider: " << describe(quad);
        EXPECT_LE(quad.y1, s.bounds.y1 + kSlack) << "drawn below the collider: " << describe(quad);

        // Samples a little inside the edges (rounded ends stay allowed).
        const float inset = std::min(0.1f, 0.25f * (s.bounds.x1 - s.bounds.x0));
        const float top = s.bounds.y0 + std::min(0.03f, 0.25f * (s.bounds.y1 - s.bounds.y0));
        constexpr int kAcross = 40, kDown = 6;
        int topShown = 0, shown = 0;
        for (int i = 0; i <= kAcross; ++i) {
            const float x = s.bounds.x0 + inset + (s.bounds.x1 - s.bounds.x0 - 2.0f * inset) * i / kAcross;
            if (drawnAlpha(*sprite, *image, {x, top}) >= 0.5f) ++topShown;
            for (int j = 0; j <= kDown; ++j) {
                const float y = top + (s.bounds.y1 - top - 0.01f) * j / kDown;
                if (drawnAlpha(*sprite, *image, {x, y}) >= 0.5f) ++shown;
            }
        }
        EXPECT_EQ(topShown, kAcross + 1) << "the edge players stand on is not drawn all along";
        EXPECT_GE(shown, (kAcross + 1) * (kDown + 1) * 95 / 100) << "the collider is drawn only in part";
    }
}

// The objects placed on ledges and floors: the lowest opaque row of each
// sprite lies on the top of the surface under its centre.
TEST(MainLevelLayout, ObjectsOnSurfacesRestOnWhatIsDrawn) {
    Level level;
    const std::vector<Surface> found = surfaces(*level.area);
    const char* objects[] = {"HealthPickup", "HealthPickup (1)", "HealthPickup (2)", "Explosive Barrel",
                             "Shock Strip",  "Barbed Wire",      "Door Button",      "HealthStation",
                             "Checkpoint",   "Turret",           "Win Gate"};
    for (const char* name : objects) {
        SCOPED_TRACE(name);
        Entity* e = level.area->findEntity(name);
        ASSERT_NE(e, nullptr);
        SpriteComponent* sprite = e->getComponent<SpriteComponent>();
        ASSERT_NE(sprite, nullptr);
        const Picture* image = spritePicture(level.game.engine(), *sprite);
        ASSERT_NE(image, nullptr);
        const Rect2f shown = opaqueBounds(*sprite, *image);
        const float x = 0.5f * (shown.x0 + shown.x1);
        // The highest surface top at or below the object's bottom, under its centre.
        const Surface* under = nullptr;
        for (const Surface& s : found) {
            if (x < s.bounds.x0 || x > s.bounds.x1 || s.bounds.y0 < shown.y1 - 0.1f) continue;
            if (!under || s.bounds.y0 < under->bounds.y0) under = &s;
        }
        ASSERT_NE(under, nullptr) << "nothing under it: it is drawn at " << describe(shown);
        EXPECT_NEAR(shown.y1, under->bounds.y0, 0.1f)
            << "drawn at " << describe(shown) << ", the surface under it (" << under->entity->name() << ") at "
            << describe(under->bounds);
    }
}

// Every combat entity (every enemy, the players and the hazards that hurt)
// carries a name for people: words that begin with a capital, letters and
// spaces only. An enemy's health bar shows that name, not the entity's.
TEST(MainLevelLayout, EveryEnemyAndObjectShowsAReadableName) {
    Level level;
    std::size_t enemies = 0;
    for (auto& element : level.area->activeComponents.pool<CombatComponent>()) {
        const CombatComponent& combat = element.value;
        const std::string& name = combat.ingame_name;
        SCOPED_TRACE(combat.owner() ? combat.owner()->name() : std::string("?"));
        if (combat.type == CombatEntityType::ENEMY) ++enemies;
        ASSERT_FALSE(name.empty()) << "no name: its bar would show the entity's name";
        bool wordStart = true, readable = true;
        for (const char c : name) {
            if (c == ' ') {
                readable = readable && !wordStart;
                wordStart = true;
                continue;
            }
            readable = readable && (wordStart ? std::isupper(static_cast<unsigned char>(c)) != 0
                                              : std::isalpha(static_cast<unsigned char>(c)) != 0);
            wordStart = false;
        }
        EXPECT_TRUE(readable && !wordStart) << "\"" << name << "\" is not a name for people";
    }
    EXPECT_GT(enemies, 12u);
}

}  // namespace oska::test
