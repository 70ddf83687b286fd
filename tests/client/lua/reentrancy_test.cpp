// Script handlers that change the session inside the event an operation
// raises: each operation of g_game that raises an event and then goes on,
// against the scripted game server (scenario "api"), with a handler that
// ends the session, one that clears the operation's object, and one that
// calls the operation again. The client goes on, logs no error, and leaves
// no timer of a session that has ended; a session ended inside a message
// leaves none of its creatures either.
#include "client/game/gametest.h"
#include "client/gameserver/gameserverworldtest.h"
#include "client/support/worldthings.h"
#include "framework/net/nettest.h"
#include "gameapitest.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/creature.h>

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int ClassicPing = 24;
constexpr int PendingGame = 35;
constexpr int NewWalking = 90;

enum class Kind { EndSession, Clear, Again };

const char* kindName(Kind kind)
{
    switch(kind) {
    case Kind::EndSession: return "ends the session";
    case Kind::Clear: return "clears the object";
    case Kind::Again: return "calls the operation again";
    }
    return "";
}

// An operation and one event it raises on the way.
struct Row
{
    const char* operation; // Lua; empty: the login is the operation
    const char* target;    // "g_game", a class, or a global that holds the object
    const char* event;
    const char* setUp = "";       // Lua run in the session before the handler is set
    const char* clear = nullptr;  // Lua that clears the operation's object; null: none to clear
    std::vector<int> features = {ClassicPing, NewWalking};
};

const char* const ClearPlayer = "g_map.removeThing(g_game.getLocalPlayer())";
const char* const ClearRat = "g_map.removeThing(rat)";
const char* const AutoWalk = "g_game.autoWalk({1, 1}, g_game.getLocalPlayer():getPosition())";
const char* const TileCallbacks = "g_game.enableTileThingLuaCallback(true)";

const Row Rows[] = {
    {"g_game.walk(1, false)", "g_game", "onWalk", "", ClearPlayer},
    {AutoWalk, "g_game", "onAutoWalk", "", ClearPlayer},
    {AutoWalk, "g_game", "onFollowingCreatureChange", "g_game.follow(rat)", ClearRat},
    {"g_game.stop()", "g_game", "onFollowingCreatureChange", "g_game.follow(rat)", ClearRat},
    {"g_game.attack(rat)", "g_game", "onAttackingCreatureChange", "", ClearRat},
    {"g_game.attack(rat)", "g_game", "onFollowingCreatureChange", "g_game.follow(rat)", ClearRat},
    {"g_game.follow(rat)", "g_game", "onFollowingCreatureChange", "", ClearRat},
    {"g_game.follow(rat)", "g_game", "onAttackingCreatureChange", "g_game.attack(rat)", ClearRat},
    {"g_game.cancelAttackAndFollow()", "g_game", "onFollowingCreatureChange", "g_game.follow(rat)", ClearRat},
    {"g_game.cancelAttackAndFollow()", "g_game", "onAttackingCreatureChange", "g_game.attack(rat)", ClearRat},
    {"g_game.cancelAttackAndFollow()", "g_game", "onCancelAttackAndFollow", "g_game.attack(rat)", ClearRat},
    {"g_game.use(coins)", "g_game", "onUse", "", "g_map.removeThing(coins)"},
    {"g_game.useWith(coins, rat, 0, false)", "g_game", "onUseWith", "", ClearRat},
    {"g_game.setChaseMode(1)", "g_game", "onChaseModeChange"},
    {"g_game.setFightMode(1)", "g_game", "onFightModeChange"},
    {"g_game.setSafeFight(false)", "g_game", "onSafeFightChange"},
    {"g_game.ping()", "g_game", "onPingBack"},
    {"g_game.close(bagWindow)", "bagWindow", "onClose"},
    {"g_game.safeLogout()", "g_game", "onLogout"},
    {"g_game.forceLogout()", "g_game", "onLogout"},
    // Raised by the server's messages during the login.
    {"", "ProtocolGame", "onConnect"},
    {"", "g_game", "onLogin"},
    {"", "g_game", "onGameStart", "", ClearPlayer},
    {"", "Container", "onOpen"},
    {"", "g_game", "onPendingGame", "", nullptr, {ClassicPing, NewWalking, PendingGame}},
    {"", "g_game", "onEnterGame", "", nullptr, {ClassicPing, NewWalking, PendingGame}},
    // Raised while the login's map description is read.
    {"", "LocalPlayer", "onPositionChange"},
    {"", "Creature", "onPositionChange"},
    {"", "Creature", "onAppear"},
    {"", "Creature", "onOutfitChange"},
    {"", "Creature", "onSpeedChange"},
    {"", "Creature", "onSkullChange"},
    {"", "Creature", "onShieldChange"},
    {"", "Tile", "onAddThing", TileCallbacks},
};

// What of the creatures is left on the map: a session's end takes them all.
std::vector<std::string> creaturesLeft()
{
    std::vector<std::string> left;
    for(const auto& [id, creature] : g_map.getKnownCreatures())
        left.push_back("known: " + creature->getName());
    for(const TilePtr& tile : g_map.getTiles()) {
        for(const ThingPtr& thing : tile->getCreatures())
            left.push_back("on a tile: " + static_cast<Creature&>(*thing).getName());
    }
    return left;
}

