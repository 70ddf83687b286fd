/*
 * Calls the process methods of g_game directly and checks the script events they raise and the
 * state they leave. The fixture logs in to a loopback peer and sets the Lua g_game to a table that
 * answers names starting with "on" with a recorder, which appends lines such as
 * "onTextMessage|17|a|b" to gameEvents. Tests compare whole lists of these lines in order, so the
 * log is cleared between steps whose events must not mix.
 */
#include "client/game/gametest.h"
#include "client/game/gamesessiontest.h"
#include "client/support/gameeventlog.h"

#include <client/things/item.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using A = GameStateAccess;
using Events = std::vector<std::string>;

// g_game in a session where game actions are possible (online, connected,
// alive); every event is recorded with its tables written out in full
// (objects as "object").
class GameResponses : public GameSessionTest
{
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        gameeventlog::install();
        // table.maxn finds the highest numeric index, so a list with a nil hole keeps its places:
        // {nil, "rope", 50} gives "{nil,rope,50}". Tables without positive numeric keys are
        // written as key=value, sorted because pairs has no fixed order. select('#') likewise
        // keeps nil arguments, even trailing ones.
        runLuaChunk(R"(
            local function show(v)
                if type(v) == 'userdata' then return 'object' end
                if type(v) ~= 'table' then return tostring(v) end
                local parts = {}
                local n = table.maxn(v)
                if n > 0 then
                    for i = 1, n do parts[#parts + 1] = show(v[i]) end
                else
                    local keys = {}
                    for k in pairs(v) do keys[#keys + 1] = tostring(k) end
                    table.sort(keys)
                    for _, k in ipairs(keys) do parts[#parts + 1] = k .. '=' .. show(v[k] or v[tonumber(k)]) end
                end
                return '{' .. table.concat(parts, ',') .. '}'
            end
            g_game = setmetatable({}, {__index = function(_, name)
                if name:sub(1, 2) ~= 'on' then return nil end
                return function(...)
                    local parts = {name}
                    for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
                    gameEvents[#gameEvents + 1] = table.concat(parts, '|')
                end
            end})
        )");
        login();
        ASSERT_TRUE(connect());
        // Nothing here makes the peer answer the login, so the online flag is set by hand; the
        // next check proves that connection and flag together are enough to act.
        A::online(g_game) = true;
        ASSERT_TRUE(g_game.canPerformGameAction());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the session ends while the event log is still installed.
        GameSessionTest::TearDown();
        gameeventlog::uninstall();
    }
    static Events events() { return gameeventlog::events(); }
};

TEST_F(GameResponses, EachForwardsItsArgumentsInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void()> respond;
        // The one line the call must log, with its arguments in the order scripts receive them.
        const char* event;
    };
    const ItemPtr coin = Item::create(0, 1);
    // Values are picked to show conversion losses: 5000000000 and 6000000000 need more than 32
    // bits, and 4000000000 does not fit a signed 32-bit integer. A null item and a default
    // Position must reach scripts as nil, and an empty item list as an empty table.
    const Case cases[] = {
        {"helpers", [] { g_game.processPlayerHelpers(4); }, "onPlayerHelpersUpdate|4"},
        {"text", [] { g_game.processTextMessage(Qln::MessageMode(17), "a", "b"); }, "onTextMessage|17|a|b"},
        {"channels", [] { g_game.processChannelList({{1, "World"}, {2, "Trade"}}); }, "onChannelList|{{1,World},{2,Trade}}"},
        {"open channel", [] { g_game.processOpenChannel(5, "x"); }, "onOpenChannel|5|x"},
        {"private channel", [] { g_game.processOpenPrivateChannel("bob"); }, "onOpenPrivateChannel|bob"},
        {"own private channel", [] { g_game.processOpenOwnPrivateChannel(6, "mine"); }, "onOpenOwnPrivateChannel|6|mine"},
        {"close channel", [] { g_game.processCloseChannel(7); }, "onCloseChannel|7"},
        {"violation channel", [] { g_game.processRuleViolationChannel(8); }, "onRuleViolationChannel|8"},
        {"violation remove", [] { g_game.processRuleViolationRemove("a"); }, "onRuleViolationRemove|a"},
        {"violation cancel", [] { g_game.processRuleViolationCancel("b"); }, "onRuleViolationCancel|b"},
        {"violation lock", [] { g_game.processRuleViolationLock(); }, "onRuleViolationLock"},
        {"tutorial hint", [] { g_game.processTutorialHint(3); }, "onTutorialHint|3"},
        {"add flag", [] { g_game.processAddAutomapFlag(Position(1, 2, 7), 4, "d"); }, "onAddAutomapFlag|{x=1,y=2,z=7}|4|d"},
        {"remove flag", [] { g_game.processRemoveAutomapFlag(Position(), 4, "d"); }, "onRemoveAutomapFlag|nil|4|d"},
        {"NPC trade", [] { g_game.processOpenNpcTrade({{nullptr, "rope", 50, 5000000000ull, 7}}); },
         "onOpenNpcTrade|{{nil,rope,50,5000000000,7}}"},
        {"player goods", [&] { g_game.processPlayerGoods(6000000000ull, {{coin, 3}, {nullptr, 2}}); },
         "onPlayerGoods|6000000000|{{object,3},{nil,2}}"},
        {"own trade", [&] { g_game.processOwnTrade("Bob", {coin}); }, "onOwnTrade|Bob|{object}"},
        {"counter trade", [] { g_game.processCounterTrade("Al", {}); }, "onCounterTrade|Al|{}"},
        {"edit list", [] { g_game.processEditList(4000000000u, 2, "t"); }, "onEditList|4000000000|2|t"},
        {"quest log", [] { g_game.processQuestLog({{1, "q", true}}); }, "onQuestLog|{{1,q,true}}"},
        {"quest line", [] { g_game.processQuestLine(9, {{"m", "d", 3}}); }, "onQuestLine|9|{{m,d,3}}"},
        {"modal dialog", [] { g_game.processModalDialog(1, "t", "m", {{1, "ok"}}, 5, 6, {{2, "c"}}, true); },
         "onModalDialog|1|t|m|{{1,ok}}|5|6|{{2,c}}|true"},
        {"GM actions", [] { g_game.processGMActions({1, 0, 255}); }, "onGMActions|{1,0,255}"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameeventlog::clear();
        c.respond();
        // Comparing the whole list also fails a response that raises a second event or none.
        EXPECT_EQ(events(), Events{c.event});
    }
    // Left by the table's last row: the actions are stored as well as forwarded.
    EXPECT_EQ(g_game.getGMActions(), (std::vector<uint8_t>{1, 0, 255}));
}

TEST_F(GameResponses, ModesRaiseAllFourEvenWhenRepeatedAndAFailingHandlerStopsNoOther)
{
    // Passing the current values back changes nothing, yet all four events are expected.
    g_game.processPlayerModes(g_game.getFightMode(), g_game.getChaseMode(), g_game.isSafeFight(), g_game.getPVPMode());
    EXPECT_EQ(events(), (Events{"onFightModeChange|2", "onChaseModeChange|0", "onSafeFightChange|true", "onPVPModeChange|0"}));

    gameeventlog::clear();
    // rawset puts the handler in the table itself, and __index is consulted for absent keys alone,
    // so this one event now fails while the others still reach the recorder.
    runLuaChunk("rawset(g_game, 'onFightModeChange', function() error('fight mode failed') end)");
    LogCapture log;
    g_game.processPlayerModes(1, 1, false, 3);
    EXPECT_EQ(log.count("fight mode failed"), 1);
    EXPECT_EQ(events(), (Events{"onChaseModeChange|1", "onSafeFightChange|false", "onPVPModeChange|3"}));
    // The new modes are stored even though the first handler raised an error.
    EXPECT_EQ(g_game.getFightMode(), 1);
    EXPECT_EQ(g_game.getChaseMode(), 1);
    EXPECT_FALSE(g_game.isSafeFight());
    EXPECT_EQ(g_game.getPVPMode(), 3);
}

TEST_F(GameResponses, UnjustifiedPointsAndPvpSituationsActOnlyOnAChangeWhileAbleToAct)
{
    g_game.enableFeature(68);
    UnjustifiedPoints skull;
    skull.skullTime = 3;
    UnjustifiedPoints kills = skull;
    kills.killsWeek = 2;
    struct Case
    {
        const char* name;
        bool feature68;
        bool online;
        UnjustifiedPoints points;
        int situations;
        Events events;
    };
    // The rows share g_game and build on each other: the second stores skull and 2, which the
    // third repeats without an event. The last two offer new points, but the feature or the online
    // flag is off. With feature 68 off the situations stay at 2, so that row tests the points
    // alone.
    const Case cases[] = {
        {"the stored values", true, true, {}, 0, {}},
        {"skull time alone", true, true, skull, 2,
         {"onUnjustifiedPointsChange|{killsDay=0,killsDayRemaining=0,killsMonth=0,killsMonthRemaining=0,killsWeek=0,"
          "killsWeekRemaining=0,skullTime=3}",
          "onOpenPvpSituationsChange|2"}},
        {"the same again", true, true, skull, 2, {}},
        {"feature 68 off", false, true, kills, 2, {}},
        {"no game action possible", true, false, kills, 5, {}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setFeature(68, c.feature68);
        A::online(g_game) = c.online;
        gameeventlog::clear();
        const UnjustifiedPoints before = g_game.getUnjustifiedPoints();
        const int situationsBefore = g_game.getOpenPvpSituations();
        g_game.processUnjustifiedPoints(c.points);
        g_game.processOpenPvpSituations(c.situations);
        EXPECT_EQ(events(), c.events);
        // A row that expects events must store both new values; any other must leave both as they
        // were before the calls.
        const bool acted = !c.events.empty();
        EXPECT_EQ(g_game.getUnjustifiedPoints(), acted ? c.points : before);
        EXPECT_EQ(g_game.getOpenPvpSituations(), acted ? c.situations : situationsBefore);
    }
    // g_game outlives the test, so the 2 stored by the table is cleared. The last row left it
    // offline, where processOpenPvpSituations has no effect, hence the direct access.
    A::openPvpSituations(g_game) = 0;
}

TEST_F(GameResponses, VipStatesChangeOnlyKnownEntriesAndAddsOverwrite)
{
    // No entry has id 7 yet, so the change neither creates one nor raises an event.
    g_game.processVipStateChange(7, 1);
    EXPECT_TRUE(g_game.getVips().empty());
    EXPECT_TRUE(events().empty());

    g_game.processVipAdd(7, "Ann", 0, "friend", 2, true);
    // The same id again replaces the whole record, not just the name, and still raises onAddVip.
    g_game.processVipAdd(7, "Bea", 1, "", 3, false);
    g_game.processVipStateChange(7, 2);
    g_game.processVipAdd(4000000000u, "Cid", 0, "", 0, false);
    EXPECT_EQ(events(), (Events{"onAddVip|7|Ann|0|friend|2|true", "onAddVip|7|Bea|1||3|false", "onVipStateChange|7|2",
                                "onAddVip|4000000000|Cid|0||0|false"}));
    ASSERT_EQ(g_game.getVips().size(), 2u);
    // Name, description and the last two fields come from the second add; state 2 comes from the
    // later change, which replaced Bea's 1.
    EXPECT_EQ(g_game.getVips().at(7), (VipRecord{"Bea", 2, "", 3, false}));
    EXPECT_EQ(g_game.getVips().count(4000000000u), 1u);
}

TEST_F(GameResponses, DeathStopsGameActionsUntilTheReset)
{
    g_game.processDeath(1, 80);
    EXPECT_EQ(events(), (Events{"onDeath|1|80"}));
    EXPECT_TRUE(g_game.isDead());
    EXPECT_FALSE(g_game.canPerformGameAction());
    // The dead flag lasts until this reset, which clears it without a new login.
    g_game.resetGameStates();
    EXPECT_FALSE(g_game.isDead());
}

} // namespace
