// Saving files through writeFileAtomically, the one way the engine and the
// editor write: saves of one path running at the same time in two processes,
// symbolic links, file modes, read-only files and the temporaries saves
// leave.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_file.h"
#include "support/oska_test_support.h"

using namespace oska;
namespace fs = std::filesystem;

namespace {

// The names in a folder, links and folders included.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

unsigned modeOf(const char* path) {
    struct stat info {};
    EXPECT_EQ(::stat(path, &info), 0) << path;
    return static_cast<unsigned>(info.st_mode & 07777);
}

// A document of `size` bytes whose every byte tells it from the other one.
std::string document(char fill, std::size_t size) {
    return "{\"fill\": \"" + std::string(size, fill) + "\"}";
}

// Two processes save two different documents to one path, over and over,
// while this one reads the path: every read finds one whole document, every
// save succeeds, and no temporary is left once both are done.
TEST(FileSaves, TwoProcessesSavingOnePathNeverLeaveADamagedFile) {
    test::TempWorkingDirectory dir;
    const std::string texts[2] = {document('a', 300000), document('b', 200000)};
    ASSERT_TRUE(writeFileAtomically("level.area.json", texts[0]));
    constexpr int kSaves = 100;
    pid_t writers[2] = {-1, -1};
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            int failed = 0;
            for (int i = 0; i < kSaves; ++i) failed += writeFileAtomically("level.area.json", texts[w]) ? 0 : 1;
            ::_exit(failed == 0 ? 0 : 1);
        }
    }
    std::size_t reads = 0, damaged = 0;
    int status[2] = {-1, -1};
    bool done[2] = {false, false};
    while (!done[0] || !done[1]) {
        const std::string text = test::readTextFile("level.area.json");
        ++reads;
        if (text != texts[0] && text != texts[1]) ++damaged;
        for (int w = 0; w < 2; ++w)
            if (!done[w] && ::waitpid(writers[w], &status[w], WNOHANG) == writers[w]) done[w] = true;
    }
    EXPECT_EQ(damaged, 0u) << "of " << reads << " reads";
    for (int w = 0; w < 2; ++w) {
        ASSERT_TRUE(WIFEXITED(status[w]));
        EXPECT_EQ(WEXITSTATUS(status[w]), 0) << "writer " << w << " had saves fail";
    }
    const std::string last = test::readTextFile("level.area.json");
    EXPECT_TRUE(last == texts[0] || last == texts[1]);
    EXPECT_EQ(namesIn("."), std::set<std::string>{"level.area.json"});
}

