// Every area file shipped with the game and its tests, loaded into a fresh
// area by the game's engine and saved: the saved text is the one recorded in
// tests/data/areas/saved_hashes.txt (set OSKA_DUMP_AREA_HASHES to a path to
// write the table anew).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_hash_table.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Both tops are relative to the working directory and a missing one is skipped, so a run from
// elsewhere yields an empty list. The walk gives no fixed order; results are keyed by path later,
// so none is needed.
std::vector<std::string> shippedAreas() {
    std::vector<std::string> paths;
    for (const char* top : {"assets", "tests/data"}) {
        if (!std::filesystem::exists(top)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            const std::string path = entry.path().generic_string();
            // The suffix has ten characters, so the size test asks for something before it.
            if (entry.is_regular_file() && path.size() > 10 && path.ends_with(".area.json")) paths.push_back(path);
        }
    }
    return paths;
}

TEST(ShippedAreas, SaveAsRecorded) {
    const std::vector<std::string> paths = shippedAreas();
    // Without this floor, an empty list would skip the loop and compare nothing.
    ASSERT_GT(paths.size(), 5u);
    std::map<std::string, std::string> recorded;
    {
        std::ifstream in("tests/data/areas/saved_hashes.txt");
        std::string path, hash;
        while (in >> path >> hash) recorded[path] = hash;
    }
    test::HeadlessGame game;
    // The process id keeps test processes running side by side from overwriting each other's saved
    // file.
    const std::string base =
        (std::filesystem::temp_directory_path() / ("oska-round-trip-" + std::to_string(::getpid()))).string();
    const std::string first = base + ".area.json";
    std::map<std::string, std::string> now;
    for (const std::string& path : paths) {
        {
            Area area(&game.engine().generalAllocator());
            area.load(path);
            ASSERT_TRUE(area.save(first)) << path;
            area.flushDestroyed();
        }
        const std::string text = test::readTextFile(first);
        char hash[32];
        // Sixteen zero-padded hex digits and the terminator fit well inside 32 bytes.
        std::snprintf(hash, sizeof(hash), "%016" PRIx64, fnv1a(text));
        now[path] = hash;
        const auto found = recorded.find(path);
        // A path that the table lacks is still hashed and dumped, but not compared.
        if (found != recorded.end()) {
            EXPECT_EQ(found->second, hash) << path;
        }
    }
    // The table was read and closed above, so the dump may overwrite that very file.
    if (const char* dump = std::getenv("OSKA_DUMP_AREA_HASHES")) {
        std::ofstream out(dump);
        for (const auto& [path, hash] : now) out << path << ' ' << hash << '\n';
    } else {
        EXPECT_GT(recorded.size(), 5u) << "tests/data/areas/saved_hashes.txt is missing";
    }
    std::error_code ec;
    std::filesystem::remove(first, ec);
}

}  // namespace
