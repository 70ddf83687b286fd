/*
 * Raises game events from C++ and checks what Lua handlers in the global g_game receive. Handlers
 * are defined with small Lua chunks and store their arguments in the global table got, which the
 * fixture creates for each test; later chunks read it back as text to compare. Where a handler
 * fails, returns values or is missing, the tests look at the Lua stack size and the log instead,
 * as a leaked stack slot would not show in the results.
 */
#include "gametest.h"
#include "framework/net/nettest.h"

#include <client/things/scriptevents.h>

#include <framework/core/stats.h>

#include <gtest/gtest.h>

namespace {

// Each test starts with an empty g_game table and a list of what the events received.
class ScriptEvents : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        runLua("got = {}");
    }
    void TearDown() override
    {
        // got is a Lua global, so it is removed here rather than left behind for later tests.
        runLua("got = nil");
        GameTest::TearDown();
    }
};

TEST_F(ScriptEvents, MissingFieldOrGlobalRaisesAndLogsNothing)
{
    LogCapture log;
    const int stack = luaInterface.stackSize();
    // Here g_game exists but lacks the field; the second raise runs with the global itself gone.
    raiseGameEvent("onTextMessage", 17, std::string("text"), std::string());
    runLua("g_game = nil");
    raiseGameEvent("onTextMessage", 17, std::string("text"), std::string());
    EXPECT_EQ(luaInterface.stackSize(), stack);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ScriptEvents, TableOfFunctionsStopsAtTheFirstTrue)
{
    // The global first is still unset, so for "a" the first function returns nil and the second
    // runs too. Once it is true, "b" ends at the first function.
    runLua(R"(
        g_game.onLoginError = {
          function(message) got[#got + 1] = "first " .. message return first end,
          function(message) got[#got + 1] = "second " .. message end,
        })");
    raiseGameEvent("onLoginError", std::string("a"));
    runLua("first = true");
    raiseGameEvent("onLoginError", std::string("b"));
    EXPECT_EQ(runLua("return table.concat(got, ', ')"), "first a, second a, first b");
    runLua("first = nil");
}

TEST_F(ScriptEvents, ReturnedValuesAndErrorsLeaveTheStackBalanced)
{
    // onPing returns three values that nobody takes; left in place, they would raise the stack
    // size by 3.
    runLua("function g_game.onPing() return 1, 2, 3 end function g_game.onLogin() error('boom') end");
    const int stack = luaInterface.stackSize();
    raiseGameEvent("onPing");
    EXPECT_EQ(luaInterface.stackSize(), stack);
    LogCapture log;
    raiseGameEvent("onLogin");
    EXPECT_EQ(luaInterface.stackSize(), stack);
    EXPECT_EQ(log.count("boom"), 1);
}

TEST_F(ScriptEvents, ArgumentConversions)
{
    runLua(R"(
        function g_game.onEvent(...)
          for i = 1, select('#', ...) do got[i] = select(i, ...) end
        end)");
    // The map key 5 must stay the Lua key, which is why the check reads got[4][5].
    const std::vector<std::tuple<int, std::string>> channels = {{1, "One"}, {2, "Two"}};
    const std::map<int, VipRecord> vips = {{5, VipRecord{"Vip", 4000000000u, "d", 2, true}}};
    // The null pointer must become nil without moving the third object from index 3.
    const std::vector<LuaObjectPtr> objects = {stdext::make_shared_object<LuaObject>(), nullptr,
                                               stdext::make_shared_object<LuaObject>()};
    // 3000000000 is above the signed 32-bit maximum, so a conversion through int would show as
    // another number. The explicit length 3 keeps the zero byte inside the string.
    raiseGameEvent("onEvent", uint32_t(3000000000u), std::string("a\0b", 3), channels, vips, objects,
                   UnjustifiedPoints{1, 2, 3, 4, 5, 6, 7}, std::vector<uint8_t>{9, 255}, true);
    const std::pair<const char*, const char*> checks[] = {
        {"return got[1]", "3000000000"},
        {"return #got[2] .. ' ' .. got[2]:byte(2)", "3 0"},
        {"return #got[3] .. ' ' .. got[3][2][1] .. ' ' .. got[3][2][2]", "2 2 Two"},
        {"local v = got[4][5] return v[1] .. ' ' .. v[2] .. ' ' .. v[3] .. ' ' .. v[4] .. ' ' .. tostring(v[5])",
         "Vip 4000000000 d 2 true"},
        {"local o = got[5] return type(o[1]) .. ' ' .. type(o[2]) .. ' ' .. type(o[3])", "userdata nil userdata"},
        {"local p = got[6] return p.killsDay .. p.killsDayRemaining .. p.killsWeek .. p.killsWeekRemaining "
         ".. p.killsMonth .. p.killsMonthRemaining .. p.skullTime",
         "1234567"},
        {"return got[7][1] .. ' ' .. got[7][2]", "9 255"},
        {"return tostring(got[8])", "true"},
    };
    for(const auto& [chunk, expected] : checks)
        EXPECT_EQ(runLua(chunk), expected) << chunk;
}

TEST_F(ScriptEvents, EveryRaisingIsTimedUnderItsKey)
{
    g_stats.clear(StatsLua);
    // No handler exists for this field, yet its key must appear in the report.
    raiseGameEvent("onMissingField");
    // The report is empty while every timing adds up to 0 µs: one handler spends a millisecond.
    runLua("function g_game.onGameStart() local t = os.clock() while os.clock() - t < 0.001 do end end");
    raiseGameEvent("onGameStart");
    const std::string report = g_stats.get(StatsLua, 100, false);
    EXPECT_NE(report.find("g_game:onMissingField"), std::string::npos) << report;
    EXPECT_NE(report.find("g_game:onGameStart"), std::string::npos) << report;
}

} // namespace
