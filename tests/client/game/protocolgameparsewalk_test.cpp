/*
 * Feeds opcodes 69, 181 and 70, which refuse a walk, to the client's parser and checks what
 * reaches the game's two counters and the local player. The fixture loads a creature type and
 * clears the game features, because the layout or effect of these messages depends on feature 90.
 * One test runs a table in which a predicted step east precedes each message; the other takes the
 * local player away and expects log entries, with the bytes still consumed.
 */
#include "client/game/parsertest.h"

#include "client/support/worldthings.h"
#include "framework/core/testclock.h"
#include "framework/net/nettest.h"

#include <client/map/map.h>
#include <client/things/localplayer.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>

#include <string>
#include <vector>

namespace {

// With one creature type loaded, so that the player's steps can be animated.
class WalkRefusalParser : public ParserTest
{
protected:
    void SetUp() override
    {
        ParserTest::SetUp();
        worldthings::install();
        g_game.resetFeatures();
    }
    void TearDown() override
    {
        // The walk's timers run out: they hold the player.
        player->stopWalk();
        clock.advanceMillis(1000);
        g_dispatcher.poll();
        ParserTest::TearDown();
        g_things.terminate();
        g_game.setClientVersion(0);
    }

    TestClock clock;
};

constexpr int NewWalking = 90;
constexpr int PendingGame = 35; // keeps the game start out of these messages

struct RefusalRow
{
    const char* name;
    bool newWalking;
    ServerMessageWriter message;
    uint32_t walkCounter;
    uint32_t predictiveCancelCounter;
    bool predictionKept;
    Qln::Direction direction;
};

} // namespace

TEST_F(WalkRefusalParser, RefusalsReachTheLocalPlayerAndCountTheirSteps)
{
    const Position start(100, 100, 7);
    // The rows that read nothing append opcode 21: a handler that took one byte would swallow that
    // opcode and leave the text to be read as messages. Direction 3 is west, so only the row where
    // 181 applies ends facing west; 69 and 70 carry the same byte and leave the player facing
    // east.
    const RefusalRow rows[] = {
        {"69 with the new walking", true, ServerMessageWriter().opcode(69).u8(3), 1, 0, false, Qln::East},
        {"69 without it reads nothing", false, ServerMessageWriter().opcode(69).opcode(21).string("next"), 0, 0, true,
         Qln::East},
        {"181 turns the player", false, ServerMessageWriter().opcode(181).u8(3), 0, 0, false, Qln::West},
        {"181 with the new walking is read past", true, ServerMessageWriter().opcode(181).u8(3), 0, 0, true, Qln::East},
        {"70 for the predicted step", true, ServerMessageWriter().opcode(70).position(Position(101, 100, 7)).u8(3), 1, 1,
         false, Qln::East},
        {"70 for another position", true, ServerMessageWriter().opcode(70).position(Position(100, 90, 7)).u8(3), 0, 1, true,
         Qln::East},
        {"70 without the new walking reads nothing", false, ServerMessageWriter().opcode(70).opcode(21).string("next"), 0, 0,
         true, Qln::East},
    };
    g_game.enableFeature(PendingGame);
    LogCapture log;
    for(const RefusalRow& row : rows) {
        g_game.setFeature(NewWalking, row.newWalking);
        // The rows share one g_game, so the counters start from zero for the expected values to
        // hold per message.
        GameStateAccess::walkCounter(g_game) = 0;
        GameStateAccess::predictiveCancelCounter(g_game) = 0;
        player->stopWalk();
        player->setPosition(start);
        player->setSpeed(g_map, 100);
        // Predicts the step from (100, 100, 7) to (101, 100, 7). Opcode 70 raises the walk counter
        // and drops the prediction only when it names that target.
        player->preWalk(g_map, Qln::East);

        parse(row.message);
        EXPECT_EQ(g_game.getWalkCounter(), row.walkCounter) << row.name;
        EXPECT_EQ(g_game.getPredictiveCancelCounter(), row.predictiveCancelCounter) << row.name;
        EXPECT_EQ(player->isPreWalking(), row.predictionKept) << row.name;
        EXPECT_EQ(player->getDirection(), row.direction) << row.name;
    }
    EXPECT_EQ(log.count("ProtocolGame parse message exception"), 0);
    player->stopWalk();
}

TEST_F(WalkRefusalParser, WithoutALocalPlayerTheRefusalsAreLogged)
{
    // Only the game's reference goes; the fixture's player stays, and TearDown still stops its
    // walk.
    GameStateAccess::localPlayer(g_game) = nullptr;
    g_game.enableFeature(PendingGame);
    LogCapture log;
    g_game.enableFeature(NewWalking);
    parse(ServerMessageWriter().opcode(69).u8(1).opcode(70).position(Position(1, 2, 7)).u8(1));
    g_game.disableFeature(NewWalking);
    parse(ServerMessageWriter().opcode(181).u8(1).opcode(21).string("next"));
    EXPECT_EQ(log.count("no local player"), 3);
    for(const char* handler :
        {"ProtocolGame::parseWalkCancel", "ProtocolGame::parsePredictiveCancelWalk", "ProtocolGame::parseCancelWalk"})
        EXPECT_EQ(log.count(handler), 1) << handler;
    EXPECT_EQ(g_game.getWalkCounter(), 1u);
    EXPECT_EQ(g_game.getPredictiveCancelCounter(), 1u);
    // This event arrives only if 181 consumed its direction byte without a player.
    EXPECT_EQ(events().back(), "onLoginAdvice|next");
}
