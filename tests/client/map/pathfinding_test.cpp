#include "client/support/datwriter.h"
#include "fakeminimap.h"
#include "mapworld.h"

#include <client/map/searchposition.h>
#include <client/map/tile.h>
#include <client/things/item.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace testthings;

namespace {

using Directions = std::vector<Qln::Direction>;

class PathTest : public MapWorldTest
{
protected:
    // A ground tile of the speed.
    static TilePtr ground(const Position& position, uint16_t speed = 100)
    {
        TilePtr tile = placeGround(position);
        tile->setSpeed(speed);
        return tile;
    }
    // A floor drawn as rows of characters from a top-left square: '.' ground of
    // speed 100, ',' ground of speed 150, '#' a wall, 'c' ground with a creature,
    // 'p' ground that is not pathable; a space holds no tile.
    static void drawFloor(const Position& topLeft, const std::vector<std::string>& rows)
    {
        uint32_t creatureId = 500;
        for(size_t row = 0; row < rows.size(); ++row) {
            for(size_t column = 0; column < rows[row].size(); ++column) {
                const char square = rows[row][column];
                const Position position(topLeft.x + int32_t(column), topLeft.y + int32_t(row), topLeft.z);
                if(square == ' ')
                    continue;
                placeGround(position)->setSpeed(square == ',' ? 150 : 100);
                if(square == '#')
                    g_map.addThing(newItem(Wall), position);
                else if(square == 'p')
                    g_map.addThing(newItem(NotPathable), position);
                else if(square == 'c')
                    placeCreature(creatureId++, position);
            }
        }
    }
};

using FindPath = PathTest;
using NewFindPath = PathTest;

constexpr Qln::Direction E = Qln::East;
constexpr Qln::Direction S = Qln::South;
constexpr Qln::Direction SE = Qln::SouthEast;

const Position Centre(100, 100, 7);

// A square a snapshot names.
struct SnapshotSquare
{
    float cost;
    bool passable;
    Position position;
};

SnapshotSquare passable(int x, int y, float cost = 100) { return {cost, true, Position(x, y, 7)}; }
SnapshotSquare blocked(int x, int y) { return {100, false, Position(x, y, 7)}; }

constexpr uint32_t ChunkSide = PathSnapshot::ChunkSide;

// A snapshot of the squares' floor (the first one's) naming each square as a
// tile of its cost, without an aware part.
PathSnapshotPtr snapshotOf(const std::vector<SnapshotSquare>& squares)
{
    std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<PathSnapshotSquares>> chunks; // by (y / 32, x / 32)
    float cheapestStep = 10;
    for(const SnapshotSquare& square : squares) {
        const auto x = uint32_t(square.position.x);
        const auto y = uint32_t(square.position.y);
        std::shared_ptr<PathSnapshotSquares>& chunk = chunks[{y / ChunkSide, x / ChunkSide}];
        if(!chunk) {
            chunk = std::make_shared<PathSnapshotSquares>();
            chunk->clear();
        }
        chunk->name(y % ChunkSide * ChunkSide + x % ChunkSide,
                    square.passable ? PathSnapshotSquares::PassableTile : PathSnapshotSquares::BlockedTile, square.cost);
        if(square.passable)
            cheapestStep = std::min(cheapestStep, std::max(square.cost, 1.0f));
    }
    std::vector<PathSnapshotChunk> parts;
    for(const auto& [key, chunk] : chunks)
        parts.push_back({key.second, key.first, chunk->named, chunk});
    const int16_t floor = squares.empty() ? int16_t(7) : squares.front().position.z;
    return std::make_shared<const PathSnapshot>(floor, std::move(parts), cheapestStep, Position());
}

// The squares the snapshot names.
std::vector<SnapshotSquare> namedSquares(const PathSnapshot& snapshot)
{
    std::vector<SnapshotSquare> named;
    for(const PathSnapshotChunk& chunk : snapshot.chunks()) {
        snapshot.forEachNamed(chunk, [&](uint32_t slot, PathSnapshotSquares::Kind kind, float cost) {
            const Position position(int32_t(chunk.cx * ChunkSide + slot % ChunkSide),
                                    int32_t(chunk.cy * ChunkSide + slot / ChunkSide), snapshot.floor());
            named.push_back({cost, kind == PathSnapshotSquares::PassableTile, position});
        });
    }
    return named;
}

// Every square of the rectangle, passable at the cost.
void addArea(std::vector<SnapshotSquare>& entries, int x0, int y0, int x1, int y1, float cost = 100)
{
    for(int x = x0; x <= x1; ++x)
        for(int y = y0; y <= y1; ++y)
            entries.push_back(passable(x, y, cost));
}

} // namespace

TEST(PathSteps, DirectionsOfTheEightNeighbours)
{
    const Position from(10, 10, 7);
    for(int dx = -1; dx <= 1; ++dx) {
        for(int dy = -1; dy <= 1; ++dy) {
            if(dx != 0 || dy != 0) {
                EXPECT_EQ(stepDirection(dx, dy), getDirectionFromPos(from, Position(10 + dx, 10 + dy, 7))) << dx << "," << dy;
            }
        }
    }
}

