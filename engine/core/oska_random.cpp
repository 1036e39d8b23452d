/*
 * Keeps one generator inside a function, so it exists before any draw or reseed can reach it.
 */
#include "engine/core/oska_random.h"

namespace oska {

std::mt19937& randomEngine() {
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

void seedRandom(std::uint32_t seed) { randomEngine().seed(seed); }

float randomUnit() { return static_cast<float>(randomEngine()() >> 8) * (1.0f / 16777216.0f); }

}  // namespace oska
