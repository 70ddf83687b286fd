#include "mapworld.h"

#include <client/map/tile.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KnownCreaturesTest = MapWorldTest;

class LocalCreature : public Creature
{
public:
    bool isLocalPlayer() override { return true; }
};

// A low creature limit, and the warnings logged meanwhile.
class CreatureLimitTest : public MapWorldTest
{
protected:
    void SetUp() override
    {
        MapWorldTest::SetUp();
        g_map.setCentralPosition(Position(100, 100, 7));
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& text, int64_t) {
            if(level == Fw::LogWarning)
                m_warnings.push_back(text);
        });
    }
    void TearDown() override
    {
        g_logger.setOnLog(nullptr);
        g_map.setKnownCreatureLimit(Map::DefaultKnownCreatureLimit);
        MapWorldTest::TearDown();
    }

    static std::vector<uint32_t> knownIds()
    {
        std::vector<uint32_t> ids;
        for(const auto& [id, creature] : g_map.getKnownCreatures())
            ids.push_back(id);
        return ids;
    }
    // The log reaches its callback through the dispatcher.
    const std::vector<std::string>& warnings()
    {
        g_dispatcher.poll();
        return m_warnings;
    }

private:
    std::vector<std::string> m_warnings;
};

const std::string LimitWarning = "WARNING: The server named more than 3 creatures: the oldest off the map are forgotten";

} // namespace

TEST_F(KnownCreaturesTest, RegistryById)
{
    const CreaturePtr first = newCreature(7, "Rat");
    const CreaturePtr second = newCreature(7, "Cave Rat");
    g_map.addCreature(first);
    g_map.addCreature(second);
    EXPECT_EQ(g_map.getCreatureById(7), second);
    EXPECT_FALSE(g_map.getCreatureById(8));

    const CreaturePtr zero = newCreature(0, "Nobody");
    g_map.addCreature(zero);
    g_map.removeCreatureById(0);
    EXPECT_EQ(g_map.getCreatureById(0), zero);

    g_map.removeCreatureById(7);
    EXPECT_FALSE(g_map.getCreatureById(7));
}

TEST_F(KnownCreaturesTest, ByNameTheFirstInIdOrderAndCaseCounts)
{
    const CreaturePtr later = newCreature(30, "Troll");
    const CreaturePtr earlier = newCreature(12, "Troll");
    g_map.addCreature(later);
    g_map.addCreature(earlier);
    g_map.addCreature(newCreature(5, "troll"));
    EXPECT_EQ(g_map.getCreatureByName("Troll"), earlier);
    EXPECT_EQ(g_map.getCreatureByName("troll")->getId(), 5u);
    EXPECT_FALSE(g_map.getCreatureByName("TROLL"));
    EXPECT_FALSE(g_map.getCreatureByName("Trol"));
}

TEST_F(KnownCreaturesTest, RemovalByIdLeavesTheCreatureOnItsTile)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    const CreaturePtr creature = placeCreature(4, Position(100, 100, 7));
    g_map.removeCreatureById(4);
    EXPECT_FALSE(g_map.getCreatureById(4));
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getThingStackPos(creature.get()), 0);
}

TEST_F(KnownCreaturesTest, CleanDynamicThingsTakesThemOffAndForgetsThem)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    const CreaturePtr a = placeCreature(2, Position(100, 100, 7));
    const CreaturePtr b = placeCreature(1, Position(101, 100, 7));
    const TilePtr ground = placeGround(Position(102, 100, 7));

    g_map.cleanDynamicThings();

    EXPECT_TRUE(g_map.getKnownCreatures().empty());
    EXPECT_TRUE(g_map.getTile(Position(100, 100, 7))->getCreatures().empty());
    EXPECT_TRUE(g_map.getTile(Position(101, 100, 7))->getCreatures().empty());
    EXPECT_EQ(g_map.getTile(Position(102, 100, 7)), ground); // tiles stay
}

// Past the limit the creature known longest that stands on no tile goes
// first; creatures on tiles, the local player and the newest stay even
// beyond it. A creature put on a tile while the oldest were sought counts
// as seen then.
TEST_F(CreatureLimitTest, TheOldestOffTheMapAreForgottenFirst)
{
    g_map.setKnownCreatureLimit(3);
    const CreaturePtr onTile = placeCreature(1, Position(100, 100, 7));
    g_map.addCreature(newCreature(2));
    g_map.addCreature(newCreature(3));
    g_map.addCreature(newCreature(4));
    EXPECT_EQ(knownIds(), (std::vector<uint32_t>{1, 3, 4}));

    // A creature taken off its tile is off the map from then on.
    const CreaturePtr leaving = placeCreature(5, Position(101, 100, 7));
    EXPECT_EQ(knownIds(), (std::vector<uint32_t>{1, 4, 5}));
    ASSERT_TRUE(g_map.removeThing(leaving));
    g_map.addCreature(newCreature(6));
    // 1 was found on its tile when 2 went: 4 and then 5 go before it.
    EXPECT_EQ(knownIds(), (std::vector<uint32_t>{1, 5, 6}));
    g_map.addCreature(newCreature(7));
    EXPECT_EQ(knownIds(), (std::vector<uint32_t>{1, 6, 7}));

    // The same id again is the newest.
    g_map.addCreature(newCreature(6));
    g_map.addCreature(newCreature(8));
    EXPECT_EQ(knownIds(), (std::vector<uint32_t>{1, 6, 8}));

    // Only the kept ones and the newest: the limit is passed.
    g_map.addCreature(stdext::make_shared_object<LocalCreature>());
    placeCreature(9, Position(102, 100, 7));
    g_map.addCreature(newCreature(10));
    EXPECT_EQ(knownIds(), (std::vector<uint32_t>{0, 1, 9, 10}));
    EXPECT_EQ(g_map.getCreatureById(1), onTile);
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getThingStackPos(onTile.get()), 0);
}

// The first creature forgotten in a session is told once; a new session tells again.
TEST_F(CreatureLimitTest, OneWarningASession)
{
    g_map.setKnownCreatureLimit(3);
    for(uint32_t id = 1; id <= 3; ++id)
        g_map.addCreature(newCreature(id));
    EXPECT_TRUE(warnings().empty());
    for(uint32_t id = 4; id <= 50; ++id)
        g_map.addCreature(newCreature(id));
    EXPECT_EQ(warnings(), std::vector<std::string>{LimitWarning});
    EXPECT_EQ(g_map.getKnownCreatureCount(), 3u);

    g_map.cleanDynamicThings();
    for(uint32_t id = 1; id <= 4; ++id)
        g_map.addCreature(newCreature(id));
    EXPECT_EQ(warnings(), (std::vector<std::string>{LimitWarning, LimitWarning}));
}
