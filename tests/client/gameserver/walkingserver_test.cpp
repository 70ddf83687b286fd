/*
 * Checks walking in which the client shows a step before the server has answered it. Two predicted
 * steps are sent, one is confirmed and the other refused, and an auto-walk then starts from the
 * tile where the refusal left the player. The walk messages are compared only at the end, as one
 * list, so an additional message fails the test as well.
 */
#include "autowalkservertest.h"

#include <client/game/autowalk.h>
#include <client/game/game.h>
#include <client/map/map.h>
#include <client/things/localplayer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int NewWalking = 90;

// With the new walking.
class WalkingServerTest : public AutoWalkServerTest
{
protected:
    void SetUp() override
    {
        AutoWalkServerTest::SetUp();
        g_game.enableFeature(NewWalking);
    }
};

} // namespace

TEST_F(WalkingServerTest, PredictionConfirmedRefusedThenAnAutoWalkAlongThePath)
{
    GameServer server(1100, {NewWalking}, "walking");
    g_game.loginWorld("123", "pw", "World", "127.0.0.1", server.port(), "Ann", "", "", "");
    ASSERT_TRUE(pumpUntilTrue([] {
        const LocalPlayerPtr player = g_game.getLocalPlayer();
        return g_game.isOnline() && player && player->getPosition() == Position(100, 100, 7);
    }));
    const LocalPlayerPtr player = g_game.getLocalPlayer();

    // Two steps north, each shown at once and sent as already pre-walked.
    for(int step = 0; step < 2; ++step) {
        // The second step starts from the predicted tile: its message gives 100 99 as the start,
        // although no answer has been awaited.
        player->preWalk(g_map, Qln::North);
        g_game.walk(Qln::North, true);
    }
    ASSERT_EQ(server.waitForRecord("refused"), "refused");
    // The refusal raises the walk counter to 1. The auto-walk must wait for this, since its
    // message is expected to begin with 1 where the two steps had 0.
    ASSERT_TRUE(pumpUntilTrue([&] { return !player->isPreWalking() && g_game.getWalkCounter() == 1; }));
    EXPECT_EQ(player->getPosition(), Position(100, 99, 7));

    autowalk::walkTo(player, Position(100, 95, 7));
    ASSERT_EQ(server.waitForRecord("walked"), "walked 100 95 7") << testing::PrintToString(server.record());
    ASSERT_TRUE(pumpUntilTrue([&] { return player->getPosition() == Position(100, 95, 7) && !player->isAutoWalking(); }));

    std::vector<std::string> walks;
    for(const std::string& line : server.record()) {
        // The trailing space leaves out the "walked" line.
        if(line.starts_with("walk "))
            walks.push_back(line);
    }
    // Counters, start, walk mode and wire codes: the auto-walk pre-walked its first step (mode 5).
    EXPECT_EQ(walks, (std::vector<std::string>{"walk 0 0 100 100 7 1 3", "walk 0 0 100 99 7 1 3", "walk 1 0 100 99 7 5 3 3 3 3"}));
}
