// GIF playback without GL: decoding, the source pool and its handles, the
// link to textures and the upload schedule, recorded through a fake device.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/graphics/oska_gif_system.h"
#include "engine/graphics/oska_texture.h"
#include "support/oska_gif_writer.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Buffers remember the first byte (red) of what was copied in, which names
// the frame's palette colour; uploads record it.
class RecordingDevice final : public GifDevice {
public:
    std::uint32_t createTexture(std::uint32_t, std::uint32_t) override { return 77; }
    bool reserveAtlas(Texture2D& texture, std::uint32_t width, std::uint32_t height) override {
        if (!atlasHasRoom) return false;
        texture.setLayer(1);
        texture.setAtlasRegion(gfx::AtlasRect{16, 24, 16 + width + 16, 24 + height + 16}, glm::vec4(0, 0, 1, 1));
        return true;
    }
    std::uint32_t createBuffer(std::uint64_t) override { return ++lastBuffer; }
    void deleteBuffer(std::uint32_t buffer) override { deleted.push_back(buffer); }
    bool fillBuffer(std::uint32_t buffer, const void* data, std::uint64_t) override {
        if (failFills) return false;
        ++fills;
        contents[buffer] = *static_cast<const std::uint8_t*>(data);
        return true;
    }
    void uploadToTexture(std::uint32_t buffer, std::uint32_t texture, std::uint32_t, std::uint32_t) override {
        uploads.push_back(contents[buffer]);
        targets.push_back(texture);
    }
    void uploadToAtlas(std::uint32_t buffer, std::uint32_t layer, std::uint32_t x, std::uint32_t y, std::uint32_t,
                       std::uint32_t) override {
        uploads.push_back(contents[buffer]);
        targets.push_back(layer);
        corner = {x, y};
    }

    bool atlasHasRoom = true;
    bool failFills = false;
    std::uint32_t lastBuffer = 100;
    int fills = 0;
    std::map<std::uint32_t, std::uint8_t> contents;
    std::vector<std::uint8_t> uploads;
    std::vector<std::uint32_t> targets;
    std::vector<std::uint32_t> deleted;
    std::pair<std::uint32_t, std::uint32_t> corner{0, 0};
};

std::uint8_t red(std::uint32_t paletteIndex) {
    std::uint8_t rgb[3];
    test::gifPaletteColor(paletteIndex, rgb);
    return rgb[0];
}

// A GIF of n frames coloured 0 .. n-1, each shown 20 ms (frame 0: 40 ms).
std::string writeFrames(std::uint32_t n, const std::string& name) {
    std::vector<std::uint8_t> frames;
    std::vector<std::uint16_t> delays;
    for (std::uint32_t i = 0; i < n; ++i) {
        frames.push_back(static_cast<std::uint8_t>(i));
        delays.push_back(i == 0 ? 4 : 2);
    }
    EXPECT_TRUE(test::writeTestGif(name, 6, 5, frames, delays));
    return name;
}

struct Gifs : ::testing::Test {
    Gifs() { gifs.setDevice(&device); }
    test::TempWorkingDirectory dir;
    RecordingDevice device;
    GifSystem gifs;  // declared before the textures, so it outlives them
};

}  // namespace

TEST_F(Gifs, DecodesEveryFrameWithItsDelay) {
    const std::uint32_t handle = gifs.load(writeFrames(3, "three.gif").c_str(), false, false);
    ASSERT_NE(handle, GifSystem::kNoHandle);
    const GifSource* source = gifs.find(handle);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->frameCount, 3u);
    EXPECT_EQ(source->width, 6u);
    EXPECT_EQ(source->height, 5u);
    EXPECT_EQ(source->frameBytes, 6u * 5u * 4u);
    EXPECT_TRUE(source->needsInitialize);
    EXPECT_TRUE(source->useAtlas);
    EXPECT_EQ(source->delays[0], 40);
    EXPECT_EQ(source->delays[2], 20);
    for (std::uint32_t f = 0; f < 3; ++f) {
        std::uint8_t rgb[3];
        test::gifPaletteColor(f, rgb);
        const unsigned char* last = source->pixels + f * source->frameBytes + source->frameBytes - 4;
        EXPECT_EQ(last[0], rgb[0]);
        EXPECT_EQ(last[1], rgb[1]);
        EXPECT_EQ(last[2], rgb[2]);
        EXPECT_EQ(last[3], 255);
    }

    // Files that are missing or not GIFs give no source.
    test::writeTextFile("junk.gif", "not a picture");
    EXPECT_EQ(gifs.load("missing.gif", false, false), GifSystem::kNoHandle);
    EXPECT_EQ(gifs.load("junk.gif", false, false), GifSystem::kNoHandle);
    EXPECT_EQ(gifs.sourceCount(), 1u);
}

