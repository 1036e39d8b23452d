#pragma once
// Plays the game's sounds and music and keeps the sound assets it created.

#include "engine/core/oska_system.h"

namespace oska {

class AudioSystem final : public System {
public:
    const char* getName() const override { return "Audio System"; }
};

}  // namespace oska
