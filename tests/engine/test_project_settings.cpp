/*
 * Checks that the project settings survive a trip through their JSON file and that bad or missing
 * input does no harm. The fixture gives each test an "assets" folder, into which a test either
 * saves settings or writes raw text, then loads into a fresh object or reads the file back.
 * Failures are judged twice, by the values left in the object and by the captured log lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/asset_io/oska_project_settings.h"
#include "engine/data_structures/oska_log.h"
#include "support/oska_test_support.h"

namespace {

using oska::ProjectSettings;
using oska::test::LogCapture;
using oska::test::readTextFile;
using oska::test::TempWorkingDirectory;
using oska::test::writeTextFile;

class ProjectSettingsTest : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so dir is already in place when this relative path is
    // created.
    void SetUp() override { std::filesystem::create_directory("assets"); }
    void writeSettings(const std::string& text) { writeTextFile(ProjectSettings::kPath, text); }
    TempWorkingDirectory dir;
};

TEST_F(ProjectSettingsTest, SaveThenLoadRoundTrips) {
    ProjectSettings settings;
    // -9.5 is exact in binary and fits the six decimals the file is written with, so the
    // comparison below can be exact.
    settings.gravity = -9.5f;
    settings.spriteMaskLayers = {"Default", "Water", "Glass"};
    ASSERT_TRUE(settings.save());

    ProjectSettings loaded;
    loaded.load();
    EXPECT_EQ(loaded.gravity, -9.5f);
    EXPECT_EQ(loaded.spriteMaskLayers, settings.spriteMaskLayers);
    // Only the settings file is left in its folder: no temporary.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("assets")) {
        EXPECT_EQ(entry.path().filename(), "engine_init.json");
        ++files;
    }
    // The loop above would also pass on an empty folder; the count proves that the settings file
    // exists.
    EXPECT_EQ(files, 1u);
}

TEST_F(ProjectSettingsTest, SavedFileHoldsExactlyTheTwoKeysInMultiLineForm) {
    ProjectSettings settings;
    settings.gravity = 2.0f;
    ASSERT_TRUE(settings.save());
    const std::string text = readTextFile(ProjectSettings::kPath);
    oska::JsonValue value;
    ASSERT_TRUE(oska::JsonValue::parse(value, text));
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(value.getObject().countEntries(), 2u);
    EXPECT_EQ(value.find("gravity")->getNumber(), 2.0);
    ASSERT_TRUE(value.find("sprite mask layers")->isArray());
    EXPECT_EQ(value.find("sprite mask layers")->size(), 0u);
    // Parsing ignores spacing, so the layout is matched as raw text: two spaces of indent, a space
    // on both sides of the colon, six decimals.
    EXPECT_NE(text.find("  \"gravity\" : 2.000000"), std::string::npos) << text;
    EXPECT_NE(text.find("\"sprite mask layers\" : [\n\n  ]"), std::string::npos) << text;
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');
}

TEST_F(ProjectSettingsTest, WrongKindsAndAbsentKeys) {
    struct Case {
        const char* file;
        float gravity;
        std::vector<std::string> layers;
    } cases[] = {
        // A value of another kind is named and keeps what the setting held.
        {"{\"gravity\": \"x\", \"sprite mask layers\": [\"a\"]}", 5.0f, {"a"}},
        {"{\"sprite mask layers\": [\"a\", 3, \"c\"]}", 5.0f, {"a", "", "c"}},
        {"{\"gravity\": 1.5, \"sprite mask layers\": {\"a\": 1}}", 1.5f, {"keep"}},
        {"{\"other\": 1}", 5.0f, {"keep"}},
        {"[1, 2]", 5.0f, {"keep"}},
        {"", 5.0f, {"keep"}},
    };
    // Each row starts from gravity 5 and one layer "keep", so a setting that was not read still
    // shows those. In the second row the list grows from one entry to three: "a" replaces "keep",
    // while the 3 is refused and leaves its new slot empty.
    for (const auto& c : cases) {
        writeSettings(c.file);
        ProjectSettings settings;
        settings.gravity = 5.0f;
        settings.spriteMaskLayers = {"keep"};
        settings.load();
        EXPECT_EQ(settings.gravity, c.gravity) << c.file;
        EXPECT_EQ(settings.spriteMaskLayers, c.layers) << c.file;
    }
}

TEST_F(ProjectSettingsTest, MissingFileChangesNothingBeyondOneLogLine) {
    LogCapture log;
    ProjectSettings settings;
    settings.gravity = 3.0f;
    settings.load();
    EXPECT_EQ(settings.gravity, 3.0f);
    EXPECT_TRUE(settings.spriteMaskLayers.empty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, oska::LOG_ERROR);
    EXPECT_TRUE(log.contains("Failed to reading json file [assets/engine_init.json]"));
}

TEST_F(ProjectSettingsTest, FailedSaveKeepsTheOldFileAndReportsIt) {
    writeSettings("{\"gravity\": 1}");
    // A read-only settings file makes the save fail.
    std::filesystem::permissions(ProjectSettings::kPath, std::filesystem::perms::owner_read);
    // Capturing starts after the file is prepared, so the two entries counted below come from the
    // save alone.
    LogCapture log;
    ProjectSettings settings;
    settings.gravity = 4.0f;
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(readTextFile(ProjectSettings::kPath), "{\"gravity\": 1}");
    // The save path says why; the settings say what was not saved.
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_TRUE(log.contains("read-only"));
    EXPECT_EQ(log.entries()[1].level, oska::LOG_ERROR);
    EXPECT_NE(log.entries()[1].text.find("Failed to save settings to [assets/engine_init.json]"), std::string::npos);
    // The bracketed number is part of the match, so a change that alters it in the log text fails
    // here.
    EXPECT_NE(log.entries()[1].text.find("ProjectSettings->save[40]"), std::string::npos) << log.entries()[1].text;
    EXPECT_EQ(settings.gravity, 4.0f);
}

// Needs no folder, hence no fixture. Members are fetched by position, so reordering or inserting
// table entries breaks this test.
TEST(ProjectSettings, MemberTableOrder) {
    const auto& members = oska::getMembers<ProjectSettings>();
    EXPECT_STREQ(std::get<0>(members).getName(), "gravity");
    EXPECT_STREQ(std::get<1>(members).getName(), "sprite mask layers");
    EXPECT_EQ(oska::memberCount<ProjectSettings>(), 2u);
}

}  // namespace
