// Failures that used to leave no trace: a level file that is not there, an
// image that does not decode, a save that cannot be written. Each gives one
// error line with the path and the reason.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/asset_io/oska_project_settings.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_texture.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

struct FailureReports : test::WorldFixture {};

std::vector<std::string> errorLines(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& e : log.entries()) {
        if (e.level == LOG_ERROR) lines.push_back(e.text);
    }
    return lines;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

}  // namespace

TEST_F(FailureReports, AMissingAreaFileIsReported) {
    Area area(&engine.generalAllocator());
    area.createEntity("Stays");
    test::LogCapture log;
    area.load("assets/areas/missing.area.json");
    const std::vector<std::string> lines = errorLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Could not read the area file [assets/areas/missing.area.json]: No such file or directory"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(area.findEntity("Stays"), nullptr) << "the area is left as it was";

    // As the program loads its start level.
    log.clear();
    AssetHandle<Area> start = assets().loadArea("start", "assets/areas/missing.area.json");
    EXPECT_TRUE(start.isLoaded());
    EXPECT_EQ(errorLines(log).size(), 1u);
}

TEST_F(FailureReports, AnImageThatDoesNotDecodeIsReported) {
    std::filesystem::create_directories("images");
    // A whole image, then the same cut in half.
    std::vector<unsigned char> pixels(64 * 64 * 4, 200);
    ASSERT_NE(stbi_write_png("images/whole.png", 64, 64, 4, pixels.data(), 64 * 4), 0);
    const std::string whole = test::readTextFile("images/whole.png");
    writeBytes("images/truncated.png", whole.substr(0, whole.size() / 2));
    writeBytes("images/text.png", "this is not an image\n");
    // A PNG header claiming 60000 x 60000 pixels, and nothing after it.
    writeBytes("images/huge.png", std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + "IHDR" + bigEndian(60000) +
                                      bigEndian(60000) + std::string("\x08\x06\x00\x00\x00", 5) + bigEndian(0));
    struct Case {
        const char* path;
        const char* reason;  // part of the reason, or "" for any
    };
    const Case cases[] = {
        {"images/truncated.png", ""},
        {"images/text.png", ""},
        {"images/huge.png", "too large"},
        {"images/missing.png", "No such file or directory"},
    };
    std::vector<AssetHandle<Texture2D>> held;
    for (const Case& c : cases) held.push_back(assets().loadTexture(c.path, c.path));
    test::LogCapture log;
    // Without a job system the images are decoded here, at once.
    assets().processTextures(8);
    const std::vector<std::string> lines = errorLines(log);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string start = std::string("Could not decode the image [") + c.path + "]: ";
        std::size_t found = 0;
        for (const std::string& line : lines) {
            const std::size_t at = line.find(start);
            if (at == std::string::npos) continue;
            ++found;
            const std::string reason = line.substr(at + start.size());
            EXPECT_GT(reason.size(), 1u) << line;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << line;
        }
        EXPECT_EQ(found, 1u);
    }
    EXPECT_EQ(assets().getPendingTextureCount(), 0u);
}

// Each writer of a document names the file and why it could not be written:
// a folder that is not there, one that is read-only, a disk that takes no
// more (a file size limit stands in for a full disk here).
TEST_F(FailureReports, AFailedSaveSaysWhy) {
    Area area(&engine.generalAllocator());
    for (int i = 0; i < 40; ++i) area.createEntity("Entity " + std::to_string(i));
    Prefab prefab;
    prefab.name = std::string(1000, 'x');  // more than the small file size limit below
    struct Writer {
        const char* what;
        std::function<bool(const std::string&)> save;
        std::string line;  // the line's start, before the path
    };
    const std::vector<Writer> writers = {
        {"area", [&](const std::string& path) { return area.save(path); }, "Could not write the area file ["},
        {"prefab", [&](const std::string& path) { return assets().savePrefab(path, prefab); },
         "Prefab file write error. ["},
    };
    struct Failure {
        const char* what;
        std::string folder;
        std::function<void()> before;
        std::function<void()> after;
        const char* reason;
    };
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{512, limit.rlim_max};
    std::vector<Failure> failures = {
        {"no folder", "no/such/folder", [] {}, [] {}, "No such file or directory"},
        {"disk full", "full",
         [&] {
             std::signal(SIGXFSZ, SIG_IGN);
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_DFL);
         },
         "File too large"},
    };
    // The superuser writes into read-only folders all the same.
    if (geteuid() != 0) {
        failures.push_back({"read-only folder", "locked", [] { chmod("locked", 0555); }, [] { chmod("locked", 0755); },
                            "Permission denied"});
    }
    std::filesystem::create_directories("full");
    std::filesystem::create_directories("locked");
    for (const Failure& failure : failures) {
        for (const Writer& writer : writers) {
            SCOPED_TRACE(std::string(writer.what) + ", " + failure.what);
            const std::string path = failure.folder + "/saved." + writer.what + ".json";
            test::LogCapture log;
            failure.before();
            const bool saved = writer.save(path);
            failure.after();
            EXPECT_FALSE(saved);
            const std::vector<std::string> lines = errorLines(log);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(writer.line + path + "]: " + failure.reason), std::string::npos) << lines[0];
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}
