// The sprite, camera and audio helpers and the raycast test behaviour.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_gif_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_raycast_test.h"
#include "game/behaviors/ks_utilities.h"
#include "support/oska_gif_writer.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

constexpr float kStep = 0.016f;

struct LevelUtilities : ::testing::Test {
    Entity* place(const char* name, glm::vec2 at) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition(glm::vec3(at, 0.0f));
        return e;
    }
    Entity* withSprite(const char* name, glm::vec3 scale) {
        Entity* e = place(name, {0.0f, 0.0f});
        SpriteComponent* sprite = e->addComponent<SpriteComponent>();
        sprite->transform.setScale(scale);
        sprite->uvs = Rect2f(0.25f, 0.5f, 1.0f, 1.0f);
        return e;
    }

    test::HeadlessGame game;
    Area& area = game.createArea();
};

std::size_t countContaining(const test::LogCapture& logs, const std::string& text) {
    std::size_t n = 0;
    for (const auto& entry : logs.entries())
        if (entry.text.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace

// ---- AutoTiler --------------------------------------------------------------------------------

// The texture repeats once per tile size on each axis whose tile size is not 0.
TEST_F(LevelUtilities, AutoTilerRepeatsTheTexturePerTile) {
    const struct {
        glm::vec2 tile;
        float uMax, vMax;
    } cases[] = {
        {{2.0f, 2.0f}, 0.25f + 3.0f, 0.5f + 1.0f},
        {{0.0f, 2.0f}, 1.0f, 0.5f + 1.0f},
        {{2.0f, 0.0f}, 0.25f + 3.0f, 1.0f},
        {{6.0f, 0.5f}, 0.25f + 1.0f, 0.5f + 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tile.x << " x " << c.tile.y);
        Entity* e = withSprite("Tiled", {6.0f, 2.0f, 1.0f});
        game::AutoTiler* tiler = e->add<game::AutoTiler>();
        tiler->setTileSize(c.tile);
        tiler->onUpdate(kStep);
        const SpriteComponent* sprite = e->getComponent<SpriteComponent>();
        EXPECT_FLOAT_EQ(sprite->uvs.x0, 0.25f);
        EXPECT_FLOAT_EQ(sprite->uvs.y0, 0.5f);
        EXPECT_FLOAT_EQ(sprite->uvs.x1, c.uMax);
        EXPECT_FLOAT_EQ(sprite->uvs.y1, c.vMax);
        e->deleteSelf();
    }
}

// A new tiler takes the sprite's size as its tile (the texture shows once); the
// collider becomes a box of the sprite's world size, and is rebuilt only when
// that size changes by more than 1e-5 on an axis.
TEST_F(LevelUtilities, AutoTilerKeepsTheColliderToTheSpriteSize) {
    Entity* e = withSprite("Tiled", {4.0f, 1.0f, 1.0f});
    e->getComponent<SpriteComponent>()->transform.setOrigin({0.5f, 0.25f, 0.0f});
    ColliderComponent* collider = e->addComponent<ColliderComponent>(ColliderType::Polygon);
    game::AutoTiler* tiler = e->add<game::AutoTiler>();
    EXPECT_EQ(tiler->tileSize(), glm::vec2(4.0f, 1.0f));
    EXPECT_TRUE(tiler->updatesCollider());

    tiler->onUpdate(kStep);
    const SpriteComponent* sprite = e->getComponent<SpriteComponent>();
    EXPECT_FLOAT_EQ(sprite->uvs.x1 - sprite->uvs.x0, 1.0f);
    EXPECT_FLOAT_EQ(sprite->uvs.y1 - sprite->uvs.y0, 1.0f);
    ASSERT_EQ(collider->vertexCount, 4u);
    EXPECT_NEAR(collider->bounds.width(), 4.0f, 1e-4f);
    EXPECT_NEAR(collider->bounds.height(), 1.0f, 1e-4f);
    EXPECT_EQ(sprite->transform.localPosition(), glm::vec3(-0.5f, -0.25f, 0.0f));
    EXPECT_EQ(tiler->lastColliderSize(), glm::vec3(4.0f, 1.0f, 1.0f));

    // A change within 1e-5 leaves the collider alone.
    collider->setBox(1.0f, 1.0f);
    e->getComponent<SpriteComponent>()->transform.setScale({4.000005f, 1.0f, 1.0f});
    tiler->onUpdate(kStep);
    EXPECT_NEAR(collider->bounds.width(), 1.0f, 1e-4f);
    // A larger one rebuilds it.
    e->getComponent<SpriteComponent>()->transform.setScale({4.5f, 1.0f, 1.0f});
    tiler->onUpdate(kStep);
    EXPECT_NEAR(collider->bounds.width(), 4.5f, 1e-4f);

    // Without updates of the collider only the texture follows.
    tiler->setUpdateCollider(false);
    e->getComponent<SpriteComponent>()->transform.setScale({8.0f, 1.0f, 1.0f});
    tiler->onUpdate(kStep);
    EXPECT_NEAR(collider->bounds.width(), 4.5f, 1e-4f);
    EXPECT_FLOAT_EQ(sprite->uvs.x1 - sprite->uvs.x0, 2.0f);

    // No sprite: nothing happens.
    Entity* bare = place("Bare", {0.0f, 0.0f});
    bare->add<game::AutoTiler>()->onUpdate(kStep);
    EXPECT_EQ(bare->get<game::AutoTiler>()->tileSize(), glm::vec2(1.0f, 1.0f));
}

// Saved, the tiler's object keeps the base keys beside "x" and "y".
TEST_F(LevelUtilities, AutoTilerSavesBesideTheBaseKeys) {
    Entity* e = withSprite("Tiled", {4.0f, 1.0f, 1.0f});
    game::AutoTiler* tiler = e->add<game::AutoTiler>();
    tiler->setTileSize({2.0f, 0.5f});
    tiler->setUpdateCollider(false);
    tiler->setUpdateFrequency(3);
    JsonValue saved;
    tiler->save(&saved);
    ASSERT_NE(saved.find("m_UpdateFrequency"), nullptr);
    EXPECT_DOUBLE_EQ(saved["m_UpdateFrequency"].getNumber(), 3.0);
    EXPECT_DOUBLE_EQ(saved["x"].getNumber(), 2.0);
    EXPECT_DOUBLE_EQ(saved["y"].getNumber(), 0.5);

    Entity* other = withSprite("Copy", {9.0f, 9.0f, 1.0f});
    game::AutoTiler* copy = other->add<game::AutoTiler>();
    copy->load(&saved, false);
    EXPECT_EQ(copy->tileSize(), glm::vec2(2.0f, 0.5f));
    EXPECT_FALSE(copy->updatesCollider());
    EXPECT_EQ(copy->getUpdateFrequency(), 3);

    // Keys that are absent leave the tile size as it is.
    JsonValue partial;
    ASSERT_TRUE(JsonValue::parse(partial, R"({"y": 3})"));
    copy->load(&partial, false);
    EXPECT_EQ(copy->tileSize(), glm::vec2(2.0f, 3.0f));
    EXPECT_TRUE(copy->updatesCollider());
}

// In editor mode a tiled sprite is drawn repeating its texture as in play
// (whether or not its debug drawing is on), but
// its texture rectangle, collider and place stay as the designer set them,
// so a save writes the same text. Play writes the repeats into the sprite as
// before; a tiler taken off leaves the sprite drawn as it is set.
TEST_F(LevelUtilities, AutoTilerTilesTheDrawnSpriteInEditorModeWithoutWritingIt) {
    Engine& engine = game.engine();
    AssetHandle<RenderMaterial2> material = engine.assets().createMaterial("tiled", COLORED, ALPHA_BLENDING);
    area.camera.setPosition({0, 0, 0});
    area.camera.setZoom({1, 1, 1});
    Entity* e = withSprite("Tiled", {6.0f, 2.0f, 1.0f});
    e->transform().setPosition({4.0f, 3.0f, 0.0f});
    SpriteComponent* sprite = e->getComponent<SpriteComponent>();
    sprite->material = material;
    sprite->transform.setOrigin({0.5f, 0.5f, 0.0f});
    ColliderComponent* collider = e->addComponent<ColliderComponent>(ColliderType::Polygon);
    collider->setBox(1.0f, 1.0f);
    game::AutoTiler* tiler = e->add<game::AutoTiler>();
    tiler->setTileSize({2.0f, 2.0f});
    const Rect2f designed = sprite->uvs;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("oska-tiler-" + std::to_string(::getpid()) + ".area.json")).string();
    auto saved = [&] {
        EXPECT_TRUE(area.save(path));
        const std::string text = test::readTextFile(path);
        std::filesystem::remove(path);
        return text;
    };
    const std::string before = saved();
    auto drawnUVs = [] {
        for (const gfx::RenderPass& p : gfx::renderPasses()) {
            if (p.name != SpriteRendererSystem::kScenePass) continue;
            for (const gfx::Command& c : p.commands)
                if (c.kind == gfx::CMD_QUAD)
                    return Rect2f(c.quad.uvs[0][0], c.quad.uvs[0][1], c.quad.uvs[2][0], c.quad.uvs[2][1]);
        }
        return Rect2f(-1, -1, -1, -1);
    };
    const Rect2f tiled(0.25f, 0.5f, 0.25f + 3.0f, 0.5f + 1.0f);

    const struct {
        const char* name;
        EngineMode mode;
        bool debugDraw;
    } cases[] = {
        {"editor mode", MODE_EDITOR, false},
        {"editor mode, debug drawing on", MODE_EDITOR, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.debugDraw) {
            tiler->setFlags(DEBUG_DRAW);
        } else {
            tiler->clearFlags(DEBUG_DRAW);
        }
        engine.setPendingMode(c.mode);
        game.step(3);
        ASSERT_EQ(engine.getMode(), c.mode);
        EXPECT_EQ(drawnUVs(), tiled);
        EXPECT_EQ(sprite->uvs, designed);
        EXPECT_EQ(saved(), before);
    }

    // A tile size of 0 leaves that axis as set.
    tiler->setTileSize({3.0f, 0.0f});
    engine.setPendingMode(MODE_EDITOR);
    game.step();
    EXPECT_EQ(drawnUVs(), Rect2f(0.25f, 0.5f, 0.25f + 2.0f, 1.0f));
    tiler->setTileSize({2.0f, 2.0f});

    // Play writes the repeats and fits the collider, as it always did.
    engine.setPendingMode(MODE_PLAYING);
    game.step();
    EXPECT_EQ(sprite->uvs, tiled);
    EXPECT_EQ(drawnUVs(), tiled);
    EXPECT_NEAR(collider->bounds.width(), 6.0f, 1e-4f);

    // Back in the editor with the designer's rectangle, then the tiler taken off.
    sprite->uvs = designed;
    engine.setPendingMode(MODE_EDITOR);
    game.step();
    EXPECT_EQ(drawnUVs(), tiled);
    e->removeBehavior(tiler);
    game.step();
    EXPECT_EQ(drawnUVs(), designed);
    area.clearEntities();
    material.release();
}

// ---- SpriteColorInterp ------------------------------------------------------------------------

// The time moves by dt x timescale and wraps into [0, 1); the sprite takes the
// gradient's colour at the new time.
TEST_F(LevelUtilities, SpriteColorInterpWrapsItsTime) {
    const struct {
        float time, timescale, dt, expected;
    } cases[] = {
        {0.9f, 1.0f, 0.2f, 0.1f},   {0.5f, 0.5f, 1.0f, 0.0f},   {0.1f, -1.0f, 0.2f, 0.9f},
        {0.25f, 0.0f, 5.0f, 0.25f}, {0.0f, 1.0f, 2.75f, 0.75f}, {0.3f, 2.0f, 0.0f, 0.3f},
    };
    Entity* e = withSprite("Tinted", {1.0f, 1.0f, 1.0f});
    game::SpriteColorInterp* interp = e->add<game::SpriteColorInterp>();
    interp->gradient() = ColorInterpolation(Color(0.0f, 0.0f, 0.0f, 1.0f));
    interp->gradient().addKey(Color(1.0f, 0.5f, 0.0f, 1.0f), 1.0f, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.time << " + " << c.dt << " x " << c.timescale);
        interp->setCurrentTime(c.time);
        interp->setTimescale(c.timescale);
        interp->onUpdate(c.dt);
        EXPECT_NEAR(interp->currentTime(), c.expected, 1e-5f);
        EXPECT_GE(interp->currentTime(), 0.0f);
        EXPECT_LT(interp->currentTime(), 1.0f);
        const Color& color = e->getComponent<SpriteComponent>()->color;
        EXPECT_NEAR(color.r, c.expected, 1e-5f);
        EXPECT_NEAR(color.g, c.expected * 0.5f, 1e-5f);
    }
}

