#pragma once
// The settings and effects the game states ask of the presentation: HDR
// preset transitions, bloom and aberration switches, particle quality, vsync.
// The states go through these functions only, so the presentation systems
// can change behind them; every request is also recorded for the tests.

#include <cstdint>
#include <functional>
#include <vector>

namespace oska {
class Engine;
}

namespace game {

// HDR presets, numbered as the HDR control system numbers them.
enum HDRPreset : std::int32_t {
    HDR_CURRENT = 0,
    HDR_CURRENT_BUFFER = 1,
    HDR_BLACK = 2,
    HDR_BLACK_CONSOLE = 3,
    HDR_WHITE = 4,
    HDR_IN_GAME = 5,
    HDR_IN_MENU = 6,
    HDR_IN_MENU_FAST = 7,
    HDR_IN_MENU_CONSOLE = 8,
    HDR_CONSOLE = 9,
    HDR_DEFAULT_EXP_SCALE = 10,
    HDR_FAST_IN_POW_05_TINT_EXP_SCALE = 11,
    HDR_FAST_IN_POW_05_EXP_SCALE = 12,
    HDR_FAST_OUT_POW_2_EXP_SCALE = 13,
};

struct HDRRequest {
    std::int32_t from = 0;
    std::int32_t to = 0;
    bool start = false;
    std::int32_t third = 0;
    bool applied = false;  // completed at once
};

// Starts (or, with start false, prepares) a blend between two presets.
void hdrTransition(oska::Engine& engine, HDRPreset from, HDRPreset to, bool start, HDRPreset third);
// Completes the current transition at once.
void hdrApplyPreset(oska::Engine& engine);
// The live chromatic-aberration offset.
void hdrSetAberrationOffset(oska::Engine& engine, float offset);

// Presentation switches the options screen edits: the HDR control system's
// own switches when it has them, else switches kept here.
bool& bloomLowQuality(oska::Engine& engine);
bool& chromaticAberrationEnabled(oska::Engine& engine);
// The switches kept here back to their start values.
void resetPresentationSwitches();

// Particle quality: the per-emitter particle cap and the particle renderer's
// high-quality switch (particle collisions).
struct ParticleQuality {
    std::uint32_t maxParticlesPerEmitter = 2730;
    bool highQuality = true;
};
ParticleQuality particleQuality(oska::Engine& engine);
void setParticleQuality(oska::Engine& engine, std::uint32_t maxParticlesPerEmitter, bool highQuality);

// Every HDR request since the last reset, oldest first.
std::vector<HDRRequest>& hdrRequests();

// Whether frames wait for the display; true at start.
extern bool vsyncEnabled;
// Applies the swap interval (1 or 0). Defaults to glfwSwapInterval; tests
// replace it.
using SwapIntervalFunction = std::function<void(int)>;
void setSwapIntervalFunction(SwapIntervalFunction function);
void applySwapInterval(int interval);

// Puts the settings above and the quit-dialog permission back to their
// program-start values (tests).
void resetGameSettings();

}  // namespace game
