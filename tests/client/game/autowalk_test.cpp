/*
 * Tests auto-walking from the request to the bytes sent to the server, with path searches on the
 * real worker thread and time moved by hand. A test starts a walk, calls drainWorker so that the
 * result is handled, then compares the messages taken from the protocol and the recorded events.
 * Server replies are fed in as parsed messages. The auto-walk id shows when a search starts, which
 * is how the retry and continuation delays are measured.
 */
#include "client/things/walkingtest.h"

#include "client/support/servermessagewriter.h"
#include "support/pollloop.h"

#include <client/game/autowalk.h>
#include <client/map/map.h>
#include <client/things/sessionstate.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/core/logger.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int NewWalking = 90;
// Direction codes as they stand in the path messages.
constexpr int WireEast = 1;
constexpr int WireSouth = 7;
// The new walking's message says whether its first step was pre-walked: the plain path mode is
// expected when the player was already walking, the other when it stood still.
constexpr int WalkModePath = 4;
constexpr int WalkModePreWalkedPath = 5;

// Auto-walks over the real worker thread.
class LocalPlayerAutoWalk : public WalkingTest
{
protected:
    void SetUp() override
    {
        WalkingTest::SetUp();
        g_asyncDispatcher.init();
    }
    void TearDown() override
    {
        // The worker stops before the last poll, so events it left behind are handled while the
        // fixture is still up.
        g_asyncDispatcher.terminate();
        poll();
        WalkingTest::TearDown();
    }

    // Every search queued so far has finished and its result was handled.
    static void drainWorker()
    {
        // The marker is queued behind the searches, and its event behind their results. The flag
        // is shared because the queued lambdas may outlive this call if the wait times out.
        auto done = std::make_shared<std::atomic<bool>>(false);
        g_asyncDispatcher.dispatch([done] { g_dispatcher.addEvent("drain", [done] { *done = true; }); });
        ASSERT_TRUE(pollUntil([] { poll(); }, [done] { return done->load(); }));
    }

    // The classic path message: opcode 100, a count byte, the wire codes.
    static std::string classicPath(int count, int code)
    {
        // classicPath(5, WireEast) is the bytes 100, 5, 1, 1, 1, 1, 1.
        std::string message = bytes({100, count});
        message.append(std::size_t(count), char(code));
        return message;
    }
    // The new walking's message from (x, 100, 7): opcode 69, the counters at 0, the walk mode, a count, the wire codes.
    static std::string newWalkPath(int x, int mode, int count, int code)
    {
        // Numbers of two bytes go low byte first: a count of 4095 is written as 255, 15.
        std::string message = bytes({69, 0, 0, 0, 0, 0, 0, 0, 0, x & 0xff, x >> 8, 100, 0, 7, mode, count & 0xff, count >> 8});
        message.append(std::size_t(count), char(code));
        return message;
    }
    // The server moves the player without a walk, as a teleport does: a
    // creature move to each square in turn, all in one message.
    void teleport(std::initializer_list<Position> squares)
    {
        protocol->setGameInitialized();
        ServerMessageWriter message;
        Position from = player->getPosition();
        // The next move starts where the last one ended, so the squares must be given in walking
        // order.
        for(const Position& to : squares) {
            message.opcode(109).position(from).u8(1).position(to); // the player stands on the ground
            from = to;
        }
        protocol->parseMessage(message.message());
    }
    // Advances by millis and tells whether an auto-walk search started exactly then.
    bool searchesAfter(int millis)
    {
        // The id rises by one per search. Stopping one millisecond short catches a search that
        // starts too early, and the exact id + 1 catches a second one.
        const uint64_t id = player->getAutoWalkId();
        advance(millis - 1);
        if(player->getAutoWalkId() != id)
            return false;
        advance(1);
        return player->getAutoWalkId() == id + 1;
    }
};

} // namespace

TEST_F(LocalPlayerAutoWalk, AFirstSearchThatFailsIsReportedAtOnce)
{
    // The wall stands on the target itself. walkTo still returns true, because the failure is
    // known only once the worker's result is handled.
    placeWall(104, 104);
    EXPECT_TRUE(autowalk::walkTo(player, at(104, 104)));
    EXPECT_TRUE(player->isAutoWalking());
    drainWorker();
    EXPECT_EQ(events(), "onAutoWalkFail(4)");
    EXPECT_FALSE(player->isAutoWalking());
    // Nothing was sent for this walk, so no stop request is due either.
    EXPECT_TRUE(protocol->take().empty());
}

