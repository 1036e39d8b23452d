// HDR settings: presets, transitions, clocks and the per-frame plan of the
// presentation chain, all without a GL context.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

// Builds a new system for each test while the resolution type is 1920 x 1080, because the expected
// level counts, sizes and the 1/1920 aberration step depend on that size. The type is static state
// of Camera, shared with other tests in the same process, so the one found in SetUp is put back
// afterwards.
class HDRSettings : public ::testing::Test {
protected:
    void SetUp() override {
        m_type = Camera::resolutionType();
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        hdr = std::make_unique<HDRControlSystem>();
    }
    // The system goes first, so it is destroyed under the same resolution type it was built with.
    void TearDown() override {
        hdr.reset();
        Camera::setResolutionType(m_type);
    }
    // A mutable reference to the settings in use: tests write through it to set up a state, and a
    // later step or transition changes what it reads.
    HDRConfiguration& live() { return hdr->live(); }
    // Refers to the table entry itself and not to a copy, so preset(CURRENT_BUFFER) shows the
    // latest snapshot, and edits to hdr->configurations show up here too.
    const HDRConfiguration& preset(HDRconfigurations i) { return hdr->configurations[i]; }

    std::unique_ptr<HDRControlSystem> hdr;

private:
    std::int32_t m_type = 1;
};

// Compares with exact equality, which suits settings that should have been copied whole from a
// record; blended values need the tolerance of EXPECT_FLOAT_EQ instead. scanlineTimescale and
// normaliseBloom are not compared, so a test that cares about those has to check them itself.
void expectSame(const HDRConfiguration& a, const HDRConfiguration& b) {
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.displayMethod, b.displayMethod);
    EXPECT_EQ(a.postBloomMethod, b.postBloomMethod);
    EXPECT_EQ(a.manualMax, b.manualMax);
    EXPECT_EQ(a.ambient, b.ambient);
    EXPECT_EQ(a.colorMod, b.colorMod);
    EXPECT_EQ(a.bloomMin, b.bloomMin);
    EXPECT_EQ(a.bloomScale, b.bloomScale);
    EXPECT_EQ(a.maxBloomIterations, b.maxBloomIterations);
    EXPECT_EQ(a.minBloomIterations, b.minBloomIterations);
    EXPECT_EQ(a.aberrationOffset, b.aberrationOffset);
    EXPECT_EQ(a.screenWarpScale, b.screenWarpScale);
    EXPECT_EQ(a.screenEdgeSharpness, b.screenEdgeSharpness);
    EXPECT_EQ(a.scanlineController, b.scanlineController);
    EXPECT_EQ(a.consoleIntensity, b.consoleIntensity);
    EXPECT_EQ(a.consoleTimescale, b.consoleTimescale);
}

}  // namespace

