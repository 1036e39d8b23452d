// Atlas bookkeeping and texture state without a GL context: placements with
// null pixels touch no GL state.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/data_structures/oska_log.h"
#include "support/oska_test_support.h"

using oska::Texture2D;
using oska::gfx::AtlasFreeList;
using oska::gfx::AtlasRect;

namespace {

// Puts the atlas into a known state for one test and drops it afterwards.
class AtlasFixture : public ::testing::Test {
protected:
    // The free lists are state shared by the whole process, so every test on this fixture starts
    // from one layer of 4096 x 4096 with a single free rectangle. Tests that need other sizes
    // reset the lists again themselves.
    void SetUp() override { oska::gfx::resetAtlasFreeLists(4096, 1); }
    // Zero layers leave no free lists behind for tests that run later.
    void TearDown() override { oska::gfx::resetAtlasFreeLists(0, 0); }
    // Returns the live list, not a copy: a caller that wants to compare before and after has to
    // copy it first.
    static std::vector<AtlasRect>& list(std::size_t layer = 0) {
        return oska::gfx::atlasState().freeLists[layer].rects;
    }
};

}  // namespace

TEST(AtlasRect, MeasuresAndMoves) {
    // The fields are x0, y0, x1, y1 with the far edges exclusive, so the width is 40 - 10 = 30 and
    // the height 30 - 20 = 10.
    AtlasRect r{10, 20, 40, 30};
    EXPECT_EQ(r.width(), 30u);
    EXPECT_EQ(r.height(), 10u);
    EXPECT_EQ(r.area(), 300u);
    // Only the sizes are compared; where the two rectangles lie does not matter. An equal size
    // still fits.
    EXPECT_TRUE(r.fits(AtlasRect{0, 0, 30, 10}));
    EXPECT_FALSE(r.fits(AtlasRect{0, 0, 31, 10}));
    // Moving returns the old coordinate and shifts both edges, so the size is kept.
    EXPECT_EQ(r.moveToX(100), 10u);
    EXPECT_EQ(r, (AtlasRect{100, 20, 130, 30}));
    EXPECT_EQ(r.moveToY(0), 20u);
    EXPECT_EQ(r, (AtlasRect{100, 0, 130, 10}));
    // Resizing keeps the left and top edges and moves only the far ones.
    r.setWidth(5);
    r.setHeight(6);
    EXPECT_EQ(r, (AtlasRect{100, 0, 105, 6}));
}

TEST_F(AtlasFixture, FirstPlacementLeavesTheFreeSpaceRightOfAndBelowIt) {
    Texture2D texture;
    // An image gets a border of 8 texels on each side: 100 x 50 takes 116 x 66 of the layer. The
    // UVs leave the border out and run from 8 to 108 and from 8 to 58.
    ASSERT_TRUE(oska::gfx::writeTextureToAtlas(texture, 100, 50, nullptr));
    EXPECT_EQ(texture.id, 0u);
    EXPECT_EQ(texture.atlasRect, (AtlasRect{0, 0, 116, 66}));
    EXPECT_FLOAT_EQ(texture.uvRect.x, 8.0f / 4096.0f);
    EXPECT_FLOAT_EQ(texture.uvRect.y, 8.0f / 4096.0f);
    EXPECT_FLOAT_EQ(texture.uvRect.z, 108.0f / 4096.0f);
    EXPECT_FLOAT_EQ(texture.uvRect.w, 58.0f / 4096.0f);
    // Both remainders run to the layer's edges and overlap below right.
    EXPECT_EQ(list(), (std::vector<AtlasRect>{{116, 0, 4096, 4096}, {0, 66, 4096, 4096}}));

    Texture2D second;
    ASSERT_TRUE(oska::gfx::writeTextureToAtlas(second, 10, 10, nullptr));
    // Padded to 26 x 26, it fits both remainders. The one on the right starts at y 0 and the one
    // below at y 66, so the higher place wins.
    EXPECT_EQ(second.atlasRect, (AtlasRect{116, 0, 142, 26}));
}