// Saving over a symbolic link follows it (and any link it leads to): the
// file at the end is replaced and the link stays a link, with the same text.
TEST(FileSaves, ALinkIsFollowedAndTheFileItLeadsToReplaced) {
    test::TempWorkingDirectory dir;
    fs::create_directories("areas");
    fs::create_directories("store");
    struct Case {
        const char* name;
        const char* saved;    // the path saved to (a link)
        const char* target;   // the file the links lead to
        std::vector<std::pair<std::string, std::string>> links;  // link, what it names
    };
    const std::string absolute = (fs::current_path() / "store" / "absolute.json").string();
    const Case cases[] = {
        {"beside it", "level.json", "real.json", {{"level.json", "real.json"}}},
        {"into another folder", "areas/level.json", "store/level.json", {{"areas/level.json", "../store/level.json"}}},
        {"by absolute path", "areas/abs.json", "store/absolute.json", {{"areas/abs.json", absolute}}},
        {"through a chain", "a.json", "store/c.json", {{"a.json", "areas/b.json"}, {"areas/b.json", "../store/c.json"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeTextFile(c.target, "old");
        for (const auto& [link, names] : c.links) fs::create_symlink(names, link);
        const std::set<std::string> before[] = {namesIn("."), namesIn("areas"), namesIn("store")};
        ASSERT_TRUE(writeFileAtomically(c.saved, "new"));
        EXPECT_EQ(test::readTextFile(c.target), "new");
        for (const auto& [link, names] : c.links) {
            ASSERT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link).string(), names) << link;
        }
        // No file came or went.
        EXPECT_EQ(namesIn("."), before[0]);
        EXPECT_EQ(namesIn("areas"), before[1]);
        EXPECT_EQ(namesIn("store"), before[2]);
    }
    // A link to a file not there yet: the file is made where the link says.
    fs::create_symlink("store/made.json", "made.json");
    ASSERT_TRUE(writeFileAtomically("made.json", "made"));
    EXPECT_TRUE(fs::is_symlink("made.json"));
    EXPECT_EQ(test::readTextFile("store/made.json"), "made");
    // Links that go round are refused.
    fs::create_symlink("round2.json", "round1.json");
    fs::create_symlink("round1.json", "round2.json");
    EXPECT_FALSE(writeFileAtomically("round1.json", "x"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(fs::is_symlink("round1.json"));
}

// The file replaced keeps its mode bits (through a link too); a new file
// gets the usual mode the process's umask leaves.
TEST(FileSaves, TheReplacedFileKeepsItsMode) {
    test::TempWorkingDirectory dir;
    for (const unsigned mode : {0600u, 0640u, 0644u, 0660u, 0664u, 0700u, 0755u, 0604u, 0200u}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        test::writeTextFile("level.json", "old");
        ASSERT_EQ(::chmod("level.json", mode), 0);
        ASSERT_TRUE(writeFileAtomically("level.json", "new"));
        EXPECT_EQ(modeOf("level.json"), mode);
        ASSERT_EQ(::chmod("level.json", 0600), 0);
        EXPECT_EQ(test::readTextFile("level.json"), "new");
        fs::remove("level.json");
    }
    test::writeTextFile("target.json", "old");
    ASSERT_EQ(::chmod("target.json", 0640), 0);
    fs::create_symlink("target.json", "link.json");
    ASSERT_TRUE(writeFileAtomically("link.json", "new"));
    EXPECT_EQ(modeOf("target.json"), 0640u);

    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(writeFileAtomically("fresh.json", "x"));
    EXPECT_EQ(modeOf("fresh.json"), 0666u & ~static_cast<unsigned>(mask));
}

// A file whose mode bits give no write permission is not replaced, even for
// the super-user (the tests may run as root, whom the system lets write
// anything): the save fails, says why, and the file stays as it was.
TEST(FileSaves, AReadOnlyFileIsRefusedAndLeftAsItIs) {
    test::TempWorkingDirectory dir;
    for (const unsigned mode : {0444u, 0400u, 0555u, 0500u, 0000u, 0044u}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        for (const bool throughLink : {false, true}) {
            test::writeTextFile("level.json", "old");
            ASSERT_EQ(::chmod("level.json", mode), 0);
            if (throughLink) fs::create_symlink("level.json", "link.json");
            test::LogCapture log;
            errno = 0;
            EXPECT_FALSE(writeFileAtomically(throughLink ? "link.json" : "level.json", "new"));
            EXPECT_EQ(errno, EACCES);
            EXPECT_TRUE(log.contains("read-only")) << (log.entries().empty() ? "" : log.entries()[0].text);
            EXPECT_TRUE(log.contains("[level.json]"));
            EXPECT_EQ(modeOf("level.json"), mode);
            ASSERT_EQ(::chmod("level.json", 0600), 0);
            EXPECT_EQ(test::readTextFile("level.json"), "old");
            if (throughLink) {
                EXPECT_TRUE(fs::is_symlink("link.json"));
            }
            fs::remove("link.json");
            fs::remove("level.json");
            EXPECT_TRUE(namesIn(".").empty());
        }
    }
}

// A save killed midway leaves its temporary behind; the next save of that
// file clears it. Temporaries of saves still running, and files that only
// look like temporaries, are left alone, and are never written through.
TEST(FileSaves, TemporariesOfKilledSavesAreClearedOthersLeftAlone) {
    test::TempWorkingDirectory dir;
    // A process that is gone, and one that is running (this one).
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(gone, &status, 0), gone);
    const std::string killed = "level.json." + std::to_string(gone) + "-1f2e.tmp";
    const std::string running = "level.json." + std::to_string(::getpid()) + "-3c4d.tmp";
    test::writeTextFile(killed, "{ \"half");
    test::writeTextFile(running, "{ \"being written");
    test::writeTextFile("other.json", "keep");
    // What an older save named its temporary, as a file, a link and a folder.
    test::writeTextFile("level.json.tmp", "left");
    fs::create_symlink("other.json", "a.json.tmp");
    fs::create_directory("b.json.tmp");
    // Another file's killed temporary is that file's to clear.
    const std::string another = "other.json." + std::to_string(gone) + "-9.tmp";
    test::writeTextFile(another, "x");

    ASSERT_TRUE(writeFileAtomically("level.json", "new"));
    ASSERT_TRUE(writeFileAtomically("a.json", "a"));
    ASSERT_TRUE(writeFileAtomically("b.json", "b"));
    EXPECT_EQ(test::readTextFile("level.json"), "new");
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_EQ(test::readTextFile(running), "{ \"being written");
    EXPECT_EQ(test::readTextFile("level.json.tmp"), "left");
    EXPECT_EQ(test::readTextFile("other.json"), "keep");
    EXPECT_TRUE(fs::is_symlink("a.json.tmp"));
    EXPECT_TRUE(fs::is_directory("b.json.tmp"));
    EXPECT_TRUE(fs::exists(another));
    EXPECT_EQ(namesIn("."), (std::set<std::string>{"level.json", "a.json", "b.json", running, "level.json.tmp",
                                                   "a.json.tmp", "b.json.tmp", "other.json", another}));
}

// What is not a regular file is not replaced by a save.
TEST(FileSaves, AFolderOrDeviceInTheWayIsRefused) {
    test::TempWorkingDirectory dir;
    fs::create_directory("level.json");
    EXPECT_FALSE(writeFileAtomically("level.json", "x"));
    EXPECT_TRUE(fs::is_directory("level.json"));
    ASSERT_EQ(::mkfifo("pipe.json", 0644), 0);
    EXPECT_FALSE(writeFileAtomically("pipe.json", "x"));
    EXPECT_TRUE(fs::is_fifo("pipe.json"));
    EXPECT_EQ(namesIn("."), (std::set<std::string>{"level.json", "pipe.json"}));
}

}  // namespace