TEST_F(HDRSettings, StartsWithThePresetTable) {
    EXPECT_STREQ(hdr->getName(), "HDRControlSys");
    EXPECT_TRUE(hdr->enabled);
    EXPECT_EQ(hdr->targetSize[0], 1920);
    EXPECT_EQ(hdr->targetSize[1], 1080);
    // Halving 1920 down to 1 passes 1920, 960, 480, 240, 120, 60, 30, 15, 7, 3 and 1, which makes
    // eleven levels.
    EXPECT_EQ(hdr->levelCount, 11u);
    EXPECT_FALSE(hdr->transitionActive);
    // The curve is an index into the same table as the presets. The entry it names supplies an
    // exponent per field for the blend, not settings to display.
    EXPECT_EQ(hdr->transitionCurve, DEFAULT_EXP_SCALE);
    EXPECT_TRUE(hdr->timeRunning);
    // The value before the first step. A step recomputes the limit from the console factor, giving
    // 0.125 at a factor of 1.
    EXPECT_FLOAT_EQ(hdr->consoleLimit, 0.1f);
    EXPECT_TRUE(hdr->restartOnAreaChange);
    EXPECT_FALSE(hdr->bloomLowQuality());
    EXPECT_TRUE(hdr->chromaticAberrationEnabled());
    EXPECT_EQ(hdr->overrideDisplayMethod, HDR_MANUAL);

    EXPECT_EQ(live().displayMethod, HDR_MANUAL);
    EXPECT_EQ(live().postBloomMethod, COLOR_BLOOM_WARP);
    EXPECT_FLOAT_EQ(live().bloomScale, 11.0f);
    EXPECT_FLOAT_EQ(live().aberrationOffset, -1.2f);
    EXPECT_EQ(live().scanlineController, glm::vec2(2.2f, 1.0f));

    EXPECT_EQ(preset(BLACK).colorMod, Color(0, 0, 0, 0.5f));
    EXPECT_FLOAT_EQ(preset(BLACK).manualMax, 1.2f);
    EXPECT_EQ(preset(BLACK_CONSOLE).postBloomMethod, COLOR_BLOOM_WARP_CONSOLE);
    EXPECT_FLOAT_EQ(preset(BLACK_CONSOLE).consoleIntensity, -0.04f);
    EXPECT_FLOAT_EQ(preset(WHITE).ambient, 15.0f);
    EXPECT_FLOAT_EQ(preset(WHITE).manualMax, 20.0f);
    EXPECT_FLOAT_EQ(preset(WHITE).scanlineController.y, 0.5f);
    EXPECT_FLOAT_EQ(preset(IN_GAME).scanlineTimescale, 0.04f);
    EXPECT_FLOAT_EQ(preset(IN_MENU).bloomScale, 3.85f);
    EXPECT_FLOAT_EQ(preset(IN_MENU_FAST).duration, 1.0f);
    EXPECT_FLOAT_EQ(preset(IN_MENU_CONSOLE).consoleTimescale, 0.01f);
    EXPECT_FLOAT_EQ(preset(IN_MENU_CONSOLE).consoleIntensity, 0.063f);
    EXPECT_FLOAT_EQ(preset(CONSOLE).bloomScale, 178.67f);
    EXPECT_FLOAT_EQ(preset(CONSOLE).colorMod.a, 1.75f);
    EXPECT_EQ(preset(CONSOLE).minBloomIterations, 2u);
    EXPECT_EQ(preset(CONSOLE).maxBloomIterations, 3u);
    // Read as an exponent: with this curve the red part of colorMod moves by pow(e, 0.4), as the
    // transition test below works out.
    EXPECT_FLOAT_EQ(preset(DEFAULT_EXP_SCALE).colorMod.r, 0.4f);
    EXPECT_FLOAT_EQ(preset(FAST_IN_POW_05_EXP_SCALE).colorMod.g, 1.0f);
    EXPECT_FLOAT_EQ(preset(FAST_IN_POW_05_TINT_EXP_SCALE).bloomScale, 0.5f);
    EXPECT_FLOAT_EQ(preset(FAST_OUT_POW_2_EXP_SCALE).consoleIntensity, 2.0f);
    EXPECT_EQ(preset(FAST_OUT_POW_2_EXP_SCALE).maxBloomIterations, 2u);
    for (const HDRConfiguration& c : hdr->configurations) EXPECT_TRUE(c.normaliseBloom);
    EXPECT_STREQ(kHDRConfigurationNames[FAST_IN_POW_05_TINT_EXP_SCALE], "FAST_IN_POW_0.5_TINT_EXP_SCALE");
    EXPECT_STREQ(kHDRPostBloomMethodNames[COLOR_BLOOM_WARP_CONSOLE], "COLOR+BLOOM+WARP+CONSOLE");
}

