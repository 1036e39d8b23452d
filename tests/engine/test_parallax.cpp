// The parallax system's recording, read from its pass without a GL context:
// layer placement and offsets, skipping, culling and drawing order.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_parallax_system.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

// Drives ParallaxSystem by hand: a test fills the area through parallax(), calls record(), then
// reads the result back through pass() or quads(). Members are built in declaration order and
// destroyed in reverse, so the asset handles go before the engine they came from, and the area
// goes before the allocator and the memory block beneath it. Keep that order when adding members.
struct ParallaxRecording : ::testing::Test {
    ParallaxRecording() : memory(new unsigned char[kSize]), allocator(memory.get(), kSize), area(&allocator) {
        texture = engine.assets().createTexture("layer texture", false);
        // Not the textured shader, so the quad keeps its corners and texture coordinates.
        material = engine.assets().createMaterial("layer", COLORED, ALPHA_BLENDING);
        material->diffuse = texture;
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
    }
    // Lets go from the users downwards: the entities whose layers hold the material, then the
    // recorded passes, then the material, and last the texture that the material refers to. A test
    // that creates further handles has to release them itself, after the same two clearing steps.
    ~ParallaxRecording() override {
        area.clearEntities();
        gfx::beginFrame();
        material.release();
        texture.release();
    }

    // An entity at `at` with a parallax component of one layer drawn with the material.
    ParallaxComponent& parallax(glm::vec2 at = {0, 0}) {
        Entity* e = area.createEntity("background");
        e->transform().setPosition({at.x, at.y, 0});
        ParallaxComponent* c = e->addComponent<ParallaxComponent>();
        // Relies on a new component already having one layer, since front() on an empty list is
        // undefined. Bounds, speed and texture coordinates keep their defaults until a test
        // changes them.
        c->layers.front().texture = material;
        return *c;
    }
    // Starting a new frame drops the passes of the previous call, so a test can record repeatedly
    // and count only the latest result. Pointers taken from pass() or quads() belong to the frame
    // they were read in and must be fetched again after the next call.
    void record() {
        gfx::beginFrame();
        system.onFrameUpdate(engine, area, 0.016f);
    }
    const gfx::RenderPass* pass() const {
        for (const gfx::RenderPass& p : gfx::renderPasses()) {
            if (p.name == ParallaxSystem::kPassName) return &p;
        }
        // A null result means that no pass was opened at all, which differs from a pass that was
        // opened but holds no quads.
        return nullptr;
    }
    // Returns an empty list both for a missing pass and for a pass without single quads, so tests
    // about skipping or culling check pass() separately. Quad lists are another command kind and
    // are not counted here.
    std::vector<const gfx::QuadCommand*> quads() const {
        std::vector<const gfx::QuadCommand*> out;
        if (const gfx::RenderPass* p = pass()) {
            for (const gfx::Command& c : p->commands) {
                if (c.kind == gfx::CMD_QUAD) out.push_back(&c.quad);
            }
        }
        return out;
    }

    // 8 << 20 is 8,388,608 bytes, the whole budget from which the area's allocator serves a test.
    static constexpr std::size_t kSize = 8 << 20;
    Engine engine{0, nullptr};
    std::unique_ptr<unsigned char[]> memory;
    FreeListAllocator allocator;
    Area area;
    ParallaxSystem system;
    AssetHandle<Texture2D> texture;
    AssetHandle<RenderMaterial2> material;
};

// Takes two opposite corners and expands them in the order the quad stores them: (x0, y0), (x1,
// y0), (x1, y1), (x0, y1). For 0, 0, 32, 18, corner 1 is therefore (32, 0) and corner 3 is (0,
// 18).
void expectCorners(const gfx::QuadCommand& q, float x0, float y0, float x1, float y1, const char* what) {
    const float expected[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q.positions[i][0], expected[i][0], 1e-4f) << what << " corner " << i;
        EXPECT_NEAR(q.positions[i][1], expected[i][1], 1e-4f) << what << " corner " << i;
        // The depth is compared exactly because it is a constant passed through, while x and y are
        // computed and need a tolerance.
        EXPECT_EQ(q.positions[i][2], ParallaxSystem::kLayerDepth) << what;
    }
}

}  // namespace

