// The bloom of the HDR chain for every class of settings (which levels are
// blurred, low quality, each display and post-bloom method): the picture of
// a fixed scene matches the one recorded for that setting within a small
// tolerance, so a level read or written one step off, a lost reduction or a
// missing pass shows at once.
//
// OSKA_WRITE_HDR_REFERENCE=1 records the pictures anew instead of comparing.

#include <epoxy/gl.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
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
#include "support/oska_gl_context.h"

using namespace oska;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

class HDRBloomLevels : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        makeTarget(kWidth, kHeight);
        gfx::setAtlasLimits(64, 2);
        engine = std::make_unique<Engine>(0, nullptr);
        engine->enableGraphicsWithoutWindow();
        engine->addSystem<SpriteRendererSystem>();
        hdr = engine->addSystem<HDRControlSystem>();
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
        ASSERT_TRUE(engine->initialize());
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{m_width, m_height};
        engine->eventQueue().dispatch(size);
        areaHandle = engine->assets().createArea("hdr bloom levels");
        engine->setArea(areaHandle.get());
        areaHandle->camera.setPosition({0, 0, 0});
        areaHandle->camera.setZoom({1, 1, 1});
        areaHandle->camera.clearColor() = Color(0.05f, 0.08f, 0.12f, 1.0f);
        colored = engine->assets().createMaterial("hdr bloom quads", COLORED, ALPHA_BLENDING);
        const struct {
            float x, y, w, h;
            Color c;
        } quads[] = {{1, 1, 3, 2, Color(4.0f, 1.5f, 0.5f, 1.0f)},  {6, 2, 0.3f, 5, Color(0.2f, 3.0f, 6.0f, 1.0f)},
                     {9, 1, 5, 6, Color(0.6f, 0.4f, 0.9f, 1.0f)},  {11, 3, 1, 1, Color(8.0f, 8.0f, 8.0f, 1.0f)},
                     {2, 6, 4, 2, Color(1.2f, 0.1f, 0.1f, 1.0f)},  {13.05f, 7.5f, 0.02f, 0.02f, Color(40, 20, 5, 1)},
                     {0.51f, 8.3f, 0.011f, 0.4f, Color(2, 30, 2, 1)}};
        for (const auto& q : quads) {
            Entity* e = areaHandle->createEntity("Quad");
            e->transform().setPosition({q.x, q.y, 0});
            e->transform().setScale({q.w, q.h, 1});
            SpriteComponent* sprite = e->addComponent<SpriteComponent>();
            sprite->material = colored;
            sprite->color = q.c;
        }
        HDRConfiguration& l = hdr->live();
        l.displayMethod = HDR_MANUAL;
        l.postBloomMethod = BLUR;
        l.manualMin = 0.0f;
        l.manualMax = 2.0f;
        l.bloomMin = 1.0f;
        l.bloomScale = 1.5f;
        l.normaliseBloom = false;
        l.screenWarpScale = 1.0f;
        l.scanlineController = glm::vec2(2.2f, 1.0f);
        hdr->chromaticAberrationEnabled() = false;
        hdr->timeRunning = false;
    }
    void TearDown() override {
        engine->setArea(nullptr);
        gfx::beginFrame();
        areaHandle->clearEntities();
        colored.release();
        areaHandle.release();
        engine->shutdown();
        engine.reset();
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
    }
    std::vector<std::uint8_t> renderFrame() {
        hdr->scanlineTime = 0.0f;
        hdr->consoleTime = 0.0f;
        engine->startFrame();
        engine->fixedUpdate(0.016f);
        hdr->timeRunning = false;
        engine->render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        return readPixels();
    }

    std::unique_ptr<Engine> engine;
    HDRControlSystem* hdr = nullptr;
    AssetHandle<Area> areaHandle;
    AssetHandle<RenderMaterial2> colored;
};

struct SettingCase {
    const char* name;
    HDRDisplayMethod display;
    HDRPostBloomMethod post;
    std::uint32_t lo, hi;
    bool lowQuality;
    bool aberration;
};

const SettingCase kSettingCases[] = {
    {"every_level", HDR_MANUAL, BLUR, 0, 11, false, false},
    {"first_two_levels", HDR_MANUAL, BLUR, 0, 2, false, false},
    {"full_size_level_alone", HDR_MANUAL, BLUR, 0, 1, false, false},
    {"from_level_1", HDR_MANUAL, BLUR, 1, 11, false, false},
    {"level_1_alone", HDR_MANUAL, BLUR, 1, 2, false, false},
    {"levels_3_to_4", HDR_MANUAL, BLUR, 3, 5, false, false},
    {"low_quality", HDR_MANUAL, BLUR, 0, 11, true, false},
    {"no_bloom", HDR_MANUAL, COLOR_BLOOM, 0, 0, false, false},
    {"reinhard_color_bloom", HDR_GAMMA_REINHARD, COLOR_BLOOM, 0, 11, false, false},
    {"exposure_warp_ge", HDR_GAMMA_EXPOSURE, COLOR_BLOOM_WARP_GE, 1, 4, false, false},
    {"manual_aberration_warp", HDR_MANUAL, COLOR_BLOOM_WARP, 0, 11, false, true},
    {"manual_aberration_full_size_console", HDR_MANUAL, COLOR_BLOOM_WARP_CONSOLE, 0, 1, false, true},
};

}  // namespace

TEST_F(HDRBloomLevels, EverySettingDrawsItsRecordedPicture) {
    const bool write = std::getenv("OSKA_WRITE_HDR_REFERENCE") != nullptr;
    for (const SettingCase& s : kSettingCases) {
        SCOPED_TRACE(s.name);
        HDRConfiguration& l = hdr->live();
        l.displayMethod = s.display;
        l.postBloomMethod = s.post;
        l.minBloomIterations = s.lo;
        l.maxBloomIterations = s.hi;
        l.aberrationOffset = -4.0f;
        hdr->bloomLowQuality() = s.lowQuality;
        hdr->chromaticAberrationEnabled() = s.aberration;
        const std::vector<std::uint8_t> picture = renderFrame();
        ASSERT_EQ(picture.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
        const std::string path = std::string("tests/data/hdr/settings/") + s.name + ".png";
        if (write) {
            ASSERT_NE(stbi_write_png(path.c_str(), kWidth, kHeight, 4, picture.data(), kWidth * 4), 0) << path;
            continue;
        }
        int w = 0, h = 0, channels = 0;
        stbi_uc* reference = stbi_load(path.c_str(), &w, &h, &channels, 4);
        ASSERT_NE(reference, nullptr) << path;
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        int worst = 0;
        std::uint64_t sum = 0, off = 0;
        for (std::size_t i = 0; i < picture.size(); ++i) {
            if (i % 4 == 3) continue;
            const int d = std::abs(static_cast<int>(picture[i]) - static_cast<int>(reference[i]));
            worst = std::max(worst, d);
            sum += static_cast<std::uint64_t>(d);
            off += d > 2;
        }
        stbi_image_free(reference);
        const double channelsCompared = static_cast<double>(kWidth) * kHeight * 3;
        EXPECT_LE(worst, 6);
        EXPECT_LT(static_cast<double>(sum) / channelsCompared, 0.3);
        EXPECT_LT(static_cast<double>(off) / channelsCompared, 0.005);
    }
    if (write) GTEST_SKIP() << "pictures written under tests/data/hdr/settings/";
}