TEST_F(FindPath, AnswersWithoutSearching)
{
    g_map.setCentralPosition(Centre);
    ground(Centre);
    ground(Position(101, 100, 7));
    EXPECT_EQ(g_map.findPath(Centre, Centre, 1000, 0), std::make_tuple(Directions{}, Qln::PathFindResultSamePosition));
    EXPECT_EQ(g_map.findPath(Centre, Position(101, 100, 6), 1000, 0), std::make_tuple(Directions{}, Qln::PathFindResultImpossible));
    EXPECT_EQ(g_map.findPath(Centre, Position(100, 102, 7), 1000, 0), std::make_tuple(Directions{}, Qln::PathFindResultNoWay))
        << "an aware goal without a tile";
    EXPECT_EQ(g_map.findPath(Centre, Position(101, 100, 7), 0, 0), std::make_tuple(Directions{}, Qln::PathFindResultTooFar))
        << "the start node alone is over the budget";

    placeCreature(7, Position(101, 100, 7));
    EXPECT_EQ(g_map.findPath(Centre, Position(101, 100, 7), 1000, PathFindAllowCreatures),
              std::make_tuple(Directions{}, Qln::PathFindResultNoWay));
    EXPECT_EQ(g_map.findPath(Centre, Position(101, 100, 7), 1000, PathFindIgnoreCreatures),
              std::make_tuple(Directions{E}, Qln::PathFindResultOk));
}

TEST_F(FindPath, StepCosts)
{
    g_map.setCentralPosition(Centre);
    for(int x = 100; x <= 103; ++x)
        ground(Position(x, 100, 7));
    EXPECT_EQ(g_map.findPath(Centre, Position(103, 100, 7), 1000, 0), std::make_tuple(Directions{E, E, E}, Qln::PathFindResultOk));

    // A diagonal step over speed 100 costs 3.0: two straight steps win unless they cost more.
    const Position goal(101, 101, 7);
    ground(goal);
    const TilePtr south = ground(Position(100, 101, 7), 199);
    EXPECT_EQ(std::get<0>(g_map.findPath(Centre, goal, 1000, 0)), (Directions{E, S})) << "1.00 + 1.00";
    g_map.getTile(Position(101, 100, 7))->setSpeed(199);
    EXPECT_EQ(std::get<0>(g_map.findPath(Centre, goal, 1000, 0)).size(), 2u) << "1.99 + 1.00";
    g_map.getTile(Position(101, 100, 7))->setSpeed(201);
    south->setSpeed(201);
    EXPECT_EQ(std::get<0>(g_map.findPath(Centre, goal, 1000, 0)), (Directions{SE})) << "2.01 + 1.00";
}

TEST_F(FindPath, FlagsOverObstacles)
{
    FakeMinimap minimap;
    const Position unseenStart(200, 100, 7); // outside the aware range
    const Position unseenMiddle(201, 100, 7);
    const Position unseenGoal(202, 100, 7);
    struct Row
    {
        const char* name;
        std::function<void()> setup;
        bool unseen; // the row's squares lie outside the aware range
        int flags;
        Qln::PathFindResult result;
    };
    const auto middle = Position(101, 100, 7);
    const auto corridor = [middle](const std::function<void(const Position&)>& obstacle) {
        return [middle, obstacle] {
            ground(Centre);
            ground(Position(102, 100, 7));
            obstacle(middle);
        };
    };
    const auto creature = corridor([](const Position& p) { ground(p); placeCreature(9, p); });
    const auto notPathable = corridor([](const Position& p) { ground(p); g_map.addThing(newItem(NotPathable), p); });
    const auto wall = corridor([](const Position& p) { ground(p); g_map.addThing(newItem(Wall), p); });
    const auto records = [&](uint8_t middleFlags) {
        return [&minimap, middleFlags, unseenStart, unseenMiddle, unseenGoal] {
            minimap.set(unseenStart, 0x01);
            minimap.set(unseenMiddle, middleFlags);
            minimap.set(unseenGoal, 0x01);
        };
    };
    const Row rows[] = {
        {"creature", creature, false, 0, Qln::PathFindResultNoWay},
        {"creature, allowed", creature, false, PathFindAllowCreatures, Qln::PathFindResultNoWay},
        {"creature, allowed and walkable", creature, false, PathFindAllowCreatures | PathFindAllowNonWalkable, Qln::PathFindResultOk},
        {"creature, ignored", creature, false, PathFindIgnoreCreatures, Qln::PathFindResultOk},
        {"not pathable", notPathable, false, 0, Qln::PathFindResultNoWay},
        {"not pathable, allowed", notPathable, false, PathFindAllowNonPathable, Qln::PathFindResultOk},
        {"not walkable", wall, false, 0, Qln::PathFindResultNoWay},
        {"not walkable, allowed", wall, false, PathFindAllowNonWalkable, Qln::PathFindResultOk},
        {"unseen", [] {}, true, 0, Qln::PathFindResultNoWay},
        {"unseen, allowed", [] {}, true, PathFindAllowNotSeenTiles, Qln::PathFindResultOk},
        {"remembered", records(0x01), true, 0, Qln::PathFindResultOk},
        {"remembered not pathable", records(0x03), true, 0, Qln::PathFindResultNoWay},
        {"remembered not pathable, allowed", records(0x03), true, PathFindAllowNonPathable, Qln::PathFindResultOk},
        {"remembered not walkable", records(0x05), true, 0, Qln::PathFindResultNoWay},
        {"remembered not walkable, allowed", records(0x05), true, PathFindAllowNonWalkable, Qln::PathFindResultOk},
        {"remembered goal not walkable", [&] { records(0x01)(); minimap.set(unseenGoal, 0x05); }, true,
         PathFindAllowNonWalkable | PathFindAllowNotSeenTiles, Qln::PathFindResultNoWay},
    };
    for(const Row& row : rows) {
        g_map.clean();
        minimap.clear();
        g_map.setCentralPosition(Centre);
        row.setup();
        const Position start = row.unseen ? unseenStart : Centre;
        const Position goal = row.unseen ? unseenGoal : Position(102, 100, 7);
        const auto [path, result] = g_map.findPath(start, goal, 10000, row.flags);
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(path, result == Qln::PathFindResultOk ? (Directions{E, E}) : Directions{}) << row.name;
    }
}