TEST_F(HDRSettings, TransitionFromCurrentSnapshotsAndBlendsToTheTarget) {
    live().bloomScale = 5.0f;
    live().manualMax = 3.0f;
    // CURRENT is no fixed table entry, so the live record is copied to CURRENT_BUFFER and the
    // blend runs from there. Without the copy the source would change as the blend writes to the
    // live record.
    hdr->transition(CURRENT, BLACK, true, DEFAULT_EXP_SCALE);
    EXPECT_EQ(hdr->transitionFrom, CURRENT_BUFFER);
    EXPECT_EQ(hdr->transitionTo, BLACK);
    EXPECT_FLOAT_EQ(preset(CURRENT_BUFFER).bloomScale, 5.0f);

    hdr->step(0.0f);  // t = 0: the snapshot
    EXPECT_TRUE(hdr->transitionActive);
    EXPECT_FLOAT_EQ(live().manualMax, 3.0f);
    EXPECT_FLOAT_EQ(live().colorMod.r, 1.0f);

    // Writing the clock directly reaches the middle of the four-second blend without running two
    // seconds of steps.
    hdr->transitionTime = 2.0f;  // half way: e = 0.5
    hdr->step(0.016f);
    // manualMax has exponent 1 in this curve, so it is halfway between 3.0 and 1.2, at 2.1.
    EXPECT_FLOAT_EQ(live().manualMax, 3.0f + (1.2f - 3.0f) * 0.5f);
    // Red goes from 1 to 0 with exponent 0.4: pow(0.5, 0.4) is about 0.758, which leaves 0.242.
    // Green has exponent 0.3 and is further along, at about 0.188.
    EXPECT_FLOAT_EQ(live().colorMod.r, 1.0f - std::pow(0.5f, 0.4f));
    EXPECT_FLOAT_EQ(live().colorMod.g, 1.0f - std::pow(0.5f, 0.3f));
    EXPECT_EQ(live().postBloomMethod, COLOR_BLOOM_WARP);
    // The step blends at the time it finds and advances the clock afterwards. That is why the
    // values above match exactly 2.0 seconds and not 2.016.
    EXPECT_FLOAT_EQ(hdr->transitionTime, 2.016f);

    // At the full duration the target is copied whole, including fields the blend leaves alone,
    // such as duration, so the exact comparison holds.
    hdr->transitionTime = 4.0f;
    hdr->step(0.016f);
    EXPECT_FALSE(hdr->transitionActive);
    expectSame(live(), preset(BLACK));
}

TEST_F(HDRSettings, TheBlendDependsOnlyOnTimeAndTheSmoothCurve) {
    HDRConfiguration from = preset(IN_GAME), to = preset(WHITE), out;
    // The ambient exponent is 2 here, so ambient follows e squared: at one second 15 * 0.15625 *
    // 0.15625 is about 0.366.
    const HDRConfiguration& exps = preset(FAST_OUT_POW_2_EXP_SCALE);
    struct Case {
        float t;
        // The smoothed progress u * u * (3 - 2 * u) with u = t / 4. For t = 1, u is 0.25 and e is
        // 0.0625 * 2.5 = 0.15625.
        float e;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{1.0f, 0.15625f}, Case{2.0f, 0.5f}, Case{3.0f, 0.84375f}}) {
        // Refilled for each time with a record that is neither source nor target, so a blended
        // field that leaned on its old value would fail the checks.
        out = preset(IN_MENU);  // whatever was live before
        EXPECT_FALSE(HDRControlSystem::blendConfigurations(out, from, to, c.t, exps));
        EXPECT_FLOAT_EQ(out.ambient, 15.0f * c.e * c.e) << c.t;
        EXPECT_FLOAT_EQ(out.consoleTimescale, 1.0f) << c.t;
        EXPECT_EQ(out.postBloomMethod, COLOR_BLOOM_WARP_CONSOLE) << c.t;
        // Untouched by the blend: what the live record had.
        EXPECT_EQ(out.duration, preset(IN_MENU).duration);
    }
    // Returning true tells the caller that the blend is over; at that point the output equals the
    // target in the compared fields, duration included.
    EXPECT_TRUE(HDRControlSystem::blendConfigurations(out, from, to, 4.0f, exps));
    expectSame(out, to);
    // Times or durations that are not numbers end the blend on the target.
    EXPECT_TRUE(HDRControlSystem::blendConfigurations(out, from, to, std::nanf(""), exps));
}