TEST_F(Gifs, HandlesSurviveRemovalsAndShutdown) {
    writeFrames(1, "one.gif");
    const std::uint32_t a = gifs.load("one.gif", false, false);
    const std::uint32_t b = gifs.load("one.gif", true, false);
    const std::uint32_t c = gifs.load("one.gif", false, false);
    gifs.remove(a);  // the last record moves into its place
    EXPECT_EQ(gifs.find(a), nullptr);
    ASSERT_NE(gifs.find(b), nullptr);
    ASSERT_NE(gifs.find(c), nullptr);
    EXPECT_EQ(gifs.find(c)->handle, c);
    EXPECT_FALSE(gifs.find(b)->useAtlas);
    gifs.remove(a);  // a stale handle changes nothing
    EXPECT_EQ(gifs.sourceCount(), 2u);

    // The freed slot is taken again with a new generation.
    const std::uint32_t d = gifs.load("one.gif", false, false);
    EXPECT_EQ(d & 0xffffu, a & 0xffffu);
    EXPECT_NE(d, a);
    EXPECT_EQ(gifs.find(a), nullptr);

    gifs.releaseAll();
    EXPECT_EQ(gifs.sourceCount(), 0u);
    for (std::uint32_t h : {b, c, d}) EXPECT_EQ(gifs.find(h), nullptr);
}

TEST_F(Gifs, EveryFrameIsShownInOrder) {
    for (std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 8u}) {
        device = RecordingDevice();
        Texture2D texture(false);
        const std::uint32_t handle = gifs.load(writeFrames(n, "anim.gif").c_str(), false, false);
        texture.setGifSource(handle);
        std::vector<std::uint8_t> expected;
        // 3 loops of the frames in order.
        for (std::uint32_t loop = 0; loop < 3; ++loop) {
            for (std::uint32_t f = 0; f < n; ++f) expected.push_back(red(f));
        }
        int steps = 0;
        while (device.uploads.size() < expected.size() && steps < 100) {
            gifs.update(0.025f);
            ++steps;
        }
        EXPECT_EQ(device.uploads, expected) << n << " frames";
        // Each frame for its own delay: the first lasts two steps, the others one.
        EXPECT_EQ(steps, n == 1 ? 5 : static_cast<int>(3 * n + 3)) << n << " frames";
        // Into the atlas place reserved for it, inside the 8-texel border.
        EXPECT_EQ(device.targets.back(), 1u);
        EXPECT_EQ(device.corner, std::make_pair(24u, 32u));
        EXPECT_EQ(texture.width, 6u);
        // Up to four frames each keep a buffer of their own: nothing is refilled.
        if (n <= 4) {
            EXPECT_EQ(device.fills, static_cast<int>(n)) << n << " frames";
        }
        texture.release();
        EXPECT_EQ(gifs.find(handle), nullptr);
        EXPECT_EQ(device.deleted.size(), std::min(n, 4u));
    }
}

TEST_F(Gifs, StandaloneTextureReceivesItsOwnName) {
    Texture2D texture(true);
    const std::uint32_t handle = gifs.load(writeFrames(2, "two.gif").c_str(), true, false);
    texture.setGifSource(handle);
    gifs.update(0.0f);
    EXPECT_EQ(texture.id, 77u);
    EXPECT_EQ(device.targets, std::vector<std::uint32_t>{77u});
    texture.id = 0;  // the fake name was never made
}

