#pragma once
// Applies health changes and draws health bars.

#include "engine/core/oska_system.h"

namespace oska {

class CombatSystem final : public System {
public:
    const char* getName() const override { return "Combat System"; }
};

}  // namespace oska