// Data without "colors" gives a one-key gradient of the sprite's colour (white
// without a sprite), time 0 and timescale 1.
TEST_F(LevelUtilities, SpriteColorInterpDataDefaults) {
    Entity* e = withSprite("Tinted", {1.0f, 1.0f, 1.0f});
    e->getComponent<SpriteComponent>()->color = Color(0.2f, 0.4f, 0.6f, 0.8f);
    game::SpriteColorInterp* interp = e->add<game::SpriteColorInterp>();
    JsonValue empty;
    ASSERT_TRUE(JsonValue::parse(empty, "{}"));
    interp->setCurrentTime(0.5f);
    interp->setTimescale(3.0f);
    interp->load(&empty, false);
    ASSERT_EQ(interp->gradient().colors.size(), 1u);
    EXPECT_EQ(interp->gradient().colors[0].c, Color(0.2f, 0.4f, 0.6f, 0.8f));
    EXPECT_FLOAT_EQ(interp->currentTime(), 0.0f);
    EXPECT_FLOAT_EQ(interp->timescale(), 1.0f);

    game::SpriteColorInterp* bare = place("Bare", {0.0f, 0.0f})->add<game::SpriteColorInterp>();
    EXPECT_TRUE(bare->gradient().colors.empty());
    bare->load(&empty, false);
    ASSERT_EQ(bare->gradient().colors.size(), 1u);
    EXPECT_EQ(bare->gradient().colors[0].c, Color(1.0f, 1.0f, 1.0f, 1.0f));
    bare->onUpdate(0.5f);  // no sprite: nothing moves
    EXPECT_FLOAT_EQ(bare->currentTime(), 0.0f);
}

