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

// Runs a headless game step by step and checks the commands the sprite renderer leaves in its
// pass: a quad for a plain colored sprite, a mesh for a masked one. Tests place sprites with
// sprite(), call game.step(), then compare the renderer's counters and the pass found by
// scenePass() with values worked out by hand or by an all-pairs walk. The step does the recording,
// so sprites have to be set up before it.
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
    // Clears the sprites before releasing the materials they were given. Members are destroyed
    // after this body, so the game is still alive for both.
    ~SpriteRecording() override {
        area.clearEntities();
        colored.release();
        textured.release();
    }
    // Names need not be unique. The position is the corner of a unit square, so {2, 3, 0} covers x
    // 2 to 3 and y 3 to 4 at the default scale.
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
    // Gives 0 both for a missing pass and for a pass without such commands, so a zero alone
    // doesn't show that a pass was recorded.
    std::size_t commands(std::uint32_t kind) {
        const gfx::RenderPass* p = scenePass();
        std::size_t n = 0;
        if (p) {
            for (const auto& c : p->commands) n += c.kind == kind;
        }
        return n;
    }
    SpriteRendererSystem& renderer() { return *game.engine().getSystem<SpriteRendererSystem>(); }

    // Must stay ahead of area: members are initialized in declaration order, and area is bound to
    // what game.createArea() returns.
    test::HeadlessGame game;
    Area& area;
    AssetHandle<RenderMaterial2> colored;
    AssetHandle<RenderMaterial2> textured;
};

}  // namespace

TEST_F(SpriteRecording, PlainSpritesBecomeQuadsWithFlippedCorners) {
    SpriteComponent* s = sprite("A", {2, 3, 0}, colored);
    // The left and right u differ, 0.25 against 0.5, so the flip shows up in the corners.
    s->uvs = Rect2f(0.25f, 0.0f, 0.5f, 1.0f);
    s->setFlipX(true);
    sprite("Far", {100, 100, 0}, colored);  // outside the view
    game.step();
    EXPECT_EQ(renderer().plainCount(), 1u);
    // Stopping here on a mismatch also keeps the code below from using a null pass or an empty
    // command list.
    ASSERT_EQ(commands(gfx::CMD_QUAD), 1u);
    const gfx::RenderPass* pass = scenePass();
    // Only a starting value, as the last command may be of another kind; the loop replaces it with
    // the one quad.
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
    // Covers 1.2 to 2.2 on both axes, so it overlaps Plain1 (1 to 2) and Plain2 (1.5 to 2.5). Both
    // masks go into one mesh: 2 quads, 8 vertices, 12 indices.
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

    // Lies exactly over the masked sprite, so the missing mesh comes from the unresolved mask
    // entity and not from a lack of overlap.
    sprite("Plain", {1, 1, 0}, textured);
    masked = area.findEntity("Masked")->getComponent<SpriteComponent>();
    masked->entity_mask.setPath("Nobody");
    game.step();
    EXPECT_EQ(commands(gfx::CMD_MESH), 0u);
}

TEST_F(SpriteRecording, CullingListsTakeEverySpriteInView) {
    // More sprites than a fixed list of a few thousand would hold, plain and
    // masked mixed: every one in view is drawn in the same step.
    for (int i = 0; i < 3000; ++i) sprite("S", {static_cast<float>(i % 15), static_cast<float>(i % 8), 0}, colored);
    // Positions repeat every 120 sprites, the least common multiple of 15 and 8, so many sprites
    // share a spot and must still be counted separately.
    for (int i = 0; i < 300; ++i) {
        sprite("M", {static_cast<float>(i % 15), static_cast<float>(i % 8), 0}, textured)
            ->setFlag(true, SpriteComponent::MASKED);
    }
    sprite("Far", {100, 100, 0}, colored);
    game.step();
    // 3000 plain, 300 masked and the one out of view: room is needed for culled sprites too.
    EXPECT_GE(renderer().cullCapacity(), 3301u);
    EXPECT_EQ(renderer().plainCount(), 3000u);
    EXPECT_EQ(renderer().maskedCount(), 300u);
    EXPECT_EQ(commands(gfx::CMD_QUAD), 3000u);
    EXPECT_TRUE(area.findEntity("Far")->getComponent<SpriteComponent>()->hasFlag(SpriteComponent::CULLED));
}

