/*
 * Exercises the global map's tiles, things, waypoints and effects through its public calls. Tiles
 * are found by position, made on demand and listed floor by floor, while cleaning drops or empties
 * them. Several tests compare pointers as well as contents, since a tile that is kept must stay
 * the same object. The map is one shared object, and counts such as the number of tiles hold only
 * when a test starts from an empty one.
 */
#include "client/support/testthings.h"

#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/map/townmanager.h>

#include <gtest/gtest.h>

using namespace testthings;

namespace {

using MapTest = WorldTest;

std::vector<Position> positionsOf(const std::vector<TilePtr>& tiles)
{
    std::vector<Position> positions;
    for(const TilePtr& tile : tiles)
        positions.push_back(tile->getPosition());
    return positions;
}

} // namespace

TEST_F(MapTest, PositionsAcrossBlockEdgesAndOutsideTheMap)
{
    // 65534 is the last coordinate and 15 the last floor. The last two cases exceed 16 bits: 65536
    // + 31 cut to 16 bits would be 31 and land on the tile of the first case.
    const struct Case
    {
        Position position;
        bool onMap;
    } cases[] = {
        {Position(31, 31, 7), true},         {Position(32, 31, 7), true},      {Position(31, 32, 7), true},
        {Position(32, 32, 7), true},         {Position(0, 0, 0), true},        {Position(65534, 65534, 15), true},
        {Position(1023, 1023, 7), true},     {Position(1024, 1023, 7), true},  {Position(1023, 1024, 7), true},
        {Position(65535, 100, 7), false},    {Position(100, 65535, 7), false}, {Position(-1, 0, 7), false},
        {Position(0, -1, 7), false},         {Position(100, 100, 16), false},  {Position(100, 100, -1), false},
        {Position(65535, 65535, 255), false}, {Position(65536 + 31, 31, 7), false}, {Position(31, 131072 + 31, 7), false},
    };
    for(const Case& c : cases) {
        // Also shows that no earlier case claimed this square by sharing its block and slot.
        EXPECT_FALSE(g_map.getTile(c.position)) << c.position;
        const TilePtr& created = g_map.getOrCreateTile(c.position);
        EXPECT_EQ(bool(created), c.onMap) << c.position;
        if(created) {
            EXPECT_EQ(created->getPosition(), c.position);
        }
    }
    // Each map position got its own tile; the others created nothing.
    for(const Case& c : cases) {
        const TilePtr& tile = g_map.getTile(c.position);
        EXPECT_EQ(bool(tile), c.onMap) << c.position;
        if(tile) {
            EXPECT_EQ(tile->getPosition(), c.position);
            EXPECT_EQ(g_map.getOrCreateTile(c.position), tile);
        }
    }
    EXPECT_EQ(g_map.getTiles().size(), 9u);
}

TEST_F(MapTest, CreateTileReplacesTheTile)
{
    const Position position(40, 50, 7);
    // A copy and not a reference, so it still holds the old tile once the square has a new one.
    const TilePtr first = g_map.getOrCreateTile(position);
    first->setFlag(1);
    const TilePtr second = g_map.createTile(position);
    EXPECT_NE(first, second);
    EXPECT_EQ(g_map.getTile(position), second);
    EXPECT_EQ(second->getFlags(), 0u);
    EXPECT_FALSE(g_map.createTile(Position(65535, 0, 7)));
}

