/*
 * Checks the engine's logging from the calls that write a line to the text that listeners and
 * stdout receive. Most tests put a capture object in place first, call the free log functions,
 * then compare the recorded entries with exact strings. Nesting depth and the minimum level are
 * shared by those functions, not held in an object, so the tests depend on the fixture to start
 * from a known state.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/data_structures/oska_log.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// One test here ends at depth -1 and another leaves the minimum level at LOG_ERROR, so the state
// is reset on both sides of a test.
struct LogTest : ::testing::Test {
    void SetUp() override { resetLogState(); }
    void TearDown() override { resetLogState(); }
};

// Both listeners append "id:level:depth:text" to this one vector, which makes the call order
// between them visible. It outlives a test, so its user clears it first.
std::vector<std::string> g_order;
void first(std::uint32_t level, std::uint32_t depth, void*, const char* text) {
    g_order.push_back("1:" + std::to_string(level) + ":" + std::to_string(depth) + ":" + text);
}
void second(std::uint32_t level, std::uint32_t depth, void*, const char* text) {
    g_order.push_back("2:" + std::to_string(level) + ":" + std::to_string(depth) + ":" + text);
}

}  // namespace

TEST_F(LogTest, LineLayoutAndNesting) {
    test::LogCapture capture;
    log(LOG_VERBOSE, "oska::Engine::initialize", 172, "Engine Memory: [%u] bytes", 100000000u);
    log(LOG_WARNING, "game::Melee::onFrameEnd", 7, "x");
    log(LOG_ERROR, "Lua", -1, "%s", "boom");
    // A null heading deepens the nesting without an entry: the next entry is e[3], already
    // indented.
    dbg_push(nullptr);
    log(LOG_VERBOSE, "oska::getEngine", 50, "nested");
    // The heading is written at the depth before the push, so it has four spaces and the line
    // under it eight.
    dbg_push("Heading %d", 2);
    log(LOG_VERBOSE, "f", 1, "deep");
    // Gives one LOG_POP entry per level, each with the depth left after that step: 1, then 0.
    dbg_pop(2);
    log(LOG_VERBOSE, "::", 3, "odd");

    const auto& e = capture.entries();
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0].text, " v:[Engine->initialize[172]]: Engine Memory: [100000000] bytes\n");
    EXPECT_EQ(e[1].text, " w:[Melee->onFrameEnd[7]]: x\n");
    EXPECT_EQ(e[2].text, " e:[Lua[-1]]: boom\n");
    EXPECT_EQ(e[3].text, "    v:[oska->getEngine[50]]: nested\n");
    EXPECT_EQ(e[4].level, LOG_PUSH);
    EXPECT_EQ(e[4].text, "    Heading 2:\n");
    EXPECT_EQ(e[5].text, "        v:[f[1]]: deep\n");
    EXPECT_EQ(e[6].level, LOG_POP);
    EXPECT_EQ(e[6].depth, 1u);
    EXPECT_EQ(e[7].depth, 0u);
    EXPECT_EQ(e[8].text, " v:[::[3]]: odd\n");  // a name with no part shows unchanged
    EXPECT_EQ(logDepth(), 0);
}

TEST_F(LogTest, MinimumLevelAndNoLocation) {
    test::LogCapture capture;
    setLogLevel(LOG_ERROR);
    log(LOG_WARNING, "a::b", 1, "dropped");
    logNoLocation(LOG_VERBOSE, "dropped too");
    logNoLocation(LOG_ERROR, "JSON_PARSE_ERROR Line: %i", 3);
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].text, " e:JSON_PARSE_ERROR Line: 3\n");
}

TEST_F(LogTest, PopCallsListenersListenerMajor) {
    g_order.clear();
    addLogListener(first);
    addLogListener(second);
    dbg_push(nullptr);
    dbg_push(nullptr);
    // The first listener gets both pops before the second gets any. The null pushes reached
    // neither, hence four entries.
    dbg_pop(2);
    ASSERT_EQ(g_order.size(), 4u);
    EXPECT_EQ(g_order[0], "1:4:1:ON_POP");
    EXPECT_EQ(g_order[1], "1:4:0:ON_POP");
    EXPECT_EQ(g_order[2], "2:4:1:ON_POP");
    EXPECT_EQ(g_order[3], "2:4:0:ON_POP");
    dbg_pop(1);
    EXPECT_EQ(logDepth(), -1);  // may go below zero
}

TEST_F(LogTest, SignatureNamesShowLastTwoParts) {
    test::LogCapture capture;
    OSKA_LOG(LOG_VERBOSE, "hi");
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_NE(capture.entries()[0].text.find("[LogTest_SignatureNamesShowLastTwoParts_Test->TestBody["),
              std::string::npos)
        << capture.entries()[0].text;
}

TEST_F(LogTest, PercentInPushedTextIsNotExpandedByLuaStyleCalls) {
    test::LogCapture capture;
    // The text must travel as data: used as a format, %s and %n would read arguments that were not
    // passed.
    logScriptLine(LOG_WARNING, "100% sure %s %n");
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].text, " w:[Lua[-1]]: 100% sure %s %n\n");
}

TEST_F(LogTest, AssertHandlerIsReplaceableAndCodeContinues) {
    test::LogCapture capture;
    {
        // Ends with this block, so the direct assertHandler call below reaches the default
        // handler. The single log entry afterwards shows that the captured assertion logged
        // nothing.
        test::AssertCapture asserts;
        bool continued = false;
        // The macro yields the condition's value, so a caller can branch on it.
        const bool ok = OSKA_ASSERT(1 + 1 == 3, "maths broke");
        continued = true;
        EXPECT_FALSE(ok);
        EXPECT_TRUE(continued);
        ASSERT_EQ(asserts.entries().size(), 1u);
        EXPECT_EQ(asserts.entries()[0].path, "tests/engine/test_log.cpp");
        EXPECT_GT(asserts.entries()[0].line, 0);
        EXPECT_EQ(asserts.entries()[0].message, "maths broke");
    }
    // The default handler logs and returns (no debugger attached here).
    assertHandler("engine/x", 12, "msg");
    ASSERT_EQ(capture.entries().size(), 1u);
    const std::string& text = capture.entries()[0].text;
    EXPECT_EQ(text.rfind(" e:[oska->defaultAssertHandler[", 0), 0u) << text;
    EXPECT_NE(text.find("]]: ASSERT\n\t[engine/x\n\t\t|12\n\t\t|msg\n\t]\n"), std::string::npos) << text;
}

TEST_F(LogTest, ConsoleOutputHasNoColourWhenPiped) {
    // stdout of the test runner is a pipe or file under CTest; capture it.
    ::testing::internal::CaptureStdout();
    log(LOG_ERROR, "a::b", 1, "plain");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " e:[a->b[1]]: plain\n");
}
