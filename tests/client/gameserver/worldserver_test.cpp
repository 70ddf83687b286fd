/*
 * Compares the client's map after login with the server's own account of the world it sent. The
 * server records a "world" line for a tile or a creature; the test parses each one, looks up the
 * same position or id in g_map and compares. For tiles, thingsAt() turns the client's side into
 * the text form the server uses, so a mismatch shows both lists.
 */
#include "gameserverworldtest.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/things/item.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using namespace std::chrono_literals;

class WorldServerTest : public GameServerWorldTest
{
protected:
    // The client's things on the tile as the server's record writes them.
    static std::string thingsAt(const Position& position)
    {
        std::vector<std::string> things;
        if(const TilePtr& tile = g_map.getTile(position)) {
            for(const ThingPtr& thing : tile->getThings()) {
                if(thing->isCreature())
                    things.push_back("c:" + std::to_string(thing->getId()));
                else
                    things.push_back("i:" + std::to_string(thing->getId()) + ":" +
                                     std::to_string(static_cast<Item*>(thing.get())->getCountOrSubType()));
            }
        }
        // Sorting takes the stacking order out of the comparison. It sorts as text, so i:1000:1
        // comes before i:102:1, and the record has to follow the same order. A tile the map does
        // not have gives an empty string.
        std::sort(things.begin(), things.end());
        std::string text;
        for(const std::string& thing : things)
            text += (text.empty() ? "" : ",") + thing;
        return text;
    }
};

TEST_F(WorldServerTest, MapHoldsWhatTheServerDescribed)
{
    GameServer server(1100, {}, "world");
    g_game.loginWorld("123", "pw", "World", "127.0.0.1", server.port(), "Ann", "", "", "");
    ASSERT_EQ(server.waitForRecord("world end"), "world end");
    // "world end" marks the server's side only; the light value shows that the client has caught
    // up before its map is read.
    ASSERT_TRUE(pumpUntil([] { return g_map.getLight().intensity == 123; }));

    int tiles = 0;
    int creatures = 0;
    for(const std::string& line : server.record()) {
        std::istringstream words(line);
        std::string world, kind;
        words >> world >> kind;
        if(world != "world")
            continue;
        if(kind == "tile") {
            int x, y, z;
            std::string things;
            words >> x >> y >> z;
            // The rest of the line is the list of things. When there is none, the string stays
            // empty and the tile is still compared, but not counted below.
            std::getline(words >> std::ws, things);
            const Position position(x, y, int16_t(z));
            EXPECT_EQ(thingsAt(position), things) << x << " " << y << " " << z;
            tiles += things.empty() ? 0 : 1;
        } else if(kind == "creature") {
            uint32_t id;
            int x, y, z, health, speed;
            words >> id >> x >> y >> z >> health >> speed;
            const CreaturePtr creature = g_map.getCreatureById(id);
            // This one asserts because the lines below dereference the creature.
            ASSERT_TRUE(creature) << id;
            EXPECT_EQ(creature->getPosition(), Position(x, y, int16_t(z))) << id;
            EXPECT_EQ(creature->getHealthPercent(), health) << id;
            EXPECT_EQ(creature->getSpeed(), speed) << id;
            ++creatures;
        }
    }
    // Without these counts, a record with no world lines would pass, as the loop would have
    // compared nothing.
    EXPECT_GT(tiles, 500);
    EXPECT_EQ(creatures, 3);
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 99, 8));
    const CreaturePtr player = g_map.getCreatureById(0x10000001);
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->isLocalPlayer());
}

} // namespace
