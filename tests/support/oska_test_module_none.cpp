/*
 * Supplies a default-constructed GameModule, built once on the first call.
 */
#include "support/oska_test_module.h"

namespace oska::test {

const GameModule& testGameModule() {
    static const GameModule none;
    return none;
}

}  // namespace oska::test
