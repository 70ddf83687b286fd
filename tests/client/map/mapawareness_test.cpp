/*
 * Checks which squares the map counts as seen around its central position, and what it lets go
 * outside them. Squares on other floors are first shifted diagonally onto the central floor, one
 * step per floor, and then held against the aware rectangle. Removal works with a wider rectangle
 * than awareness, so a tile can stay while its creature goes. Creatures taken off their tiles can
 * still be found by id.
 */
#include "mapworld.h"

#include <client/map/thingplace.h>
#include <client/map/tile.h>
#include <client/things/featureset.h>

#include <gtest/gtest.h>

#include <vector>

using namespace testthings;

namespace {

using AwarenessTest = MapWorldTest;

// Probes each floor with one square: for centre (1000, 1000, 7), floor 6 is tried at (1001, 1001),
// which projects back onto the centre. The rectangle therefore cannot refuse it, and the answer
// rests on the floor alone.
std::vector<int> awareFloors()
{
    std::vector<int> floors;
    const Position& centre = g_map.getCentralPosition();
    for(int z = 0; z < 16; ++z) {
        // The square that projects onto the central one.
        const int shift = z - centre.z;
        if(g_map.isAwareOfPosition(Position(centre.x - shift, centre.y - shift, int16_t(z))))
            floors.push_back(z);
    }
    return floors;
}

std::vector<int> range(int first, int last)
{
    std::vector<int> values;
    for(int i = first; i <= last; ++i)
        values.push_back(i);
    return values;
}

} // namespace

TEST_F(AwarenessTest, NothingIsAwareBeforeTheFirstCentralPosition)
{
    EXPECT_FALSE(g_map.getCentralPosition().isValid());
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(100, 100, 7)));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(65535, 65535, 7)));
}

TEST_F(AwarenessTest, AwareFloors)
{
    // From floor 7 or 0 the floors 0 to 7 are seen. Underground it is two floors either way, cut
    // off at 15: floor 14 gives 12 to 15.
    const struct
    {
        int16_t centralFloor;
        std::vector<int> floors;
    } cases[] = {{7, range(0, 7)}, {0, range(0, 7)}, {8, range(6, 10)}, {14, range(12, 15)}, {15, range(13, 15)}};
    for(const auto& c : cases) {
        g_map.setCentralPosition(Position(1000, 1000, c.centralFloor));
        EXPECT_EQ(awareFloors(), c.floors) << "central floor " << c.centralFloor;
    }
}

TEST_F(AwarenessTest, AwareRectangleAndProjection)
{
    // The range in force here reaches 10 left, 11 right, 8 up and 9 down, so columns 90 to 111 and
    // rows 92 to 109 are aware. The cases on floor 7 stand on those edges or one step past them.
    g_map.setCentralPosition(Position(100, 100, 7));
    const struct
    {
        Position position;
        bool aware;
    } cases[] = {
        {Position(90, 92, 7), true},   {Position(111, 109, 7), true}, {Position(89, 100, 7), false},
        {Position(112, 100, 7), false}, {Position(100, 91, 7), false}, {Position(100, 110, 7), false},
        {Position(101, 101, 6), true},  // projected to (100, 100, 7)
        {Position(112, 110, 6), true},  // projected to (111, 109, 7)
        {Position(113, 100, 6), false}, {Position(107, 107, 0), true}, {Position(100, 100, 8), false},
    };
    for(const auto& c : cases)
        EXPECT_EQ(g_map.isAwareOfPosition(c.position), c.aware) << c.position;
}

TEST_F(AwarenessTest, ProjectionStopsAtTheCoordinateLimits)
{
    // Below the central floor a position moves up, (x + 1, y + 1); above it, down.
    g_map.setAwareRange(AwareRange{100000, 100000, 100000, 100000});
    // The range covers the whole map, so a refusal can come only from the projection or the floor,
    // and from floor 8 the floors 6 to 10 are seen.
    g_map.setCentralPosition(Position(65530, 65530, 8));
    // One move takes it to 65535, which is accepted; a square that already stands on 65535, as in
    // the next two lines, cannot move.
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(65534, 65534, 9)));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(65535, 100, 9)));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(100, 65535, 9)));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(65534, 100, 10))); // reaches 65535 before the second move
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(1, 1, 7)));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(0, 100, 7)));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(100, 0, 7)));
    // The first move reaches x = 0, so the second is refused.
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(1, 100, 6)));
}

TEST_F(AwarenessTest, AwareRangeSize)
{
    // 10 + 11 across and 8 + 9 down, plus one for the central square in both directions.
    EXPECT_EQ(g_map.getAwareRange(), Size(22, 18));
    // What the protocol sets from an x range of 15 and a y range of 11.
    g_map.setAwareRange(AwareRange{5, 8, 6, 7});
    // 8 + 7 + 1 across and 5 + 6 + 1 down.
    EXPECT_EQ(g_map.getAwareRange(), Size(16, 12));
}

