#pragma once
// The seeds a seeded random test runs, and the numbers it reads from the
// environment: the CI seeds by default, one seed replayed, or a long run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace oska::test {

// The whole number an environment variable holds; none when it is unset or
// empty, and a test failure naming it when it is not a number.
inline std::optional<std::uint64_t> environmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0') {
        ADD_FAILURE() << name << "=" << text << " is not a number";
        return std::nullopt;
    }
    return value;
}

// The one seed `<prefix>_SEED` names alone, else `<prefix>_SEQUENCES` seeds
// (`ciCount` without it) from `<prefix>_FIRST_SEED` (1 without it).
inline std::vector<std::uint64_t> seedsToRun(const std::string& prefix, std::uint64_t ciCount) {
    if (const std::optional<std::uint64_t> replay = environmentNumber((prefix + "_SEED").c_str())) return {*replay};
    const std::uint64_t first = environmentNumber((prefix + "_FIRST_SEED").c_str()).value_or(1);
    const std::uint64_t count = environmentNumber((prefix + "_SEQUENCES").c_str()).value_or(ciCount);
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t seed = first; seed < first + count; ++seed) seeds.push_back(seed);
    return seeds;
}

}  // namespace oska::test
