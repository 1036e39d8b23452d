// Uniform locations found by name: a value set through a name reaches that
// uniform whatever the order of the names, and a name the shader lacks is
// reported (once) rather than sent anywhere.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_uniform_names.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// A shader's uniforms as the GL would place them.
std::int32_t fakeLookUp(const char* name) {
    static const std::map<std::string, std::int32_t> placed = {{"uAmbient", 4}, {"uBloomMin", 1}, {"uGamma", 0}};
    const auto it = placed.find(name);
    return it == placed.end() ? -1 : it->second;
}

// What a live engine gives: the memory that says each mistake once.
struct LiveMemory {
    LiveMemory() { SaidOnce::setCurrent(&memory); }
    ~LiveMemory() { SaidOnce::setCurrent(nullptr); }
    SaidOnce memory;
};

}  // namespace

TEST(UniformNames, EachNameGivesItsOwnLocationWhateverTheOrderOfTheList) {
    const char* const orders[][4] = {{"uGamma", "uAmbient", "uBloomMin", nullptr},
                                     {"uBloomMin", "uGamma", "uAmbient", nullptr}};
    for (const auto& names : orders) {
        test::LogCapture capture;
        UniformNames uniforms;
        uniforms.load("HDR shader Test", names, fakeLookUp);
        EXPECT_EQ(uniforms["uGamma"], 0);
        EXPECT_EQ(uniforms["uAmbient"], 4);
        EXPECT_EQ(uniforms["uBloomMin"], 1);
        EXPECT_TRUE(capture.entries().empty());
    }
}

TEST(UniformNames, ANameTheShaderLacksIsReportedOnceAndSetsNothing) {
    const LiveMemory live;
    const struct {
        const char* asked;
        bool listed;  // among the names looked up at load
    } cases[] = {{"uExposure", true}, {"uGama", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        test::LogCapture capture;
        UniformNames uniforms;
        const char* const names[] = {"uGamma", c.listed ? c.asked : "uAmbient", nullptr};
        uniforms.load("HDR shader Test", names, fakeLookUp);
        const std::string line = std::string("HDR shader Test has no uniform \"") + c.asked + "\"";
        EXPECT_EQ(capture.contains(line), c.listed);  // a listed name is checked at load
        EXPECT_EQ(uniforms[c.asked], -1);
        EXPECT_TRUE(capture.contains(line));
        ASSERT_FALSE(capture.entries().empty());
        EXPECT_EQ(capture.entries().back().level, static_cast<std::uint32_t>(LOG_ERROR));
        capture.clear();
        EXPECT_EQ(uniforms[c.asked], -1);
        EXPECT_FALSE(capture.contains(line));
        EXPECT_EQ(uniforms["uGamma"], 0);
    }
}

TEST(UniformNames, AShaderThatDidNotLoadHasNoLocationsAndReportsOnlyUnknownNames) {
    const LiveMemory live;
    test::LogCapture capture;
    UniformNames uniforms;
    const char* const names[] = {"uGamma", "uAmbient", nullptr};
    uniforms.load("HDR shader Test", names, nullptr);
    EXPECT_EQ(uniforms["uGamma"], -1);
    EXPECT_FALSE(capture.contains("has no uniform"));
    EXPECT_EQ(uniforms["uGama"], -1);
    EXPECT_TRUE(capture.contains("HDR shader Test has no uniform \"uGama\""));

    // Loaded, then cleared when the shader goes.
    uniforms.load("HDR shader Test", names, fakeLookUp);
    EXPECT_EQ(uniforms["uAmbient"], 4);
    uniforms.clear();
    EXPECT_EQ(uniforms["uAmbient"], -1);
}
