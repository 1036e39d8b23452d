#pragma once
// Presents the scene through the HDR and bloom chain.

#include <cstdint>

#include "engine/core/oska_system.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class HDRControlSystem final : public System {
public:
    HDRControlSystem() {
        if (!s_instance) s_instance = this;
    }
    ~HDRControlSystem() override {
        if (s_instance == this) s_instance = nullptr;
    }
    HDRControlSystem(const HDRControlSystem&) = delete;
    HDRControlSystem& operator=(const HDRControlSystem&) = delete;

    const char* getName() const override { return "HDRControlSys"; }

    // Called by Camera::presentFrame with the full-screen copy program in
    // use-ready state, the target framebuffer, the scene's colour texture and
    // the letterbox in window pixels. True when the chain has set everything
    // up for the final full-screen draw (the camera then issues it); false
    // lets the camera present with its plain copy. The chain is not built
    // yet, so the plain copy is used.
    bool present(std::uint32_t copyProgram, std::uint32_t target, std::uint32_t sceneTexture,
                 const Rect2i& letterbox) {
        (void)copyProgram;
        (void)target;
        (void)sceneTexture;
        (void)letterbox;
        return false;
    }

    // The system the camera presents through; null while none exists.
    static HDRControlSystem* instance() { return s_instance; }

    // The live settings' chromatic aberration offset; the camera movement
    // system raises it for one step while the camera shakes.
    float& liveAberrationOffset() { return m_liveAberrationOffset; }

private:
    float m_liveAberrationOffset = 0.0f;
    static inline HDRControlSystem* s_instance = nullptr;
};

}  // namespace oska