TEST_F(AtlasFixture, ImageFillingTheLayerEmptiesTheList) {
    Texture2D texture;
    // The border counts towards the limit: 4080 + 16 is exactly 4096, and no remainder of zero
    // width or height may stay in the list.
    ASSERT_TRUE(oska::gfx::writeTextureToAtlas(texture, 4096 - 16, 4096 - 16, nullptr));
    EXPECT_EQ(texture.atlasRect, (AtlasRect{0, 0, 4096, 4096}));
    EXPECT_TRUE(list().empty());
}

TEST_F(AtlasFixture, TooWideImageFailsOnEveryLayerWithADump) {
    oska::gfx::resetAtlasFreeLists(256, 3);
    oska::test::LogCapture capture;
    Texture2D texture;
    // 241 + 16 = 257, one texel more than a layer is wide. The message gives the image's own size,
    // without the border.
    EXPECT_FALSE(oska::gfx::writeTextureToAtlas(texture, 256 - 15, 10, nullptr));
    EXPECT_TRUE(capture.contains("Could not create space for a certain texture on the atlas (241, 10)"));
    int groups = 0;
    for (const auto& e : capture.entries()) {
        if (e.level == oska::LOG_PUSH && e.text.find("Freelist #") != std::string::npos) ++groups;
    }
    // Each of the three layers is dumped as its own log group, headed by its index and the number
    // of its free rectangles.
    EXPECT_EQ(groups, 3);
    EXPECT_TRUE(capture.contains("Freelist #2 (1)"));
    EXPECT_TRUE(capture.contains("{0 0 256 256}"));
    // Nothing changed.
    EXPECT_EQ(texture.atlasRect, AtlasRect{});
    // A failed placement leaves the texture at its defaults, where uvRect starts at 1.
    EXPECT_FLOAT_EQ(texture.uvRect.x, 1.0f);
    for (std::size_t layer = 0; layer < 3; ++layer) EXPECT_EQ(list(layer).size(), 1u);
}

TEST_F(AtlasFixture, FullLayerMovesOnToTheNext) {
    oska::gfx::resetAtlasFreeLists(64, 2);
    Texture2D first;
    Texture2D second;
    // 48 + 16 = 64 takes the whole first layer, so the second image, 36 x 36 with its border, has
    // to go to the next. The id holds the layer's index.
    ASSERT_TRUE(oska::gfx::writeTextureToAtlas(first, 48, 48, nullptr));
    ASSERT_TRUE(oska::gfx::writeTextureToAtlas(second, 20, 20, nullptr));
    EXPECT_EQ(first.id, 0u);
    EXPECT_EQ(second.id, 1u);
    EXPECT_EQ(second.atlasRect, (AtlasRect{0, 0, 36, 36}));
}

TEST_F(AtlasFixture, ZeroSizedImagesAreRefused) {
    Texture2D texture;
    // Without the refusal, a zero width would still take a strip 16 texels wide for its border,
    // and the list would change.
    EXPECT_FALSE(texture.create(nullptr, 0, 10));
    EXPECT_FALSE(texture.create(nullptr, 10, 0));
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(texture.atlasRect, AtlasRect{});
}

