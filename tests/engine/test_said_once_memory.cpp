// The one memory of the mistakes said (SaidOnce): bounded in places, sources
// and bytes, it forgets the least recently met when full, never a new
// mistake, and says so once; a script's lines go with the script; what it
// writes shows the bytes content gives it escaped. Before, a full memory said
// nothing new until the program ended, with a line that could claim 1024
// places while none were remembered, and kept the first entity's path whole.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_log.h"
#include "support/oska_script_engine_test.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

std::vector<std::string> errorLines(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& e : log.entries()) {
        if (e.level == LOG_ERROR) lines.push_back(e.text);
    }
    return lines;
}

std::size_t linesWith(const test::LogCapture& log, const std::string& piece) {
    std::size_t n = 0;
    for (const std::string& line : errorLines(log)) n += line.find(piece) != std::string::npos;
    return n;
}

// Says the mistake `what` at the place in the source, met by `who`.
bool say(SaidOnce& memory, const std::string& source, const std::string& place, const std::string& what,
         const std::string& who = {}) {
    return memory.say("test::say", 1, SaidOnce::Mistake{source, place, what}, who,
                      "[" + source + "] " + place + ": " + what);
}

}  // namespace

// Past its bound the memory forgets the place met least recently — not the
// oldest said, not the newest — and says so in one line; every new mistake is
// said, and one forgotten for room is not said again.
TEST(SaidOnceMemory, AFullMemoryForgetsTheLeastRecentlyMetAndSaysEveryNewMistake) {
    SaidOnce memory;
    test::LogCapture log;
    for (std::size_t i = 0; i < SaidOnce::kPlaces; ++i) {
        EXPECT_TRUE(say(memory, "level.area.json", "field " + std::to_string(i), "wrong"));
    }
    EXPECT_EQ(linesWith(log, "as many places as are remembered"), 0u);
    // Place 0 is met again: place 1 is now the least recently met.
    EXPECT_FALSE(say(memory, "level.area.json", "field 0", "wrong"));
    for (std::size_t i = SaidOnce::kPlaces; i < SaidOnce::kPlaces + 300; ++i) {
        EXPECT_TRUE(say(memory, "level.area.json", "field " + std::to_string(i), "wrong")) << i;
    }
    EXPECT_EQ(linesWith(log, "as many places as are remembered"), 1u);
    EXPECT_LE(memory.placesRemembered(), SaidOnce::kPlaces);
    EXPECT_FALSE(say(memory, "level.area.json", "field " + std::to_string(SaidOnce::kPlaces + 299), "wrong"))
        << "the newest is kept";
    EXPECT_EQ(memory.placesRemembered(), SaidOnce::kPlaces) << "the least recently met were forgotten";
    EXPECT_FALSE(say(memory, "level.area.json", "field 1", "wrong")) << "its digest is kept";
    EXPECT_EQ(linesWith(log, "as many places as are remembered"), 1u) << "said once";
}

// Files read without a mistake are sources too: however many, the first
// mistake of a new file is said, and nothing claims places that are not
// remembered.
TEST(SaidOnceMemory, ManyFilesReadLeaveRoomForTheNextMistake) {
    SaidOnce memory;
    test::LogCapture log;
    for (std::size_t i = 0; i < SaidOnce::kSources + 500; ++i) {
        memory.reading("assets/areas/read" + std::to_string(i) + ".area.json", i);
    }
    EXPECT_LE(memory.sourcesRemembered(), SaidOnce::kSources);
    EXPECT_TRUE(say(memory, "assets/areas/new.area.json", "field \"x\"", "wrong"));
    EXPECT_EQ(linesWith(log, "[assets/areas/new.area.json] field \"x\": wrong"), 1u);
    EXPECT_EQ(linesWith(log, "Mistakes have been said at 1024 places"), 0u);
}

// Long sources, places, messages and entity paths are kept cut: 2,000
// mistakes with 100,000-character texts, each met by two entities, keep the
// memory within its bytes; a mistake forgotten takes its count with it.
TEST(SaidOnceMemory, LongTextsAreKeptCutAndTheBytesBounded) {
    SaidOnce memory;
    // Every line counts here, however long the run takes: the clock stays in
    // the level's first second.
    memory.setClock([] { return 0.0; });
    test::LogCapture log;
    const std::string longText(100000, 'x');
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        memory.say("test::say", 1, SaidOnce::Mistake{n + longText, n + longText, n + longText}, n + longText,
                   "line " + n);
        memory.say("test::say", 1, SaidOnce::Mistake{n + longText, n + longText, n + longText}, "other " + n,
                   "line " + n);
        EXPECT_LE(memory.bytesRemembered(), SaidOnce::kBytes) << i;
    }
    EXPECT_EQ(errorLines(log).size(), 2001u) << "each new mistake, and one line saying the memory is full";
}