namespace {

// Plain sprites of every size and angle, some on another mask layer, and
// `maskedCount` masked sprites over them; after a step each masked sprite's
// mesh holds one quad per plain sprite whose bounds overlap its own and that
// shares a layer, in list order: the masked sprite's corners, indexed from the
// mesh's own first vertex.
void expectMasksOfAWalkOverEveryPlainSprite(SpriteRecording& t, int maskedCount) {
    std::vector<SpriteComponent*> plain;
    std::vector<SpriteComponent*> masked;
    for (int i = 0; i < 400; ++i) {
        SpriteComponent* s = t.sprite(
            "P", {static_cast<float>((i * 37) % 150) / 10.0f, static_cast<float>((i * 53) % 85) / 10.0f, 0}, t.textured);
        s->transform.setScale({0.2f + static_cast<float>(i % 7) * 0.3f, 0.2f + static_cast<float>(i % 5) * 0.25f, 1});
        if (i % 3 == 0) s->transform.setRotationDegf(static_cast<float>(i % 90));
        if (i % 11 == 0) s->mask_layers = {"Other"};
        // Has to follow the general scale above. 200 is divisible by neither 3 nor 11, so this
        // sprite stays unrotated and on the default layers.
        if (i == 200) s->transform.setScale({16, 9, 1});  // one over the whole view
        plain.push_back(s);
    }
    for (int i = 0; i < maskedCount; ++i) {
        SpriteComponent* s = t.sprite(
            "M", {static_cast<float>((i * 71) % 160) / 10.0f, static_cast<float>((i * 29) % 90) / 10.0f, 0}, t.textured);
        s->setFlag(true, SpriteComponent::MASKED);
        if (i % 2) s->transform.setRotationDegf(30.0f);
        masked.push_back(s);
    }
    t.game.step();
    // Equal counts mean nothing was culled, so the walk below may use both lists whole.
    ASSERT_EQ(t.renderer().plainCount(), plain.size());
    ASSERT_EQ(t.renderer().maskedCount(), masked.size());

    struct Mesh {
        std::uint64_t vertices;
        SpriteComponent* sprite;
    };
    std::vector<Mesh> expected;
    for (SpriteComponent* m : masked) {
        const Rect2f mb = m->getWorldBounds();
        std::uint64_t quads = 0;
        for (SpriteComponent* p : plain) {
            const Rect2f pb = p->getWorldBounds();
            // Touching edges count as overlap: bounds ending at x = 2 meet bounds starting at x =
            // 2.
            const bool overlap = pb.x0 <= mb.x1 && pb.y0 <= mb.y1 && pb.x1 >= mb.x0 && pb.y1 >= mb.y0;
            if (overlap && hasCommonTag(m->mask_layers, p->mask_layers)) ++quads;
        }
        // A masked sprite without masks records no mesh. Adding an empty entry would shift the
        // later ones, which are matched to the recorded meshes by index.
        if (quads != 0) expected.push_back(Mesh{quads * 4, m});
    }
    std::vector<const gfx::MeshCommand*> recorded;
    for (const auto& c : t.scenePass()->commands) {
        if (c.kind == gfx::CMD_MESH) recorded.push_back(&c.mesh);
    }
    ASSERT_EQ(recorded.size(), expected.size());
    // Mismatches are tallied and checked once at the end, so a broken mesh gives a few totals
    // instead of a failure per vertex.
    int wrongCounts = 0, wrongIndices = 0, wrongCorners = 0, noExtra = 0;
    for (std::size_t k = 0; k < recorded.size(); ++k) {
        const gfx::MeshCommand& mesh = *recorded[k];
        // Four vertices and six indices per quad: 3 masks give 12 vertices and 18 indices.
        wrongCounts += mesh.vertexCount != expected[k].vertices || mesh.indexCount != expected[k].vertices / 4 * 6;
        if (mesh.vertexCount != expected[k].vertices) continue;
        noExtra += mesh.extra == nullptr;
        const glm::mat4& world = expected[k].sprite->transform.worldMatrix();
        const glm::vec4 unit[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
        for (std::uint64_t q = 0; q * 4 < mesh.vertexCount; ++q) {
            const std::uint32_t pattern[6] = {0, 1, 2, 0, 2, 3};
            // Indices restart with each mesh; its third quad (q = 2) expects 8, 9, 10, 8, 10, 11.
            for (int i = 0; i < 6; ++i) wrongIndices += mesh.indices[q * 6 + i] != q * 4 + pattern[i];
            for (int c = 0; c < 4; ++c) {
                const glm::vec4 corner = world * unit[c];
                const glm::vec4& at = mesh.vertices[q * 4 + c].position;
                // Compared exactly, without tolerance, so the recorded corners must match this
                // matrix product bit for bit in value; z is not checked.
                wrongCorners += at.x != corner.x || at.y != corner.y;
            }
        }
    }
    EXPECT_EQ(wrongCounts, 0);
    EXPECT_EQ(wrongIndices, 0);
    EXPECT_EQ(wrongCorners, 0);
    EXPECT_EQ(noExtra, 0);
}

}  // namespace

TEST_F(SpriteRecording, MaskedSpritesFindTheSameMasksAsAWalkOverEveryPlainSprite) {
    expectMasksOfAWalkOverEveryPlainSprite(*this, 60);
}

// Enough masked sprites that their meshes are built in parts on the job
// system (when the machine has more than one processor).
TEST_F(SpriteRecording, MaskedMeshesBuiltInPartsComeInTheOrderOfTheWalk) {
    // Meshes are matched by position in the list, so parts joined in another order would show up
    // as wrong counts or corners.
    expectMasksOfAWalkOverEveryPlainSprite(*this, 500);
}

TEST_F(SpriteRecording, EditorModeRecordsTheSamePass) {
    sprite("A", {2, 3, 0}, colored);
    game.engine().setPendingMode(MODE_EDITOR);
    game.step();
    // The mode was only pending before the step; this confirms that the switch happened, so the
    // quad count belongs to editor mode.
    EXPECT_EQ(game.engine().getMode(), MODE_EDITOR);
    EXPECT_EQ(commands(gfx::CMD_QUAD), 1u);
}
