#pragma once
// The engine-wide random generator: one 32-bit Mersenne Twister, seeded once
// from the operating system's random device when it is first used. Main
// thread only.

#include <cstdint>
#include <random>

namespace oska {

std::mt19937& randomEngine();
// Restarts the generator from a fixed seed (tests that want repeatable draws).
void seedRandom(std::uint32_t seed);
// A uniform float in [0, 1) from 24 random bits.
float randomUnit();

}  // namespace oska