TEST_F(HDRSettings, AConsoleCutShowsTheSourceForOneStep) {
    hdr->transition(IN_GAME, CONSOLE, true, DEFAULT_EXP_SCALE);
    // Changed after the transition was recorded, so the console method expected after the step
    // cannot simply be this table entry's value, while the bloom scale of 11 is still the
    // source's.
    hdr->configurations[IN_GAME].postBloomMethod = COLOR_BLOOM_WARP;
    hdr->step(0.016f);
    EXPECT_TRUE(hdr->transitionActive);
    EXPECT_FLOAT_EQ(live().bloomScale, 11.0f);
    EXPECT_EQ(live().postBloomMethod, COLOR_BLOOM_WARP_CONSOLE);
    // The first step showed time 0 and moved the clock to 0.016, which is already enough for this
    // transition to finish.
    hdr->step(0.016f);
    EXPECT_FALSE(hdr->transitionActive);
    expectSame(live(), preset(CONSOLE));
}

TEST_F(HDRSettings, CurrentAsTargetStaysAtTheSource) {
    hdr->transition(WHITE, CURRENT, true, DEFAULT_EXP_SCALE);
    EXPECT_EQ(hdr->transitionTo, CURRENT_BUFFER);
    // The source is live as soon as transition() returns, before a step has run.
    expectSame(live(), preset(WHITE));
    // 300 steps of 0.016 are 4.8 seconds, long enough for the blend to end. The target buffer
    // holds the source's settings, so the end brings no jump.
    for (int i = 0; i < 300; ++i) hdr->step(0.016f);
    EXPECT_FALSE(hdr->transitionActive);
    expectSame(live(), preset(WHITE));
}

TEST_F(HDRSettings, CutsRevertsAndRestarts) {
    hdr->transition(IN_MENU, BLACK, true, FAST_IN_POW_05_EXP_SCALE);
    // Jumps to the recorded target and stops the running blend without a step.
    hdr->applyPreset();
    EXPECT_FALSE(hdr->transitionActive);
    expectSame(live(), preset(BLACK));
    // Goes back to the recorded source, which is still known after the transition has been cut
    // short.
    hdr->revertTransition();
    expectSame(live(), preset(IN_MENU));

    // A transition recorded without starting runs from the start at the next
    // area change, re-snapshotting the live settings when it runs from them.
    live().bloomScale = 7.0f;
    hdr->transition(CURRENT, WHITE, false, DEFAULT_EXP_SCALE);
    EXPECT_FALSE(hdr->transitionActive);
    // Differs from the 7 that was live at recording time, so finding 9 in the buffer proves the
    // snapshot was taken again at the restart.
    live().bloomScale = 9.0f;
    Event changed(EVENT_AREA_CHANGED);
    Engine engine(0, nullptr);
    // The area uses the engine's allocator, so it is declared after the engine and destroyed
    // before it.
    Area area(&engine.generalAllocator());
    hdr->onEvent(engine, area, changed);
    EXPECT_TRUE(hdr->transitionActive);
    EXPECT_EQ(hdr->transitionFrom, CURRENT_BUFFER);
    EXPECT_FLOAT_EQ(preset(CURRENT_BUFFER).bloomScale, 9.0f);

    hdr->restartOnAreaChange = false;
    // The restart above left the transition running; it is cleared by hand so that a second
    // restart would be noticed.
    hdr->transitionActive = false;
    hdr->onEvent(engine, area, changed);
    EXPECT_FALSE(hdr->transitionActive);

    // Indexes outside the table are refused.
    hdr->transition(CURRENT, 14, true, DEFAULT_EXP_SCALE);
    hdr->transition(-1, BLACK, true, DEFAULT_EXP_SCALE);
    // The curve index is checked like the two preset indexes, since it selects an entry of the
    // same table.
    hdr->transition(CURRENT, BLACK, true, 99);
    EXPECT_FALSE(hdr->transitionActive);
    // A refused call changes nothing: the target is still the one recorded before the three bad
    // calls.
    EXPECT_EQ(hdr->transitionTo, WHITE);
}

