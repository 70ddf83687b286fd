/*
 * Checks how the map passes a colour on to things. An item takes the colour itself, while a
 * creature hands it to the top item of its tile, and removing the colour follows the same route.
 * The cases share one tile, so each expectation depends on the calls before it.
 */
#include "client/support/testthings.h"

#include <client/map/map.h>
#include <client/things/item.h>

#include <gtest/gtest.h>

using namespace testthings;

namespace {

using ColorizeTest = WorldTest;

// The colour an item has before it is coloured and again after removal.
const Color NoColor(0.0f, 0.0f, 0.0f, 0.0f);

} // namespace

TEST_F(ColorizeTest, ItemsTakeTheColourAndCreaturesPassItToTheirTilesTopItem)
{
    const Position position(200, 200, 7);
    const ItemPtr ground = Item::create(Ground, 1);
    const ItemPtr top = Item::create(Common, 1);
    const TestThingPtr creature = newCreature();
    g_map.addThing(ground, position);
    g_map.addThing(top, position);
    g_map.addThing(creature, position);
    EXPECT_EQ(top->getColor(), NoColor);

    g_map.colorizeThing(ground, Color::red);
    EXPECT_EQ(ground->getColor(), Color::red);
    g_map.colorizeThing(creature, Color::blue);
    EXPECT_EQ(top->getColor(), Color::blue);
    // Colouring through the creature reaches only the top item; the ground keeps its red.
    EXPECT_EQ(ground->getColor(), Color::red);

    g_map.removeThingColor(creature);
    EXPECT_EQ(top->getColor(), NoColor);
    g_map.removeThingColor(ground);
    EXPECT_EQ(ground->getColor(), NoColor);
    // A null thing is accepted and changes nothing.
    g_map.colorizeThing(nullptr, Color::red);

    // A creature alone on its tile is its own top thing: nothing to colour.
    const TestThingPtr alone = newCreature();
    g_map.addThing(alone, Position(201, 200, 7));
    g_map.colorizeThing(alone, Color::red);
    g_map.colorizeThing(newCreature(), Color::red); // no tile
    EXPECT_EQ(top->getColor(), NoColor);
}