TEST_F(ParallaxRecording, NoComponentsNoPass) {
    record();
    EXPECT_EQ(pass(), nullptr);
    // An inactive entity's component is not in the active pool.
    Entity* e = area.createEntity("asleep");
    // The layer gets a material here, so the missing pass below comes from the entity being
    // inactive and not from an empty layer.
    e->addComponent<ParallaxComponent>()->layers.front().texture = material;
    e->setActive(false);
    record();
    EXPECT_EQ(pass(), nullptr);
}

TEST_F(ParallaxRecording, PassUsesTheCameraAndTheSceneFramebuffer) {
    parallax();
    // An off-centre camera makes the matrix comparisons below meaningful; at the origin, a pass
    // that ignored the camera's position could still match.
    area.camera.setPosition({-3, 1, 0});
    record();
    const gfx::RenderPass* p = pass();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flags, gfx::PASS_CULL_FACES);
    ASSERT_FALSE(p->commands.empty());
    EXPECT_EQ(p->commands.front().kind, gfx::CMD_BIND_FRAMEBUFFER);
    EXPECT_EQ(p->view, area.camera.viewMatrix());
    EXPECT_EQ(p->projection, area.camera.projectionMatrix());
    ASSERT_EQ(quads().size(), 1u);
    const gfx::QuadCommand& q = *quads().front();
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.uvs[i][0], uvs[i][0]);
        EXPECT_EQ(q.uvs[i][1], uvs[i][1]);
        EXPECT_EQ(q.colors[i][0], 1.0f);
        EXPECT_EQ(q.colors[i][3], 1.0f);
    }
}

// The expected shift on each axis is -speed * texture span * (camera - region start) / region
// size. In the second case that is -2 * 1 * 32 / 32 = -2, so the owner's -32 becomes -34; a span
// of 3 gives -6 and -38. On y, -4 * 9 / 18 = -2. With the region starting at 10, -1 * (0 - 10) /
// 32 = 0.3125 is added to 10 + 1.
TEST_F(ParallaxRecording, LayerPlacementAndOffset) {
    const struct {
        const char* what;
        Rect2f region, layerBounds, texCoords;
        glm::vec2 speed, owner, camera;
        Rect2f corners;  // corner 0 and corner 2
    } cases[] = {
        {"default bounds cover the region", {0, 0, 32, 18}, {0, 0, 0, 0}, {0, 0, 1, 1}, {2, 3}, {0, 0}, {0, 0},
         {0, 0, 32, 18}},
        {"camera at x1 moves it by speed", {0, 0, 32, 18}, {0, 0, 0, 0}, {0, 0, 1, 1}, {2, 3}, {-32, 0}, {32, 0},
         {-34, 0, -2, 18}},
        {"a span of 3 moves three times as far", {0, 0, 32, 18}, {0, 0, 0, 0}, {0, 0, 3, 1}, {2, 3}, {-32, 0},
         {32, 0}, {-38, 0, -6, 18}},
        {"half way down on y", {0, 0, 32, 18}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 4}, {0, 0}, {0, 9},
         {0, -2, 32, 16}},
        {"layer bounds are offsets from the region", {10, 0, 42, 18}, {1, 2, 5, 4}, {0, 0, 1, 1}, {1, 0}, {0, 0},
         {0, 0}, {11.3125f, 2, 15.3125f, 4}},
        {"only the width falls back to the region's", {0, 0, 32, 18}, {2, 3, 2, 8}, {0, 0, 1, 1}, {0, 0}, {0, 0},
         {0, 0}, {2, 3, 34, 8}},
    };
    for (const auto& c : cases) {
        // The cases share one area, so the previous component has to go first or the quad count
        // below would grow with each case.
        area.clearEntities();
        ParallaxComponent& p = parallax(c.owner);
        p.bounds = c.region;
        p.layers.front().bounds = c.layerBounds;
        p.layers.front().texture_coords = c.texCoords;
        p.layers.front().speed = c.speed;
        area.camera.setPosition({c.camera.x, c.camera.y, 0});
        record();
        const auto q = quads();
        ASSERT_EQ(q.size(), 1u) << c.what;
        expectCorners(*q.front(), c.corners.x0, c.corners.y0, c.corners.x1, c.corners.y1, c.what);
        EXPECT_EQ(q.front()->uvs[2][0], c.texCoords.x1) << c.what;
    }
}