TEST(AtlasFreeList, AllocationTakesTheHighestPlaceThenTheLeftmost) {
    AtlasFreeList freeList;
    // The list is deliberately out of order: the choice has to come from the positions, not from
    // the order of the entries.
    freeList.rects = {{0, 10, 50, 60}, {200, 0, 260, 60}, {100, 0, 130, 30}};
    AtlasRect r{0, 0, 20, 20};
    ASSERT_TRUE(oska::gfx::allocateFromFreeList(freeList, r));
    // Two free rectangles start at y 0, at x 200 and x 100, and the leftmost is taken. Its
    // remainders, 10 x 30 on the right and 30 x 10 below, replace it at the end of the list.
    EXPECT_EQ(r, (AtlasRect{100, 0, 120, 20}));
    EXPECT_EQ(freeList.rects,
              (std::vector<AtlasRect>{{0, 10, 50, 60}, {200, 0, 260, 60}, {120, 0, 130, 30}, {100, 20, 130, 30}}));

    // Only two places are tall enough; the higher one wins over the leftmost.
    AtlasRect big{0, 0, 45, 45};
    // The 50 x 50 place at x 0 would do as well, but it starts at y 10, while the one at x 200
    // starts at y 0.
    ASSERT_TRUE(oska::gfx::allocateFromFreeList(freeList, big));
    EXPECT_EQ(big, (AtlasRect{200, 0, 245, 45}));

    AtlasRect huge{0, 0, 1000, 1};
    const auto before = freeList.rects;
    EXPECT_FALSE(oska::gfx::allocateFromFreeList(freeList, huge));
    // A request that fits nowhere must leave the list exactly as it was, because callers go on
    // using it after a failure.
    EXPECT_EQ(freeList.rects, before);

    AtlasFreeList empty;
    AtlasRect any{0, 0, 1, 1};
    EXPECT_FALSE(oska::gfx::allocateFromFreeList(empty, any));
}

TEST(AtlasFreeList, PlacementCutsEveryOverlappingFreeRectangle) {
    // After a 40 × 40 image at the origin of a 100 × 100 layer the two free
    // rectangles overlap; a 70 × 30 image below it cuts into both.
    AtlasFreeList freeList(100, 100);
    AtlasRect first{0, 0, 40, 40};
    ASSERT_TRUE(oska::gfx::allocateFromFreeList(freeList, first));
    EXPECT_EQ(freeList.rects, (std::vector<AtlasRect>{{40, 0, 100, 100}, {0, 40, 100, 100}}));
    AtlasRect wide{0, 0, 70, 30};
    ASSERT_TRUE(oska::gfx::allocateFromFreeList(freeList, wide));
    // The right free rectangle is only 60 wide, so the 70 wide image has to go into the lower one,
    // at y 40.
    EXPECT_EQ(wide, (AtlasRect{0, 40, 70, 70}));
    // What is left is exactly the free space, each piece as large as it can be.
    EXPECT_EQ(freeList.rects, (std::vector<AtlasRect>{{70, 0, 100, 100}, {40, 0, 100, 40}, {0, 70, 100, 100}}));

    // Exact and edge fits leave no empty remainders.
    AtlasFreeList square(10, 20);
    AtlasRect half{0, 0, 10, 10};
    ASSERT_TRUE(oska::gfx::allocateFromFreeList(square, half));
    // The image is as wide as the layer, so only the space below it remains.
    EXPECT_EQ(square.rects, (std::vector<AtlasRect>{{0, 10, 10, 20}}));
    AtlasFreeList exact(8, 8);
    AtlasRect whole{0, 0, 8, 8};
    ASSERT_TRUE(oska::gfx::allocateFromFreeList(exact, whole));
    EXPECT_TRUE(exact.rects.empty());
}

TEST(AtlasFreeList, MixedImagesFillTheLayerFromTheTop) {
    // Wide, tall and small images in an awkward order: a wide one late still
    // finds room in the first rows and nothing overlaps.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
        {80, 80},   {80, 80},   {272, 48},  {272, 48},  {272, 176}, {144, 28},  {144, 28},  {272, 48},  {272, 48},
        {272, 144}, {528, 272}, {528, 272}, {272, 160}, {528, 24},  {832, 80},  {528, 688}, {528, 400}};
    AtlasFreeList freeList(4096, 4096);
    std::vector<AtlasRect> placed;
    std::uint32_t bottom = 0;
    for (const auto& [w, h] : sizes) {
        AtlasRect r{0, 0, w, h};
        ASSERT_TRUE(oska::gfx::allocateFromFreeList(freeList, r)) << w << " x " << h;
        for (const AtlasRect& other : placed) {
            // Edges are exclusive, so images that merely touch do not overlap.
            const bool overlap = r.x0 < other.x1 && other.x0 < r.x1 && r.y0 < other.y1 && other.y0 < r.y1;
            ASSERT_FALSE(overlap) << w << " x " << h;
        }
        placed.push_back(r);
        bottom = std::max(bottom, r.y1);
    }
    // The tallest image is 688 high, so no packing can end above that row. The bound leaves 80
    // rows of slack.
    EXPECT_LE(bottom, 768u);
}