// ---- AttachToCamera ---------------------------------------------------------------------------

// The entity sits at the world point of its view coordinates and follows the
// camera every step.
TEST_F(LevelUtilities, AttachToCameraFollowsTheView) {
    const glm::vec2 offsets[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, -0.25f}};
    for (const glm::vec2& offset : offsets) {
        SCOPED_TRACE(::testing::Message() << offset.x << ", " << offset.y);
        Entity* e = place("Badge", {3.0f, 3.0f});
        game::AttachToCamera* attach = e->add<game::AttachToCamera>();
        EXPECT_EQ(attach->offset(), glm::vec2(1.0f, 1.0f));
        attach->setOffset(offset);
        for (const glm::vec3& camera : {glm::vec3(0.0f), glm::vec3(5.0f, -2.0f, 0.0f), glm::vec3(-7.0f, 3.0f, 0.0f)}) {
            area.camera.setPosition(camera);
            attach->onUpdate(kStep);
            const glm::vec2 expected = area.camera.viewToWorld(offset.x, offset.y);
            EXPECT_EQ(e->transform().localPosition(), glm::vec3(expected, 0.0f));
        }
        e->deleteSelf();
    }
}

// ---- AudioToEntity ----------------------------------------------------------------------------

// "rain" is registered once the centre of the camera's view is closer than
// the outer radius (squared distance against squared radius), only on an
// audio component without effects, with the sound named by the behaviour.
TEST_F(LevelUtilities, AudioToEntityRegistersRainWithinTheOuterRadius) {
    const struct {
        float outer, distance;
        bool registers;
    } cases[] = {
        {9.0f, 5.0f, true}, {9.0f, 8.9f, true}, {9.0f, 9.0f, false}, {3.0f, 2.9f, true}, {3.0f, 3.5f, false},
    };
    area.camera.setPosition({-40.0f, 10.0f, 0.0f});
    const glm::vec2 centre = area.camera.viewToWorld(8.0f, 4.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.outer << " at " << c.distance);
        Entity* e = place("Rain", centre + glm::vec2(c.distance * 0.6f, c.distance * 0.8f));
        e->addComponent<AudioComponent>();
        game::AudioToEntity* audio = e->add<game::AudioToEntity>();
        audio->setOuterRadius(c.outer);
        audio->setSoundName("arenasound");
        audio->onUpdate(kStep);
        AssetHandle<AudioStream>* rain = e->getComponent<AudioComponent>()->findEffect("rain");
        EXPECT_EQ(rain != nullptr, c.registers);
        if (rain) {
            EXPECT_TRUE(rain->isLoaded());
        }
        e->deleteSelf();
    }

    // An audio component that already holds an effect is left alone, and so is
    // an entity without one.
    Entity* busy = place("Busy", centre + glm::vec2(1.0f, 0.0f));
    busy->addComponent<AudioComponent>()->addEffect("thunder");
    game::AudioToEntity* audio = busy->add<game::AudioToEntity>();
    audio->setOuterRadius(9.0f);
    audio->onUpdate(kStep);
    EXPECT_EQ(busy->getComponent<AudioComponent>()->findEffect("rain"), nullptr);
    Entity* silent = place("Silent", centre + glm::vec2(1.0f, 0.0f));
    silent->add<game::AudioToEntity>()->setOuterRadius(9.0f);
    silent->get<game::AudioToEntity>()->onUpdate(kStep);
    EXPECT_FALSE(silent->hasComponent<AudioComponent>());
}

