/*
 * Exercises the camera's conversions between window pixels, view units (16 by 9 by default) and
 * world units, then its visibility tests, its render resolution choice and two free maths helpers.
 * A pixel goes through the letterbox and the shown warp to a view point, and from there through
 * zoom and position to the world. Position, zoom, view rectangle and window size belong to one
 * camera, while resolution type, automatic flag, scene framebuffer and shown warp are static.
 * Tests that change static state must therefore restore it, through the CameraResolution fixture
 * or by hand.
 */
#include <cmath>
#include <limits>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_camera.h"
#include "support/oska_test_support.h"

using oska::Camera;
using oska::Rect2f;
using oska::Rect2i;

namespace {

::testing::AssertionResult near2(const glm::vec2& a, const glm::vec2& b, float eps = 1e-4f) {
    // A NaN makes either comparison false, so it falls through to the failure instead of passing.
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.x << ", " << a.y << ") != (" << b.x << ", " << b.y << ")";
}

::testing::AssertionResult nearMat(const glm::mat4& a, const glm::mat4& b, float eps = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!(std::fabs(a[c][r] - b[c][r]) <= eps))
                return ::testing::AssertionFailure()
                       << "column " << c << " row " << r << ": " << a[c][r] << " != " << b[c][r];
    return ::testing::AssertionSuccess();
}

// The render resolution is shared by every camera: put it back afterwards.
class CameraResolution : public ::testing::Test {
protected:
    void SetUp() override {
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        Camera::autoResolution() = true;
        Camera::setSceneFrameBufferReleaser(&countRelease);
        // Zeroed last, so that the count covers the test body alone.
        s_released = 0;
    }
    void TearDown() override {
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        Camera::autoResolution() = true;
        // The tests store made-up framebuffer names, so the record is emptied here before another
        // test can see them.
        Camera::sceneFrameBuffer() = oska::SceneFrameBuffer{};
        Camera::setSceneFrameBufferReleaser(nullptr);
    }
    // Stands in for the real release and touches no GL. It is static and has no fixture instance
    // to write to, so the counter is static too and keeps its value between tests until SetUp
    // clears it.
    static void countRelease(oska::SceneFrameBuffer& fb) {
        EXPECT_NE(fb.framebuffer, 0u);
        ++s_released;
    }
    static inline int s_released = 0;
};

}  // namespace

TEST(Camera, Defaults) {
    const Camera c;
    EXPECT_EQ(c.position(), glm::vec3(0.0f));
    EXPECT_EQ(c.scale(), glm::vec3(0.579f, 0.579f, 1.0f));
    EXPECT_EQ(c.zoom(), glm::vec2(0.579f, 0.579f));
    EXPECT_EQ(c.zScale(), 1.0f);
    EXPECT_EQ(c.clearColor(), oska::Color(0.4f, 0.4f, 0.6f, 1.0f));
    EXPECT_EQ(c.viewRect(), Rect2f(0, 0, 16, 9));
    EXPECT_EQ(c.nearPlane(), 0.0f);
    EXPECT_EQ(c.farPlane(), 100.0f);
    EXPECT_FALSE(c.isPerspective());
    EXPECT_EQ(c.windowSize(), glm::ivec2(0, 0));

    // Expected values for a 16 x 9 view with depth 0 to 100: 2/16 = 0.125, -2/9 = -0.2222 and
    // -2/100 = -0.02. The negative y scale makes y grow downward, so view point (0, 0) lands at
    // (-1, 1), the top left corner. In depth, z = 0 gives -1 and z = -100 gives 1.
    glm::mat4 ortho(0.0f);
    ortho[0] = {0.125f, 0, 0, 0};
    ortho[1] = {0, -0.22222222f, 0, 0};
    ortho[2] = {0, 0, -0.02f, 0};
    ortho[3] = {-1, 1, -1, 1};
    EXPECT_TRUE(nearMat(c.projectionMatrix(), ortho));
    EXPECT_TRUE(nearMat(c.viewProjection(), c.projectionMatrix() * c.viewMatrix()));

    // The reflected members sit where the offsets say.
    Camera d;
    // Differs from the default zero position, so a wrong offset that happens to read zeros is
    // caught.
    d.setPosition({1, 2, 3});
    const auto* base = reinterpret_cast<const unsigned char*>(&d);
    EXPECT_EQ(*reinterpret_cast<const glm::vec3*>(base + Camera::positionOffset()), d.position());
    EXPECT_EQ(*reinterpret_cast<const glm::vec3*>(base + Camera::scaleOffset()), d.scale());
    // Compares addresses rather than values, which needs clearColor() to return a reference to the
    // member itself.
    EXPECT_EQ(reinterpret_cast<const oska::Color*>(base + Camera::clearColorOffset()),
              &d.clearColor());
}

