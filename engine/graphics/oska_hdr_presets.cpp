/*
 * Holds the table of HDR looks and moves the live look, configurations[CURRENT], from one to
 * another over time. The rows of kPresets become configurations through fromRow when an
 * HDRLiveSettings is constructed. transition picks two of them and a set of exponents, and
 * startTransition readies the slots. From then on step blends into CURRENT until the duration of
 * the target look is used up, running the scanline and console clocks alongside. Because CURRENT
 * is what the blend writes, a transition that starts from it reads a copy kept in CURRENT_BUFFER.
 */
#include "engine/graphics/oska_hdr_presets.h"

#include <algorithm>
#include <cmath>

#include "engine/data_structures/oska_log.h"

namespace oska {

// The array sizes come from the count constants: a surplus name does not compile, but a forgotten
// one leaves a null pointer at the end.
const char* const kHDRDisplayMethodNames[kHDRDisplayMethodCount] = {"ORIGINAL", "HDR_GAMMA_REINHARD",
                                                                    "HDR_GAMMA_EXPOSURE", "HDR_MANUAL"};
const char* const kHDRPostBloomMethodNames[kHDRPostBloomMethodCount] = {
    "BLUR", "COLOR+BLOOM", "COLOR+BLOOM+WARP", "COLOR+BLOOM+WARP+GE", "COLOR+BLOOM+WARP+CONSOLE"};
// Same order as the rows of kPresets, so a row moved or added there needs the same change here.
const char* const kHDRConfigurationNames[kHDRConfigurationCount] = {"CURRENT",
                                                                    "CURRENT_BUFFER",
                                                                    "BLACK",
                                                                    "BLACK_CONSOLE",
                                                                    "WHITE",
                                                                    "IN_GAME",
                                                                    "IN_MENU",
                                                                    "IN_MENU_FAST",
                                                                    "IN_MENU_CONSOLE",
                                                                    "CONSOLE",
                                                                    "DEFAULT_EXP_SCALE",
                                                                    "FAST_IN_POW_0.5_TINT_EXP_SCALE",
                                                                    "FAST_IN_POW_0.5_EXP_SCALE",
                                                                    "FAST_OUT_POW_2_EXP_SCALE"};

namespace {

// One preset row as written in the tables below.
struct PresetRow {
    // The numbers in kPresets carry no field names, so their meaning rests on the order of these
    // fields. A field inserted or moved here shifts what the later numbers of a row mean. The
    // duration counts in the unit of step's dt and is read from the look a blend goes to.
    float duration;
    std::int32_t display, postBloom;
    float inverseGamma, exposure, ambient, manualMin, manualMax;
    float r, g, b, a;
    float bloomMin, bloomScale, postGamma, postExposure;
    std::uint32_t maxIterations, minIterations;
    float aberration, scanlineTimescale, consoleTimescale, warp, edge;
    float scanX, scanY, consoleIntensity;
};

// The last four rows are powers rather than looks: each blended field holds the exponent for that
// same field. With the smoothed progress at 0.156, exponent 1 leaves it there, while the 0.4 for
// red in the first of these rows lifts it to about 0.48, so red runs ahead early on.
constexpr PresetRow kPresets[kHDRConfigurationCount] = {
    // CURRENT, CURRENT_BUFFER
    {0, 3, 2, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 11, 1, 1, 11, 0, -1.2f, 0.05f, 1, 0, 0, 2.2f, 1, 0.1f},
    {0, 3, 2, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 11, 1, 1, 11, 0, -1.2f, 0.05f, 1, 0, 0, 2.2f, 1, 0.1f},
    // BLACK, BLACK_CONSOLE, WHITE
    {4, 3, 2, 1, 1, 0, 0, 1.2f, 0, 0, 0, 0.5f, 0.01f, 11, 1, 1, 11, 0, -4, 0.05f, 1, 0.25f, 0.05f, 3.5f, 0.4f, 0.1f},
    {4, 3, 4, 1, 1, 0, 0, 1.2f, 0, 0, 0, 0.5f, 0.01f, 11, 1, 1, 11, 0, -4, 0.05f, 1, 0.25f, 0.05f, 3.5f, 0.4f,
     -0.04f},
    {4, 3, 2, 1, 1, 15, 0, 20, 1, 1, 1, 1, 0.01f, 0.5f, 1, 1, 11, 0, -4, 0.05f, 1, 0.25f, 0.007f, 3.5f, 0.5f, 0.1f},
    // IN_GAME, IN_MENU, IN_MENU_FAST, IN_MENU_CONSOLE, CONSOLE
    {4, 3, 4, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 11, 1, 1, 11, 0, -1.2f, 0.04f, 1, 0, 0, 2.2f, 1, 0.1f},
    {4, 3, 2, 1, 1, 0, 0, 1.1f, 1, 1, 1, 1, 0.5f, 3.85f, 1, 1, 11, 0, -1.2f, 0.05f, 1, 0.25f, 0.007f, 3, 0.75f, 0.1f},
    {1, 3, 2, 1, 1, 0, 0, 1.1f, 1, 1, 1, 1, 0.5f, 3.85f, 1, 1, 11, 0, -1.2f, 0.05f, 1, 0.25f, 0.007f, 3, 0.75f, 0.1f},
    {4, 3, 4, 1, 1, 0, 0, 1.1f, 1, 1, 1, 1, 0.5f, 3.85f, 1, 1, 11, 0, -1.2f, 0.05f, 0.01f, 0.25f, 0.007f, 3, 0.75f,
     0.063f},
    {0.01f, 3, 4, 1, 1, 0, 0, 100, 1, 1, 1, 1.75f, 0, 178.67f, 1, 1, 3, 2, -1.2f, 0.05f, 1, 0.25f, 0.007f, 3, 0.75f,
     -0.04f},
    // Exponent sets: DEFAULT, FAST_IN_POW_0.5_TINT, FAST_IN_POW_0.5, FAST_OUT_POW_2
    {1, 3, 2, 1, 1, 1, 1, 1, 0.4f, 0.3f, 0.3f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 3, 2, 1, 1, 0.5f, 0.5f, 0.5f, 0.4f, 0.3f, 0.3f, 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 1, 0.5f, 0.5f,
     0.5f, 0.5f, 0.5f},
    {1, 3, 2, 1, 1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f, 0.5f,
     0.5f},
    {1, 3, 2, 1, 1, 2, 2, 2, 0.4f, 0.3f, 0.3f, 1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2},
};

// The two method numbers are cast without a range check, so the table has to hold valid ones.
// normaliseBloom has no column and is on for each row.
HDRConfiguration fromRow(const PresetRow& r) {
    HDRConfiguration c;
    c.duration = r.duration;
    c.displayMethod = static_cast<HDRDisplayMethod>(r.display);
    c.postBloomMethod = static_cast<HDRPostBloomMethod>(r.postBloom);
    c.inverseGamma = r.inverseGamma;
    c.exposure = r.exposure;
    c.ambient = r.ambient;
    c.manualMin = r.manualMin;
    c.manualMax = r.manualMax;
    c.colorMod = Color(r.r, r.g, r.b, r.a);
    c.bloomMin = r.bloomMin;
    c.bloomScale = r.bloomScale;
    c.postBloomInverseGamma = r.postGamma;
    c.postBloomExposure = r.postExposure;
    c.maxBloomIterations = r.maxIterations;
    c.minBloomIterations = r.minIterations;
    c.aberrationOffset = r.aberration;
    c.scanlineTimescale = r.scanlineTimescale;
    c.consoleTimescale = r.consoleTimescale;
    c.screenWarpScale = r.warp;
    c.screenEdgeSharpness = r.edge;
    c.normaliseBloom = true;
    c.scanlineController = glm::vec2(r.scanX, r.scanY);
    c.consoleIntensity = r.consoleIntensity;
    return c;
}

// Values beyond +-1 keep only their fractional part (sign kept); a clock
// that is not a number starts again from 0.
float wrapClock(float t) {
    // Must come first: fmod of an infinity is not a number, and a clock that is not a number would
    // stay so through each later addition.
    if (std::isnan(t) || std::isinf(t)) return 0.0f;
    // 1.25 becomes 0.25 and -1.25 becomes -0.25; exactly 1 or -1 is left as it is.
    if (t > 1.0f || t < -1.0f) return std::fmod(t, 1.0f);
    return t;
}

bool validIndex(std::int32_t i) { return i >= 0 && i < kHDRConfigurationCount; }

}  // namespace

float hdrInverseGamma(float gamma) {
    constexpr float kSmallest = 0.00001f;
    // Keeps the division finite near zero while keeping the sign: 0 gives 100000 and -0.0 gives
    // -100000. The negated comparison also catches a gamma that is not a number, which counts as
    // the small positive value.
    if (!(std::fabs(gamma) >= kSmallest)) gamma = std::signbit(gamma) && !std::isnan(gamma) ? -kSmallest : kSmallest;
    return 1.0f / gamma;
}

// The array parameter is only a pointer, so the caller must provide room for
// kHDRConfigurationCount entries. CURRENT and CURRENT_BUFFER are overwritten too.
void defaultHDRConfigurations(HDRConfiguration out[kHDRConfigurationCount]) {
    for (int i = 0; i < kHDRConfigurationCount; ++i) out[i] = fromRow(kPresets[i]);
}

HDRLiveSettings::HDRLiveSettings() { defaultHDRConfigurations(configurations); }

// The clocks run before the blend, so they use the time scales the previous step left in CURRENT.
void HDRLiveSettings::step(float dt) {
    const HDRConfiguration& l = configurations[CURRENT];
    // A negative time scale runs the clock backwards: at -1.2, two steps of 0.5 from 0 give -0.6
    // and then -1.2, wrapped to -0.2.
    scanlineTime = wrapClock(scanlineTime + dt * l.scanlineTimescale);
    consoleTime = wrapClock(consoleTime + dt * l.consoleTimescale * 0.000028f);
    // Linear in consoleFactor: 0 gives 0.045, 0.5 gives 0.085 and 1 gives 0.125.
    consoleLimit = 0.085f + 0.08f * (consoleFactor - 0.5f);
    timeRunning = dt != 0.0f;
    if (transitionActive) {
        if (blendConfigurations(configurations[CURRENT], configurations[transitionFrom], configurations[transitionTo],
                                transitionTime, configurations[transitionCurve])) {
            transitionActive = false;
        }
        // Advanced after the blend, so the first step after a start blends at time 0 and the full
        // duration is seen.
        transitionTime += dt;
    }
}

// Writes the mix of from and to at time t into live and returns true once the duration is over.
// live must be a different object from `from`, or each step would start from its own last result.
// Fields not blended here, such as the display method and the bloom iteration counts, keep their
// value in live until the end copies `to` whole.
bool HDRLiveSettings::blendConfigurations(HDRConfiguration& live, const HDRConfiguration& from,
                                          const HDRConfiguration& to, float t, const HDRConfiguration& exponents) {
    const float d = to.duration;
    // Also complete for a duration or time that is not a number.
    if (!(t < d)) {
        live = to;
        return true;
    }
    const float s = std::clamp(t / d, 0.0f, 1.0f);
    // Smoothstep: slow at both ends. For t = 1 and d = 4, s is 0.25 and e is 0.15625; an exponent
    // of 0.5 turns that into about 0.395, an exponent of 2 into about 0.024.
    const float e = s * s * (3.0f - 2.0f * s);
    auto blend = [e](float& out, float a, float b, float exponent) { out = a + (b - a) * std::pow(e, exponent); };
    blend(live.inverseGamma, from.inverseGamma, to.inverseGamma, exponents.inverseGamma);
    blend(live.exposure, from.exposure, to.exposure, exponents.exposure);
    blend(live.ambient, from.ambient, to.ambient, exponents.ambient);
    blend(live.manualMin, from.manualMin, to.manualMin, exponents.manualMin);
    blend(live.manualMax, from.manualMax, to.manualMax, exponents.manualMax);
    blend(live.colorMod.r, from.colorMod.r, to.colorMod.r, exponents.colorMod.r);
    blend(live.colorMod.g, from.colorMod.g, to.colorMod.g, exponents.colorMod.g);
    blend(live.colorMod.b, from.colorMod.b, to.colorMod.b, exponents.colorMod.b);
    blend(live.colorMod.a, from.colorMod.a, to.colorMod.a, exponents.colorMod.a);
    blend(live.bloomMin, from.bloomMin, to.bloomMin, exponents.bloomMin);
    blend(live.bloomScale, from.bloomScale, to.bloomScale, exponents.bloomScale);
    blend(live.postBloomInverseGamma, from.postBloomInverseGamma, to.postBloomInverseGamma,
          exponents.postBloomInverseGamma);
    blend(live.postBloomExposure, from.postBloomExposure, to.postBloomExposure, exponents.postBloomExposure);
    blend(live.aberrationOffset, from.aberrationOffset, to.aberrationOffset, exponents.aberrationOffset);
    blend(live.scanlineTimescale, from.scanlineTimescale, to.scanlineTimescale, exponents.scanlineTimescale);
    blend(live.screenWarpScale, from.screenWarpScale, to.screenWarpScale, exponents.screenWarpScale);
    blend(live.screenEdgeSharpness, from.screenEdgeSharpness, to.screenEdgeSharpness, exponents.screenEdgeSharpness);
    blend(live.scanlineController.x, from.scanlineController.x, to.scanlineController.x,
          exponents.scanlineController.x);
    blend(live.scanlineController.y, from.scanlineController.y, to.scanlineController.y,
          exponents.scanlineController.y);
    blend(live.consoleIntensity, from.consoleIntensity, to.consoleIntensity, exponents.consoleIntensity);
    blend(live.consoleTimescale, from.consoleTimescale, to.consoleTimescale, exponents.consoleTimescale);
    // A method cannot be mixed, so the higher-numbered of the two holds throughout the blend.
    // Going from a look with 4 to one with 2 shows 4 until the final copy brings in 2.
    live.postBloomMethod = std::max(from.postBloomMethod, to.postBloomMethod);
    return false;
}

void HDRLiveSettings::startTransition() {
    // Starting from another slot makes its look live at once, including the fields the blend
    // leaves alone.
    if (transitionFrom != CURRENT) {
        configurations[CURRENT] = configurations[transitionFrom];
        if (transitionTo == CURRENT) {
            configurations[CURRENT_BUFFER] = configurations[transitionFrom];
            transitionTo = CURRENT_BUFFER;
        }
    } else {
        // The blend overwrites CURRENT, so its starting values are saved and the index is pointed
        // at the copy.
        configurations[CURRENT_BUFFER] = configurations[CURRENT];
        transitionFrom = CURRENT_BUFFER;
    }
}

// With start false the from look still becomes live and the time is reset, but step blends nothing
// until restartTransition. A refused call leaves the running transition untouched.
void HDRLiveSettings::transition(std::int32_t from, std::int32_t to, bool start, std::int32_t curve) {
    // Indexes come from game code and scripts: anything outside the table is refused.
    if (!validIndex(from) || !validIndex(to) || !validIndex(curve)) {
        OSKA_WARN("HDR transition (%i -> %i, curve %i) names no configuration", from, to, curve);
        return;
    }
    transitionActive = start;
    transitionTime = 0.0f;
    transitionFrom = from;
    transitionTo = to;
    transitionCurve = curve;
    startTransition();
}

void HDRLiveSettings::restartTransition() {
    transitionActive = true;
    transitionTime = 0.0f;
    // Turning the index back to CURRENT makes startTransition save the live look afresh. A restart
    // halfway through therefore sets out from the look reached so far, not from the one first
    // saved.
    if (transitionFrom == CURRENT_BUFFER) transitionFrom = CURRENT;
    if (transitionTo == CURRENT_BUFFER) transitionTo = CURRENT;
    startTransition();
}

// Jumps to the end of the transition, copying the whole target look rather than just the blended
// fields.
void HDRLiveSettings::applyPreset() {
    configurations[CURRENT] = configurations[transitionTo];
    transitionActive = false;
    transitionTime = 0.0f;
}

// After a transition out of CURRENT, transitionFrom names CURRENT_BUFFER, so this brings back the
// look saved at the start.
void HDRLiveSettings::revertTransition() {
    configurations[CURRENT] = configurations[transitionFrom];
    transitionActive = false;
    transitionTime = 0.0f;
}

// Copies the two slots that transitions write, plus the transition's state. The other slots are
// referred to by index only, and the clocks and consoleFactor are not included.
HDRLook HDRLiveSettings::look() const {
    HDRLook out;
    out.live = configurations[CURRENT];
    out.buffer = configurations[CURRENT_BUFFER];
    out.transitionActive = transitionActive;
    out.transitionFrom = transitionFrom;
    out.transitionTo = transitionTo;
    out.transitionCurve = transitionCurve;
    out.transitionTime = transitionTime;
    return out;
}

// Puts the state back directly instead of through transition, which would reset the time and
// refill the slots; a blend taken midway goes on from the same point.
void HDRLiveSettings::showLook(const HDRLook& look) {
    configurations[CURRENT] = look.live;
    configurations[CURRENT_BUFFER] = look.buffer;
    transitionActive = look.transitionActive;
    transitionFrom = look.transitionFrom;
    transitionTo = look.transitionTo;
    transitionCurve = look.transitionCurve;
    transitionTime = look.transitionTime;
    // The bloom's range stays within the levels of the current size.
    setMaxBloomIterations(configurations[CURRENT].maxBloomIterations);
}

// Changes only the live look. The minimum gives way to keep the range ordered: with 8 levels,
// asking for 11 gives 8, and asking for 2 with a minimum of 5 brings both to 2.
void HDRLiveSettings::setMaxBloomIterations(std::uint32_t n) {
    HDRConfiguration& l = configurations[CURRENT];
    l.maxBloomIterations = std::min(n, levelCount);
    l.minBloomIterations = std::min(l.minBloomIterations, l.maxBloomIterations);
}

// Here the maximum gives way instead: a minimum of 5 over a maximum of 3 raises the maximum to 5.
void HDRLiveSettings::setMinBloomIterations(std::uint32_t n) {
    HDRConfiguration& l = configurations[CURRENT];
    l.minBloomIterations = std::min(n, levelCount);
    l.maxBloomIterations = std::max(l.maxBloomIterations, l.minBloomIterations);
}

// A larger x leaves a factor of 0 or more unchanged, and a negative x gives 0. consoleLimit
// follows at the next step.
void HDRLiveSettings::lowerConsoleFactor(float x) { consoleFactor = std::max(std::min(consoleFactor, x), 0.0f); }

}  // namespace oska
