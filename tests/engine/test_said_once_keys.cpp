// What the memory of mistakes said (SaidOnce) knows a mistake by: its source,
// its place and its kind, never the entity's name, a value or a text cut for
// the line. Before, namesakes in a file were one entity to the count (no
// count line for three "Crate"s), texts were cut before they were compared
// (two paths that differ past the cut were one mistake), a value that changes
// at every step was a new mistake at every step (ten lines, then a line
// closing the place, which hid every other mistake there), all of a file's
// whole-file mistakes shared one place (past ten, the rest were one line),
// the memory passed its bound when many entities met one mistake, and a place
// forgotten for room was said again at every step it was met (a script
// failing at 1,100 lines in turn wrote 451,000 lines in 6 s).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_log.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

std::size_t linesWith(const test::LogCapture& log, const std::vector<std::string>& pieces) {
    return test::linesWith(log.errorLines(), pieces);
}

// A clock the test moves: seconds since its start.
double g_now = 0.0;
double testClock() { return g_now; }

// The memory of a level whose clock the test moves, made current while it
// lives: reportContentMistake speaks through it.
struct Level {
    SaidOnce memory;
    Level() {
        g_now = 0.0;
        memory.setClock(&testClock);
        SaidOnce::setCurrent(&memory);
    }
    ~Level() {
        SaidOnce::setCurrent(nullptr);
        memory.setClock(nullptr);
    }
};

// Reads `count` entities named `name` from one file, each with the same
// mistake in the same field.
void readNamesakes(const std::string& name, int count) {
    const AssetSourceFile file("assets/areas/crates.area.json");
    for (int i = 0; i < count; ++i) {
        const AssetSourceEntity who(name);
        const AssetSourceField component("Combat");
        const AssetSourceField field("max_health");
        reportContentMistake("test", 1, "the value \"lots\" is text, not a number; the field keeps its default.");
    }
}

}  // namespace

// Entities that share a name in the file are still other entities: the line
// names the first, and the count line counts the others.
TEST(SaidOnceKeys, NamesakesInAFileAreCountedOneByOne) {
    for (const int count : {3, 500}) {
        SCOPED_TRACE(count);
        Level level;
        test::LogCapture log;
        readNamesakes("Crate", count);
        EXPECT_EQ(linesWith(log, {"field \"Combat/max_health\" of the entity [Crate]: the value \"lots\""}), 1u);
        log.clear();
        // The same file read again as it was: the same entities, not more.
        readNamesakes("Crate", count);
        level.memory.sayCounts();
        EXPECT_EQ(linesWith(log, {"the mistake said for the entity [Crate]",
                                  "was met by " + std::to_string(count - 1) + " other entities as well."}),
                  1u)
            << test::joinedLines(log.errorLines());
        EXPECT_EQ(log.errorLines().size(), 1u) << test::joinedLines(log.errorLines());
    }
}

