/*
 * Checks what the walking calls of g_game send to the server, which script events they raise and
 * how they leave the player's own pre-walk. The fixture puts recorders in a Lua g_game table. A
 * test makes a call, then reads protocol->take() for the messages sent and events() for the events
 * raised; both hand over what has gathered since the last read, so leftovers must be drained
 * first. The online flag, the two walk counters and feature 90 live outside the fixture, so the
 * tests set the ones they rely on.
 */
#include "client/game/gametest.h"
#include "client/support/servermessagewriter.h"
#include "client/things/walkingtest.h"
#include "support/luarun.h"

#include <client/game/game.h>
#include <client/map/map.h>

#include <framework/core/extras.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// With this feature on, steps and paths both travel as opcode 69 with counters and a start
// position. With it off, a step is a bare opcode such as 102 and a path is opcode 100. Stopping
// sends 105 either way.
constexpr int NewWalking = 90;

// The walking requests of g_game, with its script events recorded.
class GameWalking : public WalkingTest
{
protected:
    void SetUp() override
    {
        WalkingTest::SetUp();
        // The nil fills a first argument that the recorded text leaves out, so walk(East, false)
        // is read back as "onWalk(1,false)". Other events of g_game have no recorder here; a test
        // that needs one adds it to this table.
        luaInterface.loadBuffer("g_game = {} for _, name in ipairs({'onWalk', 'onAutoWalk'}) do "
                                "g_game[name] = function(...) recorder(name)(nil, ...) end end",
                                "=gamewalking");
        luaInterface.call(0, 0);
    }
    void TearDown() override
    {
        // g_game outlives the test, so a creature still followed would carry over into the next
        // one.
        g_game.setFollowingCreature(nullptr);
        luaInterface.loadBuffer("g_game = nil", "=gamewalking");
        luaInterface.call(0, 0);
        WalkingTest::TearDown();
    }

    // The player follows a creature that stands on the map.
    void followSomeone()
    {
        // (103, 103) lies off the tile at (101, 100), which the request rows walk onto, wall up
        // and clean.
        CreaturePtr followed = newCreature();
        g_map.addThing(followed, at(103, 103));
        g_game.setFollowingCreature(followed);
    }
    static std::string path(int opcode, int count, int code)
    {
        // The count is a single byte here, followed by one code per step: path(100, 1, 7) is 100,
        // 1, 7, a path of one step south.
        std::string message = bytes({opcode, count});
        message.append(std::size_t(count), char(code));
        return message;
    }
    // Opcode 69 from (x, 100, 7) with both counters 0, as many steps of one code.
    static std::string newWalk(int x, int mode, int count, int code)
    {
        // Layout: opcode, step counter and cancel counter in four bytes each, x and y in two bytes
        // each, z, mode, then a two-byte count, low byte first. A count of 4097 is written as 1,
        // 16. Only the low byte of x is filled in, so x must stay below 256.
        std::string message = bytes({69, 0, 0, 0, 0, 0, 0, 0, 0, x, 0, 100, 0, 7, mode, count & 0xFF, count >> 8});
        message.append(std::size_t(count), char(code));
        return message;
    }
};

using Directions = std::vector<Qln::Direction>;

// One request with its whole outcome. Whatever setUp sends or raises is thrown away before the
// request runs, and messages must match exactly and in order, so an empty list means that nothing
// may be sent.
struct RequestRow
{
    const char* name;
    bool newWalking;
    std::function<void()> setUp;
    std::function<void()> request;
    std::vector<std::string> messages;
    const char* events; // null: not compared
    std::function<bool()> check = [] { return true; };
};

} // namespace

