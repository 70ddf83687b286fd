/*
 * Checks findEveryPath, the map's flood search, which starts at one square, takes up its
 * neighbours by rising cost and returns a record for each square taken, keyed by its "x,y,z" text.
 * A record holds the cost from the start, the number of steps, the direction of the last step and
 * the key of the square before it. The fixture lays ground tile by tile around the central
 * position, so a square without a tile stays closed unless an option or the remembered minimap
 * opens it.
 */
#include "fakeminimap.h"
#include "mapworld.h"

#include <client/map/tile.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/core/logger.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace testthings;

namespace {

using Options = std::map<std::string, std::string>;
using Records = std::map<std::string, Map::ReachRecord>;

const Position Centre(100, 100, 7);
const Position East(101, 100, 7);
const Position West(99, 100, 7);
const Position SouthEast(101, 101, 7);

class ReachabilityTest : public MapWorldTest
{
protected:
    void SetUp() override
    {
        MapWorldTest::SetUp();
        g_map.setCentralPosition(Centre);
    }
    // A ground tile; the generated ground's speed is 150.
    static TilePtr ground(const Position& position, uint16_t speed = 0)
    {
        TilePtr tile = placeGround(position);
        if(speed != 0)
            tile->setSpeed(speed);
        return tile;
    }
    static std::vector<std::string> keys(const Records& records)
    {
        std::vector<std::string> list;
        for(const auto& [key, record] : records)
            list.push_back(key);
        return list;
    }
};

using FindEveryPath = ReachabilityTest;

} // namespace

TEST_F(FindEveryPath, MaxDistanceZeroGivesTheStartAlone)
{
    ground(East);
    EXPECT_EQ(g_map.findEveryPath(Centre, 0, {}), (Records{{"100,100,7", {0, 0, -1, ""}}}));
}

// A diagonal step costs three times a straight one, here 3 * 150 = 450; with ignoreCost on, both
// count 1. The start has no step behind it, hence direction -1 and an empty previous key.
TEST_F(FindEveryPath, StepCosts)
{
    ground(East);
    ground(SouthEast);
    EXPECT_EQ(g_map.findEveryPath(Centre, 1, {}), (Records{{"100,100,7", {0, 0, -1, ""}},
                                                          {"101,100,7", {150, 1, Qln::East, "100,100,7"}},
                                                          {"101,101,7", {450, 1, Qln::SouthEast, "100,100,7"}}}));
    EXPECT_EQ(g_map.findEveryPath(Centre, 1, {{"ignoreCost", "1"}}),
              (Records{{"100,100,7", {0, 0, -1, ""}},
                       {"101,100,7", {1, 1, Qln::East, "100,100,7"}},
                       {"101,101,7", {1, 1, Qln::SouthEast, "100,100,7"}}}));
    // An empty or "0" value leaves a switch off.
    for(const char* off : {"", "0"})
        EXPECT_EQ(std::get<0>(g_map.findEveryPath(Centre, 1, {{"ignoreCost", off}}).at("101,100,7")), 150) << off;

    // Two steps: the cheaper way is recorded, with its previous key.
    ground(Position(102, 100, 7));
    // Straight through East costs 150 + 150 = 300, while the way by SouthEast would take two
    // diagonal steps of 450 each, 900 in all.
    const Records two = g_map.findEveryPath(Centre, 2, {});
    EXPECT_EQ(two.at("102,100,7"), (Map::ReachRecord{300, 2, Qln::East, "101,100,7"}));
}

TEST_F(FindEveryPath, DestinationEndsTheSearchWhenPopped)
{
    ground(East);
    // Speed 200 makes West dearer than East, so East at 150 is popped first and ends the search
    // while West still waits at 200. With equal costs the outcome would hang on the order of ties.
    ground(West, 200);
    EXPECT_EQ(keys(g_map.findEveryPath(Centre, 5, {{"destination", "101,100,7"}})), (std::vector<std::string>{"100,100,7", "101,100,7"}))
        << "the west square was pushed, never popped";
    // Two or four numbers are no destination.
    for(const char* malformed : {"101,100", "101,100,7,1"})
        EXPECT_EQ(g_map.findEveryPath(Centre, 5, {{"destination", malformed}}).size(), 3u) << malformed;
    EXPECT_THROW(g_map.findEveryPath(Centre, 5, {{"destination", "1,a,7"}}), std::exception);
    EXPECT_THROW(g_map.findEveryPath(Centre, 5, {{"maxDistanceFrom", "1,2,x,4"}}), std::exception);
}

// Without a margin the search ends at x 102 with three records, 100 to 102; either margin switch
// lets it run on to 102 + 4 = 106, which makes seven. The ground goes on to x 110, so the end at
// 106 does not come from a lack of tiles.
TEST_F(FindEveryPath, MarginGoesFourStepsPastTheDestination)
{
    for(int x = 100; x <= 110; ++x)
        ground(Position(x, 100, 7));
    const Options destination{{"destination", "102,100,7"}};
    EXPECT_EQ(g_map.findEveryPath(Centre, 100, destination).size(), 3u);
    for(const char* margin : {"marginMin", "marginMax"}) {
        Options options = destination;
        options[margin] = ""; // presence is enough
        const Records records = g_map.findEveryPath(Centre, 100, options);
        EXPECT_EQ(records.size(), 7u) << margin;
        EXPECT_TRUE(records.contains("106,100,7")) << margin;
    }
}