TEST(Camera, SetZoomClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        glm::vec3 in;
        glm::vec3 expected;
    };
    // x and y are held to 0.05..6 and z to 0.001..10, each on its own: (-1, 100, 11) becomes
    // (0.05, 6, 10). NaN ends at the lower bound.
    const Case cases[] = {
        {{10, 0.01f, 0}, {6, 0.05f, 0.001f}},
        {{6, 0.05f, 10}, {6, 0.05f, 10}},
        {{1, 2, 3}, {1, 2, 3}},
        {{-1, 100, 11}, {0.05f, 6, 10}},
        {{nan, nan, nan}, {0.05f, 0.05f, 0.001f}},
    };
    for (const Case& k : cases) {
        Camera c;
        c.setZoom(k.in);
        EXPECT_EQ(c.scale(), k.expected) << k.in.x << " " << k.in.y << " " << k.in.z;
    }
}

TEST(Camera, WorldAndViewConversions) {
    Camera c;
    // Zoom scales around the view centre.
    EXPECT_TRUE(near2(c.worldToView(8, 4.5f), {8, 4.5f}));
    // At zoom 0.579 the world origin, 8 units left of the centre, is drawn 8 * 0.579 = 4.632 left
    // of it, at x = 3.368. The inverse divides instead, so the view's left edge shows world x = 8
    // - 13.817 = -5.817.
    EXPECT_TRUE(near2(c.worldToView(0, 0), {8 - 8 * 0.579f, 4.5f - 4.5f * 0.579f}));
    EXPECT_TRUE(near2(c.viewToWorld(0, 0), {8 - 8 / 0.579f, 4.5f - 4.5f / 0.579f}));

    // Caches follow the setters.
    c.setPosition({1, 0, 0});
    // The position is added to world points: 7 + 1 = 8, the centre. A larger position therefore
    // shows smaller world coordinates.
    EXPECT_TRUE(near2(c.worldToView(7, 4.5f), {8, 4.5f}));
    c.translate({0, 1, 0});
    EXPECT_TRUE(near2(c.worldToView(7, 3.5f), {8, 4.5f}));
    c.setZoom({2, 2, 1});
    // The position is applied before the zoom: x is 8 + 1 = 9, one unit right of the centre, and
    // doubling that distance gives 10.
    EXPECT_TRUE(near2(c.worldToView(8, 3.5f), {10, 4.5f}));
    for (const glm::vec2 p : {glm::vec2(0, 0), glm::vec2(16, 9), glm::vec2(3.5f, -2)}) {
        const glm::vec2 w = c.viewToWorld(p.x, p.y);
        EXPECT_TRUE(near2(c.worldToView(w.x, w.y), p));
    }

    c.moveRight(2);
    c.moveUp(1);
    EXPECT_EQ(c.position(), glm::vec3(3, 2, 0));
    c.moveLeft(1);
    c.moveDown(2);
    EXPECT_EQ(c.position(), glm::vec3(2, 0, 0));
}