// A script's refused assignments are known by the script's line
// ("script:12"): they go with the script when it is read again, and the
// lines of another script stay.
TEST(SaidOnceMemory, ForgettingAScriptForgetsItsLines) {
    SaidOnce memory;
    const std::string script = "assets/scripts/balls.lua";
    for (const std::string& source : {script, script + ":2", script + ":17", script + "x:2", script + ":x",
                                      std::string("assets/scripts/ball.lua:2")}) {
        EXPECT_TRUE(say(memory, source, "field \"circle_radius\"", "too small", "Ball 1")) << source;
    }
    memory.forget(script);
    test::LogCapture log;
    for (const std::string& source : {script, script + ":2", script + ":17"}) {
        EXPECT_TRUE(say(memory, source, "field \"circle_radius\"", "too small", "Ball 1")) << source;
    }
    for (const std::string& source : {script + "x:2", script + ":x", std::string("assets/scripts/ball.lua:2")}) {
        EXPECT_FALSE(say(memory, source, "field \"circle_radius\"", "too small", "Ball 1")) << source;
    }
}

// A file whose mistakes were all forgotten for room (its digests kept) is
// said again in full once it changed or is forgotten: read as another
// version, or forgotten by name, its mistakes met again are said.
TEST(SaidOnceMemory, AFileForgottenForRoomIsSaidAgainOnceItChanged) {
    for (const bool byVersion : {true, false}) {
        SCOPED_TRACE(byVersion ? "read as another version" : "forgotten by name");
        SaidOnce memory;
        // A second goes by at every line: none is held back.
        memory.setClock([] {
            static double now = 0.0;
            return now += 1.0;
        });
        const std::string file = "assets/engine_init.json";
        memory.reading(file, 1);
        EXPECT_TRUE(say(memory, file, "field \"gravity\"", "the value \"seven\" is text"));
        // Enough places and sources after it that it is forgotten for room.
        for (std::size_t i = 0; i < SaidOnce::kSources + 100; ++i) {
            say(memory, "assets/areas/filler" + std::to_string(i) + ".area.json", "field \"x\"", "wrong");
        }
        EXPECT_FALSE(say(memory, file, "field \"gravity\"", "the value \"seven\" is text")) << "its digest is kept";
        if (byVersion) {
            memory.reading(file, 2);
        } else {
            memory.forget(file);
        }
        test::LogCapture log;
        EXPECT_TRUE(say(memory, file, "field \"gravity\"", "the value \"seven\" is text"));
        EXPECT_EQ(linesWith(log, "[" + file + "] field \"gravity\""), 1u);
    }
}

// A NUL byte, a carriage return, an escape code or bytes of no UTF-8 in a
// name or a message are shown escaped; UTF-8 letters stay.
TEST(SaidOnceMemory, BytesFromContentAreShownEscaped) {
    SaidOnce memory;
    test::LogCapture log;
    const std::string who("Bar\0rel\r\x1b[2J", 12);
    const std::string text = "[level] field \"x\" of the entity [" + who + "]: caf\xc3\xa9 \xff\xc2\x9b end";
    memory.say("test::say", 1, SaidOnce::Mistake{"level", "field \"x\"", "wrong"}, who, text);
    const std::vector<std::string> lines = errorLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("of the entity [Bar\\x00rel\\r\\x1b[2J]: caf\xc3\xa9 \\xff\\xc2\\x9b end\n"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(printableLogText(std::string("a\tb\nc\x7f", 6)), "a\\tb\\nc\\x7f");
}

namespace {

class MissingScripts : public test::ScriptEngineTest {};

}  // namespace

// A script that attaches a new missing script at every step: each name is a
// new mistake at its line, said (or, past the lines a second the log takes,
// counted as held back), and what the engine keeps for them — registered
// names, failed loads, remembered mistakes — stays bounded.
TEST_F(MissingScripts, ANewMissingScriptAtEveryStepKeepsNothingGrowing) {
    test::writeTextFile("assets/scripts/spawner.lua", R"(
function onUpdate(owner, inst, dt)
    inst.n = (inst.n or 0) + 1
    if inst.last then inst.last:deleteSelf() end
    inst.last = owner:addChild("Carrier")
    inst.last:addLuaBehavior("assets/scripts/missing_" .. inst.n .. ".lua")
end
)");
    test::writeTextFile("assets/areas/level.area.json", R"({"entities": [{"name": "Spawner", "behaviors":
        {"Lua Behavior": {"__scriptList__": ["assets/scripts/spawner.lua"]}}}]})");
    ASSERT_TRUE(area->load("assets/areas/level.area.json"));
    engine.setArea(area.get());
    const auto scripts = [&] {
        std::size_t n = 0;
        for (AssetEntry* e = engine.assets().firstOfType(AssetType::LUA_SCRIPT); e; e = e->next) ++n;
        return n;
    };
    test::LogCapture log;
    constexpr int kSteps = 600;
    std::size_t most = 0;
    for (int step = 0; step < kSteps; ++step) {
        engine.fixedUpdate(1.0f / 60.0f);
        most = std::max(most, scripts());
    }
    // The names are said at the calling line, each once; none closes the
    // place.
    EXPECT_EQ(linesWith(log, "there is no script [assets/scripts/missing_1.lua]; nothing is attached."), 1u);
    EXPECT_EQ(linesWith(log, "there is no script [assets/scripts/missing_") + engine.mistakes().linesHeldBack(),
              static_cast<std::size_t>(kSteps));
    EXPECT_EQ(linesWith(log, "further ones here are not logged"), 0u);
    EXPECT_EQ(engine.assets().findEntry("assets/scripts/missing_" + std::to_string(kSteps) + ".lua"), nullptr);
    EXPECT_LT(most, 100u) << "registered scripts";
    EXPECT_LE(engine.mistakes().sourcesRemembered(), SaidOnce::kSources);
}
