// The camera movement system: frame and zoom setters, the framing of primary,
// secondary and interest targets, the arena blend, zoom limits, bounds
// correction and shakes, on an area without a GL context.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_random.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/input/oska_event.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

using Priority = CameraTargetFramingPriority;

void expectRect(const Rect2f& r, float x0, float y0, float x1, float y1, float eps = 1e-4f) {
    EXPECT_NEAR(r.x0, x0, eps);
    EXPECT_NEAR(r.y0, y0, eps);
    EXPECT_NEAR(r.x1, x1, eps);
    EXPECT_NEAR(r.y1, y1, eps);
}

struct CameraFraming : ::testing::Test {
    CameraFraming() : memory(new unsigned char[kSize]), allocator(memory.get(), kSize), area(&allocator) {
        hdr = engine.addSystem<HDRControlSystem>();
        system.onInitialize(engine);
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
    }
    ~CameraFraming() override { area.clearEntities(); }

    CameraTargetComponent& target(glm::vec2 at, Priority priority = Priority::PRIMARY) {
        Entity* e = area.createEntity("target");
        e->transform().setPosition({at.x, at.y, 0});
        CameraTargetComponent* c = e->addComponent<CameraTargetComponent>();
        c->framingPriority = priority;
        return *c;
    }
    void step(float dt = 0.016f) { system.onFrameUpdate(engine, area, dt); }
    // The world point at the view's centre.
    glm::vec2 viewCentre() const { return area.camera.viewToWorld(8.0f, 4.5f); }
    // The inner frame in world units.
    Rect2f innerWorld() const {
        const glm::vec2 a = area.camera.viewToWorld(system.innerFrame.x0, system.innerFrame.y0);
        const glm::vec2 b = area.camera.viewToWorld(system.innerFrame.x1, system.innerFrame.y1);
        return Rect2f(a, b);
    }

    static constexpr std::size_t kSize = 8 << 20;
    Engine engine{0, nullptr};
    HDRControlSystem* hdr = nullptr;
    std::unique_ptr<unsigned char[]> memory;
    FreeListAllocator allocator;
    Area area;
    CameraMovementSystem system;
};

}  // namespace

TEST(CameraMovementSettings, ConstructionAndInitialFrames) {
    CameraMovementSystem s;
    EXPECT_STREQ(s.getName(), "Camera Movement System");
    EXPECT_EQ(s.zoomOutExponent, 1.0f);
    EXPECT_EQ(s.zoomInRate, 0.05f);
    EXPECT_EQ(s.zoomOutRate, 0.15f);
    EXPECT_EQ(s.movementSpeed, 2.0f);
    EXPECT_TRUE(s.shakes.empty());
    EXPECT_EQ(s.maxZoomLevel, 0.6f);
    EXPECT_EQ(s.minZoomLevel, 0.05f);
    EXPECT_EQ(s.shakeScale, 1.0f);
    EXPECT_EQ(s.strongShakeScale, 5.0f);
    EXPECT_EQ(s.onlyUseArenaTargets, 0.0f);
    // 0.78 x 9 in single precision, not 7.02.
    EXPECT_EQ(s.innerFrameDimensions, glm::vec2(12.8f, 7.0199995f));
    EXPECT_EQ(s.outerFrameDimensions, glm::vec2(15.68f, 8.82f));
    expectRect(s.innerFrame, 1.6f, 0.99f, 14.4f, 8.01f);
    expectRect(s.outerFrame, 0.16f, 0.09f, 15.84f, 8.91f);
}

TEST(CameraMovementSettings, FrameSettersKeepTheInnerFrameInsideTheOuter) {
    CameraMovementSystem s;
    s.setInnerFrameDimensions({20, 10});
    EXPECT_EQ(s.outerFrameDimensions, glm::vec2(20, 10));
    expectRect(s.outerFrame, -2, -0.5f, 18, 9.5f);
    s.setOuterFrameDimensions({10, 5});
    EXPECT_EQ(s.innerFrameDimensions, glm::vec2(10, 5));
    expectRect(s.innerFrame, 3, 2, 13, 7);
    // Raising the inner frame on one axis raises the outer frame only there.
    s.setInnerFrameDimensions({4, 8});
    EXPECT_EQ(s.outerFrameDimensions, glm::vec2(10, 8));
    // Negative and NaN sizes become 0.
    s.setInnerFrameDimensions({-3, NAN});
    EXPECT_EQ(s.innerFrameDimensions, glm::vec2(0, 0));
    expectRect(s.innerFrame, 8, 4.5f, 8, 4.5f);
}