TEST(Camera, RotationTurnsTheView) {
    Camera c;
    c.setZoom({1, 1, 1});
    c.setRotationAxis({0, 0, 1});
    // The angle is in radians. A quarter turn takes (x, y) to (-y, x).
    c.setRotation(glm::half_pi<float>());
    // The rotation comes last: the view point (8, 4.5) is turned about the origin.
    EXPECT_TRUE(near2(c.worldToView(8, 4.5f), {-4.5f, 8}));

    // A zero axis cannot be normalised: no rotation rather than NaN.
    c.setRotationAxis({0, 0, 0});
    const glm::vec2 v = c.worldToView(8, 4.5f);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    EXPECT_TRUE(near2(v, {8, 4.5f}));
}

TEST(Camera, VisibilityTests) {
    Camera c;
    // At zoom 1 the view shows exactly world 0..16 by 0..9. The default 0.579 would show x up to
    // about 21.8 and make the first rectangle below visible.
    c.setZoom({1, 1, 1});
    EXPECT_FALSE(c.isRectVisible(Rect2f(17, 0, 18, 1), 0));   // right of the view
    EXPECT_TRUE(c.isRectVisible(Rect2f(15.5f, 0, 16.5f, 1), 0));  // over the right edge
    // None of this rectangle's corners is inside the view, so a test of corners alone would miss
    // it.
    EXPECT_TRUE(c.isRectVisible(Rect2f(-100, -100, 100, 100), 0));  // holds the view
    EXPECT_FALSE(c.isRectVisible(Rect2f(0, 9.5f, 16, 10), 0));  // below
    EXPECT_TRUE(c.isRectVisible(Rect2f(0, 0, 1, 1), 5000));     // z is not tested

    // The camera looks down negative z, so depths from 0 to -100 are visible, and a point exactly
    // on the near plane still counts.
    EXPECT_TRUE(c.isPointVisible({8, 4.5f, 0}));
    EXPECT_TRUE(c.isPointVisible({8, 4.5f, -50}));
    EXPECT_FALSE(c.isPointVisible({8, 4.5f, 1}));  // behind the near plane
    EXPECT_FALSE(c.isPointVisible({17, 4.5f, 0}));

    c.setViewSize(32, 18);  // a wider view rectangle shows more
    EXPECT_EQ(c.viewRect(), Rect2f(0, 0, 32, 18));
    EXPECT_TRUE(c.isRectVisible(Rect2f(17, 0, 18, 1), 0));
    c.setViewRect(Rect2f(0, 0, 16, 9));
    EXPECT_FALSE(c.isRectVisible(Rect2f(17, 0, 18, 1), 0));

    c.setPosition({-10, 0, 0});  // now shows world x 10..26
    EXPECT_TRUE(c.isRectVisible(Rect2f(17, 0, 18, 1), 0));

    // Perspective: the fixed projection.
    c.setPerspective(true);
    EXPECT_TRUE(c.isPerspective());
    const glm::mat4& p = c.projectionMatrix();
    // The y scale is 16/9 of the x scale, and negative so that y still grows downward. The -1 in
    // p[2][3] puts -z into w, which makes the picture shrink with distance.
    EXPECT_FLOAT_EQ(p[0][0], 1.0083325f);
    EXPECT_FLOAT_EQ(p[1][1], -1.792591f);
    EXPECT_FLOAT_EQ(p[2][2], -1.0f);
    EXPECT_FLOAT_EQ(p[2][3], -1.0f);
    EXPECT_FLOAT_EQ(p[3][2], 0.0f);
    EXPECT_FLOAT_EQ(p[3][3], 0.0f);
}

