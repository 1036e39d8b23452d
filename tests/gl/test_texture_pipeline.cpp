// Textures decoded on the job system's workers and uploaded into the atlas on
// the main thread, through a running engine.

#include <epoxy/gl.h>
#include <stb_image_write.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_gl_context.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Writes twelve small PNG files, has the engine's asset manager load them, steps the engine until
// no texture is pending, then compares sizes. The fixture sets the atlas limits before it creates
// the atlas, and destroys the atlas before it puts the limits back to 0, 0. One more request names
// a file that was never written, to cover a load that fails.
class TexturePipeline : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        gfx::setAtlasLimits(64, 2);
        ASSERT_TRUE(gfx::createAtlas());
    }
    void TearDown() override {
        gfx::destroyAtlas();
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
    }
};

void writePng(const std::string& path, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w * h * 4));
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4);
}

}  // namespace

TEST_F(TexturePipeline, DecodedOnWorkersUploadedOnTheMainThread) {
    test::TempWorkingDirectory dir;
    // The files differ in height, 4 to 15, so an image that ended up in the wrong texture shows in
    // the size checks below.
    for (int i = 0; i < 12; ++i) writePng("tex" + std::to_string(i) + ".png", 8, 4 + i, 200, 10, 10);
    Engine engine(0, nullptr);
    ASSERT_TRUE(engine.initialize());
    Assets& assets = engine.assets();

    std::vector<AssetHandle<Texture2D>> textures;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "tex" + std::to_string(i) + ".png";
        textures.push_back(assets.loadTexture(path, path));
    }
    textures.push_back(assets.loadTexture("missing.png", "missing.png"));
    // No engine step has run since the requests, so all 13 still count as pending, the missing
    // file included, even if a worker has already finished decoding.
    ASSERT_EQ(assets.getPendingTextureCount(), 13u);
    // Workers pick the jobs up in their own time; step until all are uploaded.
    EXPECT_TRUE(test::waitUntil([&] { return assets.getPendingTextureCount() == 0; },
                                [&] { engine.fixedUpdate(0.016f); }));
    EXPECT_EQ(assets.getPendingTextureCount(), 0u);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(textures[static_cast<std::size_t>(i)].isLoaded());
        EXPECT_EQ(textures[static_cast<std::size_t>(i)]->width, 8u) << i;
        EXPECT_EQ(textures[static_cast<std::size_t>(i)]->height, static_cast<std::uint32_t>(4 + i)) << i;
    }
    EXPECT_EQ(textures.back()->width, 0u);  // unreadable: stays empty
    // The handles go before shutdown(); otherwise the vector would hold them until the end of the
    // test body.
    textures.clear();
    engine.shutdown();
}
