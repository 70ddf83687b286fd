/*
 * Exercises g_game's table of open containers: the search for a free id, the reset that closes and
 * forgets them, the aware range set by that reset, and the lookup from a thing's position to its
 * container. The cases fill the table through open(), whose containers note their closing in a Lua
 * table that is read back afterwards. g_game and g_map outlive a case, so TearDown empties both
 * before the base fixture ends.
 */
#include "gametest.h"

#include <client/map/map.h>
#include <client/things/container.h>
#include <client/things/thing.h>

#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

namespace {

using A = GameStateAccess;

class GameContainers : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        runLua("closed = {} function closer(label) return function() closed[#closed + 1] = label end end");
    }
    void TearDown() override
    {
        A::containers(g_game).clear();
        g_map.clean();
        runLua("closed = nil closer = nil");
        GameTest::TearDown();
    }

    // An open container under the id whose "onClose" notes the id.
    static ContainerPtr open(int id)
    {
        auto container = stdext::make_shared_object<Container>(id, 20, "bag", nullptr, false, true, false, 0, 0);
        // These calls work through the Lua stack in order: closer(id) leaves its new function on
        // top, and setField stores that as the container's onClose.
        luaInterface.getGlobal("closer");
        luaInterface.pushInteger(id);
        luaInterface.call(1, 1);
        container->setField("onClose");
        A::containers(g_game)[id] = container;
        return container;
    }
};

} // namespace

TEST_F(GameContainers, EmptyIdsAreFoundAndTheirEntriesStay)
{
    EXPECT_EQ(g_game.findEmptyContainerId(), 0);
    open(0);
    open(1);
    EXPECT_EQ(g_game.findEmptyContainerId(), 2);
    // The search left a null entry under 2, so the key exists without a container. getContainer
    // gives null for it and for the unknown id 9 alike.
    ASSERT_EQ(g_game.getContainers().count(2), 1u);
    EXPECT_FALSE(g_game.getContainers().at(2));
    EXPECT_FALSE(g_game.getContainer(2));
    EXPECT_FALSE(g_game.getContainer(9));
    open(3);
    // A null entry still counts as free, so 2 is found again. The four entries are 0, 1, 3 and the
    // null one.
    EXPECT_EQ(g_game.findEmptyContainerId(), 2);
    EXPECT_EQ(g_game.getContainers().size(), 4u);
}

TEST_F(GameContainers, ResetClosesThemInIdOrderAndForgetsThem)
{
    const ContainerPtr five = open(5);
    const ContainerPtr zero = open(0);
    EXPECT_EQ(g_game.findEmptyContainerId(), 1); // an empty entry between them
    open(2);

    g_game.resetGameStates();

    EXPECT_EQ(runLua("return table.concat(closed, ' ')"), "0 2 5");
    EXPECT_TRUE(five->isClosed());
    EXPECT_TRUE(zero->isClosed());
    EXPECT_TRUE(g_game.getContainers().empty());
}

TEST_F(GameContainers, ResetSetsTheAwareRangeAndForgetsWhatLiesOutside)
{
    g_map.setAwareRange(AwareRange{1, 2, 3, 4});
    g_map.getOrCreateTile(Position(100, 100, 7)); // nothing is aware before a central position
    g_game.resetGameStates();
    const AwareRange& range = g_map.getAwareRangeValues();
    EXPECT_EQ(range.top, 8);
    EXPECT_EQ(range.right, 11);
    EXPECT_EQ(range.bottom, 9);
    EXPECT_EQ(range.left, 10);
    EXPECT_FALSE(g_map.getTile(Position(100, 100, 7)));
}

TEST_F(GameContainers, ThingsInAContainerFindIt)
{
    const ContainerPtr three = open(3);
    const auto thing = stdext::make_shared_object<Thing>();
    // With x at 65535 the position is off the map, and y is 0x40 plus the container id: 67 - 64 =
    // 3. Below 64, y names an inventory slot.
    thing->setPosition(Position(65535, 67, 2));
    EXPECT_EQ(g_game.getParentContainer(thing), three);
    thing->setPosition(Position(65535, 3, 2)); // an inventory position
    EXPECT_FALSE(g_game.getParentContainer(thing));
    thing->setPosition(Position(100, 67, 2));
    EXPECT_FALSE(g_game.getParentContainer(thing));

    thing->setPosition(Position(65535, 67, 2));
    g_game.resetGameStates();
    EXPECT_FALSE(g_game.getParentContainer(thing));
}
