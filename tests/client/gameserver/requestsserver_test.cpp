/*
 * Drives walking and the creature and container requests through g_game and compares what the
 * server recorded with exact lines. The tests wait in two stages: first for a record line, which
 * shows how far the server has come, then for the client's own position, walk state or counters,
 * which lag behind it. Refused steps are collected by a script in the global list cancels.
 */
#include "autowalkservertest.h"

#include <client/game/autowalk.h>
#include <client/game/game.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/item.h>
#include <client/things/localplayer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int NewWalking = 90;
// The recorded messages show this id in little-endian byte order, as 10000040.
constexpr uint32_t RatId = 0x40000010;

// The requests against the server; the player's refused steps are noted by a script.
class RequestsServerTest : public AutoWalkServerTest
{
protected:
    void SetUp() override
    {
        AutoWalkServerTest::SetUp();
        runLuaChunk("cancels = {} function LocalPlayer.onCancelWalk(self, direction) cancels[#cancels + 1] = direction end");
    }
    void TearDown() override
    {
        // The handler appends to cancels, so both go together and before the base teardown, during
        // which a step could still be cancelled.
        runLuaChunk("cancels = nil LocalPlayer.onCancelWalk = nil");
        AutoWalkServerTest::TearDown();
    }

    static LocalPlayerPtr loginAt(const GameServer& server, const Position& position)
    {
        g_game.loginWorld("123", "pw", "World", "127.0.0.1", server.port(), "Ann", "", "", "");
        // Being online is not enough: the position must match too, so that the steps that follow
        // start from a known tile. On timeout the result is null, which the callers assert
        // against.
        const bool inGame = pumpUntilTrue([&] {
            const LocalPlayerPtr player = g_game.getLocalPlayer();
            return g_game.isOnline() && player && player->getPosition() == position;
        });
        return inGame ? g_game.getLocalPlayer() : nullptr;
    }
    // The recorded messages of these opcodes (their first two hex digits), in order.
    static std::vector<std::string> messages(const GameServer& server, const std::vector<std::string>& opcodes)
    {
        std::vector<std::string> lines;
        for(const std::string& line : server.record()) {
            // The space after the opcode keeps "65" from matching a longer first word, and the
            // second test accepts a message without a body. Lines stay in recorded order whatever
            // the order of the opcodes.
            for(const std::string& opcode : opcodes) {
                if(line.starts_with(opcode + " ") || line == opcode)
                    lines.push_back(line);
            }
        }
        return lines;
    }
};

} // namespace

TEST_F(RequestsServerTest, ClassicStepsARefusalAPathAndTheCreatureAndContainerRequests)
{
    GameServer server(1100, {}, "classic_walking");
    const LocalPlayerPtr player = loginAt(server, Position(100, 100, 7));
    ASSERT_TRUE(player);

    // Both steps are shown and sent with no wait for the server between them. One is confirmed and
    // one refused, so the player ends at y 99 instead of 98 and the script notes a single cancel,
    // with direction 0.
    for(int step = 0; step < 2; ++step) {
        player->preWalk(g_map, Qln::North);
        g_game.walk(Qln::North, true);
    }
    ASSERT_EQ(server.waitForRecord("refused"), "refused");
    ASSERT_TRUE(pumpUntilTrue([&] { return !player->isPreWalking() && player->getPosition() == Position(100, 99, 7); }));
    EXPECT_EQ(runLuaChunk("return table.concat(cancels, ',')"), "0");

    autowalk::walkTo(player, Position(100, 96, 7));
    ASSERT_EQ(server.waitForRecord("walked"), "walked 100 96 7") << testing::PrintToString(server.record());
    // From y 99 to y 96 is three steps north, each written as 3. This line may have been recorded
    // before "walked"; it is still found because the search starts at the top of the record.
    EXPECT_EQ(server.waitForRecord("path"), "path 3 3 3");
    ASSERT_TRUE(pumpUntilTrue([&] { return player->getPosition() == Position(100, 96, 7) && !player->isAutoWalking(); }));

    const CreaturePtr rat = g_map.getCreatureById(RatId);
    const TilePtr bagTile = g_map.getTile(Position(104, 96, 7));
    ASSERT_TRUE(rat && bagTile);
    const ItemPtr bag = stdext::static_pointer_cast<Item>(bagTile->getThing(1));
    g_game.attack(rat, false);
    g_game.follow(rat);
    g_game.talk("hi");
    EXPECT_EQ(g_game.open(bag, nullptr), 0);
    // This is the last request sent, so once it is recorded the earlier ones are too. Its body
    // starts with 6800 = 104, 6000 = 96 and 07, the bag's tile, and later has 01, the index the
    // bag was taken from.
    ASSERT_EQ(server.waitForRecord("82"), "82 680060000769000100");
    EXPECT_EQ(messages(server, {"65", "a1", "a2", "96", "82"}),
              (std::vector<std::string>{"65", "65", "a1 10000040", "a2 10000040", "96 0102006869", "82 680060000769000100"}));
}

TEST_F(RequestsServerTest, AnAutoWalkCarriesTheCountersTheServerSet)
{
    g_game.enableFeature(NewWalking);
    GameServer server(1100, {NewWalking}, "counted_walk");
    const LocalPlayerPtr player = loginAt(server, Position(100, 100, 7));
    ASSERT_TRUE(player);
    ASSERT_EQ(server.waitForRecord("counted"), "counted");
    // The counters must have reached the client before autoWalk, or the message would carry older
    // values than the 20 and 1 expected at its start.
    ASSERT_TRUE(pumpUntilTrue([] { return g_game.getWalkCounter() == 20 && g_game.getPredictiveCancelCounter() == 1; }));

    g_game.autoWalk({Qln::North, Qln::North}, player->getPosition());
    EXPECT_EQ(server.waitForRecord("walk "), "walk 20 1 100 100 7 5 3 3") << testing::PrintToString(server.record());
}
