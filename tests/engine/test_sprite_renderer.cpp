// The sprite renderer's recording, read from the scene pass without a GL
// context.

#include <gtest/gtest.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

struct SpriteRecording : ::testing::Test {
    SpriteRecording() : area(game.createArea()) {
        Assets& assets = game.engine().assets();
        colored = assets.createMaterial("plain", COLORED, ALPHA_BLENDING);
        AssetHandle<Texture2D> texture = assets.createTexture("texture", false);
        textured = assets.createMaterial("textured", TEXTURED, ALPHA_BLENDING);
        textured->diffuse = texture;
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
    }
    ~SpriteRecording() override {
        area.clearEntities();
        colored.release();
        textured.release();
    }
    SpriteComponent* sprite(const char* name, glm::vec3 at, const AssetHandle<RenderMaterial2>& material) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition(at);
        SpriteComponent* s = e->addComponent<SpriteComponent>();
        s->material = material;
        return s;
    }
    const gfx::RenderPass* scenePass() {
        for (const gfx::RenderPass& p : gfx::renderPasses()) {
            if (p.name == SpriteRendererSystem::kScenePass) return &p;
        }
        return nullptr;
    }
    std::size_t commands(std::uint32_t kind) {
        const gfx::RenderPass* p = scenePass();
        std::size_t n = 0;
        if (p) {
            for (const auto& c : p->commands) n += c.kind == kind;
        }
        return n;
    }
    SpriteRendererSystem& renderer() { return *game.engine().getSystem<SpriteRendererSystem>(); }

    test::HeadlessGame game;
    Area& area;
    AssetHandle<RenderMaterial2> colored;
    AssetHandle<RenderMaterial2> textured;
};

}  // namespace

TEST_F(SpriteRecording, PlainSpritesBecomeQuadsWithFlippedCorners) {
    SpriteComponent* s = sprite("A", {2, 3, 0}, colored);
    s->uvs = Rect2f(0.25f, 0.0f, 0.5f, 1.0f);
    s->setFlipX(true);
    sprite("Far", {100, 100, 0}, colored);  // outside the view
    game.step();
    EXPECT_EQ(renderer().plainCount(), 1u);
    ASSERT_EQ(commands(gfx::CMD_QUAD), 1u);
    const gfx::RenderPass* pass = scenePass();
    const auto* quad = &pass->commands.back().quad;
    for (const auto& c : pass->commands) {
        if (c.kind == gfx::CMD_QUAD) quad = &c.quad;
    }
    EXPECT_FLOAT_EQ(quad->positions[0][0], 2.0f);
    EXPECT_FLOAT_EQ(quad->positions[2][0], 3.0f);
    EXPECT_FLOAT_EQ(quad->positions[2][1], 4.0f);
    EXPECT_FLOAT_EQ(quad->uvs[0][0], 0.5f);  // flip X swaps the first two corners
    EXPECT_FLOAT_EQ(quad->uvs[1][0], 0.25f);
    EXPECT_TRUE(area.findEntity("Far")->getComponent<SpriteComponent>()->hasFlag(SpriteComponent::CULLED));
}

TEST_F(SpriteRecording, MaskedSpriteClippedToEveryOverlappingMask) {
    sprite("Plain1", {1, 1, 0}, textured);
    sprite("Plain2", {1.5f, 1.5f, 0}, textured);
    SpriteComponent* masked = sprite("Masked", {1.2f, 1.2f, 0}, textured);
    masked->setFlag(true, SpriteComponent::MASKED);
    game.step();
    EXPECT_EQ(renderer().plainCount(), 2u);
    EXPECT_EQ(renderer().maskedCount(), 1u);
    ASSERT_EQ(commands(gfx::CMD_MESH), 1u);
    for (const auto& c : scenePass()->commands) {
        if (c.kind != gfx::CMD_MESH) continue;
        EXPECT_EQ(c.mesh.vertexCount, 8u);
        EXPECT_EQ(c.mesh.indexCount, 12u);
    }
    EXPECT_EQ(renderer().maskedVertexCount(), 8u);
}

TEST_F(SpriteRecording, MissingMaskEntityOrOnlyMaskedSpritesDrawNothing) {
    SpriteComponent* masked = sprite("Masked", {1, 1, 0}, textured);
    masked->setFlag(true, SpriteComponent::MASKED);
    game.step();
    EXPECT_EQ(scenePass(), nullptr);  // no plain sprite: nothing at all

    sprite("Plain", {1, 1, 0}, textured);
    masked = area.findEntity("Masked")->getComponent<SpriteComponent>();
    masked->entity_mask.setPath("Nobody");
    game.step();
    EXPECT_EQ(commands(gfx::CMD_MESH), 0u);
}

TEST_F(SpriteRecording, CullingListsHoldAtMostTheirCapacity) {
    for (int i = 0; i < 3000; ++i) sprite("S", {static_cast<float>(i % 15), static_cast<float>(i % 8), 0}, colored);
    game.step();
    EXPECT_EQ(renderer().plainCount(), SpriteRendererSystem::kMaxSprites);  // the rest wait for a later step
    EXPECT_EQ(commands(gfx::CMD_QUAD), SpriteRendererSystem::kMaxSprites);
}

TEST_F(SpriteRecording, EditorModeRecordsTheSamePass) {
    sprite("A", {2, 3, 0}, colored);
    game.engine().setPendingMode(MODE_EDITOR);
    game.step();
    EXPECT_EQ(game.engine().getMode(), MODE_EDITOR);
    EXPECT_EQ(commands(gfx::CMD_QUAD), 1u);
}