TEST_F(ParallaxRecording, LayersWithoutLoadedMaterialOrTextureAreSkipped) {
    ParallaxComponent& p = parallax();
    p.layers.front().texture.release();
    AssetHandle<RenderMaterial2> bare = engine.assets().createMaterial("no texture", COLORED, ALPHA_BLENDING);
    p.layers.push_back(ParallaxBG{});
    // The second layer has a material but no texture, while the first has lost its material, so
    // each reason for skipping is covered by its own layer.
    p.layers.back().texture = bare;
    record();
    ASSERT_NE(pass(), nullptr);  // the pass is recorded all the same
    EXPECT_TRUE(quads().empty());

    // The layer's handle refers to this same material, so setting the texture here is enough and
    // the component need not be touched.
    bare->diffuse = texture;  // loaded now: drawn from this step on
    record();
    EXPECT_EQ(quads().size(), 1u);
    area.clearEntities();
    gfx::beginFrame();
    bare.release();
}

TEST_F(ParallaxRecording, LayersDrawInListOrder) {
    ParallaxComponent& p = parallax();
    p.layers.front().tint = Color{1, 0, 0, 1};
    // The copy is made after the first tint is set and then recoloured, so the two layers differ
    // only in tint and the quad colours reveal the drawing order.
    p.layers.push_back(p.layers.front());
    p.layers.back().tint = Color{0, 0, 1, 1};
    record();
    const auto q = quads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0]->colors[0][0], 1.0f);  // the first layer furthest back
    EXPECT_EQ(q[1]->colors[0][2], 1.0f);
    for (const gfx::Command& c : pass()->commands) {
        if (c.kind == gfx::CMD_QUAD) {
            EXPECT_EQ(c.head.z, ParallaxSystem::kLayerDepth);
        }
    }
}

TEST_F(ParallaxRecording, LayersOutOfViewAreCulled) {
    // Only the quad disappears for a layer this far right; the pass itself is still recorded.
    parallax({100, 0});
    record();
    ASSERT_NE(pass(), nullptr);
    EXPECT_TRUE(quads().empty());
}

TEST_F(ParallaxRecording, TurnedLayerShowingOnlyItsSideCornersStillDraws) {
    // A 4 x 4 layer turned by 45 degrees: corners 0 and 2 lie on one line just
    // left of the view while corner 1 is inside it.
    ParallaxComponent& p = parallax({-0.5f, 0.5f});
    p.bounds = Rect2f(0, 0, 4, 4);
    // A quarter of pi about the owner puts corner 0 at (-0.5, 0.5), corner 1 near (2.33, 3.33) and
    // corner 2 near (-0.5, 6.16). The rectangle between corners 0 and 2 has almost no width, so a
    // visibility test on those two alone would drop the layer.
    p.owner()->transform().setRotationRadf(0.78539816f);
    record();
    const auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    const gfx::QuadCommand& quad = *q.front();
    const Rect2f diagonal(std::min(quad.positions[0][0], quad.positions[2][0]),
                          std::min(quad.positions[0][1], quad.positions[2][1]),
                          std::max(quad.positions[0][0], quad.positions[2][0]),
                          std::max(quad.positions[0][1], quad.positions[2][1]));
    EXPECT_FALSE(area.camera.isRectVisible(diagonal, 0.0f));
    EXPECT_TRUE(area.camera.isPointVisible({quad.positions[1][0], quad.positions[1][1], 0}));
}