TEST(AtlasFreeList, FreeRectanglesCoverExactlyTheFreeTexelsThroughPlacingAndReturning) {
    // Random sizes placed until the layer is full, then given back in a
    // shuffled order; after every step the free rectangles cover exactly the
    // texels no image holds, and at the end the layer is one rectangle again.
    constexpr std::uint32_t kSize = 128;
    // A fixed seed makes the generator give the same numbers on every run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    AtlasFreeList freeList(kSize, kSize);
    std::vector<AtlasRect> placed;
    // Paints the placed images and the free rectangles onto one grid of texels and compares the
    // two. Returns nothing, as the ASSERT macros need a void function.
    auto check = [&](const char* step) {
        std::vector<int> held(kSize * kSize, 0);
        // A flag, not a count: free rectangles may overlap each other, while a texel held by two
        // images is an error.
        std::vector<char> free(kSize * kSize, 0);
        for (const AtlasRect& r : placed) {
            for (std::uint32_t y = r.y0; y < r.y1; ++y) {
                for (std::uint32_t x = r.x0; x < r.x1; ++x) ++held[y * kSize + x];
            }
        }
        for (const AtlasRect& r : freeList.rects) {
            ASSERT_TRUE(r.x1 <= kSize && r.y1 <= kSize && r.area() > 0) << step;
            for (std::uint32_t y = r.y0; y < r.y1; ++y) {
                for (std::uint32_t x = r.x0; x < r.x1; ++x) free[y * kSize + x] = 1;
            }
        }
        for (std::uint32_t i = 0; i < kSize * kSize; ++i) {
            ASSERT_LE(held[i], 1) << step << ": two images share a texel";
            // Exactly one of the two has to hold. Equal values mean a texel that is lost (neither
            // held nor free) or one that could be handed out while an image is on it.
            ASSERT_NE(held[i] == 1, free[i] == 1) << step << ": texel " << i % kSize << "," << i / kSize;
        }
    };
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Widths run from 4 to 31 and heights from 4 to 23.
        AtlasRect r{0, 0, 4 + static_cast<std::uint32_t>(rng() % 28), 4 + static_cast<std::uint32_t>(rng() % 20)};
        if (oska::gfx::allocateFromFreeList(freeList, r)) placed.push_back(r);
        // Checked after failed attempts too, which must not change the free space.
        check("placing");
    }
    ASSERT_GT(placed.size(), 20u);
    std::shuffle(placed.begin(), placed.end(), rng);
    while (!placed.empty()) {
        // A copy, because pop_back destroys the element a reference would point to. It leaves
        // `placed` before the check, which would otherwise find its texels both held and free.
        const AtlasRect r = placed.back();
        placed.pop_back();
        oska::gfx::returnToFreeList(freeList, r);
        check("returning");
    }
    // Covering the free texels is not enough here: the pieces also have to merge back into a
    // single rectangle, or large images would no longer fit.
    EXPECT_EQ(freeList.rects, (std::vector<AtlasRect>{{0, 0, kSize, kSize}}));
}

TEST(AtlasFreeList, RequestAwayFromTheOriginIsReportedAndPlacedBySize) {
    oska::test::AssertCapture asserts;
    AtlasFreeList freeList(100, 100);
    // 20 x 10 at (5, 5). The position is reported once and then ignored, so the result lies at the
    // origin with its size kept.
    AtlasRect r{5, 5, 25, 15};
    ASSERT_TRUE(oska::gfx::allocateFromFreeList(freeList, r));
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "The important part of the rectangle are the width and height.");
    EXPECT_EQ(r, (AtlasRect{0, 0, 20, 10}));
}