TEST(CameraMovementSettings, ClampingSetters) {
    CameraMovementSystem s;
    s.setMovementSpeed(-1);
    EXPECT_EQ(s.movementSpeed, 0.0f);
    s.setMovementSpeed(3);
    EXPECT_EQ(s.movementSpeed, 3.0f);

    s.setMaxZoomLevel(10);
    EXPECT_EQ(s.maxZoomLevel, 6.0f);
    s.setMinZoomLevel(2);
    EXPECT_EQ(s.minZoomLevel, 2.0f);
    s.setMaxZoomLevel(1);  // below the minimum: the minimum follows
    EXPECT_EQ(s.maxZoomLevel, 1.0f);
    EXPECT_EQ(s.minZoomLevel, 1.0f);
    s.setMinZoomLevel(4);  // above the maximum: held at the maximum
    EXPECT_EQ(s.minZoomLevel, 1.0f);
    s.setMinZoomLevel(0);
    EXPECT_EQ(s.minZoomLevel, 0.05f);

    const struct {
        float t, blend;
    } blends[] = {{-1, 0}, {0, 0}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {1, 1}, {3, 1}, {NAN, 0}};
    for (const auto& b : blends) {
        s.setArenaTargetBlend(b.t);
        EXPECT_FLOAT_EQ(s.onlyUseArenaTargets, b.blend) << "t = " << b.t;
    }
}

TEST_F(CameraFraming, NoStepWithoutTime) {
    target({3, 2});
    system.addShake(1, 0.1f, 6);
    const glm::vec3 position = area.camera.position();
    step(0.0f);
    step(-0.016f);
    EXPECT_EQ(area.camera.position(), position);
    EXPECT_EQ(area.camera.zoom(), glm::vec2(1, 1));
    ASSERT_EQ(system.shakes.size(), 1u);
    EXPECT_EQ(system.shakes.front().timeLeft, 1.0f);
    EXPECT_FALSE(system.hasZoomStep());
}

TEST_F(CameraFraming, EmptyAreaLeavesTheCameraAlone) {
    area.camera.setPosition({1.5f, -2, 0});
    area.camera.setZoom({0.5f, 0.5f, 1});
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(area.camera.position(), glm::vec3(1.5f, -2, 0));
    EXPECT_EQ(area.camera.zoom(), glm::vec2(0.5f, 0.5f));
    EXPECT_FALSE(system.framedLastStep());
}

TEST_F(CameraFraming, SinglePrimaryPointZoomsInAndCoastsPastTheLimit) {
    area.camera.setZoom({0.579f, 0.579f, 1});
    target({3, 2});
    step();
    // A point is far smaller than the inner frame: 2 x ih / (oh - ih) x zoomInRate.
    EXPECT_NEAR(system.lastZoomStep(), 0.39f, 1e-4f);
    EXPECT_NEAR(area.camera.zoom().x, 0.579f + 0.39f * 0.016f, 1e-5f);
    EXPECT_EQ(area.camera.zoom().x, area.camera.zoom().y);

    for (int i = 0; i < 1500; ++i) step();
    const float zoom = area.camera.zoom().x;
    EXPECT_GT(zoom, 0.70f);
    EXPECT_LT(zoom, 0.71f);
    EXPECT_LT(zoom, system.maxZoomLevel * 1.2f);
    EXPECT_EQ(area.camera.zScale(), 1.0f);
    // And the view is centred on the target.
    EXPECT_NEAR(viewCentre().x, 3.0f, 1e-3f);
    EXPECT_NEAR(viewCentre().y, 2.0f, 1e-3f);
}

TEST_F(CameraFraming, EasesTowardTheFramingCentreByMovementSpeed) {
    CameraTargetComponent& t = target({0, 0});
    t.useRect = true;
    // Exactly the inner frame at zoom 1: no zoom step.
    t.regionRect = Rect2f(-6.4f, -3.5099998f, 6.4f, 3.5099998f);
    step(0.1f);
    EXPECT_NEAR(area.camera.zoom().x, 1.0f, 1e-5f);
    // The centre was (8, 4.5); it closes 2 x 0.1 of the way to (0, 0).
    EXPECT_NEAR(viewCentre().x, 8.0f * 0.8f, 1e-4f);
    EXPECT_NEAR(viewCentre().y, 4.5f * 0.8f, 1e-4f);
}

