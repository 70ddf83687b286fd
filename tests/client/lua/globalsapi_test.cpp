// The global functions, g_healthBars and g_minimapManager through Lua.
#include "client/map/minimaptest.h"
#include "client/support/vkmmwriter.h"
#include "gameapitest.h"
#include "oddargsweep.h"
#include "support/luarun.h"
#include "client/support/minimapmanageraccess.h"

#include <client/map/minimapmanager.h>
#include <client/things/healthbars.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/config.h>
#include <framework/core/configmanager.h>
#include <framework/stdext/color.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace {

// The globals need no files; the script API is registered once.
class ClientGlobalsApi : public testing::Test
{
protected:
    void SetUp() override { GameApiTest::registerApi(); }
};

// Seventeen significant digits tell any two doubles apart, so equal texts mean equal numbers. The
// Lua side has to format with the same %.17g for the comparison to hold.
std::string exact(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The direction numbers run 0 to 3 for north, east, south and west, then 4 to 7 for north-east,
// south-east, south-west and north-west, with y growing southwards. The bounds are met with whole
// numbers near tan 22.5° = 0.41421: 414 up over 1000 across is 22.49° and still east, 415 is
// 22.54° and north-east. Likewise 2414 over 1000 stays north-east, and 2415 is north.
TEST_F(ClientGlobalsApi, AnglesAndDirectionsBetweenPositions)
{
    struct Case
    {
        int x1, y1, z1, x2, y2, z2;
        int direction;
    };
    // Dx, dy from (100, 100, 7) unless both ends are given; the sector bounds
    // at 22.5, 67.5, 157.5 and 337.5 degrees are straddled.
    const Case cases[] = {
        {100, 100, 7, 110, 100, 7, 1}, {100, 100, 7, 110, 90, 7, 4},   {100, 100, 7, 100, 90, 7, 0},
        {100, 100, 7, 90, 90, 7, 7},   {100, 100, 7, 90, 100, 7, 3},   {100, 100, 7, 90, 110, 7, 6},
        {100, 100, 7, 100, 110, 7, 2}, {100, 100, 7, 110, 110, 7, 5},  {0, 1000, 7, 1000, 586, 7, 1},
        {0, 1000, 7, 1000, 585, 7, 4}, {0, 3000, 7, 1000, 586, 7, 4},  {0, 3000, 7, 1000, 585, 7, 0},
        {0, 0, 7, 1000, 414, 7, 1},    {0, 0, 7, 1000, 415, 7, 5},     {1000, 1000, 7, 0, 586, 7, 3},
        {1000, 1000, 7, 0, 585, 7, 7}, {100, 100, 7, 101, 99, 7, 4},   {100, 100, 7, 100, 105, 7, 2},
        {100, 100, 7, 100, 100, 8, 1}, {100, 100, 7, 100, 100, 6, 1},
        // 2^31 - 1 apart and more: the differences do not wrap.
        {-2147483647 - 1, 5, 7, 2147483647, 5, 7, 1}, {5, 2147483647, 7, 5, -2147483647 - 1, 7, 0},
    };
    // The arguments double as the trace, so a failing row shows its two positions.
    for(const Case& c : cases) {
        const std::string args = "{x = " + std::to_string(c.x1) + ", y = " + std::to_string(c.y1) +
                                 ", z = " + std::to_string(c.z1) + "}, {x = " + std::to_string(c.x2) +
                                 ", y = " + std::to_string(c.y2) + ", z = " + std::to_string(c.z2) + "}";
        SCOPED_TRACE(args);
        EXPECT_EQ(runLuaChunk("return getDirectionFromPos(" + args + ")"), std::to_string(c.direction));
    }

    // The number is formatted inside Lua, so that no digits are lost before it is compared with
    // exact().
    const auto angle = [](const std::string& to) {
        return runLuaChunk("return string.format('%.17g', getAngleFromPos({x = 100, y = 100, z = 7}, " + to + "))");
    };
    // Angles are in radians, starting at 0 for east and growing towards north, so one square up is
    // a quarter turn. One square left and one down is -135°, which becomes 225° once the full turn
    // is added.
    EXPECT_EQ(angle("{x = 101, y = 100, z = 7}"), "0");
    EXPECT_EQ(angle("{x = 100, y = 99, z = 7}"), exact(static_cast<float>(std::numbers::pi / 2)));
    // Below 0 the turn is added in single precision.
    EXPECT_EQ(angle("{x = 99, y = 101, z = 7}"), exact(static_cast<float>(-3 * std::numbers::pi / 4) + 6.2831855f));
    // With equal x and y there is no angle, and -1 says so whatever the floor. The direction for
    // such a pair is 1, as the last two cases before the wide ones show.
    EXPECT_EQ(angle("{x = 100, y = 100, z = 1}"), "-1");
    EXPECT_EQ(angle("{x = 100, y = 100, z = -1}"), "-1");
    // The distance is 2^32 - 1. In 32 bits it would wrap to -1 and point west, giving pi instead
    // of 0.
    EXPECT_EQ(runLuaChunk("return getAngleFromPos({x = -2^31, y = 0, z = 7}, {x = 2^31 - 1, y = 0, z = 7})"), "0");
    // A position is a table: nil is refused.
    EXPECT_NE(runLuaChunk("return getDirectionFromPos({x = 1, y = 1, z = 7})").find("attempt to cast a 'nil' lua value"),
              std::string::npos);
}

// The expected text comes from the C++ getOutfitColor, so the test shows that the four channels
// cross into Lua unchanged in r, g, b and a.
TEST_F(ClientGlobalsApi, OutfitColorsAreTheBytesOfThePalette)
{
    for(const int index : {0, 1, 19, 132, 133, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(runLuaChunk("local c = getOutfitColor(" + std::to_string(index) +
                              ") return string.format('#%02x%02x%02x%02x', c.r, c.g, c.b, c.a)"),
                  getOutfitColor(index).toString());
    }
    // A left-out index reads as 0.
    EXPECT_EQ(runLuaChunk("local c = getOutfitColor() return c.r .. c.g .. c.b"),
              runLuaChunk("local c = getOutfitColor(0) return c.r .. c.g .. c.b"));
}

// The lists as start-up leaves them: the null entry at index 0 of each.
class ClientHealthBarsApi : public MinimapFilesTest
{
protected:
    // The lists are filled after the base fixture is ready and, in TearDown, dropped before it
    // goes. Each test therefore starts counting its backgrounds from 1 again.
    void SetUp() override
    {
        GameApiTest::registerApi();
        MinimapFilesTest::SetUp();
        g_healthBars.init();
    }
    void TearDown() override
    {
        g_healthBars.terminate();
        MinimapFilesTest::TearDown();
    }
};

// Health and mana number their entries separately, so index 1 is /bars/health1 in one list and
// /bars/mana1 in the other. An index outside the list is no error: 3, -1 and 2^31 read the same
// empty path and zeros as index 0.
TEST_F(ClientHealthBarsApi, BackgroundsCountFromOneInEachListAndOutsideReadsTheNullEntry)
{
    // The getters' names are put together from the kind, so one helper reads both lists. An empty
    // path leaves a leading space, which is why the null entries appear as " 0,0 0,0 0".
    EXPECT_EQ(runLuaChunk(R"(
g_healthBars.addHealthBackground("/bars/health1", 1, 2, 3, 4, 5)
g_healthBars.addHealthBackground("/bars/health2", 6, 7, 8, 9, 10)
g_healthBars.addManaBackground("/bars/mana1", -1, -2, -3, -4, 11)
local function entry(kind, i)
  local g = g_healthBars
  local offset, bar = g["get" .. kind .. "BarOffset"](i), g["get" .. kind .. "BarOffsetBar"](i)
  return string.format("%s %d,%d %d,%d %d", g["get" .. kind .. "BarPath"](i), offset.x, offset.y, bar.x, bar.y,
                       g["get" .. kind .. "BarHeight"](i))
end
local out = {}
for _, i in ipairs({0, 1, 2, 3, -1, 2^31}) do out[#out + 1] = entry("Health", i) end
for _, i in ipairs({0, 1, 2}) do out[#out + 1] = entry("Mana", i) end
return table.concat(out, "|"))"),
              " 0,0 0,0 0|/bars/health1 1,2 3,4 5|/bars/health2 6,7 8,9 10| 0,0 0,0 0| 0,0 0,0 0| 0,0 0,0 0|"
              " 0,0 0,0 0|/bars/mana1 -1,-2 -3,-4 11| 0,0 0,0 0");
    // The path alone: the numbers read 0.
    EXPECT_EQ(runLuaChunk(R"(
g_healthBars.addHealthBackground("/bars/plain")
local o, b = g_healthBars.getHealthBarOffset(3), g_healthBars.getHealthBarOffsetBar(3)
return g_healthBars.getHealthBarPath(3) .. o.x .. o.y .. b.x .. b.y .. g_healthBars.getHealthBarHeight(3))"),
              "/bars/plain00000");
}

// The manager with its casual minimap alone.
class ClientMinimapManagerApi : public MinimapFilesTest
{
protected:
    // GoogleTest runs this pair for each suite, and ClientGlobalsSweep inherits it, so the
    // dispatcher is started and stopped once for either suite.
    static void SetUpTestSuite() { g_asyncDispatcher.init(); }
    static void TearDownTestSuite() { g_asyncDispatcher.terminate(); }
    // The empty Config is in place before init(), so the manager starts with settings that belong
    // to this test alone.
    void SetUp() override
    {
        GameApiTest::registerApi();
        MinimapFilesTest::SetUp();
        g_configs.setSettings(stdext::make_shared_object<Config>());
        g_minimapManager.init();
    }
    // Undone in reverse: the manager is reset while its settings and files are still there.
    void TearDown() override
    {
        MinimapManagerAccess::reset(g_minimapManager);
        g_configs.setSettings(nullptr);
        MinimapFilesTest::TearDown();
    }
};

TEST_F(ClientMinimapManagerApi, LoadsAndSavesTheCasualMinimap)
{
    // The block starts at (64, 128, 7), so the record at 5, 6 describes the square (69, 134, 7)
    // that the checks below read. Its colour is 180.
    std::string block = vkmmwriter::records();
    vkmmwriter::setRecord(block, 5, 6, {0, 180, 20});
    write("fixture.vkmm", vkmmwriter::file({{64, 128, 7, block}}));

    // With nothing to load, the manager already counts as loaded, at 100 percent.
    EXPECT_EQ(runLuaChunk("return tostring(g_minimapManager.isHdMod()) .. tostring(g_minimapManager.isLoaded()) .. "
                          "g_minimapManager.getLoadingProgressPercent()"),
              "falsetrue100");
    // A missing file is answered with false, not with a script error.
    EXPECT_EQ(runLuaChunk("return g_minimapManager.loadVkmm('/missing.vkmm')"), "false");
    EXPECT_EQ(runLuaChunk("return g_minimapManager.loadVkmm('/fixture.vkmm')"), "true");
    EXPECT_EQ(g_minimapManager.copyTile(Position(69, 134, 7)).color, 180);

    // Saved, cleaned, loaded again: the square comes back.
    EXPECT_EQ(runLuaChunk(R"(
g_minimapManager.saveVkmm('/saved.vkmm')
g_minimapManager.clean()
g_minimapManager.setFullMinimapView()
g_minimapManager.setNormalMinimapView()
g_minimapManager.saveMinimap()
return 1)"),
              "1");
    EXPECT_TRUE(exists("saved.vkmm"));
    // 255 is the colour of a square with no data. Seeing it here proves that clean() worked, so
    // the 180 read after the next load can only come from the saved file.
    EXPECT_EQ(g_minimapManager.copyTile(Position(69, 134, 7)).color, 255);
    EXPECT_EQ(runLuaChunk("return g_minimapManager.loadVkmm('/saved.vkmm')"), "true");
    EXPECT_EQ(g_minimapManager.copyTile(Position(69, 134, 7)).color, 180);
}

// Both singletons up and the files reachable; the globals through a table of their own.
class ClientGlobalsSweep : public ClientMinimapManagerApi
{
protected:
    void SetUp() override
    {
        ClientMinimapManagerApi::SetUp();
        g_healthBars.init();
    }
    void TearDown() override
    {
        g_healthBars.terminate();
        ClientMinimapManagerApi::TearDown();
    }
};

TEST_F(ClientGlobalsSweep, OddArgumentsReachTheGlobalsAndBothSingletonsSafely)
{
    // The sweep is given its owners by name, and the three free functions have no owner, so they
    // are gathered in a temporary global table. The script is wrapped in a vararg function because
    // it takes the list as its arguments.
    const std::string calls = runLuaChunk(R"(
sweepGlobals = { getOutfitColor = getOutfitColor, getAngleFromPos = getAngleFromPos,
                 getDirectionFromPos = getDirectionFromPos }
local owners = { { name = "sweepGlobals" }, { name = "g_healthBars" }, { name = "g_minimapManager" } }
local calls = (function(...) )" + std::string(oddArgumentSweepScript) + R"( end)(owners)
sweepGlobals = nil
return calls)");
    // 3 free functions, 10 health bar methods and 9 minimap methods, each called 17 times, make
    // 374 calls. Binding another method to either singleton changes the count.
    EXPECT_EQ(calls, std::to_string((3 + 10 + 9) * 17));
}

} // namespace
