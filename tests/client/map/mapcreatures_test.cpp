#include "mapworld.h"

#include <client/map/tile.h>

#include <gtest/gtest.h>

namespace {

using KnownCreaturesTest = MapWorldTest;

} // namespace

TEST_F(KnownCreaturesTest, RegistryById)
{
    const CreaturePtr first = newCreature(7, "Rat");
    const CreaturePtr second = newCreature(7, "Cave Rat");
    g_map.addCreature(first);
    g_map.addCreature(second);
    EXPECT_EQ(g_map.getCreatureById(7), second);
    EXPECT_FALSE(g_map.getCreatureById(8));

    const CreaturePtr zero = newCreature(0, "Nobody");
    g_map.addCreature(zero);
    g_map.removeCreatureById(0);
    EXPECT_EQ(g_map.getCreatureById(0), zero);

    g_map.removeCreatureById(7);
    EXPECT_FALSE(g_map.getCreatureById(7));
}

TEST_F(KnownCreaturesTest, ByNameTheFirstInIdOrderAndCaseCounts)
{
    const CreaturePtr later = newCreature(30, "Troll");
    const CreaturePtr earlier = newCreature(12, "Troll");
    g_map.addCreature(later);
    g_map.addCreature(earlier);
    g_map.addCreature(newCreature(5, "troll"));
    EXPECT_EQ(g_map.getCreatureByName("Troll"), earlier);
    EXPECT_EQ(g_map.getCreatureByName("troll")->getId(), 5u);
    EXPECT_FALSE(g_map.getCreatureByName("TROLL"));
    EXPECT_FALSE(g_map.getCreatureByName("Trol"));
}

TEST_F(KnownCreaturesTest, RemovalByIdLeavesTheCreatureOnItsTile)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    const CreaturePtr creature = placeCreature(4, Position(100, 100, 7));
    g_map.removeCreatureById(4);
    EXPECT_FALSE(g_map.getCreatureById(4));
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getThingStackPos(creature.get()), 0);
}

TEST_F(KnownCreaturesTest, CleanDynamicThingsTakesThemOffAndForgetsThem)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    const CreaturePtr a = placeCreature(2, Position(100, 100, 7));
    const CreaturePtr b = placeCreature(1, Position(101, 100, 7));
    const TilePtr ground = placeGround(Position(102, 100, 7));

    g_map.cleanDynamicThings();

    EXPECT_TRUE(g_map.getKnownCreatures().empty());
    EXPECT_TRUE(g_map.getTile(Position(100, 100, 7))->getCreatures().empty());
    EXPECT_TRUE(g_map.getTile(Position(101, 100, 7))->getCreatures().empty());
    EXPECT_EQ(g_map.getTile(Position(102, 100, 7)), ground); // tiles stay
}
