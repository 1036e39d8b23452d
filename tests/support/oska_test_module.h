#pragma once
// The game module the tests' engines start with. Each test binary defines it
// once: the engine's own tests run with none (the engine alone), the binaries
// that link the game with the game's.

#include "engine/core/oska_game_module.h"

namespace oska::test {

const GameModule& testGameModule();

}  // namespace oska::test
