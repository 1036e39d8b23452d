#include <gtest/gtest.h>

#include <cmath>

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_material.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {
struct FontTest : ::testing::Test {
    FontTest() : engine(0, nullptr), assets(&engine.generalAllocator()) {
        previous = Camera::resolutionType();
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
    }
    ~FontTest() override { Camera::setResolutionType(previous); }
    test::TempWorkingDirectory dir;
    Engine engine;
    Assets assets;
    std::int32_t previous;
};
}  // namespace

TEST_F(FontTest, DescriptorMetricsInViewUnits) {
    test::writeTextFile("assets/fonts/test.fnt",
                        "info face=\"x\" size=32 bold=0\n"
                        "common lineHeight=32 base=26 scaleW=256 scaleH=256 pages=1 packed=0\n"
                        "page id=0 file=\"other.png\"\n"
                        "chars count=3\n"
                        "char id=65 x=10 y=20 width=16 height=24 xoffset=1 yoffset=4 xadvance=18 page=0\n"
                        "char id=300 x=99\n"
                        "char x=7 id=66 xadvance=9\n"
                        "char id=200 xadvance=32\n"
                        "kerning first=65 second=66 amount=-1\n");
    test::writeTextFile("assets/fonts/test.png", "");
    assets.addAsset(AssetType::TEXTURE, "assets/fonts/test.png", "assets/fonts/test.png");
    AssetHandle<BitmapFont> font = assets.loadFont("test");
    ASSERT_TRUE(font.isLoaded());
    const BitmapFont::Glyph& a = font->glyphs[65];
    EXPECT_FLOAT_EQ(a.u, 0.0390625f);
    EXPECT_FLOAT_EQ(a.v, 0.078125f);
    EXPECT_FLOAT_EQ(a.uvWidth, 0.0625f);
    EXPECT_FLOAT_EQ(a.uvHeight, 0.09375f);
    EXPECT_FLOAT_EQ(a.sizeX, 0.13333334f);
    EXPECT_FLOAT_EQ(a.sizeY, 0.2f);
    EXPECT_FLOAT_EQ(a.offsetX, 0.008333334f);
    EXPECT_FLOAT_EQ(a.offsetY, 0.033333335f);
    EXPECT_FLOAT_EQ(a.xAdvance, 0.15f);
    EXPECT_FLOAT_EQ(font->lineHeight, 0.26666668f);
    EXPECT_FLOAT_EQ(font->glyphs[0].u, 7.0f / 256.0f);  // x before the id went to glyph 0
    EXPECT_GT(font->glyphs[66].xAdvance, 0.0f);
    EXPECT_GT(font->glyphs[200].xAdvance, 0.0f);
    EXPECT_FLOAT_EQ(font->spaceAdvance, 0.05f);
    EXPECT_TRUE(font->material.isLoaded());
    EXPECT_EQ(font->material->shader, TEXTURED);

    EXPECT_FLOAT_EQ(font->textWidth("AA\nAAAA", 2.0f), 0.6f);
    EXPECT_FLOAT_EQ(font->textWidth("A A", 1.0f), 0.35f);
    EXPECT_FLOAT_EQ(font->textWidth("", 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(font->textHeight("a\nb\n", 1.0f), 0.26666668f * 3.0f);
    const char high[] = {static_cast<char>(200), 0};
    EXPECT_FLOAT_EQ(font->textWidth(high, 1.0f), font->glyphs[200].xAdvance);
    EXPECT_FLOAT_EQ(ui::unitsToFontSize(ui::fontSizeToUnits(3.0f)), 3.0f);
}

TEST_F(FontTest, MissingFilesAreReported) {
    test::LogCapture capture;
    AssetHandle<BitmapFont> none = assets.loadFont("absent");
    EXPECT_TRUE(none.isLoaded());
    EXPECT_FLOAT_EQ(none->textWidth("abc", 1.0f), 0.0f);
    EXPECT_TRUE(capture.contains("Failed to load font 'absent' (descriptor file)"));
}

TEST_F(FontTest, ShippedDefaultFontReads) {
    // Run from the source tree's copy of the shipped font.
    test::writeTextFile("assets/fonts/liberation_mono.fnt",
                        test::readTextFile(std::string(OSKA_TEST_SOURCE_DIR) + "assets/fonts/liberation_mono.fnt"));
    AssetHandle<BitmapFont> font = assets.loadFont("liberation_mono");
    ASSERT_TRUE(font.isLoaded());
    for (int c = 33; c <= 126; ++c) EXPECT_GT(font->glyphs[c].xAdvance, 0.0f) << c;
    EXPECT_GT(font->lineHeight, 0.0f);
}

TEST_F(FontTest, NominalSizeZeroStillGivesFiniteMetrics) {
    test::writeTextFile("assets/fonts/zero.fnt",
                        "info size=0\ncommon lineHeight=12 scaleW=64 scaleH=64 pages=1\n"
                        "char id=65 x=0 y=0 width=12 height=12 xadvance=12\n");
    AssetHandle<BitmapFont> font = assets.loadFont("zero");
    EXPECT_TRUE(std::isfinite(font->lineHeight));
    EXPECT_TRUE(std::isfinite(font->glyphs[65].xAdvance));
    EXPECT_GT(font->glyphs[65].xAdvance, 0.0f);
}
