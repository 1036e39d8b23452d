// The HDR presentation chain draws the same picture as the reference made
// with the chain before its passes and formats were trimmed: a fixed scene
// of bright and dim quads through tone mapping, bloom over every level,
// warp and composite, compared pixel by pixel within a small tolerance.
//
// OSKA_WRITE_HDR_REFERENCE=1 writes the reference anew instead of comparing.

#include <epoxy/gl.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_hdr_scene_fixture.h"

using namespace oska;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
const char* const kReference = "tests/data/hdr/chain_reference.png";

class HDRReference : public test::HDRSceneTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        setUpScene(kWidth, kHeight, "hdr reference");
        if (HasFatalFailure()) return;
        // A menu-like look with everything fixed: bloom over every level,
        // warp and scanlines at a stopped clock.
        HDRConfiguration& l = hdr->live();
        l.displayMethod = HDR_MANUAL;
        l.postBloomMethod = COLOR_BLOOM_WARP;
        l.manualMin = 0.0f;
        l.manualMax = 2.0f;
        l.bloomMin = 1.0f;
        l.bloomScale = 2.0f;
        l.normaliseBloom = true;
        l.minBloomIterations = 0;
        l.maxBloomIterations = 11;
        l.screenWarpScale = 1.0f;
        hdr->chromaticAberrationEnabled() = false;
        hdr->timeRunning = false;
        hdr->scanlineTime = 0.0f;
        hdr->consoleTime = 0.0f;
    }
    void addQuads() {
        quad(1, 1, 3, 2, Color(4.0f, 1.5f, 0.5f, 1.0f));     // bright: blooms
        quad(6, 2, 0.3f, 5, Color(0.2f, 3.0f, 6.0f, 1.0f));  // a thin bright bar
        quad(9, 1, 5, 6, Color(0.6f, 0.4f, 0.9f, 1.0f));     // below the threshold
        quad(11, 3, 1, 1, Color(8.0f, 8.0f, 8.0f, 1.0f));    // a hot spot over it
        quad(2, 6, 4, 2, Color(1.2f, 0.1f, 0.1f, 1.0f));
    }
    // One frame of the fixed scene through the chain into the target.
    std::vector<std::uint8_t> renderScene() {
        addQuads();
        return renderFrame();
    }
};

}  // namespace

TEST_F(HDRReference, ChainDrawsTheReferencePicture) {
    const std::vector<std::uint8_t> picture = renderScene();
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
    if (std::getenv("OSKA_WRITE_HDR_REFERENCE")) {
        ASSERT_NE(stbi_write_png(kReference, kWidth, kHeight, 4, picture.data(), kWidth * 4), 0);
        GTEST_SKIP() << "reference written to " << kReference;
    }
    // Rounding of cheaper formats may move a channel by a few steps; a lost
    // or misplaced pass moves whole regions far more. The bloom summed on
    // the CPU and in GL passes both give the picture.
    for (const bool cpu : {true, false}) {
        SCOPED_TRACE(cpu ? "sum on the CPU" : "sum in GL passes");
        hdr->blurOnCpu = cpu;
        const std::vector<std::uint8_t> drawn = renderFrame();
        const test::PictureDifference diff = test::compareWithRecorded(drawn, kReference, kWidth, kHeight);
        ASSERT_TRUE(diff.loaded) << kReference;
        EXPECT_LE(diff.worst, 8);
        EXPECT_LT(diff.mean, 0.5);
        EXPECT_LT(diff.offShare, 0.01);
    }
    // The scene is not flat: the picture has bright and dark parts.
    int brightest = 0, darkest = 255;
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        brightest = std::max<int>(brightest, picture[i]);
        darkest = std::min<int>(darkest, picture[i]);
    }
    EXPECT_GT(brightest - darkest, 100);
}

TEST_F(HDRReference, CompositeStraightIntoTheTargetDrawsTheCopiedPicture) {
    // A target of the render size: the composite may skip the output
    // texture and its copy. Both ways give the same picture, scanlines and
    // the warp's edges included.
    makeTarget(1280, 720);
    Event size(EVENT_WINDOW_SIZE);
    size.size = SizeEvent{m_width, m_height};
    engine->eventQueue().dispatch(size);
    hdr->live().scanlineController = glm::vec2(3.0f, 0.5f);
    hdr->live().screenEdgeSharpness = 0.01f;
    addQuads();
    // The direct frame first: the output texture holds nothing it could show.
    hdr->directComposite = true;
    const std::vector<std::uint8_t> direct = renderFrame();
    hdr->directComposite = false;
    const std::vector<std::uint8_t> copied = renderFrame();
    ASSERT_EQ(copied.size(), direct.size());
    int worst = 0;
    for (std::size_t i = 0; i < copied.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<int>(copied[i]) - static_cast<int>(direct[i])));
    }
    EXPECT_LE(worst, 2);
    // The letterbox fills the target: its corners are the warp's black edge,
    // its centre the lit scene.
    EXPECT_EQ(pixel(0, 0) & 0xFFFFFF00u, 0u);
    EXPECT_NE(pixel(640, 360) & 0xFFFFFF00u, 0u);
}