TEST_F(NewFindPath, EdgeAnswers)
{
    const auto snapshot = snapshotOf({passable(11, 10)});
    const Position start(10, 10, 7);
    struct Row
    {
        Position goal, from;
        Qln::PathFindResult result;
    };
    const Row rows[] = {
        {start, start, Qln::PathFindResultSamePosition},
        {Position(11, 10, 6), start, Qln::PathFindResultImpossible},
        {Position(65535, 10, 7), start, Qln::PathFindResultImpossible},
        {start, Position(65535, 10, 7), Qln::PathFindResultImpossible},
        {Position(11, 10, 7), start, Qln::PathFindResultOk},
    };
    for(const Row& row : rows) {
        const PathFindResultPtr result = Map::newFindPath(row.from, row.goal, snapshot);
        EXPECT_EQ(result->status, row.result) << row.goal << " from " << row.from;
        EXPECT_EQ(result->start, row.from);
        EXPECT_EQ(result->destination, row.goal);
    }
    const PathFindResultPtr step = Map::newFindPath(start, Position(11, 10, 7), snapshot);
    EXPECT_EQ(step->path, (Directions{E}));
    EXPECT_EQ(step->complexity, 2);
}

TEST_F(NewFindPath, UnseenGoalWalksToTheNearestReachedNode)
{
    std::vector<SnapshotSquare> entries;
    addArea(entries, 100, 100, 105, 100);
    const auto snapshot = snapshotOf(entries);
    const PathFindResultPtr result = Map::newFindPath(Position(100, 100, 7), Position(110, 100, 7), snapshot);
    EXPECT_EQ(result->status, Qln::PathFindResultOk);
    EXPECT_EQ(result->path, (Directions{E, E, E, E, E}));

    // An L: (104, 100) after 4 steps and the corner's far side (105, 101)
    // after 6 are both 2 from the goal; the cheaper one is walked to.
    std::vector<SnapshotSquare> bend;
    addArea(bend, 100, 100, 105, 100);
    bend.push_back(passable(105, 101));
    const PathFindResultPtr nearest = Map::newFindPath(Position(100, 100, 7), Position(104, 102, 7), snapshotOf(bend));
    EXPECT_EQ(nearest->status, Qln::PathFindResultOk);
    EXPECT_EQ(nearest->path, (Directions{E, E, E, E}));

    // Nothing nearer than the start.
    const PathFindResultPtr away = Map::newFindPath(Position(105, 100, 7), Position(110, 100, 7),
                                                    snapshotOf({passable(104, 100), passable(103, 100)}));
    EXPECT_EQ(away->status, Qln::PathFindResultNoWay);
    EXPECT_TRUE(away->path.empty());

    // A goal the minimap marks as not walkable or seen without a tile ends the search at once.
    FakeMinimap minimap;
    for(const uint8_t flags : {uint8_t(0x05), uint8_t(0x08)}) {
        minimap.set(Position(110, 100, 7), flags);
        const PathFindResultPtr refused = Map::newFindPath(Position(100, 100, 7), Position(110, 100, 7), snapshot);
        EXPECT_EQ(refused->status, Qln::PathFindResultNoWay) << int(flags);
        EXPECT_EQ(refused->complexity, 0) << int(flags);
    }
}

TEST_F(NewFindPath, SeenGoalOutOfReachIsNoWay)
{
    std::vector<SnapshotSquare> entries;
    addArea(entries, 100, 100, 103, 103);
    entries.push_back(passable(110, 100));
    const PathFindResultPtr result = Map::newFindPath(Position(100, 100, 7), Position(110, 100, 7), snapshotOf(entries));
    EXPECT_EQ(result->status, Qln::PathFindResultNoWay);
    EXPECT_TRUE(result->path.empty());
    EXPECT_GE(result->complexity, 16);

    // A blocked snapshot entry at the goal.
    EXPECT_EQ(Map::newFindPath(Position(100, 100, 7), Position(101, 100, 7), snapshotOf({blocked(101, 100)}))->status,
              Qln::PathFindResultNoWay);
}

