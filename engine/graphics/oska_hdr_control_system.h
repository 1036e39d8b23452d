#pragma once
// Presents the scene through the HDR and bloom chain.

#include "engine/core/oska_system.h"

namespace oska {

class HDRControlSystem final : public System {
public:
    const char* getName() const override { return "HDRControlSys"; }
};

}  // namespace oska