// Once registered the effect plays, at the maximum volume (percent) while
// the view's centre is within the inner radius and more quietly towards the
// outer radius, silent beyond it; the first sound it meets is loaded looping.
TEST_F(LevelUtilities, AudioToEntityPlaysItsSoundLouderNearer) {
    area.camera.setPosition({0.0f, 0.0f, 0.0f});
    const glm::vec2 centre = area.camera.viewToWorld(8.0f, 4.5f);
    Entity* e = place("Hum", centre + glm::vec2(3.0f, 0.0f));
    e->addComponent<AudioComponent>();
    game::AudioToEntity* hum = e->add<game::AudioToEntity>();
    JsonValue data;
    ASSERT_TRUE(JsonValue::parse(
        data, R"({"inner radius": 4, "outer radius": 16, "max_volume": 60, "sound name": "droneidle"})"));
    hum->load(&data, false);
    hum->onUpdate(kStep);
    ASSERT_TRUE(hum->registered());
    EXPECT_TRUE(hum->playing());
    EXPECT_EQ(hum->volume(), 60);
    AssetHandle<AudioStream>* sound = e->getComponent<AudioComponent>()->findEffect("rain");
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->isLoaded());
    EXPECT_TRUE((*sound)->looping);

    const struct {
        float distance;
        int volume;
    } cases[] = {{4.0f, 60}, {10.0f, 30}, {13.0f, 15}, {16.0f, 0}, {30.0f, 0}, {2.0f, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        e->transform().setPosition(glm::vec3(centre + glm::vec2(0.0f, c.distance), 0.0f));
        hum->onUpdate(kStep);
        EXPECT_EQ(hum->volume(), c.volume);
        EXPECT_EQ(hum->volumeAt(c.distance), c.volume);
    }
}

