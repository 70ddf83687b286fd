/*
 * Checks how the local player walks ahead of the server. preWalk adds a predicted step; the server
 * then confirms it through walk(), moves the player elsewhere, or refuses it through cancelWalk()
 * or predictiveCancelWalk(). The tests follow the list of pending predictions, the running step,
 * the events and the walk matrix through these paths. The clock moves only when a test advances
 * it, and steps end by time, so the order of advances and server moves is what each test is about.
 */
#include "walkingtest.h"

#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/sessionstate.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/core/logger.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using LocalPlayerCanWalk = WalkingTest;
using LocalPlayerConfirmation = WalkingTest;
using LocalPlayerRefusal = WalkingTest;
using LocalPlayerWalkMatrix = WalkingTest;
using LocalPlayerWalkingTrace = WalkingTest;

constexpr int NewWalking = 90;

// The question is always whether a step east is allowed. newWalking is applied before setUp runs,
// and ignoreLock is handed to canWalk.
struct CanWalkRow
{
    const char* name;
    bool newWalking;
    std::function<void()> setUp;
    bool ignoreLock;
    bool expected;
};

} // namespace

TEST_F(LocalPlayerCanWalk, ChecksInOrder)
{
    // A predicted step whose time has run out but which the server has not confirmed.
    const auto east = [this] { preWalkDone(Qln::East); };
    // Each row changes one condition. A finished but unconfirmed step allows another only with the
    // new walking, only while fewer steps are pending than the maximum, and only if the predicted
    // tile exists and can be walked on: two pending steps fail under a maximum of 2 and pass under
    // 3.
    const CanWalkRow rows[] = {
        {"idle", false, [] {}, false, true},
        {"walk locked", false, [this] { player->lockWalk(100); }, false, false},
        {"walk lock ignored", false, [this] { player->lockWalk(100); }, true, true},
        {"speed 0", false, [this] { player->setSpeed(g_map, 0); }, false, false},
        {"a server-driven step running", false, [this] { serverMove(at(101, 100)); }, false, true},
        {"a step running, not server walking", false, [this] { serverMove(at(101, 100)); player->finishServerWalking(); },
         false, false},
        {"a step whose time is over but that has not ended", false,
         [this] {
             // Only the clock moves in this row and nothing is polled, so the step's time is over
             // while its end has not been handled.
             serverMove(at(101, 100));
             player->finishServerWalking();
             m_clock->advanceMillis(StepMillis);
         },
         false, false},
        {"a predicted step still running", true, [this] { player->preWalk(g_map, Qln::East); player->startServerWalking(); }, false,
         false},
        {"a predicted step done", true, east, false, true},
        {"a predicted step done onto a blocking tile", true,
         [&] { east(); g_map.getTile(at(101, 100))->setBlocking(true); }, false, false},
        {"a predicted step done, without the new walking", false, east, false, false},
        {"two predicted steps, the maximum", true, [&] { east(); east(); }, false, false},
        {"two predicted steps under a maximum of three", true,
         [&] { g_session.maxPreWalkingSteps = 3; east(); east(); }, false, true},
        {"a diagonal predicted step", true, [this] { player->preWalk(g_map, Qln::NorthEast); advance(3 * StepMillis); }, false,
         false},
        {"the predicted tile gone", true, [&] { east(); g_map.cleanTile(at(101, 100)); }, false, false},
        {"the predicted tile not walkable", true, [&] { east(); placeWall(101, 100); }, false, false},
    };
    // Everything a row may alter is set afresh: one row raises the maximum to 3, others block,
    // wall or remove the tile to the east. The settings come before setUp so that the row has the
    // last word.
    for(const CanWalkRow& row : rows) {
        writableFeatures().set(NewWalking, row.newWalking);
        g_session.maxPreWalkingSteps = 2;
        placeGround(101, 100, 101, 100);
        newPlayer();
        row.setUp();
        EXPECT_EQ(player->canWalk(g_map, Qln::East, row.ignoreLock), row.expected) << row.name;
        // Takes away a wall or a blocked tile left by the row, so the next round starts from new
        // ground.
        g_map.cleanTile(at(101, 100));
    }
}

TEST_F(LocalPlayerCanWalk, ADiagonalPredictionWaitsForTheServer)
{
    writableFeatures().set(NewWalking, true);
    player->preWalk(g_map, Qln::NorthEast);
    advance(3 * StepMillis); // a diagonal step takes three times as long
    // The time is over and the new walking is on, yet a diagonal step lets nothing follow until
    // the server answers. A straight step would.
    EXPECT_FALSE(player->canWalk(g_map, Qln::East));
    // (101, 99) is where the predicted north-east step from (100, 100) leads, so this confirms it.
    serverMove(at(101, 99));
    EXPECT_FALSE(player->isPreWalking());
    advance(3 * StepMillis);
    EXPECT_TRUE(player->canWalk(g_map, Qln::East));
}

