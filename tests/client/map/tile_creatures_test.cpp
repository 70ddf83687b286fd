#include "client/support/testthings.h"
#include "framework/core/testclock.h"

#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/monster.h>

#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <functional>

using namespace testthings;

namespace {

const Position here(100, 100, 7);
const Position east(101, 100, 7);
const Position west(99, 100, 7);

// Tiles with real creatures: blocking, passable, walking in and out.
class TileCreatures : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        for(const Position& position : {here, east, west})
            g_map.addThing(newItem(Ground), position);
    }
    void TearDown() override
    {
        // The creatures' removals and walk ends run before the types go.
        g_map.clean();
        for(int pass = 0; pass < 3; ++pass) {
            clock.advanceMillis(100000);
            g_dispatcher.poll();
        }
        WorldTest::TearDown();
    }

    static CreaturePtr monster(bool passable = false)
    {
        CreaturePtr creature = stdext::make_shared_object<Monster>();
        Outfit outfit;
        outfit.type = PlainCreature;
        creature->setOutfit(outfit);
        creature->setPassable(passable);
        creature->setSpeed(g_map, 150); // 1000 ms a step on the test ground
        return creature;
    }

    // A creature that has just stepped from `from` onto `to`; the clock is
    // then moved without running the walk's updates.
    CreaturePtr walkedOnto(const Position& from, const Position& to, int64_t millisAgo = 0)
    {
        CreaturePtr creature = monster();
        g_map.addThing(creature, to);
        creature->walk(g_map, from, to);
        clock.advanceMillis(millisAgo);
        return creature;
    }

    const TilePtr& tile(const Position& position) { return g_map.getTile(position); }

    TestClock clock;
};

} // namespace

TEST_F(TileCreatures, WalkabilityAndBlocking)
{
    struct Row
    {
        const char* name;
        std::function<ThingPtr()> make;
        bool walkable;
    };
    const Row rows[] = {
        {"a monster", [] { return monster(); }, false},
        {"a passable monster", [] { return monster(true); }, true},
        {"the local player", [] { return stdext::make_shared_object<TestLocalPlayer>(); }, true},
    };
    for(const Row& row : rows) {
        const ThingPtr creature = row.make();
        g_map.addThing(creature, here);
        EXPECT_EQ(tile(here)->isWalkable(), row.walkable) << row.name;
        EXPECT_TRUE(tile(here)->isWalkable(true)) << row.name;
        EXPECT_EQ(tile(here)->hasBlockingCreature(), !row.walkable) << row.name;
        g_map.removeThing(creature);
    }
}

TEST_F(TileCreatures, TopCreatureOfWalkersAround)
{
    // Nothing stands here: a creature that has only begun to leave is the answer.
    CreaturePtr leaving = walkedOnto(here, east, 700);
    EXPECT_EQ(tile(here)->getTopCreature(), ThingPtr(leaving));
    clock.advanceMillis(50);
    EXPECT_FALSE(tile(here)->getTopCreature()) << "three quarters of the step are done";

    // Of two leavers, the later one of the search (west before east) wins.
    CreaturePtr first = walkedOnto(here, west);
    CreaturePtr second = walkedOnto(here, east);
    EXPECT_EQ(tile(here)->getTopCreature(), ThingPtr(second));

    // The tile's own walkers come before its neighbours.
    CreaturePtr passing = monster();
    tile(here)->addWalkingCreature(passing);
    EXPECT_EQ(tile(here)->getTopCreature(), ThingPtr(passing));
    tile(here)->removeWalkingCreature(passing);
    tile(here)->removeWalkingCreature(passing);
    EXPECT_TRUE(tile(here)->getWalkingCreatures().empty());
}

TEST_F(TileCreatures, MultiUseSkipsACreatureThatHasStartedToWalk)
{
    g_map.addThing(newItem(ForceUse), here);
    CreaturePtr arriving = walkedOnto(west, here, 49);
    EXPECT_EQ(tile(here)->getTopMultiUseThing(), ThingPtr(arriving));
    clock.advanceMillis(1); // 5 % of the step
    EXPECT_EQ(tile(here)->getTopMultiUseThing()->getRawThingType()->isForceUse(), true);
    arriving->stopWalk();
    EXPECT_EQ(tile(here)->getTopMultiUseThing(), ThingPtr(arriving)) << "standing still";
}

TEST_F(TileCreatures, UseWithCreatureLeavingTheSquare)
{
    EXPECT_FALSE(tile(here)->hasUseWithCreature());
    CreaturePtr leaving = walkedOnto(here, east);
    EXPECT_TRUE(tile(here)->hasUseWithCreature());
    EXPECT_FALSE(tile(east)->hasUseWithCreature()) << "it came from elsewhere";
    leaving->stopWalk();
    EXPECT_FALSE(tile(here)->hasUseWithCreature()) << "no longer walking";

    // A walker of the tile's own list that has not left yet does not count.
    CreaturePtr staying = monster();
    g_map.addThing(staying, here);
    staying->walk(g_map, here, east);
    tile(here)->addWalkingCreature(staying);
    EXPECT_FALSE(tile(here)->hasUseWithCreature());
    tile(here)->removeWalkingCreature(staying);
}

TEST_F(TileCreatures, ACleanedSquareStaysWhileACreatureWalksOverIt)
{
    CreaturePtr leaving = walkedOnto(here, east);
    const TilePtr square = tile(here);
    square->addWalkingCreature(leaving);
    g_map.cleanTile(here);
    EXPECT_EQ(tile(here), square) << "the creature is drawn from this tile";
    EXPECT_TRUE(square->isEmpty());

    square->removeWalkingCreature(leaving);
    g_map.cleanTile(here);
    EXPECT_FALSE(tile(here)) << "without its walker the bare tile goes";
}