TEST_F(CameraFraming, ZoomOutStepFollowsRateAndExponent) {
    const struct {
        float exponent, expectedStep;
    } cases[] = {
        // width 20 at zoom 1: zx = (12.8 - 20) / (12.8 - 15.68) x -2 = -5 (zy is -2.2)
        {1.0f, -5.0f * 0.15f},
        {2.9f, -25.0f * 0.15f},  // truncated to 2
        {3.0f, -125.0f * 0.15f},
    };
    for (const auto& c : cases) {
        CameraMovementSystem s;
        s.zoomOutExponent = c.exponent;
        area.clearEntities();
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        CameraTargetComponent& t = target({8, 4.5f});
        t.useRect = true;
        t.regionRect = Rect2f(-10, -4.5f, 10, 4.5f);
        s.onFrameUpdate(engine, area, 0.016f);
        EXPECT_NEAR(s.lastZoomStep(), c.expectedStep, 1e-3f) << c.exponent;
        EXPECT_NEAR(area.camera.zoom().x, 1.0f + c.expectedStep * 0.016f, 1e-4f) << c.exponent;
    }
}

TEST_F(CameraFraming, ZoomOutBelowTheMinimumCoastsAndStops) {
    system.setMinZoomLevel(0.5f);
    area.camera.setZoom({0.55f, 0.55f, 1});
    CameraTargetComponent& t = target({8, 4.5f});
    t.useRect = true;
    t.regionRect = Rect2f(-15, -4, 15, 4);  // wider than the outer frame down to zoom 0.42
    for (int i = 0; i < 2000; ++i) step();
    const float zoom = area.camera.zoom().x;
    EXPECT_LT(zoom, 0.5f);
    EXPECT_GT(zoom, 0.5f * 0.8333333f);
}

TEST_F(CameraFraming, SecondaryAtItsOuterRadiusStillFrames) {
    system.setMaxZoomLevel(6);
    // No primaries: P is the origin and the base the inner frame's centre.
    CameraTargetComponent& t = target({12, 0}, Priority::SECONDARY);
    step();
    EXPECT_TRUE(system.framedLastStep());
    EXPECT_NE(area.camera.zoom().x, 1.0f);  // framed: the zoom moves
    const glm::vec2 centre = innerWorld().center();
    expectRect(system.framingRect(), centre.x, centre.y, centre.x, centre.y);  // a = 0

    // Just beyond the radius it is skipped and nothing is framed.
    area.camera.setZoom({1, 1, 1});
    t.outerAttractorRad = 11.99f;
    step();
    EXPECT_FALSE(system.framedLastStep());
    EXPECT_EQ(area.camera.zoom().x, 1.0f);
}

TEST_F(CameraFraming, SecondaryAttractionFallsOffBetweenTheRadii) {
    target({0, 0});
    CameraTargetComponent& s = target({10, 0}, Priority::SECONDARY);
    // d = 10 between inner 8 and outer 12: a = 1 - (100 - 64) / (144 - 64) = 0.55
    step();
    expectRect(system.framingRect(), 0, 0, 5.5f, 0);
    s.weight = 4;  // the clamp to 1 comes after the weight
    step();
    expectRect(system.framingRect(), 0, 0, 10, 0);
    s.weight = 1;
    s.useRect = true;
    s.regionRect = Rect2f(-1, -2, 1, 2);  // placed at (10, 0): (9, -2, 11, 2)
    step();
    expectRect(system.framingRect(), 0, -2 * 0.55f, 11 * 0.55f, 2 * 0.55f);
}

TEST_F(CameraFraming, PullFlagsLimitWhereASecondaryWidensTheFraming) {
    target({0, 0});
    target({2, 1});
    CameraTargetComponent& s = target({-5, 3}, Priority::SECONDARY);  // well inside the inner radius
    step();
    expectRect(system.framingRect(), -5, 0, 2, 3);

    s.can_pull_minus_x = false;
    step();
    expectRect(system.framingRect(), 0, 0, 2, 3);  // no widening leftward at all
    s.can_pull_plus_y = false;
    step();
    expectRect(system.framingRect(), 0, 0, 2, 1);

    // A rectangle target is limited the same way on each side.
    s.can_pull_minus_x = true;
    s.can_pull_plus_y = true;
    s.can_pull_plus_x = false;
    s.useRect = true;
    s.regionRect = Rect2f(-1, -1, 9, 1);  // (-6, 2, 4, 4): its right side is held at the base's
    step();
    expectRect(system.framingRect(), -6, 0, 2, 4);
}