TEST_F(LocalPlayerAutoWalk, ARefusedStepRetriesAndFailingRetriesWaitLongerEachTime)
{
    autowalk::walkTo(player, at(105, 100));
    drainWorker();
    EXPECT_EQ(protocol->take(), std::vector<std::string>{classicPath(5, WireEast)});
    EXPECT_TRUE(player->isPreWalking()) << "the first step starts at once";

    // The server's refusal only schedules a retry: no turn, no onCancelWalk.
    protocol->setGameInitialized();
    // The refusal sends the stop request and leaves the auto-walk active, with its first retry due
    // 200 ms later.
    protocol->parseMessage(ServerMessageWriter().opcode(181).u8(Qln::West).message());
    EXPECT_EQ(events(), "onWalkFinish()");
    EXPECT_EQ(protocol->take(), std::vector<std::string>{bytes({105})}) << "the stop request";
    EXPECT_TRUE(player->isAutoWalking());

    // Placed after the first path was found, so that the retries fail where the first search did
    // not.
    placeWall(105, 100);
    EXPECT_TRUE(searchesAfter(200));
    // A pass handles the failure of the search before it, then waits for the next. Searches start
    // after 200, 300, 400 and 500 ms, and the failure of the fourth ends the walk.
    for(const int delay : {300, 400, 500}) {
        drainWorker();
        EXPECT_EQ(events(), "");
        EXPECT_TRUE(searchesAfter(delay)) << delay;
    }
    drainWorker();
    EXPECT_EQ(events(), "onAutoWalkFail(4)");
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_TRUE(protocol->take().empty());
}

TEST_F(LocalPlayerAutoWalk, StepsPreWalkedDuringTheSearchComeOffThePath)
{
    writableFeatures().set(NewWalking, true);
    // Leaves room for the three steps taken below while the search is under way.
    g_session.maxPreWalkingSteps = 3;
    autowalk::walkTo(player, at(105, 100));
    for(int step = 0; step < 3; ++step)
        player->preWalk(g_map, Qln::East);
    drainWorker();
    // The player is walking, so the first step is not pre-walked.
    EXPECT_EQ(protocol->take(), std::vector<std::string>{newWalkPath(103, WalkModePath, 2, WireEast)});
}

TEST_F(LocalPlayerAutoWalk, ALongPathIsCutAndContinuedAtItsEnd)
{
    // The path needs 200 steps east, more than the 127 a classic message carries.
    placeGround(106, 100, 300, 100);
    autowalk::walkTo(player, at(300, 100));
    drainWorker();
    EXPECT_EQ(protocol->take(), std::vector<std::string>{classicPath(127, WireEast)});

    // 100 + 127 is 227, the end of the part that was sent. Reaching it starts the next search 50
    // ms later, and 300 - 227 leaves 73 steps.
    teleport({at(227, 100)});
    EXPECT_TRUE(searchesAfter(50));
    drainWorker();
    EXPECT_EQ(protocol->take(), std::vector<std::string>{classicPath(73, WireEast)});

    teleport({at(300, 100)});
    EXPECT_FALSE(player->isAutoWalking()) << "arrived";
}

TEST_F(LocalPlayerAutoWalk, OnlyACommandThatEndsOnThePathsEndContinuesIt)
{
    placeGround(106, 100, 300, 100);
    autowalk::walkTo(player, at(300, 100));
    drainWorker();
    EXPECT_EQ(protocol->take(), std::vector<std::string>{classicPath(127, WireEast)});

    const uint64_t id = player->getAutoWalkId();
    // One square short of 227. No search may start, however long the wait, since the rest of the
    // sent path is still to be walked.
    teleport({at(226, 100)});
    advance(1000);
    EXPECT_EQ(player->getAutoWalkId(), id) << "short of the end";
    EXPECT_TRUE(player->isAutoWalking());

    // Onto the end and on in one message: the search runs from where the player went.
    teleport({at(227, 100), at(228, 100)});
    // Passing 227 is enough to continue, but the search starts from 228, so 72 steps remain and
    // not 73.
    EXPECT_TRUE(searchesAfter(50));
    drainWorker();
    EXPECT_EQ(protocol->take(), std::vector<std::string>{classicPath(72, WireEast)});
}

TEST_F(LocalPlayerAutoWalk, AFoundPathGoesToTheGameCutToTheWalkingsLimit)
{
    const struct Case
    {
        bool newWalking;
        int found;
        // Steps expected in the message: at most 127 with the classic walking and 4095 with the
        // new one. Each limit has a path below it and one above it.
        int sent;
    } cases[] = {{false, 3, 3}, {false, 200, 127}, {true, 200, 200}, {true, 5000, 4095}};
    // Reaches past x 5100, the target of the longest case.
    placeGround(106, 100, 5100, 100);
    for(const Case& c : cases) {
        // A fresh player at x 100, so that no walk or event of the case before carries over.
        newPlayer();
        writableFeatures().set(NewWalking, c.newWalking);
        EXPECT_TRUE(autowalk::walkTo(player, at(100 + c.found, 100)));
        drainWorker();
        // One path and no stop request.
        const std::string sent = c.newWalking ? newWalkPath(100, WalkModePreWalkedPath, c.sent, WireEast)
                                              : classicPath(c.sent, WireEast);
        EXPECT_EQ(protocol->take(), std::vector<std::string>{sent}) << c.found;
        EXPECT_EQ(events(), "") << c.found;
        EXPECT_TRUE(player->isAutoWalking()) << c.found;
    }
}