// A rectangle grows over a neighbour only where the space is free along its whole side. In the
// partial case the returned 26 x 26 square can stretch right to x 100, but the free one cannot
// stretch left, since only 26 of its 50 rows are free there. Both results stay, and they overlap.
TEST(AtlasFreeList, ReturnGrowsTheFreeRectanglesItTouches) {
    struct Case {
        const char* name;
        std::vector<AtlasRect> before;
        AtlasRect returned;
        std::vector<AtlasRect> after;
    };
    const std::vector<Case> cases = {
        {"under a free rect of the same left edge and width",
         {{0, 0, 16, 10}},
         {0, 10, 16, 30},
         {{0, 0, 16, 30}}},
        {"above a free rect",
         {{0, 30, 16, 50}},
         {0, 10, 16, 30},
         {{0, 10, 16, 50}}},
        {"same width at another x is left alone",
         {{4, 0, 20, 10}},
         {0, 10, 16, 30},
         {{4, 0, 20, 10}, {0, 10, 16, 30}}},
        {"left of a free rect of the same top and height",
         {{16, 0, 40, 20}},
         {0, 0, 16, 20},
         {{0, 0, 40, 20}}},
        {"right of a free rect",
         {{0, 5, 10, 25}},
         {10, 5, 30, 25},
         {{0, 5, 30, 25}}},
        {"a free rect on the far side is taken in too",
         {{0, 0, 16, 10}, {0, 30, 16, 40}},
         {0, 10, 16, 30},
         {{0, 0, 16, 40}}},
        {"free rects on two sides grow through it",
         {{26, 0, 100, 100}, {0, 26, 100, 100}},
         {0, 0, 26, 26},
         {{0, 0, 100, 100}}},
        {"a rect grows only as far as the space is free",
         {{26, 0, 100, 50}},
         {0, 0, 26, 26},
         {{26, 0, 100, 50}, {0, 0, 100, 26}}},
        {"an empty rectangle changes nothing", {{0, 0, 16, 10}}, {0, 0, 0, 0}, {{0, 0, 16, 10}}},
    };
    for (const Case& c : cases) {
        AtlasFreeList freeList;
        freeList.rects = c.before;
        oska::gfx::returnToFreeList(freeList, c.returned);
        // Vectors compare in order, so the table also fixes where a grown or added rectangle
        // stands in the list.
        EXPECT_EQ(freeList.rects, c.after) << c.name;
    }
}

TEST_F(AtlasFixture, ReleasingTwiceReturnsTheRectangleOnce) {
    Texture2D a;
    Texture2D b;
    ASSERT_TRUE(a.create(nullptr, 100, 50));
    ASSERT_TRUE(b.create(nullptr, 20, 20));
    a.release();
    // A copy taken before the second release; a reference would follow the live list and the
    // comparison could never fail.
    const auto afterOne = list();
    a.release();
    EXPECT_EQ(list(), afterOne);

    // Two new images never share texels after a double release.
    Texture2D c;
    Texture2D d;
    // b still holds its place. Had a's rectangle been returned twice, both new images of the same
    // size could be given the same texels.
    ASSERT_TRUE(c.create(nullptr, 100, 50));
    ASSERT_TRUE(d.create(nullptr, 100, 50));
    const AtlasRect& rc = c.atlasRect;
    const AtlasRect& rd = d.atlasRect;
    const bool overlap = rc.x0 < rd.x1 && rd.x0 < rc.x1 && rc.y0 < rd.y1 && rd.y0 < rc.y1;
    EXPECT_FALSE(overlap);
}