TEST_F(FindEveryPath, BlockingCreatures)
{
    // With ignoreLastCreature the occupied square gets a record at cost 100 in place of its
    // ground's 150, but nothing is searched beyond it. With ignoreCreatures it costs the same as
    // free ground.
    ground(East);
    placeCreature(3, East);
    EXPECT_FALSE(g_map.findEveryPath(Centre, 1, {}).contains("101,100,7"));
    EXPECT_EQ(g_map.findEveryPath(Centre, 1, {{"ignoreLastCreature", "1"}}).at("101,100,7"),
              (Map::ReachRecord{100, 1, Qln::East, "100,100,7"}));
    EXPECT_EQ(std::get<0>(g_map.findEveryPath(Centre, 1, {{"ignoreCreatures", "1"}}).at("101,100,7")), 150);

    // A last step is never expanded.
    ground(Position(102, 100, 7));
    EXPECT_FALSE(g_map.findEveryPath(Centre, 3, {{"ignoreLastCreature", "1"}}).contains("102,100,7"));
}

TEST_F(FindEveryPath, WhatBlocksTheFlood)
{
    FakeMinimap minimap;
    const Position outside(112, 100, 7); // east of the aware range, beside (111, 100, 7)
    struct Row
    {
        const char* name;
        std::function<void()> setup;
        Position from, square;
        Options options;
        int cost; // -1: no record
    };
    const auto notPathable = [] { ground(East); g_map.addThing(newItem(NotPathable), East); };
    // The colour set on the tile is all that parts this set-up from the not pathable one, which is
    // why ignoreNonPathable alone does not open the square.
    const auto stairs = [notPathable] { notPathable(); g_map.getTile(East)->overwriteMinimapColor(211); };
    const auto wall = [] { ground(East); g_map.addThing(newItem(Wall), East); };
    const auto remembered = [&minimap, outside] { minimap.set(outside, 0x01, 255, 12); };
    const Position edge(111, 100, 7);
    // Each row floods one step from `from` and looks at `square` alone. Plain ground gives 150 to
    // the east and 450 on the diagonal, an unseen square 1000, and the remembered one 120 from its
    // stored 12. A limit of 1 around 100,100,7 already shuts out the diagonal neighbour.
    const Row rows[] = {
        {"not pathable", notPathable, Centre, East, {}, -1},
        {"not pathable, ignored", notPathable, Centre, East, {{"ignoreNonPathable", "1"}}, 150},
        {"not pathable destination", notPathable, Centre, East, {{"destination", "101,100,7"}}, 150},
        {"stairs", stairs, Centre, East, {{"ignoreNonPathable", "1"}}, -1},
        {"stairs, ignored", stairs, Centre, East, {{"ignoreNonPathable", "1"}, {"ignoreStairs", "1"}}, 150},
        {"stairs destination", stairs, Centre, East, {{"destination", "101,100,7"}}, 150},
        {"not walkable", wall, Centre, East, {}, -1},
        {"not walkable, ignored", wall, Centre, East, {{"ignoreNonWalkable", "1"}}, 150},
        {"no tile", [] {}, Centre, East, {{"ignoreNonWalkable", "1"}, {"ignoreNonPathable", "1"}}, -1},
        {"no tile, unseen allowed", [] {}, Centre, East,
         {{"allowUnseen", "1"}, {"ignoreNonWalkable", "1"}, {"ignoreNonPathable", "1"}}, 1000},
        {"remembered", remembered, edge, outside, {}, 120},
        {"remembered, only visible", remembered, edge, outside, {{"allowOnlyVisibleTiles", "1"}}, -1},
        {"never seen", [] {}, edge, outside, {}, -1},
        {"too far", [] { ground(SouthEast); }, Centre, SouthEast, {{"maxDistanceFrom", "100,100,7,1"}}, -1},
        {"distance 0 is no limit", [] { ground(SouthEast); }, Centre, SouthEast, {{"maxDistanceFrom", "100,100,7,0"}}, 450},
        {"three numbers are no limit", [] { ground(SouthEast); }, Centre, SouthEast, {{"maxDistanceFrom", "100,100,1"}}, 450},
    };
    for(const Row& row : rows) {
        g_map.clean();
        minimap.clear();
        row.setup();
        const Records records = g_map.findEveryPath(row.from, 1, row.options);
        const auto found = records.find(std::to_string(row.square.x) + "," + std::to_string(row.square.y) + ",7");
        EXPECT_EQ(found != records.end() ? std::get<0>(found->second) : -1, row.cost) << row.name;
    }
}

TEST_F(FindEveryPath, DebugSwitchLogsTheCall)
{
    std::vector<std::string> lines;
    g_logger.setOnLog([&lines](Fw::LogLevel level, const std::string& text, int64_t) {
        if(level == Fw::LogInfo)
            lines.push_back(text);
    });
    g_extras.debugPathfinding = true;
    g_map.findEveryPath(Centre, 3, {{"ignoreCost", "1"}});
    g_extras.debugPathfinding = false;
    g_map.findEveryPath(Centre, 3, {});
    // Polling comes first so that log calls queued in the dispatcher still find the callback. The
    // callback then goes before the assertions, since it holds a reference to the local `lines`
    // and a failing ASSERT leaves the test at once.
    g_dispatcher.poll();
    g_logger.setOnLog(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("findEveryPath: 100 100 7 - 3"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("ignoreCost - 1"), std::string::npos) << lines[1];
}
