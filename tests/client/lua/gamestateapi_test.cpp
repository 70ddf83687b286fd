// g_game's accessors and setters through Lua: the state before any login,
// the feature switches, the versions, what a session reset keeps and what it
// clears, and the copies the accessors hand out.
#include "client/game/gametest.h"
#include "gameapitest.h"

#include <client/game/game.h>

#include <string>

namespace {

using A = GameStateAccess;

// The login answer of protocol 860 and a world light: the game starts; a
// second light an hour later keeps the playback running.
const char* const GameStartRecording = "< 0 170100001032000182fad7\n< 3600000 82fad7\n";

// The chunk gathers the answers in one table and prints its first 34 slots by number. The bound is
// written out because # is unreliable on a table holding nils, and several accessors answer nil
// here. A new accessor needs a higher bound and one more word in the expected text.
TEST_F(GameApiTest, BeforeAnyLoginTheAccessorsAnswerTheirInitialValues)
{
    // next() on an empty table gives nil, so the two nil words right after the names stand for no
    // containers and no VIPs. The quotes put round the names keep an empty name visible in the
    // joined text.
    EXPECT_EQ(run(R"(
local g = g_game
local values = {
  g.isOnline(), g.isLogging(), g.isDead(), g.isGM(), g.canReportBugs(), g.isSafeFight(), g.canPerformGameAction(),
  g.isAttacking(), g.isFollowing(), g.isTileThingLuaCallbackEnabled(),
  g.getPing(), g.getFightMode(), g.getChaseMode(), g.getPVPMode(), g.getMaxPreWalkingSteps(),
  g.getProtocolVersion(), g.getCustomProtocolVersion(), g.getRecivedPacketsCount(), g.getRecivedPacketsSize(),
  g.getVeldaCoins(), g.getTransferableVeldaCoins(), g.getOpenPvpSituations(), g.getLastWalkDir(),
  "'" .. g.getCharacterName() .. "'", "'" .. g.getWorldName() .. "'",
  next(g.getContainers()), next(g.getVips()), #g.getGMActions(),
  g.getLocalPlayer(), g.getProtocolGame(), g.getAttackingCreature(), g.getFollowingCreature(), g.getCamPlayer(),
  g.getContainer(0),
}
local out = {}
for i = 1, 34 do out[i] = tostring(values[i]) end
return table.concat(out, " "))"),
              "false false false false false true false false false false "
              "-1 2 0 0 2 0 0 0 0 0 0 0 0 '' '' nil nil 0 nil nil nil nil nil nil");
    // The seven counters, in their order.
    EXPECT_EQ(run(R"(
local p = g_game.getUnjustifiedPoints()
local out = {}
for _, k in ipairs({"killsDay", "killsDayRemaining", "killsWeek", "killsWeekRemaining", "killsMonth",
                    "killsMonthRemaining", "skullTime"}) do out[#out + 1] = k .. "=" .. tostring(p[k]) end
return table.concat(out, ","))"),
              "killsDay=0,killsDayRemaining=0,killsWeek=0,killsWeekRemaining=0,killsMonth=0,killsMonthRemaining=0,"
              "skullTime=0");
}

// The range is closed at both ends: 0 and 130 switch on and read back, while 131 and -1 raise the
// bitset error. The refusal loop adds text only for a call that succeeds or fails differently, so
// "18,56" alone proves sixteen refusals and an untouched set. A left-out value counts as false,
// which is how setFeature(0) switches 0 off. resetFeatures() switches off 18 and 56 too, so it
// does not bring back the start-up set.
TEST_F(GameApiTest, FeatureSwitchesAnswerZeroTo130AndRefuseTheRest)
{
    // At start-up 18 and 56 alone are on.
    EXPECT_EQ(run(R"(
local on = {}
for n = 0, 130 do
  local v = g_game.getFeature(n)
  if type(v) ~= "boolean" then return "feature " .. n .. " answers " .. tostring(v) end
  if v then on[#on + 1] = n end
end
return table.concat(on, ","))"),
              "18,56");

    // A number outside 0 to 130 is a script error; the set is unchanged and the script goes on.
    EXPECT_EQ(run(R"(
local out = {}
for _, bad in ipairs({131, -1, 2^31, -2^31}) do
  for _, call in ipairs({"getFeature", "setFeature", "enableFeature", "disableFeature"}) do
    local ok, err = pcall(g_game[call], bad, true)
    if ok or not err:find("invalid bitset position", 1, true) then out[#out + 1] = call .. "(" .. bad .. ") " .. tostring(err) end
  end
end
local on = {}
for n = 0, 130 do if g_game.getFeature(n) then on[#on + 1] = n end end
out[#out + 1] = table.concat(on, ",")
return table.concat(out, "; "))"),
              "18,56");

    // Numbers keep their low 32 bits (2^32 + 5 is 5); set, enable, disable and reset.
    EXPECT_EQ(run(R"(
local g = g_game
local out = {}
g.enableFeature(2^32 + 5)
out[#out + 1] = tostring(g.getFeature(5))
g.setFeature(130, true)
out[#out + 1] = tostring(g.getFeature(130))
g.disableFeature(130)
out[#out + 1] = tostring(g.getFeature(130))
g.setFeature(0, 1)
out[#out + 1] = tostring(g.getFeature(0))
g.setFeature(0)
out[#out + 1] = tostring(g.getFeature(0))
g.resetFeatures()
local on = 0
for n = 0, 130 do if g.getFeature(n) then on = on + 1 end end
out[#out + 1] = on
return table.concat(out, " "))"),
              "true true false true false 0");
    // run() hands back the error text when a chunk fails, so the refusal can be searched for
    // without a pcall in the script.
    EXPECT_NE(run("return g_game.getFeature({})").find("attempt to cast a 'table' lua value to 'enum Qln::GameFeature'"),
              std::string::npos);
}

// With a custom version of 0 the getter falls back to the plain protocol version, 1100 at first
// and 860 at the end. 1200 and even -5 take precedence, and setProtocolVersion(860) leaves 1200
// standing. The custom OS treats zero differently: 0 is an answer of its own, and it is the
// negative -2 that brings the platform's code back.
TEST_F(GameApiTest, CustomProtocolVersionAndCustomOs)
{
    // Read before the script sets a custom code, since this is the value that -2 has to bring back
    // below.
    const std::string platformOs = run("return g_game.getOs()");
    EXPECT_EQ(run(R"(
local g = g_game
local out = {}
g.setProtocolVersion(1100)
out[#out + 1] = g.getCustomProtocolVersion()
g.setCustomProtocolVersion(1200)
out[#out + 1] = g.getCustomProtocolVersion()
g.setProtocolVersion(860)
out[#out + 1] = g.getCustomProtocolVersion() .. "/" .. g.getProtocolVersion()
g.setCustomProtocolVersion(-5)
out[#out + 1] = g.getCustomProtocolVersion()
g.setCustomProtocolVersion(0)
out[#out + 1] = g.getCustomProtocolVersion()
g.setCustomOs(30)
out[#out + 1] = g.getOs()
g.setCustomOs(0)
out[#out + 1] = g.getOs()
return table.concat(out, " "))"),
              "1100 1200 1200/860 -5 860 30 0");
    EXPECT_EQ(run("g_game.setCustomOs(-2) return g_game.getOs()"), platformOs);
    EXPECT_EQ(platformOs, "21") << "this platform's code";

    // The login connection: a flag and its address.
    run("g_game.setLoginConnectionType(true, 'ws://relay.test/game?k=1')");
    // The script's true reads back as 1 and its false as 0.
    EXPECT_EQ(A::loginConnectionType(g_game), 1);
    EXPECT_EQ(A::loginConnectionUrl(g_game), "ws://relay.test/game?k=1");
    run("g_game.setLoginConnectionType(false, '')");
    EXPECT_EQ(A::loginConnectionType(g_game), 0);
}

// The settings differ from their initial values, such as 7 pre-walking steps against 2, so a reset
// that put one back to its default would show. The protocol has to be 860 to match the recording,
// and the custom version is 1300 so that the two version getters cannot be mistaken for each
// other.
TEST_F(GameApiTest, ASessionResetClearsTheCoinsAndKeepsTheSettings)
{
    writeRecording("start.rec", GameStartRecording);
    EXPECT_EQ(run(R"(
local g = g_game
g.setVeldaCoins(10, 3)
g.setMaxPreWalkingSteps(7)
g.setPingDelay(-20)
g.ignoreServerDirection(false)
g.showRealDirection(true)
g.enableTileThingLuaCallback(true)
g.setProtocolVersion(860)
g.setCustomProtocolVersion(1300)
g.setCustomOs(40)
g.enableFeature(7)
return g.getVeldaCoins() .. "," .. g.getTransferableVeldaCoins())"),
              "10,3");
    // The next session (a playback here) starts with the reset.
    ASSERT_TRUE(playUntilOnline("start.rec"));
    // Only the coins fall, from 10 and 3 to 0 and 0; the six answers after them are the values set
    // before the session.
    EXPECT_EQ(run(R"(
local g = g_game
return table.concat({g.getVeldaCoins(), g.getTransferableVeldaCoins(), g.getMaxPreWalkingSteps(),
                     tostring(g.isTileThingLuaCallbackEnabled()), g.getProtocolVersion(), g.getCustomProtocolVersion(),
                     g.getOs(), tostring(g.getFeature(7))}, " "))"),
              "0 0 7 true 860 1300 40 true");
    // The negative delay is kept as given, not raised to zero.
    EXPECT_EQ(A::pingDelay(g_game), -20);
    EXPECT_FALSE(g_game.isIgnoringServerDirection());
    EXPECT_TRUE(g_game.isShowingRealDirection());
    // Unsigned 32 bits both ways.
    EXPECT_EQ(run("g_game.setMaxPreWalkingSteps(-1) return string.format('%d', g_game.getMaxPreWalkingSteps())"),
              "4294967295");
}

// Each table belongs to the script, while a container in it is still a reference to the object:
// the bag erased from the live map goes on answering its name.
TEST_F(GameApiTest, ContainersVipsAndGmActionsAreCopiesOfTheirMoment)
{
    // A reference to the game's own map, so the changes below alter what the accessors read.
    auto& containers = A::containers(g_game);
    containers[3] = stdext::make_shared_object<Container>(3, 8, "bag", nullptr, false, false, false, 0, 0);
    containers[1] = stdext::make_shared_object<Container>(1, 20, "backpack", nullptr, true, true, false, 0, 0);
    A::vips(g_game)[9] = VipRecord{"Ann", 1, "friend", 2, true};
    A::vips(g_game)[4] = VipRecord{"Bob", 0, "", 0, false};
    A::gmActions(g_game) = {3, 5};
    // Script globals, because a chunk's locals end with it and the live state has to change
    // between taking the copies and reading them.
    EXPECT_EQ(run("containers, vips, gm = g_game.getContainers(), g_game.getVips(), g_game.getGMActions() return 1"), "1");

    // From here the live state departs from the copies: the bag and Ann go, a box arrives and the
    // GM actions are emptied.
    containers.erase(3);
    containers[2] = stdext::make_shared_object<Container>(2, 4, "box", nullptr, false, false, false, 0, 0);
    A::vips(g_game).erase(9);
    A::gmActions(g_game).clear();

    // pairs() has no fixed order, so the container entries are sorted before the rest is appended.
    // A VIP arrives as an array of five values in the order of the record's fields. The closing
    // pair asks the live state instead: isGM() is false with the list emptied, and container 2 is
    // the box. The globals are cleared so that the copies do not outlive the test.
    EXPECT_EQ(run(R"(
local out = {}
for id, c in pairs(containers) do out[#out + 1] = id .. "=" .. c:getName() end
table.sort(out)
local v = vips[9]
out[#out + 1] = table.concat({v[1], v[2], v[3], v[4], tostring(v[5]), #v}, ",")
out[#out + 1] = vips[4][1] .. tostring(vips[4][5])
out[#out + 1] = table.concat(gm, ",")
out[#out + 1] = tostring(g_game.isGM()) .. tostring(g_game.getContainer(2) and g_game.getContainer(2):getName())
containers, vips, gm = nil, nil, nil
return table.concat(out, " "))"),
              "1=backpack 3=bag Ann,1,friend,2,true,5 Bobfalse 3,5 falsebox");
}

TEST_F(GameApiTest, NoPacketPlayerAndNoLastWalkDirectionInAnyState)
{
    // One chunk serves both states, so the answers before and during a session are compared with
    // the same text.
    const std::string check = "return tostring(g_game.getCamPlayer()) .. g_game.getLastWalkDir()";
    EXPECT_EQ(run(check), "nil0");
    // Online, while a recording plays.
    writeRecording("start.rec", GameStartRecording);
    run("g_game.setProtocolVersion(860)");
    ASSERT_TRUE(playUntilOnline("start.rec"));
    // Playback has a protocol game and a local player of its own, so the nil from getCamPlayer()
    // below is not for want of a session.
    EXPECT_TRUE(g_game.getProtocolGame());
    EXPECT_EQ(run("return tostring(g_game.isOnline()) .. tostring(g_game.getLocalPlayer():getClassName())"),
              "trueLocalPlayer");
    EXPECT_EQ(run(check), "nil0");
}

} // namespace
