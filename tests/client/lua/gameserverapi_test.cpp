// g_game and Container through Lua against the scripted game server on
// loopback (scenario "api"): the login states, the received counters, the
// request rows' bytes as the server recorded them, the container it opened.
#include "client/game/gametest.h"
#include "client/gameserver/gameserverworldtest.h"
#include "client/support/worldthings.h"
#include "framework/net/nettest.h"
#include "gameapitest.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/protocol/messagemodes.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Protocol 1100 with mounts (12), VIP editing (52) and field browsing (58).
class GameServerApi : public GameApiTest
{
protected:
    void SetUp() override
    {
        GameApiTest::SetUp();
        GameServer::useTestKey();
        worldthings::install();
        g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    }
    void TearDown() override
    {
        run("coins, stone, bag, rat, stoneTile, bagWindow, openBefore = nil collectgarbage()");
        endWorldSession();
        GameApiTest::TearDown();
    }

    // The map's thing as a script global.
    static void setThing(const std::string& name, const Position& position, int stackPos)
    {
        push_luavalue(g_map.getThing(position, stackPos));
        luaInterface.setGlobal(name);
    }
    // The server's record of client messages after the login, without pings.
    static std::vector<std::string> requests(const GameServer& server)
    {
        std::vector<std::string> lines;
        bool loggedIn = false;
        for(const std::string& line : server.record()) {
            if(line.starts_with("login")) {
                loggedIn = true;
                continue;
            }
            if(loggedIn && !line.starts_with("1d") && !line.starts_with("1e") && !line.starts_with("a0"))
                lines.push_back(line);
        }
        return lines;
    }
    static std::string hexByte(int value)
    {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", value & 0xFF);
        return text;
    }
};

TEST_F(GameServerApi, LoginRequestsAndTheOpenedContainer)
{
    const std::vector<int> features{12, 52, 58};
    GameServer server(1100, features, "api");
    run("g_game.setProtocolVersion(1100) g_game.setPingDelay(600000)");
    for(const int feature : features)
        g_game.enableFeature(feature);

    // The login: logging until the game starts; the session starts without coins.
    run("g_game.setVeldaCoins(10, 3)");
    EXPECT_EQ(run("g_game.loginWorld('acc', 'pw', 'World', '127.0.0.1', " + std::to_string(server.port()) +
                  ", 'Ann', '', '', '') return tostring(g_game.isLogging()) .. tostring(g_game.isOnline())"),
              "truefalse");
    ASSERT_TRUE(waitFor([] { return g_game.getContainer(2) != nullptr; })) << testing::PrintToString(server.record());
    EXPECT_EQ(run("return tostring(g_game.isLogging()) .. tostring(g_game.isOnline()) .. g_game.getCharacterName() .. "
                  "g_game.getWorldName()"),
              "falsetrueAnnWorld");
    EXPECT_EQ(run("return g_game.getVeldaCoins() .. ',' .. g_game.getTransferableVeldaCoins()"), "0,0");
    const std::string refused = run("local ok, err = pcall(g_game.loginWorld, 'acc', 'pw', 'World', '127.0.0.1', 1, "
                                    "'Ann', '', '', '') return tostring(ok) .. ' ' .. err");
    EXPECT_EQ(refused.rfind("false ", 0), 0u) << refused;
    EXPECT_NE(refused.find("Unable to login into a world while already online or logging."), std::string::npos);

    // Three messages so far: the game start, the map, the container.
    const ProtocolGamePtr protocol = g_game.getProtocolGame();
    EXPECT_EQ(run("return g_game.getRecivedPacketsCount()"), "3");
    EXPECT_EQ(run("return g_game.getRecivedPacketsSize()"), std::to_string(protocol->getReceivedBytes()));
    EXPECT_GT(protocol->getReceivedBytes(), 100);

    // The container the server opened: bag 2 of 8 slots, from inside another, with 7 coins and a stone.
    const std::string coinsId = std::to_string(worldthings::fixture().id("coins"));
    const std::string stoneId = std::to_string(worldthings::fixture().id("stone"));
    EXPECT_EQ(run(R"(
bagWindow = g_game.getContainer(2)
openBefore = g_game.getContainers()
local c = bagWindow
local p = c:getSlotPosition(3)
local items = c:getItems()
return table.concat({c:getClassName(), c:getId(), c:getName(), c:getCapacity(), tostring(c:hasParent()),
                     tostring(c:isClosed()), tostring(c:isUnlocked()), tostring(c:hasPages()), c:getSize(),
                     c:getFirstIndex(), c:getItemsCount(), #items, c:getContainerItem():getClassName(),
                     p.x .. "/" .. p.y .. "/" .. p.z, tostring(c:getItem(-1)), tostring(c:getItem(2)),
                     tostring(c:getItem(1) == items[2])}, " "))"),
              "Container 2 bag 8 true false true false 0 0 2 2 Item 65535/66/3 nil nil true");
    luaInterface.getGlobal("bagWindow");
    const ContainerPtr window = luaInterface.popValue<ContainerPtr>();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->getItemsCount(), 2);
    EXPECT_EQ(std::to_string(window->getItem(0)->getId()), coinsId);
    EXPECT_EQ(std::to_string(window->getItem(1)->getId()), stoneId);

    // The things the rows act on: coins (25) on (102, 101, 7), a stone on
    // (106, 104, 7) over a wall, a bag on (104, 96, 7), the rat on (103, 100, 7).
    setThing("coins", Position(102, 101, 7), 1);
    setThing("stone", Position(106, 104, 7), 2);
    setThing("bag", Position(104, 96, 7), 1);
    setThing("rat", Position(103, 100, 7), 1);
    push_luavalue(g_map.getTile(Position(106, 104, 7)));
    luaInterface.setGlobal("stoneTile");
    GameStateAccess::vips(g_game)[9] = VipRecord{"Bob", 1, "", 0, false};

    // One row per request signature, run first while no game action is
    // possible (nothing may go out), then for real.
    const std::string rows = R"(