TEST_F(AtlasFixture, DestructorGivesTheRectangleBackAndWrappersOwnNothing) {
    {
        // The inner scope ends the texture's life, so that the list can be checked after the
        // destructor has run.
        Texture2D texture;
        ASSERT_TRUE(texture.create(nullptr, 4096 - 16, 4096 - 16));
        EXPECT_TRUE(list().empty());
    }
    EXPECT_EQ(list(), (std::vector<AtlasRect>{{0, 0, 4096, 4096}}));

    {
        // A texture built around an existing GL name does not own it: the destructor must not
        // delete it, and no GL context exists here to do so.
        Texture2D wrapper(1234, 64, 32);
        EXPECT_FALSE(wrapper.owned);
        EXPECT_TRUE(wrapper.standalone);
        EXPECT_EQ(wrapper.id, 1234u);
        EXPECT_EQ(wrapper.uvRect, glm::vec4(0, 0, 1, 1));
        EXPECT_EQ(wrapper.gifSource, Texture2D::kNoGifSource);
    }  // no GL call: the wrapper releases nothing

    Texture2D moved;
    ASSERT_TRUE(moved.create(nullptr, 10, 10));
    Texture2D target(std::move(moved));
    // Moving hands ownership to the target, so releasing the source does nothing. Two free
    // rectangles, right of and below the 26 x 26 place, show that it is still held.
    EXPECT_FALSE(moved.owned);
    moved.release();
    EXPECT_EQ(list().size(), 2u);
    target.release();
    // The free rectangles grow back over the returned place: the whole layer.
    EXPECT_EQ(list(), (std::vector<AtlasRect>{{0, 0, 4096, 4096}}));
}

TEST(Texture2D, EmptyConstructorDefaults) {
    // Standalone textures start with id 0 and no atlas place. The test shows that release() copes
    // with one that was never created.
    Texture2D texture(true);
    EXPECT_EQ(texture.id, 0u);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_TRUE(texture.standalone);
    EXPECT_TRUE(texture.owned);
    EXPECT_EQ(texture.uvRect, glm::vec4(1, 1, 2, 2));
    EXPECT_EQ(texture.atlasRect, AtlasRect{});
    EXPECT_EQ(texture.gifSource, 0xffffu);
    texture.release();  // never made: nothing to free
}

TEST(Texture2D, MapUVsClampsIntoTheRectangle) {
    Texture2D texture;
    texture.uvRect = glm::vec4(0.25f, 0.5f, 0.75f, 1.0f);
    const glm::vec2 source[] = {{-0.5f, 2.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}};
    glm::vec2 out[3];
    texture.mapUVs(source, out, 3);
    // Inputs are clamped to 0..1 first, so (-0.5, 2) counts as (0, 1) and lands on the rectangle's
    // left and far edges. The midpoint becomes 0.25 + 0.5 x 0.5 = 0.5 and 0.5 + 0.5 x 0.5 = 0.75.
    EXPECT_EQ(out[0], glm::vec2(0.25f, 1.0f));
    EXPECT_EQ(out[1], glm::vec2(0.5f, 0.75f));
    EXPECT_EQ(out[2], glm::vec2(0.75f, 0.5f));
}

TEST(Texture2D, GifPaths) {
    const std::pair<const char*, bool> cases[] = {
        {"a/b/c.gif", true},  {"x.GIF", true},      {"x.Gif", true},  {"x.PNG", false}, {"x.gifs", false},
        {"noextension", false}, {"dir.gif/file", false}, {".gif", true}, {"x.gi", false}, {"", false},
    };
    // Only the ending of the whole path counts, in any letter case: a directory named dir.gif does
    // not make its file a GIF, while a bare ".gif" does count.
    for (const auto& [path, expected] : cases) EXPECT_EQ(oska::isGifPath(path), expected) << path;
    EXPECT_FALSE(oska::isGifPath(nullptr));
}

namespace {

// A fake GIF system: records what the textures forward to it.
class FakeGifLink : public oska::gfx::GifSourceLink {
public:
    // The one handle the fake accepts. Calls with another are refused and leave the recorded
    // values alone.
    std::uint32_t live = 7;
    std::uint32_t layer = 0;
    AtlasRect rect{};
    glm::vec4 uv{0.0f};
    std::vector<std::uint32_t> removed;