TEST_F(CameraFraming, InterestTargetNeverReachesPastTheInnerFrame) {
    target({8, 4.5f});
    CameraTargetComponent& interest = target({500, 4.5f}, Priority::INTEREST);
    interest.innerAttractorRad = 600;
    interest.outerAttractorRad = 700;
    const Rect2f inner = innerWorld();
    step();
    expectRect(system.framingRect(), 8, 4.5f, 8, 4.5f);  // the zoom ignores it
    expectRect(system.positionRect(), 8, 4.5f, inner.x1, 4.5f);
    // The camera heads for the centre of that rectangle: half way to the frame's edge.
    const float heading = (8 + inner.x1) / 2;
    EXPECT_GT(viewCentre().x, 8.0f);
    EXPECT_LT(viewCentre().x, heading);
}

TEST_F(CameraFraming, ArenaBlendChoosesTheTargets) {
    target({0, 0});
    CameraTargetComponent& arenaPrimary = target({30, 0});
    arenaPrimary.isArena = true;
    CameraTargetComponent& arena = target({30, -4}, Priority::SECONDARY);
    arena.isArena = true;
    target({0, 4}, Priority::SECONDARY);  // not an arena target

    const struct {
        float t;
        Rect2f framing;
    } cases[] = {
        {0.0f, Rect2f(0, 0, 0, 4)},      // arena secondary ignored, arena primary outside the framing
        {0.5f, Rect2f(0, -2, 30, 2)},    // everything, secondaries at half their pull
        {1.0f, Rect2f(30, -4, 30, 0)},   // only arena targets
    };
    for (const auto& c : cases) {
        system.onlyUseArenaTargets = c.t;
        step();
        expectRect(system.framingRect(), c.framing.x0, c.framing.y0, c.framing.x1, c.framing.y1);
    }
}

TEST_F(CameraFraming, ExcludedPrimariesStillPlaceSecondaries) {
    // With t = 0 the arena primary is not framed but still counts when
    // measuring how close a secondary is to the primaries.
    target({0, 0});
    CameraTargetComponent& arenaPrimary = target({40, 0});
    arenaPrimary.isArena = true;
    CameraTargetComponent& s = target({42, 0}, Priority::SECONDARY);
    s.innerAttractorRad = 2;
    s.outerAttractorRad = 3;
    step();
    expectRect(system.framingRect(), 0, 0, 42, 0);
    arenaPrimary.isArena = false;
    arenaPrimary.framingPriority = static_cast<Priority>(7);  // not a priority: ignored
    step();
    expectRect(system.framingRect(), 0, 0, 0, 0);
}

TEST_F(CameraFraming, DegenerateRadiiAndFramesStayFinite) {
    target({0, 0});
    CameraTargetComponent& s = target({3, 0}, Priority::SECONDARY);
    s.innerAttractorRad = s.outerAttractorRad = 5;
    step();
    expectRect(system.framingRect(), 0, 0, 3, 0);  // full pull within the radius
    s.weight = 0;
    step();
    expectRect(system.framingRect(), 0, 0, 0, 0);

    system.setInnerFrameDimensions({16, 9});
    system.setOuterFrameDimensions({16, 9});
    area.camera.setZoom({1, 1, 1});
    step();
    EXPECT_EQ(system.lastZoomStep(), 0.0f);
    EXPECT_EQ(area.camera.zoom().x, 1.0f);
    EXPECT_TRUE(std::isfinite(area.camera.position().x));
    EXPECT_TRUE(std::isfinite(area.camera.position().y));
}

TEST_F(CameraFraming, BoundsCorrectionIsTakenBackNextStep) {
    system.setMovementSpeed(0);
    area.bounds = Rect2f(-10, -10, 10, 10);
    area.camera.setPosition({5, 0, 0});  // the view shows x from -5 to 11
    CameraTargetComponent& t = target({3, 4.5f});
    t.useRect = true;
    t.regionRect = Rect2f(-6.4f, -3.5099998f, 6.4f, 3.5099998f);  // no zoom step at zoom 1
    step();
    EXPECT_NEAR(area.camera.position().x, 6.0f, 1e-4f);  // right edge pulled back to 10
    EXPECT_NEAR(area.camera.viewToWorld(16, 9).x, 10.0f, 1e-4f);
    EXPECT_NEAR(system.transientOffset.x, 1.0f, 1e-4f);
    EXPECT_NEAR(system.transientOffset.y, 0.0f, 1e-4f);
    step();  // taken back, then applied again
    EXPECT_NEAR(area.camera.position().x, 6.0f, 1e-4f);

    // Without targets the correction is taken back and not applied again.
    area.clearEntities();
    step();
    EXPECT_NEAR(area.camera.position().x, 5.0f, 1e-4f);
    EXPECT_EQ(system.transientOffset, glm::vec2(0, 0));
}