TEST_F(LocalPlayerConfirmation, TheServerConfirmingTheNewestStepEndsThePrediction)
{
    writableFeatures().set(NewWalking, true);
    // The first step is finished and the second is running, so two predictions are pending: (101,
    // 100) and (102, 100). Asked with false, getPrewalkingPosition leaves out the one still
    // running.
    preWalkDone(Qln::East);
    player->preWalk(g_map, Qln::East);
    EXPECT_EQ(player->getPrewalkingPosition(true), at(102, 100));
    EXPECT_EQ(player->getPrewalkingPosition(false), at(101, 100));
    advance(StepMillis / 2);

    // The server answers with the newest position in one move, which settles the earlier step as
    // well. Only the prediction ends; the running step keeps its remaining half, and onWalkFinish
    // waits for that.
    player->walk(g_map, at(100, 100), at(102, 100));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->isWalking()) << "the step's time is not over";
    EXPECT_EQ(events(), "");
    advance(StepMillis / 2);
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(events(), "onWalkFinish()");
}

TEST_F(LocalPlayerConfirmation, ConfirmingTheOldestStepKeepsTheRest)
{
    writableFeatures().set(NewWalking, true);
    preWalkDone(Qln::East);
    preWalkDone(Qln::East);
    // Only (101, 100) is settled. The player goes on walking although both steps have used up
    // their time, because (102, 100) is still unconfirmed. A confirmed prediction does not count
    // as server walking.
    serverMove(at(101, 100));
    EXPECT_TRUE(player->isPreWalking());
    EXPECT_EQ(player->getPrewalkingPosition(true), at(102, 100));
    EXPECT_TRUE(player->isWalking());
    EXPECT_FALSE(player->isServerWalking());

    // With nothing left to confirm and no time left to run, the walk ends at once, with a single
    // onWalkFinish for both steps.
    serverMove(at(102, 100));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isWalking()) << "the step's time was over";
    EXPECT_EQ(events(), "onWalkFinish()");
}

TEST_F(LocalPlayerConfirmation, AMoveOutsideThePredictionReplacesIt)
{
    player->preWalk(g_map, Qln::East);
    // The prediction said (101, 100), so a move to (100, 101) drops it and runs as a server step,
    // turning the player south.
    serverMove(at(100, 101));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->isServerWalking());
    EXPECT_TRUE(player->isWalking());
    EXPECT_EQ(player->getDirection(), Qln::South);
    // With no prediction pending the answer is the player's real position.
    EXPECT_EQ(player->getPrewalkingPosition(true), at(100, 101));
}

TEST_F(LocalPlayerConfirmation, ServerWalkingLastsUntil100MillisecondsAfterTheLastStep)
{
    serverMove(at(101, 100));
    advance(StepMillis);
    EXPECT_FALSE(player->isWalking());
    // 50 of the 100 ms have passed, so the player still counts as moved by the server.
    advance(50);
    EXPECT_TRUE(player->isServerWalking());
    // Starts a second step inside the first one's 100 ms. The end planned after the first step
    // must no longer apply, or it would cut the second one short.
    serverMove(at(102, 100));
    advance(StepMillis);
    advance(60);
    EXPECT_TRUE(player->isServerWalking()) << "the first step's end no longer counts";
    // 60 + 40 = 100 ms after the second step ended.
    advance(40);
    EXPECT_FALSE(player->isServerWalking());
}

TEST_F(LocalPlayerConfirmation, TheWalkOffsetRunsForwardOnlyWhilePreWalking)
{
    struct Row
    {
        Qln::Direction direction;
        Point offset;
    };
    // With 10 pixels walked, the offset points 10 pixels forward from the tile the player is
    // leaving; a diagonal moves both axes.
    const Row rows[] = {
        {Qln::North, {0, -10}},     {Qln::East, {10, 0}},       {Qln::South, {0, 10}},     {Qln::West, {-10, 0}},
        {Qln::NorthEast, {10, -10}}, {Qln::SouthEast, {10, 10}}, {Qln::SouthWest, {-10, 10}}, {Qln::NorthWest, {-10, -10}},
    };
    for(const Row& row : rows) {
        newPlayer();
        player->preWalk(g_map, row.direction);
        player->updateWalkOffset(10, true);
        EXPECT_EQ(player->getWalkOffset(true), row.offset) << "direction " << row.direction;
    }
    newPlayer();
    // After a server move the player already stands on the new tile, so it is drawn behind it: 10
    // - 32 = -22.
    serverMove(at(101, 100));
    player->updateWalkOffset(10);
    EXPECT_EQ(player->getWalkOffset(), Point(-22, 0)) << "back from the tile size";
}