    std::uint32_t load(const char*, bool, bool) override { return live; }
    void remove(std::uint32_t handle) override { removed.push_back(handle); }
    bool setLayer(std::uint32_t handle, std::uint32_t l) override {
        if (handle != live) return false;
        layer = l;
        return true;
    }
    bool setAtlasRegion(std::uint32_t handle, const AtlasRect& r, const glm::vec4& u) override {
        if (handle != live) return false;
        rect = r;
        uv = u;
        return true;
    }
};

}  // namespace

TEST_F(AtlasFixture, PlacementForwardsToALinkedGifSource) {
    oska::gfx::resetAtlasFreeLists(256, 2);
    FakeGifLink link;
    // The link is a plain pointer to a local. The textures live in an inner scope so that their
    // destructors run while it is still set, and it is cleared before the fake goes away.
    oska::gfx::setGifSourceLink(&link);
    {
        Texture2D texture;
        texture.setGifSource(7);
        // Linking a source sets the UVs to zero until a placement fills them in.
        EXPECT_EQ(texture.uvRect, glm::vec4(0.0f));
        ASSERT_TRUE(oska::gfx::writeTextureToAtlas(texture, 40, 30, nullptr));
        EXPECT_EQ(link.rect, texture.atlasRect);
        EXPECT_EQ(link.uv, texture.uvRect);
        EXPECT_EQ(link.layer, 0u);
        // 40 + 16: the border is included.
        EXPECT_EQ(texture.width, 56u);  // taken from the padded rectangle while still 0

        Texture2D stale;
        stale.setGifSource(99);
        // The link refuses handle 99, yet the placement itself succeeds, so a stale handle does
        // not cost the texture its place.
        ASSERT_TRUE(oska::gfx::writeTextureToAtlas(stale, 10, 10, nullptr));
        EXPECT_NE(link.rect, stale.atlasRect);  // only the texture changed

        texture.release();
        EXPECT_EQ(texture.gifSource, Texture2D::kNoGifSource);
        // Releasing removes the source from the link once and resets the handle, so the destructor
        // that follows has nothing to remove.
        EXPECT_EQ(link.removed, (std::vector<std::uint32_t>{7}));
    }
    oska::gfx::setGifSourceLink(nullptr);
}

TEST(Texture2D, LoadImageDecodesAndFailsCleanly) {
    unsigned char* pixels = nullptr;
    std::int32_t w = -1;
    std::int32_t h = -1;
    EXPECT_FALSE(oska::gfx::loadImage("/nonexistent/image.png", pixels, w, h));
    // On failure the pointer stays null, so there is nothing for the caller to free.
    EXPECT_EQ(pixels, nullptr);

    // Starts after the first failed load, so the message checked below comes from loadFromFile.
    oska::test::LogCapture capture;
    Texture2D texture;
    EXPECT_FALSE(texture.loadFromFile("/nonexistent/image.png"));
    EXPECT_TRUE(capture.contains("stbi_load failed /nonexistent/image.png"));
}