TEST_F(NewFindPath, MinimapRecordsExtendTheSnapshot)
{
    FakeMinimap minimap;
    minimap.set(Position(101, 100, 7), 0x01, 255, 0); // speed 0 counts as 100
    minimap.set(Position(102, 100, 7), 0x00, 12);     // unseen, but with a colour
    minimap.set(Position(103, 100, 7), 0x03);         // not pathable, but the goal
    const PathFindResultPtr result = Map::newFindPath(Position(100, 100, 7), Position(103, 100, 7), snapshotOf({}));
    EXPECT_EQ(result->status, Qln::PathFindResultOk);
    EXPECT_EQ(result->path, (Directions{E, E, E}));

    minimap.set(Position(102, 100, 7), 0x03);
    EXPECT_EQ(Map::newFindPath(Position(100, 100, 7), Position(103, 100, 7), snapshotOf({}))->status, Qln::PathFindResultNoWay);
}

TEST_F(NewFindPath, CheaperDetourAndHeuristicFactor)
{
    // The straight row is expensive; the row below is cheap.
    std::vector<SnapshotSquare> entries;
    addArea(entries, 101, 100, 103, 100, 500);
    addArea(entries, 100, 101, 104, 101, 5);
    entries.push_back(passable(104, 100, 5));
    const PathFindResultPtr result = Map::newFindPath(Position(100, 100, 7), Position(104, 100, 7), snapshotOf(entries));
    EXPECT_EQ(result->status, Qln::PathFindResultOk);
    EXPECT_EQ(result->path, (Directions{S, E, E, E, E, Qln::North}));
}

// Of two entries of equal priority the one pushed at the smaller cost comes
// out first: here it decides which of two paths of cost 9 the search takes.
TEST_F(NewFindPath, EqualPrioritiesTakeTheSmallerCostFirst)
{
    // Step costs from (100, 100); '#' blocks.
    const std::vector<std::string> rows = {"31122", "123#2", "33#11"};
    std::vector<SnapshotSquare> entries;
    for(size_t y = 0; y < rows.size(); ++y) {
        for(size_t x = 0; x < rows[y].size(); ++x) {
            const int px = 100 + int(x), py = 100 + int(y);
            entries.push_back(rows[y][x] == '#' ? blocked(px, py) : passable(px, py, float(rows[y][x] - '0')));
        }
    }
    const PathFindResultPtr result = Map::newFindPath(Position(100, 100, 7), Position(104, 102, 7), snapshotOf(entries));
    EXPECT_EQ(result->path, (Directions{E, E, S, SE, E}));
    EXPECT_EQ(result->complexity, 13);
}

TEST_F(NewFindPath, BudgetExhaustion)
{
    // A wide field west of a wall; the goal sits behind the wall.
    std::vector<SnapshotSquare> entries;
    addArea(entries, 1000, 1000, 1499, 1499);
    for(int y = 998; y <= 1501; ++y) {
        entries.push_back(blocked(1500, y));
        entries.push_back(blocked(1502, y));
    }
    for(const int x : {1500, 1501, 1502}) {
        entries.push_back(blocked(x, 998));
        entries.push_back(blocked(x, 1501));
    }
    entries.push_back(passable(1501, 1200));
    const auto snapshot = snapshotOf(entries);
    const Position goal(1501, 1200, 7);

    // From the wall: no node gets nearer to the goal than the start.
    const PathFindResultPtr stuck = Map::newFindPath(Position(1499, 1200, 7), goal, snapshot);
    EXPECT_EQ(stuck->status, Qln::PathFindResultTooFar);
    EXPECT_EQ(stuck->complexity, 200000);
    EXPECT_TRUE(stuck->path.empty());

    // From farther away: the path to the closest node reached.
    const PathFindResultPtr closest = Map::newFindPath(Position(1490, 1200, 7), goal, snapshot);
    EXPECT_EQ(closest->status, Qln::PathFindResultOk);
    EXPECT_EQ(closest->complexity, 200000);
    EXPECT_EQ(Position(1490, 1200, 7).pathPositions(closest->path).back(), Position(1499, 1200, 7));
}