TEST_F(AwarenessTest, CreaturesOutsideLeaveTheirTilesAndStayKnown)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    const CreaturePtr inside = placeCreature(5, Position(105, 105, 7));
    const CreaturePtr outside = placeCreature(3, Position(112, 100, 7)); // on a kept tile: the removal range is wider
    const CreaturePtr below = placeCreature(9, Position(100, 100, 8));

    g_map.removeUnawareThings();

    EXPECT_EQ(thingplace::tileOf(*inside), g_map.getTile(Position(105, 105, 7)));
    EXPECT_EQ(g_map.getTile(Position(105, 105, 7))->getThingStackPos(inside.get()), 0);
    ASSERT_TRUE(g_map.getTile(Position(112, 100, 7)));
    EXPECT_EQ(g_map.getTile(Position(112, 100, 7))->getThingStackPos(outside.get()), -1);
    EXPECT_FALSE(g_map.getTile(Position(100, 100, 8)));
    EXPECT_EQ(g_map.getCreatureById(3), outside);
    EXPECT_EQ(g_map.getCreatureById(9), below);
}

TEST_F(AwarenessTest, TilesOutsideTheRemovalRangeAreReleased)
{
    const Position centre(100, 100, 7);
    const struct
    {
        const char* name;
        std::vector<int> features;
        // With one ring more, columns 89 to 112 and rows 91 to 110 stay. Four times the range
        // gives columns 60 to 144 and rows 68 to 136. Other floors are projected first: (148, 140,
        // 3) falls on (144, 136), the far corner.
        std::vector<Position> kept;
        std::vector<Position> released;
    } cases[] = {
        {"one ring wider",
         {},
         {Position(89, 91, 7), Position(112, 110, 7), Position(113, 111, 6), Position(96, 98, 0)},
         {Position(88, 100, 7), Position(113, 100, 7), Position(100, 90, 7), Position(100, 111, 7), Position(100, 100, 8),
          Position(114, 100, 6), Position(95, 100, 0), Position(300, 300, 7)}},
        {"four times the range on every floor",
         {96},
         {Position(60, 68, 7), Position(144, 136, 7), Position(100, 100, 8), Position(90, 90, 15), Position(148, 140, 3)},
         {Position(59, 100, 7), Position(145, 100, 7), Position(100, 67, 7), Position(100, 137, 7), Position(150, 100, 3),
          Position(52, 100, 14)}},
        {"none with feature 72", {72}, {Position(300, 300, 7), Position(100, 100, 8), Position(88, 100, 7)}, {}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for(const int feature : c.features)
            writableFeatures().set(feature, true);
        // Set before the tiles are placed, because a new central position releases far tiles by
        // itself, and the call below is what is under test.
        g_map.setCentralPosition(centre);
        for(const Position& p : c.kept)
            placeGround(p);
        for(const Position& p : c.released)
            placeGround(p);

        g_map.removeUnawareThings();

        for(const Position& p : c.kept)
            EXPECT_TRUE(g_map.getTile(p)) << p;
        for(const Position& p : c.released)
            EXPECT_FALSE(g_map.getTile(p)) << p;
        writableFeatures().reset();
        g_map.clean();
    }
}

TEST_F(AwarenessTest, EmptiedBlocksAreRemoved)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    // Blocks are 32 squares wide: 96 / 32 = 3 and 95 / 32 = 2. (95, 95) lies inside the removal
    // range, so block (2, 2) loses one tile and stays.
    placeGround(Position(96, 96, 7));   // block (3, 3): partly in range
    placeGround(Position(300, 300, 7)); // block (9, 9): out of range
    placeGround(Position(70, 70, 7));   // block (2, 2): out of range, its neighbour keeps a tile
    placeGround(Position(95, 95, 7));   // block (2, 2)
    placeGround(Position(300, 100, 7)); // block (9, 3): out of range, in the page of block (3, 3)

    g_map.removeUnawareThings();

    std::vector<Position> left;
    for(const TilePtr& tile : g_map.getTiles(7))
        left.push_back(tile->getPosition());
    EXPECT_EQ(left, (std::vector<Position>{Position(95, 95, 7), Position(96, 96, 7)}));
    EXPECT_EQ(MapStateAccess::blockCount(g_map, 7), 2u);
    EXPECT_TRUE(g_map.getTile(Position(96, 96, 7))) << "found after another block of its page went";
    EXPECT_FALSE(g_map.getTile(Position(300, 100, 7)));

    // A far jump puts both remaining blocks out of range, and no separate removal call is needed.
    g_map.setCentralPosition(Position(300, 300, 7));
    EXPECT_EQ(MapStateAccess::blockCount(g_map, 7), 0u);
    // A tile created again where a block was removed lands in a new block.
    placeGround(Position(300, 300, 7));
    EXPECT_EQ(g_map.getTiles(7).size(), 1u);
    EXPECT_EQ(MapStateAccess::blockCount(g_map, 7), 1u);
}

TEST_F(AwarenessTest, ANewCentralPositionForgetsWhatLiesOutside)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    placeGround(Position(89, 100, 7));
    const CreaturePtr creature = placeCreature(1, Position(90, 100, 7));

    g_map.setCentralPosition(Position(100, 100, 7)); // unchanged: nothing happens
    EXPECT_EQ(g_map.getTile(Position(90, 100, 7))->getThingStackPos(creature.get()), 0);

    // One step right moves the aware edge from 90 to 91 and the removal edge from 89 to 90. The
    // tile at 89 goes, the tile at 90 stays without its creature.
    g_map.setCentralPosition(Position(101, 100, 7));
    EXPECT_EQ(g_map.getCentralPosition(), Position(101, 100, 7));
    EXPECT_FALSE(g_map.getTile(Position(89, 100, 7)));
    EXPECT_EQ(g_map.getTile(Position(90, 100, 7))->getThingStackPos(creature.get()), -1);
    EXPECT_EQ(g_map.getCreatureById(1), creature);
}