TEST_F(GameWalking, RequestsSendTheirMessages)
{
    const auto none = [] {};
    // Lengths on both sides of the two limits: 127 steps is the longest path sent the old way and
    // 4097 the longest with the new walking. One step more sends nothing and raises no event.
    const Directions east127(127, Qln::East);
    const Directions east128(128, Qln::East);
    const Directions east4097(4097, Qln::East);
    const Directions east4098(4098, Qln::East);
    // The mode byte tells how the request was made: 1 for a pre-walked step, 0 for one that was
    // not, 5 for a path whose first step the player can start at once, and 4 for a path that
    // starts elsewhere, meets a wall or comes while the player is already walking.
    const RequestRow rows[] = {
        {"walk east", false, none, [] { g_game.walk(Qln::East, false); }, {bytes({102})}, "onWalk(1,false)",
         [] { return g_game.getLastWalkDir() == Qln::East; }},
        {"walk south-west", false, none, [] { g_game.walk(Qln::SouthWest, false); }, {bytes({108})}, "onWalk(6,false)"},
        {"walk an invalid direction", false, none, [] { g_game.walk(Qln::Direction(8), false); }, {}, "onWalk(8,false)"},
        {"walk a pre-walked step, new walking", true,
         [this] {
             GameStateAccess::walkCounter(g_game) = 5;
             GameStateAccess::predictiveCancelCounter(g_game) = 2;
             preWalkDone(Qln::East);
             player->preWalk(g_map, Qln::East);
         },
         [] { g_game.walk(Qln::East, true); },
         {bytes({69, 5, 0, 0, 0, 2, 0, 0, 0, 101, 0, 100, 0, 7, 1, 1, 0, 1})}, "onWalk(1,true)"},
        {"walk an invalid direction, new walking", true, none, [] { g_game.walk(Qln::Direction(8), false); },
         {bytes({69, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 100, 0, 7, 0, 1, 0, 0})}, "onWalk(8,false)"},
        {"walk offline", false, [] { GameStateAccess::online(g_game) = false; }, [] { g_game.walk(Qln::East, false); }, {},
         ""},
        {"auto-walk nothing", false, none, [this] { g_game.autoWalk({}, at(100, 100)); }, {}, ""},
        {"auto-walk 127 steps", false, none, [&] { g_game.autoWalk(east127, at(100, 100)); }, {path(100, 127, 1)}, nullptr,
         [this] { return player->isPreWalking() && player->isServerWalking(); }},
        {"auto-walk 128 steps", false, none, [&] { g_game.autoWalk(east128, at(100, 100)); }, {}, "",
         [this] { return !player->isPreWalking(); }},
        {"auto-walk 4097 steps, new walking", true, none, [&] { g_game.autoWalk(east4097, at(100, 100)); },
         {newWalk(100, 5, 4097, 1)}, nullptr},
        {"auto-walk 4098 steps, new walking", true, none, [&] { g_game.autoWalk(east4098, at(100, 100)); }, {}, ""},
        {"auto-walk from another position", true, none, [this] { g_game.autoWalk({Qln::East, Qln::East}, at(99, 100)); },
         {newWalk(99, 4, 2, 1)}, "onAutoWalk({1,1})", [this] { return !player->isPreWalking(); }},
        {"auto-walk onto a wall", true, [] { placeWall(101, 100); }, [this] { g_game.autoWalk({Qln::East}, at(100, 100)); },
         {newWalk(100, 4, 1, 1)}, "onAutoWalk({1})"},
        {"auto-walk while walking", true, [this] { player->preWalk(g_map, Qln::South); },
         [this] { g_game.autoWalk({Qln::East}, at(100, 101)); }, {bytes({69, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 101, 0, 7, 4, 1, 0, 1})},
         "onAutoWalk({1})"},
        {"auto-walk while following", false, [this] { followSomeone(); },
         [this] { g_game.autoWalk({Qln::South}, at(100, 100)); }, {bytes({162, 0, 0, 0, 0}), path(100, 1, 7)},
         "onAutoWalk({2})", [] { return !g_game.isFollowing(); }},
        {"turn north", false, none, [] { g_game.turn(Qln::North); }, {bytes({111})}, ""},
        {"turn north-east", false, none, [] { g_game.turn(Qln::NorthEast); }, {}, "",
         [this] { return player->getDirection() == Qln::South; }},
        {"turn north-east, new walking", true, none, [] { g_game.turn(Qln::NorthEast); }, {}, "",
         [this] { return player->getDirection() == Qln::NorthEast; }},
        {"turn an invalid direction, new walking", true, none, [] { g_game.turn(Qln::Direction(9)); }, {}, "",
         [this] { return player->getDirection() == Qln::Direction(9); }},
        {"stop", false, none, [] { g_game.stop(); }, {bytes({105})}, ""},
        {"stop while following", true, [this] { followSomeone(); }, [] { g_game.stop(); },
         {bytes({162, 0, 0, 0, 0}), bytes({105})}, ""},
        {"stop keeps the player's walk", true, [this] { player->preWalk(g_map, Qln::East); }, [] { g_game.stop(); },
         {bytes({105})}, "", [this] { return player->isPreWalking(); }},
    };
    // Every row starts from the same state, because a row may go offline, raise the counters,
    // follow a creature or build a wall.
    for(const RequestRow& row : rows) {
        g_game.setFeature(NewWalking, row.newWalking);
        GameStateAccess::online(g_game) = true;
        GameStateAccess::walkCounter(g_game) = 0;
        GameStateAccess::predictiveCancelCounter(g_game) = 0;
        // The end of each pass cleans this tile, wall included, so its ground has to be laid again
        // before the player is made.
        placeGround(101, 100, 101, 100);
        newPlayer();
        row.setUp();
        // Drains what the preparation caused, so that the comparison below sees the request alone.
        protocol->take();
        events();

        row.request();
        EXPECT_EQ(protocol->take(), row.messages) << row.name;
        const std::string raised = events();
        if(row.events) {
            EXPECT_EQ(raised, row.events) << row.name;
        }
        EXPECT_TRUE(row.check()) << row.name;
        g_game.setFollowingCreature(nullptr);
        g_map.cleanTile(at(101, 100));
    }
}