TEST_F(NewFindPath, FloorSnapshot)
{
    g_map.setAwareRange(AwareRange{1, 1, 1, 1});
    g_map.setCentralPosition(Centre);
    ground(Centre);                              // the start: left out
    ground(Position(101, 100, 7), 1);            // a speed below 2 costs 1
    placeCreature(5, Position(99, 100, 7));      // no ground: blocked
    ground(Position(100, 101, 7));
    placeCreature(6, Position(100, 101, 7));     // a creature counts
    ground(Position(101, 101, 7));
    g_map.addThing(newItem(NotPathable), Position(101, 101, 7)); // not pathable, but the goal
    ground(Position(99, 99, 7));
    g_map.addThing(newItem(NotPathable), Position(99, 99, 7));
    ground(Position(130, 130, 7), 250);          // outside the aware range, still on the floor
    ground(Position(100, 100, 6));               // another floor

    const PathSnapshotPtr snapshot = g_map.makePathSnapshot(Centre, Position(101, 101, 7));
    std::map<Position, std::pair<float, bool>> entries;
    for(const SnapshotSquare& entry : namedSquares(*snapshot))
        EXPECT_TRUE(entries.emplace(entry.position, std::make_pair(entry.cost, entry.passable)).second) << entry.position;
    const std::map<Position, std::pair<float, bool>> expected = {
        {Position(99, 99, 7), {100, false}},   {Position(99, 100, 7), {100, false}}, {Position(99, 101, 7), {100, false}},
        {Position(100, 99, 7), {100, false}},  {Position(100, 101, 7), {100, false}}, {Position(101, 99, 7), {100, false}},
        {Position(101, 100, 7), {1, true}},    {Position(101, 101, 7), {100, true}}, {Position(130, 130, 7), {250, true}},
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(NewFindPath, FloorSnapshotAcrossBlocksAndTheMapEdge)
{
    g_map.setAwareRange(AwareRange{1, 1, 1, 1});
    g_map.setCentralPosition(Position(32, 0, 7));
    ground(Position(31, 1, 7));
    std::vector<Position> blockedSquares;
    const PathSnapshotPtr snapshot = g_map.makePathSnapshot(Position(32, 0, 7), Position(40, 0, 7));
    for(const SnapshotSquare& entry : namedSquares(*snapshot)) {
        if(!entry.passable)
            blockedSquares.push_back(entry.position);
    }
    std::sort(blockedSquares.begin(), blockedSquares.end());
    EXPECT_EQ(blockedSquares, (std::vector<Position>{Position(31, 0, 7), Position(32, 1, 7), Position(33, 0, 7), Position(33, 1, 7)}));

    // Another floor than the centre's: the floor's tiles only.
    ground(Position(50, 50, 8));
    EXPECT_EQ(g_map.makePathSnapshot(Position(51, 50, 8), Position(52, 50, 8))->size(), 1u);
}

// The floor copy keeps its squares in arrays of 32 x 32 and lists its entries
// only when asked: a search over it goes as one over that list, across block
// edges, creatures, squares without a tile and the aware rectangle's edge.
TEST_F(NewFindPath, FloorCopySearchesAsItsEntries)
{
    g_map.setAwareRange(AwareRange{6, 6, 6, 6});
    g_map.setCentralPosition(Position(30, 30, 7));
    drawFloor(Position(26, 26, 7), {
                                       "..........,,",
                                       "..##.....c..",
                                       "..#p..  ..#.",
                                       "..#...  ..#.",
                                       ",,#....c..#.",
                                       "..####..###.",
                                       ".....p......",
                                   });
    ground(Position(40, 27, 7), 1);
    FakeMinimap minimap;
    minimap.set(Position(38, 33, 7), MinimapFlagSeen, 20, 12);
    const std::pair<Position, Position> searches[] = {
        {Position(27, 27, 7), Position(37, 32, 7)}, {Position(30, 28, 7), Position(29, 32, 7)},
        {Position(36, 26, 7), Position(26, 32, 7)}, {Position(27, 27, 7), Position(38, 33, 7)},
        {Position(31, 27, 7), Position(32, 29, 7)}, {Position(29, 28, 7), Position(40, 40, 7)},
    };
    for(const auto& [start, goal] : searches) {
        const PathSnapshotPtr copy = g_map.makePathSnapshot(start, goal);
        const PathFindResultPtr fromCopy = Map::newFindPath(start, goal, copy);
        const PathFindResultPtr fromList = Map::newFindPath(start, goal, snapshotOf(namedSquares(*copy)));
        EXPECT_EQ(fromCopy->status, fromList->status) << start << " to " << goal;
        EXPECT_EQ(fromCopy->path, fromList->path) << start << " to " << goal;
        EXPECT_EQ(fromCopy->complexity, fromList->complexity) << start << " to " << goal;
        EXPECT_EQ(copy->cheapestStep(), 1.0f);
    }
}

// Each square of the aware rectangle is named once, with a tile or without,
// the start never: also where the rectangle covers whole blocks.
TEST_F(NewFindPath, FloorCopyNamesEachAwareSquareOnce)
{
    g_map.setAwareRange(AwareRange{40, 40, 40, 40});
    g_map.setCentralPosition(Position(48, 48, 7)); // squares 8 to 88: the block of 32 to 63 whole
    for(int i = 0; i < 32; ++i) {
        ground(Position(32 + i, 32 + (i * 7) % 32, 7));
        ground(Position(70 + i % 5, 40 + i, 7));
    }
    ground(Position(40, 40, 7));
    ground(Position(120, 50, 7)); // outside the rectangle
    constexpr std::size_t Rectangle = 81 * 81;
    const std::pair<Position, std::size_t> starts[] = {
        {Position(40, 40, 7), Rectangle - 1 + 1},  // a tile in the whole block
        {Position(41, 40, 7), Rectangle - 1 + 1},  // no tile there
        {Position(120, 50, 7), Rectangle + 1 - 1}, // outside the rectangle, on a tile
        {Position(130, 50, 7), Rectangle + 1},
    };
    const Position goal(80, 80, 7);
    for(const auto& [start, named] : starts) {
        const PathSnapshotPtr copy = g_map.makePathSnapshot(start, goal);
        EXPECT_EQ(copy->size(), named) << start;
        std::set<Position> positions;
        for(const SnapshotSquare& entry : namedSquares(*copy))
            EXPECT_TRUE(positions.insert(entry.position).second) << entry.position;
        EXPECT_EQ(positions.size(), named) << start;
        EXPECT_EQ(positions.count(start), 0u) << start;
        const PathFindResultPtr fromCopy = Map::newFindPath(start, goal, copy);
        const PathFindResultPtr fromList = Map::newFindPath(start, goal, snapshotOf(namedSquares(*copy)));
        EXPECT_EQ(fromCopy->path, fromList->path) << start;
        EXPECT_EQ(fromCopy->complexity, fromList->complexity) << start;
    }
}

// The cheapest step is taken over the squares the copy names passable: the
// start left out, the goal in even where it is not pathable.
TEST_F(NewFindPath, FloorCopyCheapestStepLeavesTheStartOut)
{
    struct Row
    {
        const char* name;
        std::vector<uint16_t> speeds; // from the start eastwards
        uint16_t notPathableGoal;     // 0: the goal is plain ground of speed 9
        float cheapestStep;
    };
    const Row rows[] = {
        {"the start alone at the cheapest", {3, 5, 8}, 0, 5},
        {"another square as cheap", {3, 3, 8}, 0, 3},
        {"the cheapest beside the start", {5, 3, 8}, 0, 3},
        {"a goal that is not pathable", {3, 5, 8}, 4, 4},
    };
    for(const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_map.clean();
        g_map.setAwareRange(AwareRange{1, 1, 1, 1});
        g_map.setCentralPosition(Centre);
        for(std::size_t i = 0; i < row.speeds.size(); ++i)
            ground(Position(Centre.x + int32_t(i), Centre.y, 7), row.speeds[i]);
        const Position goal(Centre.x + 5, Centre.y, 7);
        ground(goal, row.notPathableGoal != 0 ? row.notPathableGoal : 9);
        if(row.notPathableGoal != 0)
            g_map.addThing(newItem(NotPathable), goal);
        EXPECT_EQ(g_map.makePathSnapshot(Centre, goal)->cheapestStep(), row.cheapestStep);
    }
}

// A snapshot keeps what it read: a block edited after it makes a new copy
// for the next snapshot and leaves the one it shared as it was.
TEST_F(NewFindPath, SnapshotKeepsWhatItReadAcrossEdits)
{
    g_map.setAwareRange(AwareRange{1, 1, 1, 1});
    g_map.setCentralPosition(Position(10, 10, 7));
    for(int x = 10; x <= 80; ++x) // across the blocks of 0, 32 and 64
        ground(Position(x, 10, 7));
    const Position start(10, 10, 7), goal(80, 10, 7), middle(50, 10, 7);
    const PathSnapshotPtr before = g_map.makePathSnapshot(start, goal);
    const auto wall = newItem(Wall);
    g_map.addThing(wall, middle);
    const PathSnapshotPtr after = g_map.makePathSnapshot(start, goal);
    g_map.removeThing(wall);

    EXPECT_EQ(Map::newFindPath(start, goal, before)->path, Directions(70, E));
    EXPECT_TRUE(Map::newFindPath(start, goal, after)->path.empty());
    const auto passableAt = [&middle](const PathSnapshotPtr& snapshot) {
        const std::vector<SnapshotSquare> named = namedSquares(*snapshot);
        const auto found =
            std::find_if(named.begin(), named.end(), [&middle](const SnapshotSquare& entry) { return entry.position == middle; });
        return found != named.end() && found->passable;
    };
    EXPECT_TRUE(passableAt(before));
    EXPECT_FALSE(passableAt(after));
    EXPECT_EQ(Map::newFindPath(start, goal, g_map.makePathSnapshot(start, goal))->path, Directions(70, E));
}

namespace {

struct KnownPath
{
    const char* name;
    Position topLeft; // of the drawing, the aware range's centre
    std::vector<std::string> floor;
    Position start, goal;
    int maxComplexity;
    int flags;
    Qln::PathFindResult result;
    Directions path;
};

constexpr Qln::Direction N = Qln::North;
constexpr Qln::Direction W = Qln::West;

} // namespace

// Maps whose paths depend on the order of the open list (equal costs), on
// squares across the edges of 32 x 32 blocks and at the map's corner, on
// blocking squares and on the node budget.
TEST_F(FindPath, KnownPaths)
{
    const std::vector<std::string> field = {"....", "....", "....", "...."};
    const std::vector<KnownPath> rows = {
        {"equal routes across a field", Position(100, 100, 7), field, Position(100, 100, 7), Position(103, 102, 7), 1000, 0,
         Qln::PathFindResultOk, {E, S, E, E, S}},
        {"equal routes back", Position(100, 100, 7), field, Position(103, 103, 7), Position(100, 101, 7), 1000, 0,
         Qln::PathFindResultOk, {W, W, N, N, W}},
        {"around a wall across a block edge", Position(28, 40, 7), {"........", "...##...", "...#....", "........"},
         Position(29, 42, 7), Position(34, 41, 7), 1000, 0, Qln::PathFindResultOk, {E, S, E, E, N, E, E, N}},
        {"at the map's corner", Position(0, 0, 7), {"..#", ".,.", "..."}, Position(0, 0, 7), Position(2, 2, 7), 1000, 0,
         Qln::PathFindResultOk, {S, S, E, E}},
        {"around creatures and a not pathable square", Position(100, 100, 7), {".c..", ".pc.", "...."}, Position(100, 100, 7),
         Position(103, 100, 7), 1000, 0, Qln::PathFindResultOk, {S, S, E, E, E, N, N}},
        {"through them when allowed", Position(100, 100, 7), {".c..", ".pc.", "...."}, Position(100, 100, 7),
         Position(103, 100, 7), 1000, PathFindAllowCreatures | PathFindAllowNonPathable | PathFindAllowNonWalkable,
         Qln::PathFindResultOk, {E, E, E}},
        {"walled in", Position(100, 100, 7), {"....", ".###", ".#..", ".#.."}, Position(100, 100, 7), Position(103, 103, 7),
         1000, 0, Qln::PathFindResultNoWay, {}},
        {"a budget just enough", Position(100, 100, 7), {"....."}, Position(100, 100, 7), Position(104, 100, 7), 5, 0,
         Qln::PathFindResultOk, {E, E, E, E}},
        {"a budget one node short", Position(100, 100, 7), {"....."}, Position(100, 100, 7), Position(104, 100, 7), 4, 0,
         Qln::PathFindResultTooFar, {}},
    };
    for(const KnownPath& row : rows) {
        g_map.clean();
        g_map.setAwareRange(AwareRange{10, 10, 10, 10});
        g_map.setCentralPosition(row.topLeft);
        drawFloor(row.topLeft, row.floor);
        const auto [path, result] = g_map.findPath(row.start, row.goal, row.maxComplexity, row.flags);
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(path, row.path) << row.name;
    }
}

// The snapshot's squares are read by chunks of 32 x 32 as the search reaches
// them: a search across many chunks reads each chunk's squares, and the
// heuristic factor is the whole snapshot's.
TEST_F(NewFindPath, SnapshotReadAsTheSearchReachesIt)
{
    std::vector<SnapshotSquare> entries;
    addArea(entries, 20, 20, 80, 21);
    entries.push_back(passable(100, 100, 5)); // far away, the cheapest step
    const PathFindResultPtr result = Map::newFindPath(Position(20, 20, 7), Position(80, 20, 7), snapshotOf(entries));
    EXPECT_EQ(result->status, Qln::PathFindResultOk);
    EXPECT_EQ(result->path, Directions(60, E));
    EXPECT_EQ(result->complexity, 177) << "the heuristic factor of the whole snapshot";
}

// Every position the snapshot names counts against the budget of 200,000
// nodes, on start's floor or not.
TEST_F(NewFindPath, NodeBudgetCountsEverySnapshotPosition)
{
    struct Row
    {
        int positions; // distinct, far from the start
        int16_t floor;
        Qln::PathFindResult result;
    };
    // With the start and its eight neighbours (blocked: unseen), 199,991 nodes fit.
    const Row rows[] = {
        {199990, 7, Qln::PathFindResultNoWay},
        {199999, 7, Qln::PathFindResultTooFar},
        {199990, 6, Qln::PathFindResultNoWay},
        {199999, 6, Qln::PathFindResultTooFar},
    };
    for(const Row& row : rows) {
        std::vector<SnapshotSquare> entries;
        for(int i = 0; i < row.positions; ++i)
            entries.push_back({100, i % 3 != 0, Position(1000 + i % 500, 1000 + i / 500, row.floor)});
        const PathFindResultPtr result = Map::newFindPath(Position(100, 100, 7), Position(110, 100, 7), snapshotOf(entries));
        EXPECT_EQ(result->status, row.result) << row.positions << " on " << row.floor;
        EXPECT_EQ(result->complexity, 1) << row.positions << " on " << row.floor;
    }
}

namespace {

// Types of its own: an item the test turns into a wall or makes not
// pathable, and as many effects as the invisible look needs.
enum SquareTypeId : uint16_t { SquareGround = 100, SquareWall, SquareCommon };

std::string squareTypes(bool commonWalkable)
{
    datwriter::File file;
    file.items = {
        datwriter::Entry{{datwriter::Attribute::u16(ThingAttrGround, 100)}},
        datwriter::Entry{{datwriter::Attribute::flag(ThingAttrNotWalkable)}},
        commonWalkable ? datwriter::Entry{} : datwriter::Entry{{datwriter::Attribute::flag(ThingAttrNotWalkable)}},
    };
    file.creatures = {datwriter::Entry{}};
    file.effects.assign(13, datwriter::Entry{});
    return datwriter::fileBytes(file, datwriter::Layout::of(860, true, false, false));
}

void loadSquareTypes(bool commonWalkable = true)
{
    FileStream stream("/types.dat", squareTypes(commonWalkable));
    g_things.readDat(stream);
}

Outfit creatureLook()
{
    Outfit outfit;
    outfit.type = 1;
    return outfit;
}

Outfit invisibleLook()
{
    Outfit outfit;
    outfit.category = ThingCategoryEffect;
    outfit.auxType = 13;
    return outfit;
}

} // namespace

// Both searches read what a tile keeps of its square: each kind of change
// to the square, on the tile or not, reaches them at once. Each row asks
// before the change, so that the square's state is kept, then after it.
TEST_F(FindPath, FollowsEveryChangeOfASquare)
{
    const Position middle(101, 100, 7);
    const Position goal(102, 100, 7);
    struct Square
    {
        TilePtr tile;
        CreaturePtr creature;
        ItemPtr item;
        ThingPtr thing;
    };
    using Step = std::function<void(Square&)>;
    struct Row
    {
        const char* name;
        Step before; // on the middle square's ground
        Step change;
        bool blockedAfter;
    };
    const Step nothing = [](Square&) {};
    const Step creature = [&](Square& square) { square.creature = placeCreature(9, middle); };
    const Step item = [&](Square& square) {
        square.item = Item::create(SquareCommon);
        g_map.addThing(square.item, middle);
    };
    const Row rows[] = {
        {"item added", nothing, [&](Square& s) { g_map.addThing(s.thing = Item::create(SquareWall), middle); }, true},
        {"item removed", [&](Square& s) { g_map.addThing(s.thing = Item::create(SquareWall), middle); },
         [](Square& s) { s.tile->removeThing(s.thing); }, false},
        {"item id changed", item, [](Square& s) { s.item->setId(SquareWall); }, true},
        {"item id changed back", [&](Square& s) { item(s); s.item->setId(SquareWall); },
         [](Square& s) { s.item->setId(SquareCommon); }, false},
        {"creature enters", nothing, creature, true},
        {"creature leaves", creature, [](Square& s) { g_map.removeThing(s.creature); }, false},
        {"creature turns passable", creature, [](Square& s) { s.creature->setPassable(true); }, false},
        {"creature stops being passable", [&](Square& s) { creature(s); s.creature->setPassable(true); },
         [](Square& s) { s.creature->setPassable(false); }, true},
        {"creature turns invisible", creature, [](Square& s) { s.creature->setOutfit(invisibleLook()); }, false},
        {"creature turns visible", [&](Square& s) { creature(s); s.creature->setOutfit(invisibleLook()); },
         [](Square& s) { s.creature->setOutfit(creatureLook()); }, true},
        {"ground replaced", nothing, [&](Square& s) {
             s.tile->removeThing(s.tile->getGround());
             g_map.addThing(Item::create(SquareCommon), middle);
         }, true},
        {"type made not pathable", item, [](Square&) { g_things.getThingType(SquareCommon, ThingCategoryItem)->setPathable(false); }, true},
        {"types reloaded", item, [](Square&) { loadSquareTypes(false); }, true},
        {"types unloaded", nothing, [](Square&) { g_things.terminate(); }, true},
        {"tile cleaned", nothing, [](Square& s) { s.tile->clean(); }, true},
        {"tile cleaned without scripts", nothing, [](Square& s) { EXPECT_TRUE(s.tile->cleanWithoutScripts()); }, true},
        // A map description that keeps the ground; the colour keeps the tile from being renewed.
        {"items above the kept ones taken", [&](Square& s) {
             g_map.addThing(s.thing = Item::create(SquareWall), middle);
             s.tile->overwriteMinimapColor(12);
         }, [&](Square& s) { g_map.cleanTileKeepingItems(*s.tile, 1); }, false},
        {"tile dropped", nothing, [&](Square&) { g_map.cleanTile(middle); }, true},
        {"tile made", [&](Square&) { g_map.cleanTile(middle); },
         [&](Square&) { g_map.addThing(Item::create(SquareGround), middle); }, false},
    };
    // Creatures do not block by being there: only what makes the square unwalkable.
    const auto blocked = [&] {
        const bool byFindPath = std::get<1>(g_map.findPath(Centre, goal, 1000, PathFindAllowCreatures)) != Qln::PathFindResultOk;
        const PathFindResultPtr overCopy = Map::newFindPath(Centre, goal, g_map.makePathSnapshot(Centre, goal));
        const bool byCopy = overCopy->path != Directions{E, E};
        EXPECT_EQ(byFindPath, byCopy);
        return byFindPath;
    };
    for(const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_map.clean();
        loadSquareTypes();
        g_map.setCentralPosition(Centre);
        Square square;
        for(const Position& position : {Centre, middle, goal})
            g_map.addThing(Item::create(SquareGround), position);
        square.tile = g_map.getTile(middle);
        row.before(square);
        EXPECT_EQ(blocked(), !row.blockedAfter);
        row.change(square);
        EXPECT_EQ(blocked(), row.blockedAfter);
    }
    g_dispatcher.poll();
}
