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

std::vector<HDRRequest>& hdrRequests() {
    static std::vector<HDRRequest> requests;
    return requests;
}

PresentationSettings& presentationSettings() {
    static PresentationSettings settings;
    return settings;
}

void hdrTransition(oska::Engine& engine, HDRPreset from, HDRPreset to, bool start, HDRPreset third) {
    // Asserts like every other system lookup when the engine lacks it.
    (void)engine.getSystem<oska::HDRControlSystem>();
    auto& requests = hdrRequests();
    if (requests.size() > 256) requests.erase(requests.begin(), requests.begin() + 128);
    requests.push_back(HDRRequest{from, to, start, third, false});
}

void hdrApplyPreset(oska::Engine& engine) {
    (void)engine.getSystem<oska::HDRControlSystem>();
    if (!hdrRequests().empty()) hdrRequests().back().applied = true;
}

void hdrSetAberrationOffset(oska::Engine& engine, float offset) {
    if (oska::HDRControlSystem* hdr = engine.getSystem<oska::HDRControlSystem>()) hdr->liveAberrationOffset() = offset;
}

ParticleQuality particleQuality(oska::Engine& engine) {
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
    if (swapFunction()) {
        swapFunction()(interval);
        return;
    }
    // Only with a window: the call is an error without a context.
    if (oska::getWindow()) glfwSwapInterval(interval);
}

}  // namespace game