TEST_F(GameWalking, TracesWithTheSwitchAndTheTooLongPath)
{
    std::vector<std::string> lines;
    // The callback holds a reference to the local lines, so it has to be taken off the logger
    // before the test returns.
    g_logger.setOnLog([&lines](Fw::LogLevel, const std::string& text, int64_t) { lines.push_back(text); });
    for(const bool on : {true, false}) {
        g_extras.debugWalking = on;
        GameStateAccess::online(g_game) = true;
        g_game.walk(Qln::North, false);
        g_game.autoWalk({Qln::North}, at(100, 100));
        g_game.autoWalk(Directions(128, Qln::North), at(100, 100));
        // Offline, stop still leaves its trace but sends nothing, while walk leaves neither a
        // trace nor a message.
        GameStateAccess::online(g_game) = false;
        g_game.stop();
        g_game.walk(Qln::North, false);
        poll();
        // The path of 128 steps is refused before its own trace, which is why autoWalk appears
        // once. The error is logged whether the switch is on or off.
        const std::vector<std::string> traced = {"[1000000] Game::walk", "[1000000] Game::autoWalk", "ERROR: Auto walk path too great",
                                                 "[1000000] Game::stop"};
        EXPECT_EQ(lines, on ? traced : std::vector<std::string>{"ERROR: Auto walk path too great"}) << on;
        lines.clear();
    }
    g_extras.debugWalking = false;
    g_logger.setOnLog(nullptr);
    EXPECT_EQ(protocol->take().size(), 4u) << "the step and the path, twice";
}

TEST_F(GameWalking, ServerRowsCountTheStepsAndRefuseThem)
{
    protocol->setGameInitialized();
    const auto parse = [this](const ServerMessageWriter& message) { protocol->parseMessage(message.message()); };
    g_game.enableFeature(NewWalking);
    GameStateAccess::walkCounter(g_game) = 0;
    GameStateAccess::predictiveCancelCounter(g_game) = 0;

    // Opcode 71 carries a step id and lifts the counter to it, here from 0 to 10.
    parse(ServerMessageWriter().opcode(71).u32(10));
    EXPECT_EQ(g_game.getWalkCounter(), 10u);
    player->preWalk(g_map, Qln::East);
    // An accepted step, opcode 69, adds one to the counter and ends the pre-walk.
    parse(ServerMessageWriter().opcode(69).u8(Qln::East));
    EXPECT_EQ(g_game.getWalkCounter(), 11u);
    EXPECT_FALSE(player->isPreWalking());
    player->preWalk(g_map, Qln::East);
    // The position names the tile being pre-walked, so this refusal raises both counters, to 12
    // and 1. The id 5 that follows is below 12 and is ignored.
    parse(ServerMessageWriter().opcode(70).position(at(101, 100)).u8(Qln::East).opcode(71).u32(5));
    EXPECT_EQ(g_game.getWalkCounter(), 12u) << "a cancel counts; a lower id does not lower the counter";
    EXPECT_EQ(g_game.getPredictiveCancelCounter(), 1u);
    events();
    // No step is under way to (90, 90), so only the cancel counter moves, from 1 to 2.
    parse(ServerMessageWriter().opcode(70).position(at(90, 90)).u8(Qln::East).opcode(181).u8(Qln::West));
    EXPECT_EQ(g_game.getWalkCounter(), 12u) << "no pre-walk there";
    EXPECT_EQ(g_game.getPredictiveCancelCounter(), 2u);
    EXPECT_EQ(events().find("onCancelWalk"), std::string::npos) << "181 is read past with the new walking";

    g_game.disableFeature(NewWalking);
    newPlayer();
    player->preWalk(g_map, Qln::East);
    // Without the feature the same opcode 181 does cancel: it raises the event and turns the
    // player west, yet leaves the step counter alone.
    parse(ServerMessageWriter().opcode(181).u8(Qln::West));
    EXPECT_NE(events().find("onCancelWalk"), std::string::npos);
    EXPECT_EQ(player->getDirection(), Qln::West);
    EXPECT_EQ(g_game.getWalkCounter(), 12u);
    EXPECT_TRUE(protocol->take().empty());
}

TEST_F(GameWalking, ADeathWhoseWalkStopEndsTheSessionRaisesNoDeath)
{
    luaInterface.bindGlobalFunction("endSession", [] { g_game.forceLogout(); });
    runLuaChunk("g_game.onDeath = function(...) recorder('onDeath')(nil, ...) end");
    // The compiled chunk stays on the Lua stack, and setField takes it from there as the player's
    // onWalkFinish handler.
    luaInterface.loadBuffer("endSession()", "=onWalkFinish");
    player->setField("onWalkFinish");
    player->preWalk(g_map, Qln::East);
    // The handler runs only if there is a walk to stop; without one the death would never reach
    // endSession.
    ASSERT_TRUE(player->isWalking());

    // Processing the death stops the walk, which runs the handler and logs out in the middle of
    // the call. The rest of processDeath must then neither mark the ended session dead nor raise
    // onDeath.
    g_game.processDeath(0, 0);
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.isDead());
    EXPECT_EQ(events().find("onDeath"), std::string::npos);
    runLuaChunk("endSession = nil");
}
