#include "mapworld.h"

#include <client/map/tile.h>
#include <client/things/localplayer.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/stats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace testthings;

namespace {

using Directions = std::vector<Qln::Direction>;

// The asynchronous search with the real worker thread.
class FindPathAsync : public MapWorldTest
{
protected:
    void SetUp() override
    {
        MapWorldTest::SetUp();
        g_asyncDispatcher.init();
        g_map.setCentralPosition(Position(100, 100, 7));
        for(int x = 100; x <= 105; ++x)
            placeGround(Position(x, 100, 7))->setSpeed(100);
    }
    void TearDown() override
    {
        g_asyncDispatcher.terminate();
        g_dispatcher.poll();
        MapWorldTest::TearDown();
    }

    // Polls the processing thread's dispatcher until done() or five seconds passed.
    static bool pollUntil(const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while(!done() && std::chrono::steady_clock::now() < limit) {
            g_dispatcher.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

} // namespace

TEST_F(FindPathAsync, CallsBackOnTheProcessingThreadWithTheSnapshotsAnswer)
{
    const Position start(100, 100, 7);
    const Position goal(105, 100, 7);
    PathFindResultPtr result;
    std::thread::id calledOn;
    // The callback holds the last reference to a script-visible object.
    LocalPlayerPtr player = stdext::make_shared_object<LocalPlayer>();
    g_map.findPathAsync(start, goal, [player, &result, &calledOn](const PathFindResultPtr& found) {
        result = found;
        calledOn = std::this_thread::get_id();
        // Long enough for the dispatcher to time it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    player = nullptr;
    // The map changes while the worker searches: the answer stays the snapshot's.
    g_map.cleanTile(Position(102, 100, 7));
    g_map.addThing(newItem(Wall), Position(103, 100, 7));

    ASSERT_TRUE(pollUntil([&result] { return result != nullptr; }));
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    EXPECT_EQ(result->status, Qln::PathFindResultOk);
    EXPECT_EQ(result->path, (Directions(5, Qln::East)));
    EXPECT_EQ(result->start, start);
    EXPECT_EQ(result->destination, goal);
    EXPECT_NE(g_stats.get(StatsEvents, 100, false).find("\nMap::findPathAsync::<lambda_1>::operator ()|"), std::string::npos);
}

TEST_F(FindPathAsync, EverySearchGetsItsOwnAnswer)
{
    std::vector<PathFindResultPtr> results;
    for(int x = 101; x <= 105; ++x)
        g_map.findPathAsync(Position(100, 100, 7), Position(x, 100, 7),
                            [&results](const PathFindResultPtr& found) { results.push_back(found); });
    ASSERT_TRUE(pollUntil([&results] { return results.size() == 5; }));
    for(std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i]->destination, Position(int32_t(101 + i), 100, 7));
        EXPECT_EQ(results[i]->path.size(), i + 1);
    }
}

TEST_F(FindPathAsync, TheWorkerReadsTheSnapshotWhileItsBlocksAreCopiedAgain)
{
    // A corridor through a block that holds neither the start nor the goal.
    for(int x = 106; x <= 170; ++x)
        placeGround(Position(x, 100, 7))->setSpeed(100);
    const Position start(100, 100, 7);
    const Position goal(170, 100, 7);
    PathFindResultPtr before;
    PathFindResultPtr after;
    g_map.findPathAsync(start, goal, [&before](const PathFindResultPtr& found) { before = found; });
    // The next snapshot copies the edited block again while the worker may read the first.
    g_map.addThing(newItem(Wall), Position(140, 100, 7));
    g_map.findPathAsync(start, goal, [&after](const PathFindResultPtr& found) { after = found; });

    ASSERT_TRUE(pollUntil([&] { return before != nullptr && after != nullptr; }));
    EXPECT_EQ(before->path, (Directions(70, Qln::East)));
    EXPECT_TRUE(after->path.empty());
}
