#pragma once
// Draws every layer of every active parallax component into its own render
// pass, recorded before the sprites so that backgrounds lie behind them.

#include "engine/core/oska_system.h"

namespace oska {

class ParallaxSystem final : public System {
public:
    // One object, so every user passes the same pointer (passes are named by address).
    static constexpr char kPassName[] = "ParallaxSystem_RP";
    // Depth of every layer's quad.
    static constexpr float kLayerDepth = -70.0f;

    const char* getName() const override { return "Parallax Background Renderer"; }
    // Records the parallax pass; nothing at all without parallax components.
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    // Backgrounds are drawn in the editor too.
    void onEditorUpdate(Engine& engine, Area& area) override { onFrameUpdate(engine, area, 0.0f); }
};

}  // namespace oska