// Texts are compared whole, whatever their length, and cut only where the
// line shows them.
TEST(SaidOnceKeys, TextsThatDifferPastTheCutAreTwoMistakes) {
    const std::string common(450, 'a');
    struct Case {
        const char* what;
        SaidOnce::Mistake first;
        SaidOnce::Mistake second;
    };
    const std::string sourceA = "assets/" + common + "/a.area.json";
    const std::string sourceB = "assets/" + common + "/b.area.json";
    const std::string placeA = "field \"" + common + "/a\"";
    const std::string placeB = "field \"" + common + "/b\"";
    const std::string whatA = "the entity [" + common + "x] is missing";
    const std::string whatB = "the entity [" + common + "y] is missing";
    const std::vector<Case> cases = {
        {"sources", {sourceA, "field \"x\"", "wrong"}, {sourceB, "field \"x\"", "wrong"}},
        {"places", {"level", placeA, "wrong"}, {"level", placeB, "wrong"}},
        {"messages", {"level", "field \"x\"", whatA}, {"level", "field \"x\"", whatB}},
        {"whole-file messages", {"level", "", whatA}, {"level", "", whatB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Level level;
        test::LogCapture log;
        EXPECT_TRUE(level.memory.say("test", 1, c.first, {}, "first"));
        EXPECT_TRUE(level.memory.say("test", 1, c.second, {}, "second"));
        EXPECT_FALSE(level.memory.say("test", 1, c.first, {}, "first"));
        EXPECT_EQ(log.errorLines().size(), 2u);
    }
    // A path cut for the line (printableExcerpt) is known whole: two paths
    // that differ only past the cut are two mistakes.
    Level level;
    test::LogCapture log;
    for (const char* end : {"one", "two", "one"}) {
        const AssetSourceFile file("assets/areas/refs.area.json");
        const AssetSourceField field("target");
        reportContentMistake("test", 1, "the path \"%s\" names no entity of the level.",
                             printableExcerpt(std::string(300, 'p') + end, 200).c_str());
    }
    EXPECT_EQ(linesWith(log, {"names no entity"}), 2u) << test::joinedLines(log.errorLines());
}

// A value that changes at every step is one mistake: said once with its first
// value, the others counted; another mistake at the same place is still said.
TEST(SaidOnceKeys, AValueThatChangesIsOneMistakeAndHidesNoOther) {
    Level level;
    test::LogCapture log;
    for (int step = 1; step <= 600; ++step) {
        const std::string what = "field \"circle_radius\": a radius of " + std::to_string(step) + "e-50 is too small";
        level.memory.say("test", 1, SaidOnce::Mistake{"assets/scripts/shrink.lua", "at line 2", what}, "Ball",
                         "[shrink.lua:2] " + what);
        g_now += 1.0 / 60.0;
    }
    EXPECT_EQ(linesWith(log, {"a radius of"}), 1u) << test::joinedLines(log.errorLines());
    EXPECT_EQ(linesWith(log, {"a radius of 1e-50 is too small"}), 1u);
    EXPECT_EQ(linesWith(log, {"not logged"}), 0u);
    EXPECT_TRUE(level.memory.say("test", 1,
                                 SaidOnce::Mistake{"assets/scripts/shrink.lua", "at line 2", "attempt to call a nil value"},
                                 "Ball", "[shrink.lua:2] attempt to call a nil value"));
    log.clear();
    level.memory.sayCounts();
    EXPECT_EQ(linesWith(log, {"a radius of 1e-50", "was met again with 599 other values."}), 1u)
        << test::joinedLines(log.errorLines());
}

// A file's whole-file mistakes (no field) are places of their own: twenty
// pairs of namesakes give twenty lines.
TEST(SaidOnceKeys, WholeFileMistakesOfDifferentKindsAreDifferentPlaces) {
    Level level;
    test::LogCapture log;
    for (int i = 1; i <= 20; ++i) {
        const AssetSourceFile file("assets/areas/pairs.area.json");
        reportContentMistake("test", 1,
                             "entities %d and %d among the root entities are both named [Crate %d]; the later one is "
                             "read as [Crate %d 1].",
                             2 * i - 1, 2 * i, i, i);
    }
    EXPECT_EQ(linesWith(log, {"are both named"}), 20u) << test::joinedLines(log.errorLines());
    EXPECT_EQ(linesWith(log, {"not logged"}), 0u);
}

// However many entities meet one mistake, the memory stays within its bytes,
// and the count says "at least" past what it tells apart.
TEST(SaidOnceKeys, ManyEntitiesMeetingOneMistakeKeepTheMemoryWithinItsBound) {
    Level level;
    test::LogCapture log;
    for (int i = 0; i < 40000; ++i) {
        level.memory.say("test", 1, SaidOnce::Mistake{"level", "field \"x\"", "wrong"}, "Barrel " + std::to_string(i),
                         "wrong");
        if (i % 1000 == 0) {
            ASSERT_LE(level.memory.bytesRemembered(), SaidOnce::kBytes) << i;
        }
    }
    EXPECT_LE(level.memory.bytesRemembered(), SaidOnce::kBytes);
    level.memory.sayCounts();
    EXPECT_EQ(linesWith(log, {"was met by at least"}), 1u) << test::joinedLines(log.errorLines());
}

// More places failing in turn than the memory keeps: each is said once, not
// at every step it is met again after it was forgotten for room.
TEST(SaidOnceKeys, PlacesForgottenForRoomAreNotSaidAgainAtEveryStep) {
    for (const int places : {1100, 5000}) {
        SCOPED_TRACE(places);
        Level level;
        test::LogCapture log;
        for (int step = 0; step < 10; ++step) {
            g_now += 1.0 / 60.0;
            for (int line = 1; line <= places; ++line) {
                const std::string where = "running onUpdate at line " + std::to_string(line);
                level.memory.say("test", 1, SaidOnce::Mistake{"assets/scripts/failing.lua", where, "boom"}, "Runner",
                                 where + ": boom");
            }
        }
        // Each said once, or held back once (past the lines the first second
        // may say).
        EXPECT_EQ(linesWith(log, {": boom"}) + level.memory.linesHeldBack(), static_cast<std::size_t>(places));
        EXPECT_LE(level.memory.bytesRemembered(), SaidOnce::kBytes);
    }
}

// After a level's first second the log takes a few lines of mistakes a
// second, whatever the content: a line says how many were not shown, and the
// level's end says the rest.
TEST(SaidOnceKeys, AfterTheFirstSecondAFewLinesASecondAreShown) {
    Level level;
    test::LogCapture log;
    int made = 0;
    const auto newMistakes = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string where = "at line " + std::to_string(++made);
            level.memory.say("test", 1, SaidOnce::Mistake{"assets/scripts/many.lua", where, "boom"}, {}, where + " boom");
        }
    };
    newMistakes(300);  // the first second: all said
    EXPECT_EQ(linesWith(log, {" boom"}), 300u);
    for (int second = 1; second <= 10; ++second) {
        g_now = second + 0.5;
        log.clear();
        newMistakes(50);
        EXPECT_LE(log.errorLines().size(), SaidOnce::kLinesPerSecond + 1) << test::joinedLines(log.errorLines());
        EXPECT_GE(linesWith(log, {" boom"}), 1u);
        if (second > 1) {
            EXPECT_EQ(linesWith(log, {std::to_string(50 - SaidOnce::kLinesPerSecond) +
                                      " more lines about mistakes in content were not shown"}),
                      1u)
                << test::joinedLines(log.errorLines());
        }
    }
    log.clear();
    level.memory.sayCounts();
    EXPECT_EQ(linesWith(log, {"more lines about mistakes in content were not shown"}), 1u);
    // A new level starts: its first second says what its content holds.
    level.memory.levelStarted();
    log.clear();
    newMistakes(300);
    EXPECT_EQ(linesWith(log, {" boom"}), 300u);
}