TEST(Shader, UniformTypeTable) {
    const std::pair<std::uint32_t, oska::UniformType> cases[] = {
        {GL_BOOL, oska::UNIFORM_BOOL},          {GL_FLOAT, oska::UNIFORM_FLOAT},
        {GL_INT, oska::UNIFORM_INT},            {GL_UNSIGNED_INT, oska::UNIFORM_UINT},
        {GL_FLOAT_VEC2, oska::UNIFORM_VEC2},    {GL_FLOAT_VEC3, oska::UNIFORM_VEC3},
        {GL_FLOAT_VEC4, oska::UNIFORM_VEC4},    {GL_FLOAT_MAT2, oska::UNIFORM_MAT2},
        {GL_FLOAT_MAT3, oska::UNIFORM_MAT3},    {GL_FLOAT_MAT4, oska::UNIFORM_MAT4},
        {GL_SAMPLER_2D, oska::UNIFORM_SAMPLER2D}, {GL_SAMPLER_2D_ARRAY, oska::UNIFORM_SAMPLER2D_ARRAY},
        {GL_INT_VEC2, oska::UNIFORM_IVEC2},     {GL_INT_VEC3, oska::UNIFORM_IVEC3},
        {GL_INT_VEC4, oska::UNIFORM_IVEC4},     {GL_FLOAT_MAT4x3, oska::UNIFORM_UNKNOWN},
        {GL_UNSIGNED_INT_VEC2, oska::UNIFORM_UNKNOWN}, {GL_SAMPLER_3D, oska::UNIFORM_UNKNOWN},
    };
    // Types the table does not know, such as non-square matrices, map to UNIFORM_UNKNOWN. A
    // failure prints the GL constant in hex, as the GL headers write it.
    for (const auto& [gl, kind] : cases) EXPECT_EQ(oska::uniformTypeFromGL(gl), kind) << std::hex << gl;
}

TEST(Shader, StandardShaderNames) {
    EXPECT_STREQ(oska::standardShaderName(oska::DEBUG_LINES), "DEBUG_LINES");
    EXPECT_EQ(oska::DEBUG_LINES, 7);
    oska::StandardShader slot = oska::COLORED;
    ASSERT_TRUE(oska::standardShaderFromName("SPRITE_MASK", slot));
    EXPECT_EQ(slot, oska::SPRITE_MASK);
    EXPECT_FALSE(oska::standardShaderFromName("NOPE", slot));
    // A value outside the enum gives an empty string, not null, so the result can be printed
    // without a check.
    EXPECT_STREQ(oska::standardShaderName(static_cast<oska::StandardShader>(42)), "");
}

TEST(Shader, MissingFileIsLoggedAndMakesNoProgram) {
    oska::test::LogCapture capture;
    oska::Shader shader;
    // Only the second path is made up to be missing, but the message names both, since one line
    // reports the pair.
    shader.loadFromFiles("assets/shaders/color.vs", "/nonexistent/missing.fs");
    EXPECT_TRUE(capture.contains("Failed To Open [assets/shaders/color.vs] or [/nonexistent/missing.fs]"));
    int lines = 0;
    for (const auto& e : capture.entries()) lines += e.text.find("Failed To Open") != std::string::npos;
    // The comparison adds 0 or 1 per entry, so the failure has to be logged exactly once.
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(shader.program(), 0u);
    oska::Shader::Uniform u;
    // With no program made, the lookup has to report failure instead of asking GL.
    EXPECT_FALSE(shader.findUniform(u, "uCameraView"));
}

TEST(AtlasSize, ChosenFromDriverLimitsAndCaps) {
    // The smaller of the driver's limit and the cap wins for each value on its own: 4096 and 9 by
    // default, while a driver offering 2048 and 4 gets just those.
    EXPECT_EQ(oska::gfx::chooseAtlasSize(16384, 2048).size, 4096u);
    EXPECT_EQ(oska::gfx::chooseAtlasSize(16384, 2048).layers, 9u);
    EXPECT_EQ(oska::gfx::chooseAtlasSize(2048, 4).size, 2048u);
    EXPECT_EQ(oska::gfx::chooseAtlasSize(2048, 4).layers, 4u);
    oska::gfx::setAtlasLimits(512, 2);
    EXPECT_EQ(oska::gfx::chooseAtlasSize(16384, 2048).size, 512u);
    EXPECT_EQ(oska::gfx::chooseAtlasSize(16384, 2048).layers, 2u);
    // Zero restores the default caps. The limits outlast this test, so leaving 512 and 2 in place
    // would change atlas sizes chosen later in the same process.
    oska::gfx::setAtlasLimits(0, 0);
    EXPECT_EQ(oska::gfx::chooseAtlasSize(16384, 2048).size, 4096u);
}
