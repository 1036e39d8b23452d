#pragma once
// Draws the players' heads-up display.

#include "engine/core/oska_system.h"

namespace oska {

class CombatComponent;

class ScreenUISystem final : public System {
public:
    static constexpr int kPlayerHudSlots = 2;

    const char* getName() const override { return "Screen UI"; }
    // The HUD slots hold what the players registered during this step only.
    void onFrameUpdate(Engine&, Area&, float) override { clearPlayerHuds(); }

    // The players' movement registers their combat components every step:
    // slot 0 (left) for Player One, slot 1 (right) for Player Two. Another
    // slot is ignored.
    static void setPlayerHud(int slot, CombatComponent* combat) {
        if (slot >= 0 && slot < kPlayerHudSlots) s_playerHuds[slot] = combat;
    }
    static CombatComponent* playerHud(int slot) {
        return slot >= 0 && slot < kPlayerHudSlots ? s_playerHuds[slot] : nullptr;
    }
    static void clearPlayerHuds() { s_playerHuds[0] = s_playerHuds[1] = nullptr; }

private:
    static inline CombatComponent* s_playerHuds[kPlayerHudSlots] = {nullptr, nullptr};
};

}  // namespace oska