// The radii, the maximum volume and the sound name are saved and read back;
// absent keys give 3 for the numbers and no sound.
TEST_F(LevelUtilities, AudioToEntitySavesItsSoundName) {
    Entity* e = place("Rain", {0.0f, 0.0f});
    game::AudioToEntity* audio = e->add<game::AudioToEntity>();
    EXPECT_FLOAT_EQ(audio->maxVolume(), 100.0f);
    EXPECT_FLOAT_EQ(audio->innerRadius(), 0.0f);
    EXPECT_FLOAT_EQ(audio->outerRadius(), 0.0f);
    JsonValue data;
    ASSERT_TRUE(JsonValue::parse(
        data, R"({"inner radius": 1.5, "outer radius": 12, "max_volume": 40, "sound name": "arenasound"})"));
    audio->load(&data, false);
    JsonValue saved;
    audio->save(&saved);
    EXPECT_DOUBLE_EQ(saved["inner radius"].getNumber(), 1.5);
    EXPECT_DOUBLE_EQ(saved["outer radius"].getNumber(), 12.0);
    EXPECT_DOUBLE_EQ(saved["max_volume"].getNumber(), 40.0);
    EXPECT_EQ(saved["sound name"].getString(), "arenasound");

    JsonValue empty;
    ASSERT_TRUE(JsonValue::parse(empty, "{}"));
    audio->load(&empty, false);
    EXPECT_FLOAT_EQ(audio->maxVolume(), 3.0f);
    EXPECT_FLOAT_EQ(audio->innerRadius(), 3.0f);
    EXPECT_FLOAT_EQ(audio->outerRadius(), 3.0f);
    EXPECT_TRUE(audio->soundName().empty());
}

