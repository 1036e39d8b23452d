#pragma once
// Plays GIF images frame by frame.

#include "engine/core/oska_system.h"

namespace oska {

class GifSystem final : public System {
public:
    const char* getName() const override { return "GifSystem"; }
};

}  // namespace oska
