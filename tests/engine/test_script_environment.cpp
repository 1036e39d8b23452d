/*
 * Checks how a ScriptEnvironment starts, loads script files and reports failures. Tests write
 * their scripts to disk, then judge the outcome from the Lua stack, the type of the returned
 * LuaRef or the captured log text. File loads go through the Lua function
 * oska.makeEnvironmentFile, so replacing it changes what a load returns.
 */
#include <gtest/gtest.h>

#include "engine/data_structures/oska_log.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_test_support.h"

using namespace oska;

TEST(ScriptEnvironment, InitScriptAndScriptTables) {
    test::TempWorkingDirectory dir;
    test::writeInitScript();
    test::writeTextFile("assets/scripts/door.lua", "speed = 3\nfunction onInit() end\n");
    test::writeTextFile("assets/scripts/broken.lua", "this is not lua (");
    test::writeTextFile("assets/scripts/number.lua", "x = 1");
    ScriptEnvironment env;
    ASSERT_TRUE(env.initialize());
    lua_State* L = env.state();

    LuaRef door = env.loadTableFromFile("assets/scripts/door.lua");
    ASSERT_EQ(door.type(), LUA_TTABLE);
    door.push();
    lua_getfield(L, -1, "speed");
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    // Pops the number and the table under it, leaving the stack empty for the lua_gettop check
    // below.
    lua_pop(L, 2);

    test::LogCapture capture;
    LuaRef broken = env.loadTableFromFile("assets/scripts/broken.lua");
    EXPECT_EQ(broken.type(), LUA_TTABLE);  // an empty table
    EXPECT_TRUE(capture.contains("There was a lua error."));
    EXPECT_TRUE(capture.contains("ERR: ("));
    EXPECT_EQ(lua_gettop(L), 0);
    // One line with the script's own message: no traceback through the init
    // script that loaded it.
    ASSERT_EQ(capture.entries().size(), 1u);
    const std::string& line = capture.entries()[0].text;
    EXPECT_NE(line.find("There was a lua error. ERR: (assets/scripts/broken.lua:1:"), std::string::npos) << line;
    // The first newline must also be the last character, which rules out a second line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find("oska_init.lua"), std::string::npos) << line;

    // Asked for, the failure is handed back and not logged.
    capture.clear();
    std::string failure;
    bool failed = false;
    env.loadTableFromFile("assets/scripts/broken.lua", &failed, &failure);
    EXPECT_TRUE(failed);
    // rfind from position 0 can match only at the start, so the message must begin with the
    // script's place.
    EXPECT_EQ(failure.rfind("assets/scripts/broken.lua:1:", 0), 0u) << failure;
    EXPECT_TRUE(capture.entries().empty());

    // Whatever the function returns is what the reference holds.
    ASSERT_TRUE(env.runString("function oska.makeEnvironmentFile(p) return 42 end"));
    EXPECT_EQ(env.loadTableFromFile("assets/scripts/number.lua").type(), LUA_TNUMBER);
    ASSERT_TRUE(env.runString("function oska.makeEnvironmentFile(p) end"));
    EXPECT_EQ(env.loadTableFromFile("assets/scripts/number.lua").type(), LUA_TNIL);
}

TEST(ScriptEnvironment, LogFunctionsAndIoTable) {
    test::TempWorkingDirectory dir;
    test::writeInitScript();
    ScriptEnvironment env;
    ASSERT_TRUE(env.initialize());
    // The depth sets the indent of log lines, so the exact texts below need a known start.
    resetLogState();
    test::LogCapture capture;
    // Percent signs must reach the log as written, not act as format directives; dbg_pop(1) undoes
    // the one push.
    ASSERT_TRUE(env.runString("dbg_push('100% %s %n') dbg_warn('careful %d') dbg_pop(1)"));
    ASSERT_GE(capture.entries().size(), 3u);
    EXPECT_EQ(capture.entries()[0].text, " 100% %s %n:\n");
    EXPECT_EQ(capture.entries()[1].text, "    w:[Lua[-1]]: careful %d\n");
    EXPECT_EQ(logDepth(), 0);
    // The global io lacks open while require('io') has it, so the two are different tables.
    EXPECT_TRUE(env.runString("assert(io.open == nil) assert(require('io').open ~= nil)"));
    EXPECT_FALSE(env.runString("error('boom')"));
}

TEST(ScriptEnvironment, MissingOrFailingInitScriptIsReported) {
    test::TempWorkingDirectory dir;
    test::LogCapture capture;
    {
        ScriptEnvironment env;
        EXPECT_FALSE(env.initialize());
        // A load still gives a table after initialize() has failed.
        EXPECT_EQ(env.loadTableFromFile("x.lua").type(), LUA_TTABLE);
    }
    // Written only now, because the environment above had to find no init script.
    test::writeTextFile("assets/scripts/oska_init.lua", "error('init failed')");
    ScriptEnvironment env;
    EXPECT_FALSE(env.initialize());
    EXPECT_TRUE(capture.contains("init failed"));
}