TEST_F(HDRSettings, ClocksWrapAndTheConsoleLimitFollowsTheFactor) {
    live().scanlineTimescale = 1.0f;
    hdr->scanlineTime = 0.9f;
    // 0.9 + 0.5 * 1.0 is 1.4, which wraps to 0.4. The negative case below goes from -1.4 to -0.4:
    // the wrap drops whole units and keeps the sign.
    hdr->step(0.5f);
    EXPECT_NEAR(hdr->scanlineTime, 0.4f, 1e-6f);
    hdr->scanlineTime = -0.9f;
    hdr->step(-0.5f);
    EXPECT_NEAR(hdr->scanlineTime, -0.4f, 1e-6f);
    // A step that is not a number would otherwise stay in the clock for good, as adding to it
    // gives no number again. The clock restarts at 0.
    hdr->step(std::nanf(""));
    EXPECT_EQ(hdr->scanlineTime, 0.0f);

    hdr->consoleTime = 0.0f;
    hdr->step(1.0f);
    EXPECT_FLOAT_EQ(hdr->consoleTime, 0.000028f);
    // The limit rises linearly with the factor, as 0.045 + 0.08 * factor: 0.125 at 1, 0.085 at 0.5
    // and 0.045 at 0.
    EXPECT_FLOAT_EQ(hdr->consoleLimit, 0.125f);
    EXPECT_TRUE(hdr->timeRunning);

    hdr->lowerConsoleFactor(0.5f);
    hdr->lowerConsoleFactor(0.8f);  // only lowers
    hdr->step(0.0f);
    EXPECT_FLOAT_EQ(hdr->consoleLimit, 0.085f);
    EXPECT_FALSE(hdr->timeRunning);
    EXPECT_FLOAT_EQ(hdr->consoleTime, 0.000028f);  // a pause stops the clocks
    // Requests below zero are held at 0, so the factor cannot pull the console limit under 0.045.
    hdr->lowerConsoleFactor(-3.0f);
    EXPECT_EQ(hdr->consoleFactor, 0.0f);
    Engine engine(0, nullptr);
    Area area(&engine.generalAllocator());
    // The start of a frame sets the factor back to 1, so whoever wants it lowered must ask again
    // in that frame.
    hdr->onFrameBegin(engine, area);
    EXPECT_EQ(hdr->consoleFactor, 1.0f);
}

TEST_F(HDRSettings, BloomIterationSettersKeepTheRangeOrdered) {
    // Held to the chain's eleven levels.
    hdr->setMaxBloomIterations(20);
    EXPECT_EQ(live().maxBloomIterations, 11u);
    hdr->setMinBloomIterations(5);
    // Setting one end past the other moves the other along: a maximum of 3 pulls the minimum down
    // from 5, and a minimum of 8 later pushes the maximum up.
    hdr->setMaxBloomIterations(3);
    EXPECT_EQ(live().maxBloomIterations, 3u);
    EXPECT_EQ(live().minBloomIterations, 3u);
    hdr->setMinBloomIterations(8);
    EXPECT_EQ(live().minBloomIterations, 8u);
    EXPECT_EQ(live().maxBloomIterations, 8u);
}

TEST(HDRChainLevels, LevelCountsAndSizesFollowTheRenderSize) {
    EXPECT_EQ(bloomLevelCount(1920, 1080), 11u);
    // The longer side decides: 1280 halves to 1 in eleven sizes, while 720 would give ten.
    EXPECT_EQ(bloomLevelCount(1280, 720), 11u);
    EXPECT_EQ(bloomLevelCount(3840, 2160), 12u);
    EXPECT_EQ(bloomLevelCount(0, 0), 0u);
    const auto sizes = bloomLevelSizes(1920, 1080);
    // ASSERT stops the test here on a wrong count, since the lines below index up to 10.
    ASSERT_EQ(sizes.size(), 11u);
    EXPECT_EQ(sizes[0], glm::ivec2(1920, 1080));
    EXPECT_EQ(sizes[3], glm::ivec2(240, 135));
    // Sizes round down: 1920 / 256 is 7.5 and 1080 / 256 is about 4.2.
    EXPECT_EQ(sizes[8], glm::ivec2(7, 4));
    EXPECT_EQ(sizes[10], glm::ivec2(1, 1));
}

