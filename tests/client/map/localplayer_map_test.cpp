#include "mapworld.h"

#include <client/map/tile.h>
#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>

#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testthings;

namespace {

// A local player whose pre-walked position and appearances a test sets and counts.
class ProbePlayer : public LocalPlayer
{
public:
    Position getPrewalkingPosition(bool beforePrewalk) override
    {
        return prewalkPosition.isValid() && !beforePrewalk ? prewalkPosition : getPosition();
    }
    void onAppear() override { calls.push_back("appear " + std::to_string(getPosition().x)); }
    void onDisappear() override { calls.push_back("disappear " + std::to_string(getPosition().x)); }
    void markPresent() { m_removed = false; }

    Position prewalkPosition;
    std::vector<std::string> calls;
};

class LocalPlayerOnTheMap : public MapWorldTest
{
protected:
    void SetUp() override
    {
        static const bool registered = (luaInterface.registerClass<ProbePlayer, LocalPlayer>(), true);
        (void)registered;
        MapWorldTest::SetUp();
    }
    void TearDown() override
    {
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

TEST_F(LocalPlayerOnTheMap, CentralPositionPullsALostPlayerAlong)
{
    const auto player = usePlayer();
    player->setPosition(Position(100, 100, 7));
    player->markPresent();
    g_map.setCentralPosition(Position(101, 100, 7));
    EXPECT_TRUE(player->calls.empty()) << "posted, not at once";
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_EQ(player->calls, (std::vector<std::string>{"disappear 100", "appear 101"}));
}

TEST_F(LocalPlayerOnTheMap, CentralPositionLeavesAPlayerOnItsTile)
{
    const auto player = usePlayer();
    placeGround(Position(100, 100, 7));
    g_map.addThing(player, Position(100, 100, 7));
    player->calls.clear();
    g_map.setCentralPosition(Position(101, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7));
    EXPECT_TRUE(player->calls.empty());

    // Already at the centre: nothing either.
    g_map.cleanTile(Position(100, 100, 7));
    player->calls.clear();
    player->setPosition(Position(102, 100, 7));
    g_map.setCentralPosition(Position(102, 100, 7));
    g_dispatcher.poll();
    EXPECT_TRUE(player->calls.empty());
}