TEST_F(CameraFraming, ViewWiderThanTheBoundsGetsBothCorrections) {
    system.setMovementSpeed(0);
    area.bounds = Rect2f(2, 0, 10, 0);  // zero height: y is not limited
    CameraTargetComponent& t = target({8, 4.5f});
    t.useRect = true;
    t.regionRect = Rect2f(-6.4f, -3.5099998f, 6.4f, 3.5099998f);
    step();
    // The view spans 0 to 16: -(2 - 0) - (10 - 16) = 4, not centred on the bounds.
    EXPECT_NEAR(system.transientOffset.x, 4.0f, 1e-4f);
    EXPECT_NEAR(area.camera.position().x, 4.0f, 1e-4f);
    EXPECT_NEAR(area.camera.position().y, 0.0f, 1e-4f);
}

TEST_F(CameraFraming, KeepInViewLastsOneStepPausedOrNot) {
    // A caller (an arena) asks every step, also while the game is paused
    // (steps of 0 s), as the behaviours do after the camera's update.
    target({0, 0});
    const Rect2f right(18, -1, 20, 1);
    const Rect2f left(-20, -1, -18, 1);
    for (int i = 0; i < 1000; ++i) {
        step(0.0f);
        system.keepInView(right);
    }
    // Then, still paused, it asks once for another place and stops.
    step(0.0f);
    system.keepInView(left);
    step();
    // Only the last request is framed (with what is seen around the
    // primaries at rest), none of those made before it.
    EXPECT_LE(system.framingRect().x0, -20.0f);
    EXPECT_LT(system.framingRect().x1, 15.0f) << "an old request is still framed";
    // And once nobody asks, nothing is held.
    step();
    EXPECT_GT(system.framingRect().x0, -15.0f);

    // The same rectangle asked many times in one step is one request; the
    // editor's steps (no framing) let the requests go too.
    for (int i = 0; i < 100; ++i) system.keepInView(right);
    system.onEditorUpdate(engine, area);
    step();
    EXPECT_LT(system.framingRect().x1, 15.0f);
}

TEST(CameraShakes, StrengthByFalloffPower) {
    const struct {
        std::int32_t power;
        float strength;  // after 0.5 of a 1 s shake
    } cases[] = {{0, 1.0f}, {1, 0.25f}, {6, 0.0078125f}, {-3, 0.5f}};
    for (const auto& c : cases) {
        CameraMovementSystem s;
        s.addShake(1.0f, 0.2f, c.power);
        seedRandom(1234);
        std::mt19937 expected(1234);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        const float u1 = unit(expected);
        const float u2 = unit(expected);
        glm::vec2 offset(1, 1);
        ASSERT_TRUE(s.updateShakes(0.5f, offset)) << c.power;
        EXPECT_NEAR(offset.x, 1 + u1 * 0.2f * c.strength, 1e-6f) << c.power;
        EXPECT_NEAR(offset.y, 1 + u2 * 0.2f * c.strength, 1e-6f) << c.power;
        EXPECT_EQ(s.shakes.front().timeLeft, 0.5f);
    }
}

