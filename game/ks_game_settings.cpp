/*
 * Passes presentation settings on to whichever part holds them: HDR requests and switches to the
 * HDR control system, particle quality to a global budget and the particle renderer, the swap
 * interval to GLFW or a replacement function. Several HDR operations are looked for at compile
 * time, so this builds whether or not the system has them, with local switches as the fallback.
 * Each transition is also logged, and hdrApplyPreset marks the latest log entry, so it belongs
 * after the transition it completes.
 */
#include "game/ks_game_settings.h"

#include <GLFW/glfw3.h>

#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/oska_engine_init.h"

namespace game {

bool vsyncEnabled = true;

namespace {
SwapIntervalFunction& swapFunction() {
    static SwapIntervalFunction f;
    return f;
}
}  // namespace

namespace {

struct LocalSwitches {
    bool bloomLowQuality = false;
    bool chromaticAberration = true;
};
LocalSwitches& localSwitches() {
    static LocalSwitches switches;
    return switches;
}

// The HDR control system's operations where it offers them.
template <typename H>
void forwardTransition(H* hdr, HDRPreset from, HDRPreset to, bool start, HDRPreset third) {
    // The check must depend on H: in a template a missing member just drops the branch, while in
    // plain code it would fail to compile. The zeros probe for integer parameters, to which the
    // unscoped HDRPreset converts.
    if constexpr (requires { hdr->transition(0, 0, false, 0); }) {
        if (hdr) hdr->transition(from, to, start, third);
    }
}
template <typename H>
void forwardApplyPreset(H* hdr) {
    if constexpr (requires { hdr->applyPreset(); }) {
        if (hdr) hdr->applyPreset();
    }
}
template <typename H>
bool* bloomSwitch(H* hdr) {
    if constexpr (requires { hdr->bloomLowQuality(); }) {
        if (hdr) return &hdr->bloomLowQuality();
    }
    return nullptr;
}
template <typename H>
bool* aberrationSwitch(H* hdr) {
    if constexpr (requires { hdr->chromaticAberrationEnabled(); }) {
        if (hdr) return &hdr->chromaticAberrationEnabled();
    }
    return nullptr;
}

}  // namespace

bool& bloomLowQuality(oska::Engine& engine) {
    // Without an HDR control system the local switch answers. The reference can point at either
    // place, so ask again rather than keep it.
    bool* live = bloomSwitch(engine.findSystem<oska::HDRControlSystem>());
    return live ? *live : localSwitches().bloomLowQuality;
}

bool& chromaticAberrationEnabled(oska::Engine& engine) {
    bool* live = aberrationSwitch(engine.findSystem<oska::HDRControlSystem>());
    return live ? *live : localSwitches().chromaticAberration;
}

void resetPresentationSwitches() { localSwitches() = LocalSwitches{}; }

std::vector<HDRRequest>& hdrRequests() {
    static std::vector<HDRRequest> requests;
    return requests;
}

void hdrTransition(oska::Engine& engine, HDRPreset from, HDRPreset to, bool start, HDRPreset third) {
    // Asserts like every other system lookup when the engine lacks it.
    forwardTransition(engine.getSystem<oska::HDRControlSystem>(), from, to, start, third);
    auto& requests = hdrRequests();
    // Keeps the log bounded: at 257 entries the oldest 128 go, leaving 129 before the new one is
    // added.
    if (requests.size() > 256) requests.erase(requests.begin(), requests.begin() + 128);
    requests.push_back(HDRRequest{from, to, start, third, false});
}

void hdrApplyPreset(oska::Engine& engine) {
    forwardApplyPreset(engine.getSystem<oska::HDRControlSystem>());
    if (!hdrRequests().empty()) hdrRequests().back().applied = true;
}

void hdrSetAberrationOffset(oska::Engine& engine, float offset) {
    if (oska::HDRControlSystem* hdr = engine.getSystem<oska::HDRControlSystem>()) hdr->liveAberrationOffset() = offset;
}

ParticleQuality particleQuality(oska::Engine& engine) {
    // Starts from the struct's defaults, so highQuality stays true when the renderer pointer is
    // null.
    ParticleQuality quality;
    quality.maxParticlesPerEmitter = oska::particleBudget;
    if (oska::ParticleRendererSystem* particles = engine.getSystem<oska::ParticleRendererSystem>())
        quality.highQuality = particles->highQuality;
    return quality;
}

void setParticleQuality(oska::Engine& engine, std::uint32_t maxParticlesPerEmitter, bool highQuality) {
    oska::particleBudget = maxParticlesPerEmitter;
    if (oska::ParticleRendererSystem* particles = engine.getSystem<oska::ParticleRendererSystem>())
        particles->highQuality = highQuality;
}

void setSwapIntervalFunction(SwapIntervalFunction function) { swapFunction() = std::move(function); }

void applySwapInterval(int interval) {
    // An empty function tests false, so setting an empty one brings back the GLFW call.
    if (swapFunction()) {
        swapFunction()(interval);
        return;
    }
    // Only with a window: the call is an error without a context.
    if (oska::getWindow()) glfwSwapInterval(interval);
}

}  // namespace game