TEST(Camera, Letterbox) {
    struct Case {
        int cw, ch, w, h;
        Rect2i expected;
    };
    // The content keeps its aspect ratio and is centred; the result holds edges, not a size. For
    // 1280 x 720 in 1000 x 800 the fitted height is 562.5, leaving 118.75 above; the whole-pixel
    // edges are 118 and 680. 16 x 9 gives the same answer because just the ratio matters. A zero
    // size on either side gives an empty rectangle.
    const Case cases[] = {
        {1920, 1080, 2560, 1080, {320, 0, 2240, 1080}},
        {1920, 1080, 1920, 1200, {0, 60, 1920, 1140}},
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {1280, 720, 1000, 800, {0, 118, 1000, 680}},
        {16, 9, 1000, 800, {0, 118, 1000, 680}},
        {16, 9, 2560, 1080, {320, 0, 2240, 1080}},
        {0, 9, 100, 100, {0, 0, 0, 0}},
        {16, 9, 0, 100, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        const Rect2i r = Camera::letterbox(k.cw, k.ch, k.w, k.h);
        EXPECT_EQ(r, k.expected) << k.cw << "x" << k.ch << " in " << k.w << "x" << k.h << ": ("
                                 << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ")";
    }
}

TEST(Camera, ScreenToView) {
    Camera c;
    // Before any window size, and for an iconified window: a finite result.
    EXPECT_EQ(c.screenToView(100, 100), glm::vec2(0, 0));
    c.setWindowSize(0, 0);
    // The fallback is view point (0, 0), which still goes through zoom and position, so it isn't
    // the world origin.
    EXPECT_EQ(c.screenToWorld(10, 10), c.viewToWorld(0, 0));

    for (const glm::ivec2 size : {glm::ivec2(2560, 1080), glm::ivec2(1920, 1200),
                                  glm::ivec2(1280, 720), glm::ivec2(801, 333)}) {
        c.setWindowSize(size.x, size.y);
        EXPECT_EQ(c.windowSize(), size);
        // The window's middle must map to the view's centre for odd sizes too. In 801 x 333 the
        // picture is 592 wide with 104.5 pixels on each side; losing that half pixel would shift
        // the result by 0.5 / 592 * 16 = 0.0135, well over the tolerance.
        EXPECT_TRUE(near2(c.screenToView(size.x * 0.5f, size.y * 0.5f), {8, 4.5f}, 1e-3f));
    }
    c.setWindowSize(2560, 1080);
    EXPECT_EQ(c.letterboxRect(), Rect2i(320, 0, 2240, 1080));
    EXPECT_TRUE(near2(c.screenToView(320, 0), {0, 0}));
    EXPECT_TRUE(near2(c.screenToView(2240, 1080), {16, 9}));
    // Pixels on the side bars aren't clamped: x = 0 gives about -2.67, left of the view.
    EXPECT_TRUE(near2(c.screenToView(0, 540), {-320.0f / 1920 * 16, 4.5f}));
    const glm::vec2 v = c.screenToView(1000, 200);
    EXPECT_TRUE(near2(c.screenToWorld(1000, 200), c.viewToWorld(v.x, v.y)));
}

// A picture shown with the HDR composite's barrel warp displays, at a point
// of its letterbox, the image point the composite samples there; the pointer
// maps through the same warp, so it lands on what is shown under it.
TEST(Camera, ScreenToViewFollowsTheWarpThePictureWasShownWith) {
    Camera c;
    c.setWindowSize(2560, 1080);  // letterbox 320..2240 x 0..1080
    // Offsets from the centre run from -1 to 1 across the letterbox and are scaled by 1 + warp / 4
    // * r², with r² the squared length of the offset. A negative warp pulls inward: -0.5 at the
    // right edge gives 1 - 0.125 = 0.875, so view x = 15.
    const struct {
        float warp;
        glm::vec2 pixel;
        glm::vec2 view;
    } cases[] = {
        {0.0f, {2000.0f, 100.0f}, {(2000.0f - 320.0f) / 1920.0f * 16.0f, 100.0f / 1080.0f * 9.0f}},
        {0.25f, {1280.0f, 540.0f}, {8.0f, 4.5f}},  // the centre stays
        // A corner of the letterbox shows the image point 1 + 0.25 / 4 * 2
        // times as far from the centre.
        {0.25f, {2240.0f, 1080.0f}, {8.0f + 8.0f * 1.125f, 4.5f + 4.5f * 1.125f}},
        {0.25f, {320.0f, 0.0f}, {8.0f - 8.0f * 1.125f, 4.5f - 4.5f * 1.125f}},
        // Half way to the right edge: c = (0.5, 0), 1 + 0.0625 / 4.
        {0.25f, {1760.0f, 540.0f}, {8.0f + 4.0f * (1.0f + 0.0625f * 0.25f), 4.5f}},
        {-0.5f, {2240.0f, 540.0f}, {8.0f + 8.0f * 0.875f, 4.5f}},
        {std::nanf(""), {2240.0f, 540.0f}, {16.0f, 4.5f}},  // no warp
    };
    for (const auto& w : cases) {
        // The camera itself isn't touched between cases, so a mapping cached under the previous
        // warp would fail here.
        Camera::setShownWarp(w.warp);
        EXPECT_TRUE(near2(c.screenToView(w.pixel.x, w.pixel.y), w.view, 1e-3f))
            << w.warp << " at " << w.pixel.x << ", " << w.pixel.y;
        const glm::vec2 v = c.screenToView(w.pixel.x, w.pixel.y);
        EXPECT_TRUE(near2(c.screenToWorld(w.pixel.x, w.pixel.y), c.viewToWorld(v.x, v.y)));
    }
    // This test has no fixture to restore the static warp, and leaving it set would bend the
    // screen conversions of later tests.
    Camera::setShownWarp(0.0f);
}

TEST_F(CameraResolution, ChosenFromTheWindowSize) {
    oska::test::LogCapture log;
    EXPECT_EQ(Camera::resolutionType(), 1);
    EXPECT_EQ(Camera::renderWidth(), 1920);
    EXPECT_FLOAT_EQ(Camera::fontUnit(), 1920.0f * 0.016666668f);
    EXPECT_FLOAT_EQ(Camera::heightOverWidth(), 0.5625f);

    // Fitted width 1920: stays, nothing logged.
    Camera::onResolutionChange(2560, 1080);
    // The choice follows the width of the fitted picture, not of the window: 2560 x 1080 holds a
    // 16:9 picture just 1920 wide.
    EXPECT_EQ(Camera::resolutionType(), 1);
    EXPECT_TRUE(log.entries().empty());

    // Fitted width 1000: type 0, logged; the framebuffer is kept under its
    // names (its next bind gives it the new size).
    Camera::sceneFrameBuffer() = {3, 4, 5, 1920, 1080};
    Camera::onResolutionChange(1000, 800);
    EXPECT_EQ(Camera::resolutionType(), 0);
    EXPECT_EQ(Camera::renderWidth(), 1280);
    EXPECT_EQ(Camera::renderHeight(), 720);
    EXPECT_FLOAT_EQ(Camera::fontUnit(), 1280.0f * 0.016666668f);
    EXPECT_FLOAT_EQ(Camera::widthOverHeight(), 1280.0f / 720.0f);
    EXPECT_TRUE(log.contains("Reported window size of (W: 1000, H: 800). Automatically setting "
                             "resolution type to: 1280 x 720"));
    EXPECT_EQ(s_released, 0);
    EXPECT_EQ(Camera::sceneFrameBuffer().framebuffer, 3u);
    EXPECT_EQ(Camera::sceneFrameBuffer().width, 1920);

    // A camera's letterbox now fits the new render size.
    Camera c;
    c.setWindowSize(1920, 1080);
    EXPECT_EQ(c.letterboxRect(), Rect2i(0, 0, 1920, 1080));

    // The fitted width is 5000, beyond the largest type, so type 2 is taken.
    Camera::onResolutionChange(5000, 3000);
    EXPECT_EQ(Camera::resolutionType(), 2);
    EXPECT_EQ(Camera::renderWidth(), 3840);
    EXPECT_EQ(s_released, 0);

    // Cleared so that the entry count below covers the invalid size alone.
    log.clear();
    Camera::onResolutionChange(0, 700);
    EXPECT_EQ(Camera::resolutionType(), 2);
    // An assertion that stops the test, because the next line indexes the first entry.
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, oska::LOG_ERROR);
    EXPECT_TRUE(log.contains("GLFW reports invalid resolution"));

    Camera::autoResolution() = false;
    // The same size selected type 0 earlier; with the automatic choice off it changes nothing.
    Camera::onResolutionChange(1000, 800);
    EXPECT_EQ(Camera::resolutionType(), 2);
    Camera::onResolutionChange();  // no window in the tests: nothing either
    EXPECT_EQ(Camera::resolutionType(), 2);
}

