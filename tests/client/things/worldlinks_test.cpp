// The things alone: with no map installed they stand nowhere, and a thing
// names its container by its position.

#include <client/things/featureset.h>
#include <client/things/thing.h>
#include <client/things/worldmap.h>
#include <client/things/worldtile.h>

#include <gtest/gtest.h>

namespace {

class PlainThing : public Thing
{
};

class WorldLinks : public ::testing::Test
{
protected:
    void TearDown() override
    {
        setWorldMap(nullptr);
        writableFeatures().reset();
    }
};

} // namespace

TEST_F(WorldLinks, WithNothingInstalledAThingStandsNowhere)
{
    PlainThing onMap;
    onMap.setPosition(Position(100, 100, 7));
    EXPECT_FALSE(onMap.getTile());
}

TEST(ThingContainerId, OnlyAContainerPositionNamesAContainer)
{
    const struct Case
    {
        Position position;
        int id;
    } cases[] = {
        {Position(65535, 0x40 | 3, 0), 3},
        {Position(65535, 0x40, 5), 0},
        {Position(65535, 3, 0), -1},   // an inventory slot
        {Position(100, 0x43, 7), -1},  // on the map
    };
    for(const Case& c : cases) {
        PlainThing thing;
        thing.setPosition(c.position);
        EXPECT_EQ(thing.getParentContainerId(), c.id) << c.position;
    }
}