TEST_F(LocalPlayerConfirmation, DeathEndsThePredictionAndLocksWalking)
{
    writableFeatures().set(NewWalking, true);
    preWalkDone(Qln::East);
    player->preWalk(g_map, Qln::East);
    // The second step is still running, so death has to end both the step and the predictions.
    // Walking then stays locked for 200 ms: still at 199, no longer at 200.
    player->setHealth(0, 150);
    EXPECT_FALSE(player->isWalking());
    EXPECT_FALSE(player->isPreWalking());
    advance(199);
    EXPECT_TRUE(player->isWalkLocked());
    advance(1);
    EXPECT_FALSE(player->isWalkLocked());
}

TEST_F(LocalPlayerRefusal, CancelWalkDropsThePredictionAndTurnsUnlessTheServerDirectionIsIgnored)
{
    struct Row
    {
        bool newWalking;
        bool ignoreServerDirection;
        Qln::Direction direction;
    };
    // The server's direction is ignored only with both switches on. In the first row the new
    // walking is off, so the player turns west although ignoring is on.
    const Row rows[] = {{false, true, Qln::West}, {true, false, Qln::West}, {true, true, Qln::East}};
    for(const Row& row : rows) {
        writableFeatures().set(NewWalking, row.newWalking);
        g_session.ignoreServerDirection = row.ignoreServerDirection;
        newPlayer();
        player->preWalk(g_map, Qln::East);
        player->cancelWalk(g_map, Qln::West);
        EXPECT_FALSE(player->isPreWalking());
        EXPECT_FALSE(player->isWalking());
        EXPECT_EQ(player->getDirection(), row.direction) << row.newWalking << row.ignoreServerDirection;
        // The event carries the server's direction, 3 for west, even in the row where the player
        // keeps facing east.
        EXPECT_EQ(events(), "onWalkFinish() onCancelWalk(3)");
    }
    // Restores the global setting for the tests that follow.
    g_session.ignoreServerDirection = true;
}

TEST_F(LocalPlayerRefusal, PredictiveCancelOfTheOldestStepCancelsTheWalk)
{
    writableFeatures().set(NewWalking, true);
    preWalkDone(Qln::East);
    player->preWalk(g_map, Qln::East);
    // (101, 100) is the oldest pending step, and the later one starts from it. Refusing it
    // therefore ends the whole walk, not just that step.
    EXPECT_TRUE(player->predictiveCancelWalk(g_map, at(101, 100), 5, Qln::West));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(events(), "onWalkFinish() onCancelWalk(3)");
}

TEST_F(LocalPlayerRefusal, PredictiveCancelOfTheNewestStepKeepsTheEarlierOnes)
{
    writableFeatures().set(NewWalking, true);
    // Room for three steps, all of them used below, so a fourth is refused at first.
    g_session.maxPreWalkingSteps = 3;
    preWalkDone(Qln::East);
    preWalkDone(Qln::East);
    player->preWalk(g_map, Qln::East);
    EXPECT_FALSE(player->canWalk(g_map, Qln::East));

    // Only (103, 100) is dropped. Two of three steps remain, so another is allowed at once, and no
    // finish or cancel event is sent because the walk goes on.
    EXPECT_TRUE(player->predictiveCancelWalk(g_map, at(103, 100), 7, Qln::West));
    EXPECT_EQ(player->getPrewalkingPosition(true), at(102, 100));
    EXPECT_TRUE(player->isWalking());
    EXPECT_TRUE(player->canWalk(g_map, Qln::East)) << "the current step counts as done";
    EXPECT_EQ(events(), "");
}

TEST_F(LocalPlayerRefusal, PredictiveCancelOfAnUnknownPositionOnlyRecordsItsId)
{
    writableFeatures().set(NewWalking, true);
    player->preWalk(g_map, Qln::East);
    // No pending step leads to (99, 98), so the answer is false and the prediction stays. An id of
    // 0 makes the player give its own, here 1.
    EXPECT_FALSE(player->predictiveCancelWalk(g_map, at(99, 98), 0, Qln::North));
    EXPECT_TRUE(player->isPreWalking());
    // The matrix is 7 by 7 with the player in the middle, at column 3 and row 3 counted from 0.
    // (99, 98) is one west and two north of (100, 100), hence column 2, row 1.
    EXPECT_EQ(player->dumpWalkMatrix(), "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t1\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n");
}