TEST_F(HDRSettings, FramePlanTable) {
    struct Case {
        const char* what;
        HDRconfigurations preset;
        bool lowQuality;
        std::uint32_t lo, hi;
        std::int32_t layersMin, layersMax;
        // The preset's bloom scale divided by hi - lo, so the sum over the levels keeps its
        // strength. In game, 11 / 11 is 1; low quality raises lo to 2 and gives 11 / 9. The
        // console range from 2 to 3 has one level and already starts at 2, so low quality does not
        // alter it.
        float bloomScale;
    };
    const Case cases[] = {
        {"in game", IN_GAME, false, 0, 11, 0, 11, 1.0f},
        {"in game, low quality", IN_GAME, true, 2, 11, 2, 11, 11.0f / 9.0f},
        {"console", CONSOLE, false, 2, 3, 2, 3, 178.67f},
        {"console, low quality", CONSOLE, true, 2, 3, 2, 3, 178.67f},
    };
    for (const Case& c : cases) {
        live() = preset(c.preset);
        hdr->bloomLowQuality() = c.lowQuality;
        const HDRFramePlan p = hdr->plan();
        EXPECT_TRUE(p.present) << c.what;
        EXPECT_EQ(p.lo, c.lo) << c.what;
        EXPECT_EQ(p.hi, c.hi) << c.what;
        EXPECT_EQ(p.layersMin, c.layersMin) << c.what;
        EXPECT_EQ(p.layersMax, c.layersMax) << c.what;
        EXPECT_FLOAT_EQ(p.bloomScale, c.bloomScale) << c.what;
    }
    // hi <= lo: nothing blurred, the minimum shown as hi, no division.
    hdr->bloomLowQuality() = false;
    live() = preset(IN_GAME);
    live().minBloomIterations = 6;
    live().maxBloomIterations = 4;
    HDRFramePlan p = hdr->plan();
    EXPECT_EQ(p.layersMin, 4);
    // With lo at 6 and hi at 4 the scale is passed on undivided.
    EXPECT_FLOAT_EQ(p.bloomScale, 11.0f);
    // A maximum past the chain is shown as the chain's end.
    live().maxBloomIterations = 40;
    EXPECT_EQ(hdr->plan().layersMax, 11);

    // Pause: console intensity 0.1; running: capped by the console limit.
    live() = preset(IN_MENU_CONSOLE);
    // A zero step counts as a pause and clears timeRunning, which plan() reads later; the order of
    // step and plan therefore matters here.
    hdr->step(0.0f);
    EXPECT_FLOAT_EQ(hdr->plan().consoleIntensity, 0.1f);
    hdr->step(0.016f);
    EXPECT_FLOAT_EQ(hdr->plan().consoleIntensity, 0.063f);
    // Brings the limit down to 0.045, below the preset's 0.063, so the limit wins. At a factor of
    // 1 it is 0.125 and the preset's value passes.
    hdr->lowerConsoleFactor(0.0f);
    hdr->step(0.016f);
    EXPECT_FLOAT_EQ(hdr->plan().consoleIntensity, 0.045f);

    // The composite's barrel warp: the warping methods' screen warp scale.
    for (const auto& [method, warps] : {std::pair{BLUR, false}, {COLOR_BLOOM, false}, {COLOR_BLOOM_WARP, true},
                                        {COLOR_BLOOM_WARP_GE, true}, {COLOR_BLOOM_WARP_CONSOLE, true}}) {
        live() = preset(IN_MENU);
        live().postBloomMethod = method;
        EXPECT_FLOAT_EQ(hdr->plan().screenWarp, warps ? 0.25f : 0.0f) << method;
    }
    live() = preset(IN_MENU_CONSOLE);
    hdr->step(0.016f);

    // Chromatic aberration: offset in 1/1920 steps, 0 when the option is off.
    EXPECT_FLOAT_EQ(hdr->plan().aberrationOffset, -1.2f / 1920.0f);
    hdr->chromaticAberrationEnabled() = false;
    EXPECT_EQ(hdr->plan().aberrationOffset, 0.0f);
    EXPECT_FLOAT_EQ(hdr->plan().edgeSharpness, 0.007f);
    // Zero is replaced by a small positive floor, so the plan does not hand on a sharpness of 0.
    live().screenEdgeSharpness = 0.0f;
    EXPECT_FLOAT_EQ(hdr->plan().edgeSharpness, 0.000001f);

    // Display methods: the override applies to tone mapping only; ORIGINAL
    // and methods outside the tables present nothing.
    hdr->overrideDisplay = true;
    hdr->overrideDisplayMethod = HDR_GAMMA_REINHARD;
    EXPECT_EQ(hdr->plan().displayMethod, HDR_GAMMA_REINHARD);
    // An override outside the table stops the presentation; it does not fall back to the live
    // method.
    hdr->overrideDisplayMethod = static_cast<HDRDisplayMethod>(7);
    EXPECT_FALSE(hdr->plan().present);
    hdr->overrideDisplay = false;
    live().postBloomMethod = static_cast<HDRPostBloomMethod>(5);
    EXPECT_FALSE(hdr->plan().present);
    live().postBloomMethod = BLUR;
    EXPECT_TRUE(hdr->plan().present);
    // With ORIGINAL live, even a valid override does not bring the presentation back.
    live().displayMethod = ORIGINAL;
    hdr->overrideDisplay = true;
    hdr->overrideDisplayMethod = HDR_MANUAL;
    EXPECT_FALSE(hdr->plan().present);
}