// The error lines logged while it lives, but for the fonts this test world has none of.
class ErrorCapture
{
public:
    ErrorCapture()
    {
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& text, int64_t) {
            if(level >= Fw::LogError && text.find("font '") == std::string::npos)
                lines.push_back(text);
        });
    }
    ~ErrorCapture() { g_logger.setOnLog(nullptr); }
    std::vector<std::string> lines;
};

class ScriptReentrancy : public GameApiTest
{
protected:
    void SetUp() override
    {
        GameApiTest::SetUp();
        GameServer::useTestKey();
    }
    void TearDown() override
    {
        run("rat, coins, bagWindow, fired, reentered = nil collectgarbage()");
        endWorldSession();
        GameApiTest::TearDown();
    }

    static bool timersLeft()
    {
        for(ScheduledEventPtr* event : {&GameStateAccess::pingEvent(g_game), &GameStateAccess::newPingEvent(g_game),
                                        &GameStateAccess::checkConnectionEvent(g_game)}) {
            if(*event && !(*event)->isCanceled() && !(*event)->isExecuted())
                return true;
        }
        return false;
    }
    static void setThing(const std::string& name, const Position& position, int stackPos)
    {
        push_luavalue(g_map.getThing(position, stackPos));
        luaInterface.setGlobal(name);
    }

    // The handler: notes that it ran, and does its kind's work once (the work may raise the event again).
    static std::string handler(const Row& row, Kind kind)
    {
        std::string work;
        switch(kind) {
        case Kind::EndSession: work = "if g_game.isOnline() then g_game.forceLogout() else g_game.cancelLogin() end"; break;
        case Kind::Clear: work = row.clear; break;
        case Kind::Again: work = row.operation; break;
        }
        return std::string(row.target) + "." + row.event + " = function(...) fired = true if reentered then return end reentered = true " +
               work + " end";
    }

    void runRow(const Row& row, Kind kind)
    {
        worldthings::install();
        g_map.setAwareRange(AwareRange{8, 11, 9, 10});
        GameServer server(1100, row.features, "api");
        run("fired, reentered = false, false g_game.setProtocolVersion(1100) g_game.setPingDelay(600000)");
        for(const int feature : row.features)
            g_game.enableFeature(feature);
        const std::string login =
            "g_game.loginWorld('acc', 'pw', 'World', '127.0.0.1', " + std::to_string(server.port()) + ", 'Ann', '', '', '')";
        const bool duringLogin = row.operation[0] == '\0';

        ErrorCapture errors;
        if(duringLogin) {
            run(row.setUp);
            run(handler(row, kind));
            EXPECT_EQ(run("local ok, err = pcall(function() " + login + " end) return tostring(err)"), "nil");
        } else {
            run(login);
            ASSERT_TRUE(waitFor([] { return g_game.getContainer(2) != nullptr; })) << testing::PrintToString(server.record());
            setThing("coins", Position(102, 101, 7), 1);
            setThing("rat", Position(103, 100, 7), 1);
            run("bagWindow = g_game.getContainer(2)");
            run(row.setUp);
            run(handler(row, kind));
            EXPECT_EQ(run("local ok, err = pcall(function() " + std::string(row.operation) + " end) return tostring(err)"), "nil");
        }
        EXPECT_TRUE(waitFor([this] { return run("return tostring(fired)") == "true"; })) << testing::PrintToString(server.record());

        if(kind == Kind::EndSession) {
            EXPECT_TRUE(waitFor([] { return !g_game.isOnline() && !g_game.getProtocolGame(); }));
            EXPECT_EQ(creaturesLeft(), std::vector<std::string>{});
        } else if(g_game.isOnline()) {
            // The session goes on: the client still speaks with the server.
            g_game.forceLogout();
        } else if(g_game.isLogging()) {
            g_game.cancelLogin();
        }
        EXPECT_FALSE(server.waitForRecord("end").empty()) << testing::PrintToString(server.record());
        EXPECT_FALSE(timersLeft());
        EXPECT_TRUE(errors.lines.empty()) << testing::PrintToString(errors.lines);
        run(std::string(row.target) + "." + row.event + " = nil");
        run("rat, coins, bagWindow = nil collectgarbage()");
        endWorldSession();
        // The row's features and settings stay with it.
        GameStateAccess::restoreStartState(g_game);
    }
};

} // namespace

TEST_F(ScriptReentrancy, EachOperationSurvivesEachHandlerKindOnEachEventItRaises)
{
    for(const Row& row : Rows) {
        for(const Kind kind : {Kind::EndSession, Kind::Clear, Kind::Again}) {
            if((kind == Kind::Clear && !row.clear) || (kind == Kind::Again && row.operation[0] == '\0'))
                continue;
            SCOPED_TRACE(std::string(row.operation[0] ? row.operation : "the login") + ", " + row.target + "." + row.event + ": " +
                         kindName(kind));
            runRow(row, kind);
            if(HasFatalFailure())
                return;
        }
    }
}