// The shift divides by the region's size, which has no meaning when an extent is 0. The first
// region has no width and the second no height, so each axis is tested alone.
TEST_F(ParallaxRecording, RegionWithoutWidthOrHeightIsSkipped) {
    ParallaxComponent& flat = parallax();
    flat.bounds = Rect2f(0, 0, 0, 18);
    ParallaxComponent& thin = parallax();
    thin.bounds = Rect2f(0, 5, 32, 5);
    record();
    ASSERT_NE(pass(), nullptr);
    EXPECT_TRUE(quads().empty());
    parallax();  // a sound one beside them still draws
    record();
    EXPECT_EQ(quads().size(), 1u);
}

TEST_F(ParallaxRecording, EditorUpdateDrawsToo) {
    parallax();
    gfx::beginFrame();
    system.onEditorUpdate(engine, area);
    EXPECT_EQ(quads().size(), 1u);
}

TEST_F(ParallaxRecording, TexturedLayerRepeatsItsTexture) {
    AssetHandle<RenderMaterial2> textured = engine.assets().createMaterial("textured layer", TEXTURED, ALPHA_BLENDING);
    textured->diffuse = texture;
    ParallaxComponent& p = parallax();
    p.layers.front().texture = textured;
    p.layers.front().texture_coords = Rect2f(0, 0, 3, 1);
    record();
    // Counting the lists keeps the loop from passing when no list was recorded and its inner check
    // never ran.
    std::size_t lists = 0;
    for (const gfx::Command& c : pass()->commands) {
        if (c.kind != gfx::CMD_QUAD_LIST) continue;
        ++lists;
        EXPECT_EQ(c.quadList.vertexCount, 3 * c.quadList.verticesPerQuad);  // one quad per repeat
    }
    EXPECT_EQ(lists, 1u);
    area.clearEntities();
    gfx::beginFrame();
    textured.release();
}

TEST(ParallaxInEngine, BackgroundsAreRecordedBeforeTheSprites) {
    test::HeadlessGame game;
    Area& area = game.createArea();
    Assets& assets = game.engine().assets();
    AssetHandle<Texture2D> texture = assets.createTexture("bg texture", false);
    AssetHandle<RenderMaterial2> material = assets.createMaterial("bg", COLORED, ALPHA_BLENDING);
    material->diffuse = texture;
    area.camera.setPosition({0, 0, 0});
    Entity* e = area.createEntity("background");
    e->addComponent<ParallaxComponent>()->layers.front().texture = material;
    area.createEntity("sprite")->addComponent<SpriteComponent>()->material = material;
    game.step();

    // -1 marks a pass that was not found. The two ASSERT_GE checks matter because a missing
    // parallax pass at -1 would otherwise satisfy the final "less than" comparison.
    int parallaxAt = -1, spritesAt = -1;
    const auto& passes = gfx::renderPasses();
    for (std::size_t i = 0; i < passes.size(); ++i) {
        if (passes[i].name == ParallaxSystem::kPassName) parallaxAt = static_cast<int>(i);
        if (passes[i].name == SpriteRendererSystem::kScenePass) spritesAt = static_cast<int>(i);
    }
    ASSERT_GE(parallaxAt, 0);
    ASSERT_GE(spritesAt, 0);
    EXPECT_LT(parallaxAt, spritesAt);
    // Entities and recorded passes are cleared before the handles are released, while the game
    // that owns the assets is still alive.
    area.clearEntities();
    gfx::beginFrame();
    material.release();
    texture.release();
}
