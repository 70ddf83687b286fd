/*
 * Checks that shooting range and line of sight start from the local player's pre-walked position
 * and not from its present one. The fixture puts a probe player into the global session, the test
 * moves its two positions apart, and a target tile is asked whether it can be shot.
 */
#include "mapworld.h"

#include <client/map/tile.h>
#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>

#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

using namespace testthings;

namespace {

// A local player whose pre-walked position a test sets.
class ProbePlayer : public LocalPlayer
{
public:
    Position getPrewalkingPosition(bool beforePrewalk) override
    {
        return prewalkPosition.isValid() && !beforePrewalk ? prewalkPosition : getPosition();
    }

    Position prewalkPosition;
};

class LocalPlayerOnTheMap : public MapWorldTest
{
protected:
    void SetUp() override
    {
        // The static makes this run once for all tests of the fixture. By SetUp time the Lua state
        // it needs is there.
        static const bool registered = (luaInterface.registerClass<ProbePlayer, LocalPlayer>(), true);
        (void)registered;
        MapWorldTest::SetUp();
    }
    void TearDown() override
    {
        // The session is global, so the player would otherwise carry over into later tests.
        g_session.localPlayer = nullptr;
        MapWorldTest::TearDown();
    }

    stdext::shared_object_ptr<ProbePlayer> usePlayer()
    {
        auto player = stdext::make_shared_object<ProbePlayer>();
        g_session.localPlayer = player;
        return player;
    }
};

} // namespace

TEST_F(LocalPlayerOnTheMap, CanShootFromThePrewalkedPosition)
{
    const TilePtr target = placeGround(Position(106, 100, 7));
    EXPECT_FALSE(target->canShoot(0)) << "no local player";

    const auto player = usePlayer();
    player->setPosition(Position(100, 100, 7));
    // Four squares from the target at x = 106, while the true position is six away: 3 is too
    // short, 4 is enough, and 0 sets no distance limit.
    player->prewalkPosition = Position(102, 100, 7);
    EXPECT_FALSE(target->canShoot(3));
    EXPECT_TRUE(target->canShoot(4));
    EXPECT_TRUE(target->canShoot(0));

    // A wall between the pre-walked position and the target; behind the player it would not matter.
    g_map.addThing(newItem(Wall), Position(104, 100, 7));
    EXPECT_FALSE(target->canShoot(0));
    EXPECT_FALSE(target->canShoot(10));
    g_map.cleanTile(Position(104, 100, 7));
    g_map.addThing(newItem(Wall), Position(101, 100, 7));
    EXPECT_TRUE(target->canShoot(0));
}
