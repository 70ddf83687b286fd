// The things alone: a thing names its container by its position.

#include <client/things/thing.h>

#include <gtest/gtest.h>

namespace {

class PlainThing : public Thing
{
};

} // namespace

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