TEST_F(LocalPlayerAutoWalk, OnAMapWithoutTilesNothingGoesToTheGame)
{
    // Without tiles the search still starts and reports its failure through the normal result,
    // with nothing sent.
    g_map.clean();
    EXPECT_TRUE(autowalk::walkTo(player, at(103, 100)));
    drainWorker();
    EXPECT_TRUE(protocol->take().empty());
    EXPECT_EQ(events(), "onAutoWalkFail(4)");
    EXPECT_FALSE(player->isAutoWalking());
}

TEST_F(LocalPlayerAutoWalk, WithTheNewWalkingTheFirstStepIsPreWalked)
{
    std::vector<std::string> lines;
    // The hook holds a reference to a local, so it is removed before the first assertion: a failed
    // ASSERT leaves the function at once.
    g_logger.setOnLog([&lines](Fw::LogLevel, const std::string& text, int64_t) { lines.push_back(text); });
    g_extras.debugWalking = true;
    writableFeatures().set(NewWalking, true);
    autowalk::walkTo(player, at(105, 100));
    drainWorker();
    poll();
    g_extras.debugWalking = false;
    g_logger.setOnLog(nullptr);

    // The message counts from the square the player stood on and holds all five steps, though the
    // first is already predicted and puts the player at 101.
    EXPECT_EQ(protocol->take(), std::vector<std::string>{newWalkPath(100, WalkModePreWalkedPath, 5, WireEast)});
    EXPECT_EQ(player->getPrewalkingPosition(true), at(101, 100));
    EXPECT_TRUE(player->isServerWalking());
    // The complexity itself is not fixed by the test, so just the start of the line and the limit
    // at its end are compared.
    const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& text) {
        return text.starts_with("Async path search finished with complexity ");
    });
    ASSERT_NE(line, lines.end());
    EXPECT_TRUE(line->ends_with("/200000")) << *line;
}

TEST_F(LocalPlayerAutoWalk, APathThroughABlockedTileRetriesThenFails)
{
    // A single row of ground, so that a wall on it leaves no way round.
    placeGround(106, 100, 110, 100);
    autowalk::walkTo(player, at(110, 100));
    // The order matters: the search runs on its copy and finds a path, and the wall is met when
    // that path is checked against the current map.
    placeWall(108, 100); // after the floor was copied for the search
    drainWorker();
    EXPECT_EQ(events(), "");
    EXPECT_TRUE(player->isAutoWalking());
    EXPECT_EQ(protocol->take(), std::vector<std::string>{bytes({105})}) << "the stop request of the retry";

    for(const int delay : {200, 300, 400, 500}) {
        EXPECT_TRUE(searchesAfter(delay)) << delay;
        drainWorker();
    }
    EXPECT_EQ(events(), "onAutoWalkFail(4)");
    EXPECT_FALSE(player->isAutoWalking());
}

TEST_F(LocalPlayerAutoWalk, ResultsOfReplacedSearchesChangeNothing)
{
    // A newer auto-walk.
    autowalk::walkTo(player, at(105, 100));
    // Replaces the walk east before its result is handled, so just the five steps south may be
    // sent.
    autowalk::walkTo(player, at(100, 105));
    drainWorker();
    EXPECT_EQ(protocol->take(), std::vector<std::string>{classicPath(5, WireSouth)});

    // A retry, then a stop.
    newPlayer();
    autowalk::walkTo(player, at(105, 100));
    // The retry sends the stop request at once and makes the running search's result stale.
    EXPECT_TRUE(autowalk::retry(player));
    drainWorker();
    EXPECT_EQ(protocol->take(), std::vector<std::string>{bytes({105})});
    player->stopAutoWalk();
    // The time at which the retry would have searched; the stop has cancelled it.
    advance(200);
    drainWorker();
    EXPECT_TRUE(protocol->take().empty());

    newPlayer();
    autowalk::walkTo(player, at(105, 100));
    // Stopped before any path was sent, so neither a path nor a stop request goes out.
    player->stopAutoWalk();
    drainWorker();
    EXPECT_TRUE(protocol->take().empty());
    EXPECT_EQ(events(), "");
}

TEST_F(LocalPlayerAutoWalk, ToThePredictedPositionNothingIsSearched)
{
    // The predicted position is now 101, which makes the target below the square the player is
    // already heading for.
    player->preWalk(g_map, Qln::East);
    const uint64_t id = player->getAutoWalkId();
    EXPECT_TRUE(autowalk::walkTo(player, at(101, 100)));
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_FALSE(player->isWalkLocked());
    drainWorker();
    EXPECT_TRUE(protocol->take().empty());
    // The id moves on even though no search is started.
    EXPECT_EQ(player->getAutoWalkId(), id + 1);
}