TEST_F(CameraResolution, SetResolutionTypeIgnoresUnknownTypes) {
    // Valid types are 0 to 2. The values just outside both ends must leave the type 1 chosen in
    // SetUp in place.
    for (int bad : {-1, 3, 1000}) {
        Camera::setResolutionType(bad);
        EXPECT_EQ(Camera::resolutionType(), 1);
        EXPECT_EQ(Camera::renderWidth(), 1920);
    }
    EXPECT_EQ(Camera::resolution(3), nullptr);
    // Stops the test on null, since the name is read through this pointer next.
    ASSERT_NE(Camera::resolution(2), nullptr);
    EXPECT_STREQ(Camera::resolution(2)->name, "3840 x 2160");
}

TEST(CameraMaths, FastAtan2) {
    EXPECT_FLOAT_EQ(oska::fastAtan2(1, 0), glm::half_pi<float>());
    EXPECT_FLOAT_EQ(oska::fastAtan2(-1, 0), -glm::half_pi<float>());
    EXPECT_EQ(oska::fastAtan2(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(oska::fastAtan2(0, -1), glm::pi<float>());
    // Steps of 7 degrees from -179 to 178 never hit an axis; the exact cases above cover those.
    // The radius of 3 checks that the arguments needn't be of unit length.
    for (int i = -179; i <= 180; i += 7) {
        const float a = static_cast<float>(i) * glm::pi<float>() / 180.0f;
        const float y = 3.0f * std::sin(a), x = 3.0f * std::cos(a);
        float d = oska::fastAtan2(y, x) - std::atan2(y, x);
        // Near the negative x axis one result may be close to pi and the other close to -pi. Their
        // difference is then almost a full turn although the directions agree, so it is brought
        // back to -pi..pi.
        if (d > glm::pi<float>()) d -= glm::two_pi<float>();
        if (d < -glm::pi<float>()) d += glm::two_pi<float>();
        // The approximation may be off by about 0.29 degrees.
        EXPECT_LT(std::fabs(d), 0.0051f) << i;
    }
}

TEST(CameraMaths, SplitFloat) {
    struct Case {
        float value;
        unsigned integer;
        float fraction;
    };
    // A negative value has integer part 0 and keeps its whole value as the fraction: -1.5 gives 0
    // and -1.5. Values too large for an unsigned saturate with fraction 0, since converting them
    // directly is undefined in C++.
    const Case cases[] = {
        {2.75f, 2, 0.75f}, {0.0f, 0, 0.0f}, {1.0f, 1, 0.0f}, {-1.5f, 0, -1.5f},
        {std::numeric_limits<float>::infinity(), 0xFFFFFFFFu, 0.0f}, {1e20f, 0xFFFFFFFFu, 0.0f},
    };
    for (const Case& k : cases) {
        const oska::SplitFloat s = oska::splitFloat(k.value);
        EXPECT_EQ(s.integer, k.integer) << k.value;
        EXPECT_FLOAT_EQ(s.fraction, k.fraction) << k.value;
    }
    // Kept out of the table because a NaN fraction would never compare equal; just the integer
    // part is checked.
    EXPECT_EQ(oska::splitFloat(std::numeric_limits<float>::quiet_NaN()).integer, 0u);
}