TEST(HDRInTheEngine, AnAreaChangeRunsTheRecordedTransitionThroughTheSteps) {
    test::HeadlessGame game;
    HDRControlSystem& hdr = *game.engine().getSystem<HDRControlSystem>();
    // Recorded but not started, so the area change has to be what sets it going.
    hdr.transition(CURRENT, BLACK, false, DEFAULT_EXP_SCALE);
    EXPECT_FALSE(hdr.transitionActive);
    game.createArea("first");
    game.step();
    EXPECT_TRUE(hdr.transitionActive);
    // One step into the blend red has barely left 1, which tells a started blend from a jump to
    // BLACK, where red is 0.
    EXPECT_GT(hdr.live().colorMod.r, 0.5f);
    // The count relies on the game's step length: 260 steps pass four seconds if a step lasts more
    // than about 15.4 ms.
    game.step(260);  // past the four seconds
    EXPECT_FALSE(hdr.transitionActive);
    EXPECT_EQ(hdr.live().colorMod, Color(0, 0, 0, 0.5f));
    EXPECT_GT(hdr.scanlineTime, 0.0f);
    EXPECT_FLOAT_EQ(hdr.consoleLimit, 0.125f);  // the factor is back to 1 at every step
}

TEST(HDRGamma, EditedGammaIsStoredAsItsReciprocal) {
    EXPECT_FLOAT_EQ(hdrInverseGamma(2.2f), 1.0f / 2.2f);
    // The divisor's magnitude is kept to at least 0.00001, which bounds the result at 100000 and
    // avoids dividing by zero.
    EXPECT_FLOAT_EQ(hdrInverseGamma(0.0f), 100000.0f);
    // Negative zero keeps its sign, so the sign bit decides and not a comparison with 0. Input
    // that is not a number comes out as the positive bound.
    EXPECT_FLOAT_EQ(hdrInverseGamma(-0.0f), -100000.0f);
    EXPECT_FLOAT_EQ(hdrInverseGamma(-0.000001f), -100000.0f);
    EXPECT_FLOAT_EQ(hdrInverseGamma(std::nanf("")), 100000.0f);
}
