/*
 * Checks who answers the map's questions about a square's colour, patchability and walkability. A
 * tile comes first, then the minimap's record, and without a minimap the default record. The tests
 * create a FakeMinimap to supply records, and the first one leaves it out to reach the default.
 */
#include "fakeminimap.h"
#include "mapworld.h"

#include <client/map/tile.h>

#include <gtest/gtest.h>

using namespace testthings;

namespace {

using MinimapQueries = MapWorldTest;

} // namespace

TEST_F(MinimapQueries, WithoutAMinimapTheDefaultRecordAnswers)
{
    const Position nowhere(300, 300, 7);
    EXPECT_EQ(getMinimapRecord(nowhere), (MinimapTile{0, 255, 10}));
    EXPECT_EQ(copyMinimapRecord(nowhere), (MinimapTile{0, 255, 10}));
    EXPECT_EQ(g_map.getMinimapColor(nowhere), 255);
    EXPECT_TRUE(g_map.isPatchable(nowhere));
    EXPECT_TRUE(g_map.isWalkable(nowhere, false));
}

TEST_F(MinimapQueries, RecordsStandInWhereTheMapHasNoTile)
{
    FakeMinimap minimap;
    struct Row
    {
        uint8_t flags;
        bool patchable, walkable;
    };
    // Walkability reads the not-pathable bit, as patchability does.
    const Row rows[] = {{0x01, true, true}, {0x03, false, false}, {0x05, true, true}, {0x09, true, true}};
    for(const Row& row : rows) {
        // Each row gets a square of its own: flags 0x03 go to (200, 203).
        const Position position(200, 200 + row.flags, 7);
        minimap.set(position, row.flags, 40);
        EXPECT_EQ(g_map.isPatchable(position), row.patchable) << int(row.flags);
        EXPECT_EQ(g_map.isWalkable(position, true), row.walkable) << int(row.flags);
        EXPECT_EQ(g_map.getMinimapColor(position), 40) << int(row.flags);
    }
}

TEST_F(MinimapQueries, TilesAnswerFirst)
{
    FakeMinimap minimap;
    const Position coloured(100, 100, 7);
    placeGround(coloured);
    // 0x07 includes the 0x02 bit that refuses a square without a tile, so the true answers below
    // can only come from the tile.
    minimap.set(coloured, 0x07, 40);
    EXPECT_EQ(g_map.getMinimapColor(coloured), 0x23);
    EXPECT_TRUE(g_map.isPatchable(coloured));
    EXPECT_TRUE(g_map.isWalkable(coloured, false));

    // A tile whose things have no colour: the record's.
    const Position plain(101, 100, 7);
    g_map.addThing(newItem(Common), plain);
    minimap.set(plain, 0x01, 40);
    EXPECT_EQ(g_map.getMinimapColor(plain), 40);
    EXPECT_FALSE(g_map.isWalkable(plain, false)) << "no ground";

    // Ground alone is patchable, as above; the item on it makes the difference.
    const Position wall(102, 100, 7);
    placeGround(wall);
    g_map.addThing(newItem(NotPathable), wall);
    EXPECT_FALSE(g_map.isPatchable(wall));
}