TEST_F(MapTest, TilesRunByFloorThenBlockKeyThenSlot)
{
    // Created out of order: slot 33 of block 0, slot 0 of block 1, slot 0 of
    // block 2048 (the next row of blocks), slot 1 of block 0, floor 0 last.
    const std::vector<Position> created = {Position(1, 1, 7),  Position(32, 0, 7), Position(0, 32, 7),
                                           Position(1, 0, 7),  Position(70, 70, 0), Position(5, 5, 15)};
    for(const Position& position : created)
        g_map.getOrCreateTile(position);
    // -1 lists all floors, from 0 up. On floor 7 the first block gives slot 1 before slot 33,
    // whatever the order of creation.
    EXPECT_EQ(positionsOf(g_map.getTiles(-1)),
              (std::vector<Position>{Position(70, 70, 0), Position(1, 0, 7), Position(1, 1, 7), Position(32, 0, 7),
                                     Position(0, 32, 7), Position(5, 5, 15)}));
    EXPECT_EQ(positionsOf(g_map.getTiles(7)),
              (std::vector<Position>{Position(1, 0, 7), Position(1, 1, 7), Position(32, 0, 7), Position(0, 32, 7)}));
    // A floor past 15 gives an empty list, just like a floor without tiles.
    EXPECT_TRUE(g_map.getTiles(16).empty());
    EXPECT_TRUE(g_map.getTiles(3).empty());
}

TEST_F(MapTest, CleanTileKeepsOnlyTilesWithFlagsOrAMinimapColour)
{
    const Position plain(10, 10, 7), flagged(11, 10, 7), coloured(12, 10, 7);
    for(const Position& position : {plain, flagged, coloured}) {
        g_map.addThing(newItem(Ground), position);
        g_map.addThing(newItem(Common), position);
    }
    g_map.getTile(flagged)->setFlag(TILESTATE_HOUSE);
    g_map.getTile(coloured)->overwriteMinimapColor(12);
    // Held to show that the tile is emptied in place and not swapped for a new one.
    const TilePtr kept = g_map.getTile(flagged);

    // The last two squares have no tile, one of them off the map; cleaning must accept them too.
    for(const Position& position : {plain, flagged, coloured, Position(13, 10, 7), Position(-5, 10, 7)})
        g_map.cleanTile(position);
    EXPECT_FALSE(g_map.getTile(plain));
    EXPECT_EQ(g_map.getTile(flagged), kept);
    EXPECT_TRUE(kept->isEmpty());
    ASSERT_TRUE(g_map.getTile(coloured));
    EXPECT_TRUE(g_map.getTile(coloured)->isEmpty());
}

TEST_F(MapTest, CleaningARunAcrossBlocksCleansEachSquareOfItAlone)
{
    // Rows 28..37 of column 40 cross the block edge at y = 32.
    const Position first(40, 28, 7);
    const Position inFirstBlock(40, 29, 7), inSecondBlock(40, 33, 7), flagged(40, 35, 7);
    const Position pastTheRun(40, 38, 7), besideTheRun(41, 30, 7);
    for(const Position& position : {inFirstBlock, inSecondBlock, flagged, pastTheRun, besideTheRun})
        g_map.addThing(newItem(Ground), position);
    g_map.getTile(flagged)->setFlag(TILESTATE_HOUSE);

    // Ten squares down the column, rows 28 to 37. Row 38 and column 41 lie just outside and keep
    // their ground.
    g_map.cleanTiles(first, 10);
    EXPECT_FALSE(g_map.getTile(inFirstBlock));
    EXPECT_FALSE(g_map.getTile(inSecondBlock));
    ASSERT_TRUE(g_map.getTile(flagged));
    EXPECT_TRUE(g_map.getTile(flagged)->isEmpty());
    for(const Position& position : {pastTheRun, besideTheRun}) {
        ASSERT_TRUE(g_map.getTile(position)) << position;
        EXPECT_FALSE(g_map.getTile(position)->isEmpty()) << position;
    }

    // A run that starts in a block holding no tiles still reaches the next block's.
    const Position afterAnEmptyBlock(70, 33, 7);
    g_map.addThing(newItem(Ground), afterAnEmptyBlock);
    // Rows 28 to 31 fall into the empty block and 32 to 37 into the next, so giving up at the
    // missing block would leave row 33 uncleaned.
    g_map.cleanTiles(Position(70, 28, 7), 10);
    EXPECT_FALSE(g_map.getTile(afterAnEmptyBlock));
}