TEST(CameraShakes, ShakesAddUpEndAndScale) {
    CameraMovementSystem s;
    s.addShake(0.1f, 0.25f, 0);
    s.addShake(1.0f, 0.1f, 0);
    seedRandom(99);
    std::mt19937 expected(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    glm::vec2 offset(0, 0);
    ASSERT_TRUE(s.updateShakes(0.05f, offset));
    EXPECT_NEAR(offset.x, unit(expected) * 0.35f, 1e-6f);
    EXPECT_NEAR(offset.y, unit(expected) * 0.35f, 1e-6f);

    // The short one runs out and goes; the other keeps its full magnitude.
    offset = glm::vec2(0);
    ASSERT_TRUE(s.updateShakes(0.1f, offset));
    EXPECT_EQ(s.shakes.size(), 1u);
    EXPECT_NEAR(offset.x, unit(expected) * 0.1f, 1e-6f);
    unit(expected);

    s.shakeScale = 0;
    offset = glm::vec2(0.5f, 0.5f);
    EXPECT_FALSE(s.updateShakes(0.1f, offset));
    EXPECT_EQ(offset, glm::vec2(0.5f, 0.5f));

    s.shakeScale = 1;
    offset = glm::vec2(0);
    EXPECT_FALSE(s.updateShakes(1.0f, offset));  // time is up
    EXPECT_TRUE(s.shakes.empty());
    EXPECT_EQ(offset, glm::vec2(0, 0));
}

TEST_F(CameraFraming, ShakeMovesTheCameraAndRaisesAberrationForOneStep) {
    hdr->liveAberrationOffset() = 0.002f;
    system.addShake(0.02f, 0.1f, 0);
    step();
    const glm::vec2 offset = system.transientOffset;
    ASSERT_NE(offset, glm::vec2(0, 0));
    EXPECT_LE(std::fabs(offset.x), 0.1f);
    EXPECT_LE(std::fabs(offset.y), 0.1f);
    EXPECT_NEAR(area.camera.position().x, offset.x, 1e-6f);
    EXPECT_NEAR(area.camera.position().y, offset.y, 1e-6f);
    EXPECT_TRUE(system.aberrationOverridden);
    EXPECT_FLOAT_EQ(hdr->liveAberrationOffset(), 0.002f + (std::fabs(offset.x) + std::fabs(offset.y)) * 50);

    step();  // the shake has run out: everything back
    EXPECT_NEAR(area.camera.position().x, 0.0f, 1e-6f);
    EXPECT_NEAR(area.camera.position().y, 0.0f, 1e-6f);
    EXPECT_FALSE(system.aberrationOverridden);
    EXPECT_EQ(hdr->liveAberrationOffset(), 0.002f);
}

TEST_F(CameraFraming, ShakeScaleZeroMovesNothing) {
    hdr->liveAberrationOffset() = 0.5f;
    system.shakeScale = 0;
    system.addShake(1, 0.1f, 6);
    step();
    EXPECT_EQ(area.camera.position(), glm::vec3(0, 0, 0));
    EXPECT_EQ(hdr->liveAberrationOffset(), 0.5f);
    EXPECT_FALSE(system.aberrationOverridden);
}

TEST_F(CameraFraming, AberrationChangedMeanwhileIsNotOverwritten) {
    hdr->liveAberrationOffset() = 0.002f;
    system.addShake(0.02f, 0.1f, 0);
    step();
    ASSERT_TRUE(system.aberrationOverridden);
    hdr->liveAberrationOffset() = 0.004f;  // a transition finished in between
    step();
    EXPECT_EQ(hdr->liveAberrationOffset(), 0.004f);
    EXPECT_FALSE(system.aberrationOverridden);
}

TEST_F(CameraFraming, AreaChangeClearsShakesOffsetAndBlend) {
    system.addShake(1, 0.1f, 0);
    system.setArenaTargetBlend(0.7f);
    step();
    const glm::vec3 shaken = area.camera.position();
    ASSERT_NE(system.transientOffset, glm::vec2(0, 0));

    system.onEvent(engine, area, Event(EVENT_KEY_PRESS));
    EXPECT_EQ(system.shakes.size(), 1u);
    system.onEvent(engine, area, Event(EVENT_AREA_CHANGED));
    EXPECT_TRUE(system.shakes.empty());
    EXPECT_EQ(system.transientOffset, glm::vec2(0, 0));
    EXPECT_EQ(system.onlyUseArenaTargets, 0.0f);
    EXPECT_EQ(area.camera.position(), shaken);  // not translated back
}

TEST(CameraMovementInEngine, FramesTheActiveAreasTargets) {
    test::HeadlessGame game;
    Area& area = game.createArea();
    area.camera.setPosition({0, 0, 0});
    Entity* e = area.createEntity("player");
    e->transform().setPosition({30, 10, 0});
    e->addComponent<CameraTargetComponent>();
    Entity* inactive = area.createEntity("asleep");
    inactive->addComponent<CameraTargetComponent>();
    inactive->setActive(false);
    game.step(200);
    const glm::vec2 centre = area.camera.viewToWorld(8, 4.5f);
    EXPECT_NEAR(centre.x, 30.0f, 0.1f);
    EXPECT_NEAR(centre.y, 10.0f, 0.1f);
    EXPECT_GT(game.engine().getSystem<CameraMovementSystem>()->lastZoomStep(), 0.0f);
}
