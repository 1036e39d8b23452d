#pragma once
// The HDR settings as data: what each setting means (HDRConfiguration), the
// stored presets the game moves between (BLACK, WHITE, IN_GAME, IN_MENU,
// CONSOLE and their kin, with the exponent sets that shape a transition),
// and HDRLiveSettings, the live settings with the transition under way and the
// clocks of the scanlines and the console look, stepped once a fixed step.
//
// Nothing here makes a GL call or knows how a frame is drawn: the chain that
// draws with these settings reads them (see HDRControlSystem).
//
// A transition blends the live record from one record of the table to
// another over the target's `duration`, each value eased by smoothstep
// raised to that value's exponent in the curve's exponent set; the
// post-bloom method takes the larger of the two at once, the display method
// stays the live one until the end, when the live record becomes a copy of
// the target.

#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/graphics/oska_color.h"

namespace oska {

// Tone mapping of the scene; stored by name.
enum HDRDisplayMethod : std::int32_t {
    ORIGINAL = 0,  // no HDR chain: the camera copies the scene itself
    HDR_GAMMA_REINHARD = 1,
    HDR_GAMMA_EXPOSURE = 2,
    HDR_MANUAL = 3,
};
constexpr int kHDRDisplayMethodCount = 4;
extern const char* const kHDRDisplayMethodNames[kHDRDisplayMethodCount];

// Composite of colour and bloom; stored by name.
enum HDRPostBloomMethod : std::int32_t {
    BLUR = 0,
    COLOR_BLOOM = 1,
    COLOR_BLOOM_WARP = 2,
    COLOR_BLOOM_WARP_GE = 3,
    COLOR_BLOOM_WARP_CONSOLE = 4,
};
constexpr int kHDRPostBloomMethodCount = 5;
extern const char* const kHDRPostBloomMethodNames[kHDRPostBloomMethodCount];

// Indexes of the configuration table.
enum HDRconfigurations : std::int32_t {
    CURRENT = 0,         // the live settings
    CURRENT_BUFFER = 1,  // snapshot of the live settings when a transition starts from them
    BLACK = 2,
    BLACK_CONSOLE = 3,
    WHITE = 4,
    IN_GAME = 5,
    IN_MENU = 6,
    IN_MENU_FAST = 7,
    IN_MENU_CONSOLE = 8,
    CONSOLE = 9,
    // Exponent sets shaping transitions.
    DEFAULT_EXP_SCALE = 10,
    FAST_IN_POW_05_TINT_EXP_SCALE = 11,
    FAST_IN_POW_05_EXP_SCALE = 12,
    FAST_OUT_POW_2_EXP_SCALE = 13,
};
constexpr int kHDRConfigurationCount = 14;
extern const char* const kHDRConfigurationNames[kHDRConfigurationCount];

struct HDRConfiguration {
    float duration = 0.0f;  // seconds a transition into this record takes
    HDRDisplayMethod displayMethod = HDR_MANUAL;
    HDRPostBloomMethod postBloomMethod = COLOR_BLOOM_WARP;
    float inverseGamma = 1.0f;
    float exposure = 1.0f;
    float ambient = 0.0f;
    float manualMin = 0.0f;
    float manualMax = 1.0f;
    Color colorMod{1.0f, 1.0f, 1.0f, 1.0f};  // recolour (rgb) and saturation (a)
    float bloomMin = 1.0f;                   // threshold of the bright pass
    float bloomScale = 11.0f;
    float postBloomInverseGamma = 1.0f;
    float postBloomExposure = 1.0f;
    std::uint32_t maxBloomIterations = 11;  // one past the last blurred level
    std::uint32_t minBloomIterations = 0;   // first blurred level
    float aberrationOffset = -1.2f;
    float scanlineTimescale = 0.05f;
    float consoleTimescale = 1.0f;
    float screenWarpScale = 0.0f;
    float screenEdgeSharpness = 0.0f;
    bool normaliseBloom = true;  // divide bloomScale by the number of blurred levels
    glm::vec2 scanlineController{2.2f, 1.0f};
    float consoleIntensity = 0.1f;
};

// What the settings store for a gamma edited as g: 1 / g, with g of magnitude
// below 0.00001 taken as +-0.00001 (a NaN as +0.00001).
float hdrInverseGamma(float gamma);

// The table the system starts with, indexed by HDRconfigurations.
void defaultHDRConfigurations(HDRConfiguration out[kHDRConfigurationCount]);

// The look of the picture at one moment, to be shown again later: the live
// settings and the transition under way.
struct HDRLook {
    HDRConfiguration live;
    HDRConfiguration buffer;  // CURRENT_BUFFER, a transition's start
    bool transitionActive = false;
    std::int32_t transitionFrom = CURRENT;
    std::int32_t transitionTo = CURRENT;
    std::int32_t transitionCurve = DEFAULT_EXP_SCALE;
    float transitionTime = 0.0f;
};

// The live settings, the transition under way and the clocks. Indexes of
// the table come from game code and scripts: a transition naming none is
// refused with a warning.
class HDRLiveSettings {
public:
    HDRLiveSettings();