// ---- GifStreamingControl ----------------------------------------------------------------------

// Without a sprite, a material or a GIF behind it nothing happens.
TEST_F(LevelUtilities, GifStreamingControlIgnoresSpritesWithoutAGif) {
    Entity* e = place("Still", {0.0f, 0.0f});
    game::GifStreamingControl* gif = e->add<game::GifStreamingControl>();
    gif->onUpdate(kStep);
    EXPECT_TRUE(gif->isPaused());
    e->addComponent<SpriteComponent>();
    gif->onUpdate(kStep);
    EXPECT_TRUE(gif->isPaused());
}

// A sprite showing a streamed GIF: the GIF pauses while the sprite is out of
// view and plays again once it is back.
TEST_F(LevelUtilities, GifStreamingControlPausesAGifOutOfView) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("oska_gif_control_" + std::to_string(::getpid()) + ".gif");
    ASSERT_TRUE(test::writeTestGif(file.string(), 6, 5, {0, 1}, {2, 2}));
    GifSystem* gifs = game.engine().getSystem<GifSystem>();
    const std::uint32_t handle = gifs->load(file.string().c_str(), true, false);
    std::filesystem::remove(file);
    ASSERT_NE(handle, GifSystem::kNoHandle);

    AssetHandle<Texture2D> texture = game.engine().assets().createTexture("gif control texture", true);
    ASSERT_TRUE(texture.isLoaded());
    texture->gifSource = handle;
    AssetHandle<RenderMaterial2> material = game.engine().assets().createMaterial("gif control", TEXTURED, 0);
    ASSERT_TRUE(material.isLoaded());
    material->diffuse = texture;

    Entity* e = place("Screen", area.camera.viewToWorld(0.5f, 0.5f));
    SpriteComponent* sprite = e->addComponent<SpriteComponent>();
    sprite->material = material;
    game::GifStreamingControl* control = e->add<game::GifStreamingControl>();
    ASSERT_NE(gifs->find(handle), nullptr);
    gifs->find(handle)->paused = true;

    control->onUpdate(kStep);
    EXPECT_FALSE(control->isPaused());
    EXPECT_FALSE(gifs->find(handle)->paused);

    e->transform().setPosition({10000.0f, 10000.0f, 0.0f});
    control->onUpdate(kStep);
    EXPECT_TRUE(control->isPaused());
    EXPECT_TRUE(gifs->find(handle)->paused);

    const glm::vec2 back = area.camera.viewToWorld(0.5f, 0.5f);
    e->transform().setPosition({back.x, back.y, 0.0f});
    control->onUpdate(kStep);
    EXPECT_FALSE(control->isPaused());
    EXPECT_FALSE(gifs->find(handle)->paused);
    texture->gifSource = Texture2D::kNoGifSource;
    gifs->remove(handle);
}