TEST_F(HDRReference, BloomFromALaterFirstLevelTakesInEveryDeeperLevel) {
    // Blurring from level 2 on, the deeper levels widen the glow: the picture
    // with all of them is the one with level 2 alone plus more light, never
    // less, and more of it away from the bright quads.
    hdr->live().normaliseBloom = false;
    hdr->live().minBloomIterations = 2;
    hdr->live().maxBloomIterations = 3;
    const std::vector<std::uint8_t> one = renderScene();
    hdr->live().maxBloomIterations = 11;
    const std::vector<std::uint8_t> all = renderFrame();
    ASSERT_EQ(one.size(), all.size());
    int darker = 0;
    std::uint64_t oneSum = 0, allSum = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (i % 4 == 3) continue;
        darker = std::max(darker, static_cast<int>(one[i]) - static_cast<int>(all[i]));
        oneSum += one[i];
        allSum += all[i];
    }
    EXPECT_LE(darker, 2);
    EXPECT_GT(static_cast<double>(allSum), static_cast<double>(oneSum) * 1.05);
}

TEST_F(HDRReference, UnwarpedCompositeShowsWhatTheSmallestWarpShows) {
    // Without warp every pixel of the composite reads the display colour at
    // its own texel's centre. A warp too small to move any pixel by a
    // thousandth of a texel gives the same picture, the hot spot's hard
    // edges included: nothing is shifted, flipped or lost at zero warp.
    addQuads();
    hdr->live().scanlineController = glm::vec2(3.0f, 0.5f);
    hdr->live().consoleIntensity = 0.1f;
    for (const HDRPostBloomMethod method : {COLOR_BLOOM_WARP, COLOR_BLOOM_WARP_GE, COLOR_BLOOM_WARP_CONSOLE}) {
        SCOPED_TRACE(kHDRPostBloomMethodNames[method]);
        hdr->live().postBloomMethod = method;
        hdr->live().screenWarpScale = 0.0f;
        const std::vector<std::uint8_t> flat = renderFrame();
        hdr->live().screenWarpScale = 1e-6f;
        const std::vector<std::uint8_t> filtered = renderFrame();
        ASSERT_EQ(flat.size(), filtered.size());
        int worst = 0, brightest = 0;
        for (std::size_t i = 0; i < flat.size(); ++i) {
            worst = std::max(worst, std::abs(static_cast<int>(flat[i]) - static_cast<int>(filtered[i])));
            if (i % 4 != 3) brightest = std::max<int>(brightest, flat[i]);
        }
        EXPECT_LE(worst, 2);
        EXPECT_GT(brightest, 200);
    }
}

TEST_F(HDRReference, ThePlainConsoleCompositeShowsWhatTheFullOneShows) {
    // The in-game look: the console composite with no warp, no scanlines and
    // no edge draws through its plain form, which reads each pixel's own
    // texel of the display colour.
    addQuads();
    HDRConfiguration& l = hdr->live();
    l.postBloomMethod = COLOR_BLOOM_WARP_CONSOLE;
    l.screenWarpScale = 0.0f;
    l.scanlineController = glm::vec2(2.2f, 1.0f);
    l.screenEdgeSharpness = 0.0f;
    l.consoleIntensity = 0.1f;
    auto worstDifference = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        int worst = a.size() == b.size() ? 0 : 255;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
        }
        return worst;
    };
    ASSERT_EQ(hdr->compositeShader(hdr->plan()), HDRControlSystem::SHADER_BLUR_COLOR_CONSOLE_OUT);
    const std::vector<std::uint8_t> plain = renderFrame();
    // A warp too small to move a pixel and scanlines too faint to change a
    // step: the full composite, the same picture.
    l.screenWarpScale = 1e-6f;
    l.scanlineController.y = 0.99999f;
    ASSERT_EQ(hdr->compositeShader(hdr->plan()), HDRControlSystem::SHADER_BLUR_COLOR_WARP_OUT_CONSOLE);
    const std::vector<std::uint8_t> full = renderFrame();
    EXPECT_LE(worstDifference(plain, full), 2);
    int brightest = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i % 4 != 3) brightest = std::max<int>(brightest, plain[i]);
    }
    EXPECT_GT(brightest, 200);
    // An edge whose ramp reaches the outermost pixels' centres, or any
    // warp or scanline, takes the full composite.
    l.screenWarpScale = 0.0f;
    l.scanlineController.y = 1.0f;
    l.screenEdgeSharpness = 0.001f;
    EXPECT_EQ(hdr->compositeShader(hdr->plan()), HDRControlSystem::SHADER_BLUR_COLOR_WARP_OUT_CONSOLE);
    l.screenEdgeSharpness = 0.0f;
    l.postBloomMethod = COLOR_BLOOM_WARP;
    EXPECT_EQ(hdr->compositeShader(hdr->plan()), HDRControlSystem::SHADER_BLUR_COLOR_WARP_OUT);
    l.postBloomMethod = COLOR_BLOOM_WARP_CONSOLE;

    // Straight into a target with bars above and below the letterbox, the
    // plain composite reads the texel under each pixel, as the composite
    // through the output texture and its copy shows it.
    makeTarget(kWidth, kHeight + 40);
    Event size(EVENT_WINDOW_SIZE);
    size.size = SizeEvent{m_width, m_height};
    engine->eventQueue().dispatch(size);
    hdr->directComposite = true;
    const std::vector<std::uint8_t> direct = renderFrame();
    hdr->directComposite = false;
    const std::vector<std::uint8_t> copied = renderFrame();
    EXPECT_LE(worstDifference(direct, copied), 2);
    EXPECT_NE(pixel(kWidth / 2, m_height / 2) & 0xFFFFFF00u, 0u);
}