    HDRConfiguration& live() { return configurations[CURRENT]; }
    const HDRConfiguration& live() const { return configurations[CURRENT]; }
    // The live chromatic aberration offset; the camera movement system raises
    // it for one step while the camera shakes.
    float& liveAberrationOffset() { return configurations[CURRENT].aberrationOffset; }
    HDRConfiguration& configuration(HDRconfigurations index) { return configurations[index]; }
    // Starts (or, with start false, sets up without running) a transition
    // from one record to another along the curve's exponent set. From
    // CURRENT, the live settings are first copied into CURRENT_BUFFER and the
    // transition starts from that copy.
    void transition(std::int32_t from, std::int32_t to, bool start, std::int32_t curve = DEFAULT_EXP_SCALE);
    void restartTransition();
    // Cuts to the target (applyPreset) or back to the source (revertTransition).
    void applyPreset();
    void revertTransition();
    // The look as it stands, and the look given back as it was (the live
    // settings and the transition under way; the options' switches, the
    // presets and the clocks stay as they are).
    HDRLook look() const;
    void showLook(const HDRLook& look);
    // The live range of blurred levels, kept within the levels there are.
    void setMaxBloomIterations(std::uint32_t n);
    void setMinBloomIterations(std::uint32_t n);
    // Lowers the console look's limit for this frame (reset at each frame's start).
    void lowerConsoleFactor(float x);
    bool& bloomLowQuality() { return m_bloomLowQuality; }
    bool bloomLowQuality() const { return m_bloomLowQuality; }
    bool& chromaticAberrationEnabled() { return m_chromaticAberration; }
    bool chromaticAberrationEnabled() const { return m_chromaticAberration; }
    // Blends live from `from` to `to` at t seconds with the exponent set;
    // true when t has reached the target's duration (live is then a copy of it).
    static bool blendConfigurations(HDRConfiguration& live, const HDRConfiguration& from, const HDRConfiguration& to,
                                    float t, const HDRConfiguration& exponents);
    // The clocks and the transition of one fixed step.
    void step(float dt);

    HDRConfiguration configurations[kHDRConfigurationCount];
    bool overrideDisplay = false;
    HDRDisplayMethod overrideDisplayMethod = HDR_MANUAL;
    bool transitionActive = false;
    std::int32_t transitionFrom = CURRENT;
    std::int32_t transitionTo = CURRENT;
    std::int32_t transitionCurve = DEFAULT_EXP_SCALE;
    float transitionTime = 0.0f;
    bool timeRunning = true;
    float consoleLimit = 0.1f;
    float consoleFactor = 1.0f;
    float scanlineTime = 0.0f;
    float consoleTime = 0.0f;
    std::uint32_t levelCount = 0;  // bloom levels of the current render size
    bool restartOnAreaChange = true;

private:
    void startTransition();

    bool m_bloomLowQuality = false;
    bool m_chromaticAberration = true;
};

}  // namespace oska
