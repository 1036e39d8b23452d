/*
 * Hands the tests' engines the module that game::gameModule() returns.
 */
#include "support/oska_test_module.h"

#include "game/ks_game_module.h"

namespace oska::test {

const GameModule& testGameModule() { return game::gameModule(); }

}  // namespace oska::test