TEST_F(Gifs, PausedSourceHoldsFrameAndTimer) {
    Texture2D texture(false);
    const std::uint32_t handle = gifs.load(writeFrames(3, "three.gif").c_str(), false, false);
    texture.setGifSource(handle);
    gifs.update(0.0f);  // frame 0
    gifs.update(0.01f);
    GifSource* source = gifs.find(handle);
    source->paused = true;
    for (int i = 0; i < 10; ++i) gifs.update(0.02f);
    EXPECT_EQ(device.uploads.size(), 1u);
    EXPECT_EQ(source->currentFrame, 1u);
    EXPECT_FLOAT_EQ(source->frameTimer, 0.03f);
    source->paused = false;
    gifs.update(0.031f);
    EXPECT_EQ(device.uploads, (std::vector<std::uint8_t>{red(0), red(1)}));
}

TEST_F(Gifs, UnlinkedSourceIsReportedOnceAndRemoved) {
    test::LogCapture log;
    const std::uint32_t handle = gifs.load(writeFrames(2, "two.gif").c_str(), false, false);
    // While textures may still be linking, it waits quietly.
    gifs.update(0.02f, true);
    EXPECT_FALSE(log.contains("Potential Memory Leak in Gif System"));
    EXPECT_NE(gifs.find(handle), nullptr);
    gifs.update(0.02f, false);
    gifs.update(0.02f, false);
    int reports = 0;
    for (const auto& entry : log.entries()) reports += entry.text.find("Potential Memory Leak in Gif System") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(gifs.find(handle), nullptr);
    EXPECT_TRUE(device.uploads.empty());
}

TEST_F(Gifs, NoRoomInTheAtlasReleasesSourceAndTexture) {
    device.atlasHasRoom = false;
    Texture2D texture(false);
    const std::uint32_t handle = gifs.load(writeFrames(2, "two.gif").c_str(), false, false);
    const std::uint32_t other = gifs.load("two.gif", false, false);
    Texture2D otherTexture(false);
    otherTexture.setGifSource(other);
    texture.setGifSource(handle);
    gifs.update(0.02f);
    EXPECT_EQ(gifs.find(handle), nullptr);
    EXPECT_EQ(texture.gifSource, Texture2D::kNoGifSource);
    EXPECT_EQ(gifs.find(other), nullptr);  // it had no room either
    EXPECT_EQ(gifs.sourceCount(), 0u);
}

TEST_F(Gifs, MovedTextureKeepsPlaying) {
    const std::uint32_t handle = gifs.load(writeFrames(2, "two.gif").c_str(), false, false);
    Texture2D first(false);
    first.setGifSource(handle);
    Texture2D moved(std::move(first));
    gifs.update(0.0f);
    EXPECT_EQ(device.uploads.size(), 1u);
    EXPECT_EQ(moved.width, 6u);
}

TEST_F(Gifs, AsynchronousDecode) {
    // Without a job system the decode runs at once; the update takes the frames over.
    Texture2D texture(false);
    const std::uint32_t handle = gifs.load(writeFrames(2, "two.gif").c_str(), false, true);
    texture.setGifSource(handle);
    ASSERT_NE(gifs.find(handle), nullptr);
    EXPECT_NE(gifs.find(handle)->request, nullptr);
    gifs.update(0.0f);
    EXPECT_EQ(gifs.find(handle)->request, nullptr);
    EXPECT_EQ(gifs.find(handle)->frameCount, 2u);
    EXPECT_EQ(device.uploads, std::vector<std::uint8_t>{red(0)});

    // A failed decode leaves an inert source until its texture goes.
    Texture2D broken(false);
    const std::uint32_t bad = gifs.load("missing.gif", false, true);
    broken.setGifSource(bad);
    gifs.update(0.0f);
    ASSERT_NE(gifs.find(bad), nullptr);
    EXPECT_EQ(gifs.find(bad)->pixels, nullptr);
    EXPECT_EQ(gifs.find(bad)->request, nullptr);
    broken.release();
    EXPECT_EQ(gifs.find(bad), nullptr);
}

TEST(GifWithoutGl, SourcesWaitForAContext) {
    test::TempWorkingDirectory dir;
    GifSystem gifs;  // the GL device, with no back end up
    Texture2D texture(false);
    const std::uint32_t handle = gifs.load(writeFrames(2, "two.gif").c_str(), false, false);
    texture.setGifSource(handle);
    for (int i = 0; i < 3; ++i) gifs.update(0.05f);
    ASSERT_NE(gifs.find(handle), nullptr);
    EXPECT_TRUE(gifs.find(handle)->needsInitialize);
    EXPECT_EQ(texture.gifSource, handle);
}