TEST_F(MapTest, ThingsGoOntoTilesAndComeOff)
{
    const Position position(300, 400, 6);
    // A null thing must not even leave an empty tile behind.
    g_map.addThing(nullptr, position);
    EXPECT_FALSE(g_map.getTile(position));

    const TestThingPtr ground = newItem(Ground), creature = newCreature();
    g_map.addThing(ground, position);
    // -1 names no place in the stack; the creature ends up above the ground, at 1.
    g_map.addThing(creature, position, -1);
    g_map.addThing(newItem(Common), Position(65535, 1, 0)); // not a map position
    EXPECT_EQ(g_map.getThing(position, 0), ground);
    EXPECT_EQ(g_map.getThing(position, 1), creature);
    EXPECT_FALSE(g_map.getThing(position, 2));
    EXPECT_FALSE(g_map.getThing(Position(301, 400, 6), 0));
    EXPECT_EQ(creature->getPosition(), position);

    EXPECT_TRUE(g_map.removeThing(creature));
    EXPECT_FALSE(g_map.removeThing(creature)); // still at the position, no longer on the tile
    EXPECT_FALSE(g_map.removeThing(nullptr));
    // Place 1 fell free with the creature; the next call asks a square without a tile.
    EXPECT_FALSE(g_map.removeThingByPos(position, 1));
    EXPECT_FALSE(g_map.removeThingByPos(Position(1, 1, 1), 0));
    // Takes the last thing off, yet the tile stays on the map, empty.
    EXPECT_TRUE(g_map.removeThingByPos(position, 0));
    EXPECT_TRUE(g_map.getTile(position)->isEmpty());
    EXPECT_EQ(ground->disappeared, 1);
}

TEST_F(MapTest, CleanEmptiesTilesWaypointsAndTowns)
{
    g_map.getOrCreateTile(Position(1, 2, 3));
    g_map.getOrCreateTile(Position(1000, 2000, 7));
    g_map.addWaypoint(Position(5, 5, 7), "well");
    // The first name of a position wins; this second call does not overwrite it.
    g_map.addWaypoint(Position(5, 5, 7), "fountain");
    EXPECT_EQ(g_map.getWaypoints().at(Position(5, 5, 7)), "well");
    // Towns are held by their own manager, and cleaning the map has to reach that too.
    g_towns.addTown(stdext::make_shared_object<Town>(1, "Thais", Position(5, 5, 7)));

    g_map.clean();
    EXPECT_TRUE(g_map.getTiles().empty());
    EXPECT_FALSE(g_map.getTile(Position(1, 2, 3)));
    EXPECT_TRUE(g_map.getWaypoints().empty());
    EXPECT_TRUE(g_towns.getTowns().empty());
}

// Effects that never end by themselves: past the cap each new one pushes the
// oldest still shown off its tile, on whichever tile it stands.
TEST_F(MapTest, LiveEffectsStayWithinTheCapOldestFirst)
{
    const Position first(100, 100, 7), second(101, 100, 7);
    std::vector<TestThingPtr> effects;
    // Three more than the cap, in turn on two tiles, so effects 0, 1 and 2 must go, and these
    // stand on both tiles.
    for(size_t i = 0; i < Map::MaxLiveEffects + 3; ++i) {
        effects.push_back(newEffect(PlainEffect, uint32_t(i)));
        g_map.addThing(effects.back(), i % 2 == 0 ? first : second);
    }
    const auto shown = [](const Position& position) { return g_map.getTile(position)->getEffects().size(); };
    EXPECT_EQ(shown(first) + shown(second), Map::MaxLiveEffects);
    for(size_t i = 0; i < effects.size(); ++i)
        EXPECT_EQ(effects[i]->disappeared, i < 3 ? 1 : 0) << i;

    // One that left by itself still counts until it is the oldest: then nothing else goes.
    ASSERT_TRUE(g_map.removeThing(effects[3]));
    // Effect 3 is off its tile but still the oldest entry. Adding one pushes out that entry, so
    // the number shown climbs from one below the cap back to the cap and effect 4 stays.
    g_map.addThing(newEffect(PlainEffect), first);
    EXPECT_EQ(shown(first) + shown(second), Map::MaxLiveEffects);
    EXPECT_EQ(effects[4]->disappeared, 0);

    g_map.clean();
}