return function()
  local g = g_game
  g.walk(1, false)
  g.autoWalk({1, "x", 2}, {x = 100, y = 100, z = 7})
  g.moveRaw({x = 1, y = 2, z = 3}, 4, 5, {x = 6, y = 7, z = 8}, 9)
  g.move(coins, {x = 101, y = 100, z = 7}, 5)
  g.useWith(coins, stone, 3, false)
  g.useWithTile(coins, stoneTile, 0)
  opened = g.open(bag, nil)
  g.talkChannel(7, 300, "hi")
  g.talkPrivate(5, "Bob", "hi")
  g.editVip(9, "pal", 4, true)
  g.buyItem(coins, 2, true, false)
  g.applyImbuement(259, 2^32 + 7, 1)
  g.setOutfitExtensions(5, 6, 7, 8, 9, 10)
  g.answerModalDialog(2^32 - 1, 3, 4)
end)";
    EXPECT_EQ(run("requestRows = (function() " + rows + " end)() return 1"), "1");
    GameStateAccess::dead(g_game) = true;
    EXPECT_EQ(run("requestRows() return tostring(opened) .. tostring(g_game.canPerformGameAction())"), "-1false");
    GameStateAccess::dead(g_game) = false;
    EXPECT_EQ(run("requestRows() requestRows = nil return opened"), "0");

    const std::string coinsHex = hexByte(std::stoi(coinsId)) + "00";
    const std::string stoneHex = hexByte(std::stoi(stoneId)) + "00";
    const std::string bagHex = hexByte(worldthings::fixture().id("bag")) + "00";
    const std::vector<std::string> expected = {
        "66",
        "64 020107",
        "78 0100020003040005060007000809",
        "78 6600650007" + coinsHex + "01" + "6500640007" + "05",
        "83 6600650007" + coinsHex + "03" + "6a00680007" + stoneHex + "02",
        "83 6600650007" + coinsHex + "01" + "6a00680007" + stoneHex + "02",
        "82 6800600007" + bagHex + "01" + "00",
        "96 " + hexByte(translateMessageModeToServer(Qln::MessageMode(7))) + "2c01" + "0200" + "6869",
        "96 " + hexByte(translateMessageModeToServer(Qln::MessageMode(5))) + "0300" + "426f62" + "0200" + "6869",
        "de 09000000" "0300" "70616c" "04000000" "01",
        "7a " + coinsHex + "19" "02" "01" "00",
        "d5 03" "07000000" "01",
        "d4 05",
        "f9 ffffffff" "03" "04",
    };
    const std::string last = expected.back();
    EXPECT_FALSE(server.waitForRecord(last.substr(0, 5)).empty());
    EXPECT_EQ(requests(server), expected);

    // A colon call passes the table as the direction: refused, nothing sent;
    // talk without text sends nothing; attack(nil) is an attack on no creature.
    const std::string colon = run("local ok, err = pcall(function() g_game:walk(1) end) return err");
    EXPECT_NE(colon.find("attempt to cast a 'table' lua value to 'enum Qln::Direction'"), std::string::npos) << colon;
    EXPECT_EQ(run("g_game.talk() g_game.attack(nil) return tostring(g_game.isAttacking())"), "false");

    // The close: the server closes the window, and enables extended opcodes in the same message.
    const std::string disabled = run("g_game.getProtocolGame():sendExtendedOpcode(7, 'abc') g_game.close(bagWindow) return 1");
    EXPECT_EQ(disabled, "1");
    ASSERT_TRUE(waitFor([&] { return window->isClosed(); }));
    EXPECT_EQ(run("return tostring(bagWindow:isClosed()) .. bagWindow:getName() .. tostring(g_game.getContainer(2))"),
              "truebagnil");
    // The copy taken while it was open still holds it.
    EXPECT_EQ(run("local c = openBefore[2] openBefore = nil "
                  "return tostring(c == bagWindow) .. tostring(next(g_game.getContainers()))"),
              "truenil");
    run("g_game.getProtocolGame():sendExtendedOpcode(7, 'abc')");
    EXPECT_EQ(server.waitForRecord("32"), "32 070300616263");

    auto after = requests(server);
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    // What went out after the rows: the attack on no creature, the close, the extended opcode.
    ASSERT_EQ(after.size(), 3u) << testing::PrintToString(after);
    EXPECT_EQ(after[0].substr(0, 11), "a1 00000000");
    EXPECT_EQ(after[1], "87 02");
    EXPECT_EQ(after[2], "32 070300616263");
}

} // namespace