TEST_F(LocalPlayerWalkMatrix, IdsAroundThePlayerFollowItsMoves)
{
    // An id of 0 takes the player's next own number, and an id from the server in between does not
    // use one up, so the last call gets 2. Cells reach 3 squares from the player: 104 is 4 away
    // and is not recorded.
    player->predictiveCancelWalk(g_map, at(97, 97), 0, Qln::North);      // id 1 in the corner
    player->predictiveCancelWalk(g_map, at(101, 100), 9, Qln::North);    // the server's id
    player->predictiveCancelWalk(g_map, at(104, 100), 5, Qln::North);    // too far
    player->predictiveCancelWalk(g_map, Position(100, 100, 6), 5, Qln::North); // another floor
    player->predictiveCancelWalk(g_map, at(103, 103), 0, Qln::North);    // id 2
    // One step east shifts every cell one column left. The 9 ends in the middle, the 2 moves from
    // column 6 to 5, and the 1 in column 0 falls off the edge.
    serverMove(at(101, 100));
    EXPECT_EQ(player->dumpWalkMatrix(), "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t9\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t2\t0\t\n");

    // Too far for a shift: every cell clears.
    player->predictiveCancelWalk(g_map, at(101, 100), 4, Qln::North);
    // Taking the player off the map and adding it elsewhere is a jump, not a step. From 101 to 108
    // is 7 columns, the full width, so no old cell can remain.
    g_map.removeThing(player);
    g_map.addThing(player, at(108, 100));
    // Finds any character other than a zero or a separator; npos means that all cells are 0.
    EXPECT_EQ(player->dumpWalkMatrix().find_first_not_of("0\t\n"), std::string::npos);
}

TEST_F(LocalPlayerWalkingTrace, LinesOnlyWithTheSwitchesOn)
{
    std::vector<std::string> lines;
    // Keeps only lines that begin with "[", as the trace lines do, so other log output cannot
    // upset the comparison. The handler refers to a local vector and is removed at the end.
    g_logger.setOnLog([&lines](Fw::LogLevel, const std::string& text, int64_t) {
        if(!text.empty() && text.front() == '[')
            lines.push_back(text);
    });
    writableFeatures().set(NewWalking, true);
    // Goes through the traced paths in turn: a refusal of an unknown position, a move outside the
    // prediction, a plain server move, a stop, and a refusal of the pending step, which cancels
    // the walk. The final poll delivers the lines.
    const auto walkAround = [this] {
        player->preWalk(g_map, Qln::East);
        player->predictiveCancelWalk(g_map, at(104, 104), 3, Qln::North);
        player->walk(g_map, at(100, 100), at(100, 101));
        player->walk(g_map, at(100, 101), at(100, 102));
        player->stopWalk();
        player->preWalk(g_map, Qln::East);
        player->predictiveCancelWalk(g_map, at(101, 100), 4, Qln::West);
        poll();
    };

    // The round with the switches off comes last, which also leaves both globals off afterwards.
    for(const bool on : {true, false}) {
        g_extras.debugWalking = on;
        g_extras.debugPredictiveWalking = on;
        newPlayer();
        // Delivers what making the player logged, so that clearing the list leaves only the lines
        // of walkAround.
        poll();
        poll();
        lines.clear();
        walkAround();
        // The time is the same in every line because nothing advances the clock. The order matters
        // too: cancelWalk calls for stopWalk and terminateWalk, so those two lines follow it.
        const std::vector<std::string> expected = {
            "[1000000] predictiveCancelWalk: 3 - 1",
            "[1000000] LocalPlayer::walk",
            "[1000000] LocalPlayer::walk invalid prewalk",
            "[1000000] LocalPlayer::walk",
            "[1000000] LocalPlayer::walk server walk",
            "[1000000] stopWalk",
            "[1000000] terminateWalk",
            "[1000000] predictiveCancelWalk: 4 - 1",
            "[1000000] predictiveCancelWalk: canceling walk",
            "[1000000] cancelWalk",
            "[1000000] stopWalk",
            "[1000000] terminateWalk",
        };
        EXPECT_EQ(lines, on ? expected : std::vector<std::string>{});
    }
    g_logger.setOnLog(nullptr);
}