// ---- RaycastTest ------------------------------------------------------------------------------

namespace {

struct RaycastFixture : LevelUtilities {
    Entity* platform(const char* name, glm::vec2 at, std::uint32_t family) {
        Entity* e = place(name, at);
        e->addComponent<ColliderComponent>(ColliderType::Polygon)->setBox(1.0f, 4.0f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = family;
        body->flags = 0;
        return e;
    }
};

}  // namespace

// A ray that hits continuously is logged once every time the hit time passes
// 0.5 s, every 32 steps of 0.016 s, through the engine's log.
TEST_F(RaycastFixture, LogsWhatItSeesEveryThirtyTwoSteps) {
    platform("Wall", {3.0f, -2.0f}, 4);
    Entity* eye = place("Eye", {0.0f, 0.0f});
    game.step();  // the bodies take their places
    game::RaycastTest* ray = eye->add<game::RaycastTest>();

    test::LogCapture logs;
    int firstLine = -1;
    for (int i = 1; i <= 96; ++i) {
        ray->onUpdate(kStep);
        const std::size_t lines = countContaining(logs, "Eye spies with their raycast eye: Wall at a distance of");
        if (firstLine < 0 && lines == 1) firstLine = i;
        EXPECT_EQ(lines, static_cast<std::size_t>(i / 32)) << "after " << i << " steps";
    }
    EXPECT_EQ(firstLine, 32);
    // The wall's box is centred on its position: its near side is at x 2.5.
    EXPECT_NEAR(ray->hitDistance(), 2.5f, 1e-3f);
}

// Only bodies whose family shares a bit with the mask are hit; without a hit
// the hit distance is the whole length. A zero direction keeps the previous
// one.
TEST_F(RaycastFixture, HitsOnlyItsMaskAndKeepsADirection) {
    platform("Drone Wall", {2.0f, -2.0f}, 1);
    Entity* eye = place("Eye", {0.0f, 0.0f});
    game::RaycastTest* ray = eye->add<game::RaycastTest>(glm::vec2(3.0f, 0.0f), 6.0f);
    EXPECT_EQ(ray->direction(), glm::vec2(1.0f, 0.0f));
    EXPECT_EQ(ray->mask(), 4u);
    game.step();
    ray->onUpdate(kStep);
    EXPECT_FLOAT_EQ(ray->hitDistance(), 6.0f);
    // Nothing hit: the cyan line is the red one.
    DebugDraw::clear();
    ray->onDebugDraw();
    ASSERT_EQ(DebugDraw::lines().size(), 2u);
    EXPECT_EQ(DebugDraw::lines()[0].start, DebugDraw::lines()[1].start);
    EXPECT_EQ(DebugDraw::lines()[0].end, glm::vec2(6.0f, 0.0f));
    EXPECT_EQ(DebugDraw::lines()[1].end, glm::vec2(6.0f, 0.0f));
    EXPECT_EQ(DebugDraw::lines()[0].color, Color(1.0f, 0.0f, 0.0f, 0.5f));
    EXPECT_EQ(DebugDraw::lines()[1].color, Color(0.0f, 1.0f, 1.0f, 0.5f));

    ray->setMask(1);
    ray->onUpdate(kStep);
    EXPECT_NEAR(ray->hitDistance(), 1.5f, 1e-3f);

    ray->setDirection({0.0f, 0.0f});
    EXPECT_EQ(ray->direction(), glm::vec2(1.0f, 0.0f));
    JsonValue zero;
    ASSERT_TRUE(JsonValue::parse(zero, R"({"Direction": {"x": 0, "y": 0}, "Length": 2})"));
    ray->load(&zero, false);
    EXPECT_EQ(ray->direction(), glm::vec2(1.0f, 0.0f));
    ray->onUpdate(kStep);
    EXPECT_TRUE(std::isfinite(ray->hitDistance()));
    EXPECT_EQ(ray->mask(), 4u);
    EXPECT_FLOAT_EQ(ray->length(), 2.0f);
}
