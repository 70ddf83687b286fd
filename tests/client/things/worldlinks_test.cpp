// The things reach the map and the game controller only through the links
// they own: with nothing installed they stand nowhere; with doubles
// installed, the doubles see what goes up.

#include <client/things/container.h>
#include <client/things/gamecontrol.h>
#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>
#include <client/things/worldmap.h>
#include <client/things/worldtile.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class PlainThing : public Thing
{
};

// Knows no tiles and is aware of no square; keeps each path search.
class SearchingMap final : public WorldMap
{
public:
    struct Search
    {
        Position start;
        Position goal;
        std::function<void(const PathFindResultPtr&)> callback;
    };

    WorldTile* getTile(const Position&) const override { return nullptr; }
    WorldTile* getOrCreateTile(const Position&) override { return nullptr; }
    void removeThing(const ThingPtr&) override {}
    void requestVisibleTilesCacheUpdate() override {}
    void resetVisibleDimensions() override {}
    const AwareRange& getAwareRangeValues() const override { return range; }
    bool isAwareOfPosition(const Position&) const override { return false; }
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position&, bool, int, int, int, int) const override { return {}; }
    void findPathAsync(const Position& start, const Position& goal,
                       std::function<void(const PathFindResultPtr&)> callback) override
    {
        searches.push_back({start, goal, std::move(callback)});
    }

    AwareRange range;
    std::vector<Search> searches;
};

// Keeps the paths it is asked to walk and the container ids asked for.
class RecordingGame final : public GameControl
{
public:
    void autoWalk(const std::vector<Qln::Direction>& directions, const Position& start) override
    {
        walks.push_back({directions, start});
    }
    void stop() override { ++stops; }
    ContainerPtr getContainer(int id) const override
    {
        askedContainers.push_back(id);
        return nullptr;
    }

    std::vector<std::pair<std::vector<Qln::Direction>, Position>> walks;
    int stops = 0;
    mutable std::vector<int> askedContainers;
};

class WorldLinks : public ::testing::Test
{
protected:
    void TearDown() override
    {
        setWorldMap(nullptr);
        setGameControl(nullptr);
        g_session.resetFeatures();
    }
};

} // namespace

TEST_F(WorldLinks, WithNothingInstalledAThingStandsNowhere)
{
    PlainThing onMap;
    onMap.setPosition(Position(100, 100, 7));
    EXPECT_FALSE(onMap.getTile());
    PlainThing inContainer;
    inContainer.setPosition(Position(65535, 0x40 | 3, 0));
    EXPECT_FALSE(inContainer.getParentContainer());

    const auto player = stdext::make_shared_object<LocalPlayer>();
    player->setPosition(Position(100, 100, 7));
    EXPECT_TRUE(player->autoWalk(Position(103, 100, 7)));
    EXPECT_TRUE(player->isAutoWalking()) << "the search is asked for; no answer comes";
}

TEST_F(WorldLinks, OnlyAContainerPositionAsksTheGameForItsContainer)
{
    RecordingGame game;
    setGameControl(&game);
    const struct Case
    {
        Position position;
        std::vector<int> asked;
    } cases[] = {
        {Position(65535, 0x40 | 3, 0), {3}},
        {Position(65535, 0x40, 5), {0}},
        {Position(65535, 3, 0), {}},   // an inventory slot
        {Position(100, 0x43, 7), {}},  // on the map
    };
    for(const Case& c : cases) {
        game.askedContainers.clear();
        PlainThing thing;
        thing.setPosition(c.position);
        EXPECT_FALSE(thing.getParentContainer());
        EXPECT_EQ(game.askedContainers, c.asked) << c.position;
    }
}

TEST_F(WorldLinks, AFoundPathGoesToTheGameCutToTheWalkingsLimit)
{
    const struct Case
    {
        bool newWalking;
        size_t found;
        size_t sent;
    } cases[] = {{false, 3, 3}, {false, 200, 127}, {true, 200, 200}, {true, 5000, 4095}};
    for(const Case& c : cases) {
        SearchingMap map;
        RecordingGame game;
        setWorldMap(&map);
        setGameControl(&game);
        g_session.setFeature(feature::NewWalking, c.newWalking);
        const Position start(100, 100, 7);
        const Position goal(int(100 + c.found), 100, 7);
        const auto player = stdext::make_shared_object<LocalPlayer>();
        player->setPosition(start);

        ASSERT_TRUE(player->autoWalk(goal));
        ASSERT_EQ(map.searches.size(), 1u);
        EXPECT_EQ(map.searches[0].start, start);
        EXPECT_EQ(map.searches[0].goal, goal);
        const auto result = std::make_shared<PathFindResult>();
        result->status = Qln::PathFindResultOk;
        result->path.assign(c.found, Qln::East);
        result->start = start;
        result->destination = goal;
        map.searches[0].callback(result);

        ASSERT_EQ(game.walks.size(), 1u) << c.found;
        EXPECT_EQ(game.walks[0].first, std::vector<Qln::Direction>(c.sent, Qln::East)) << c.found;
        EXPECT_EQ(game.walks[0].second, start);
        EXPECT_EQ(game.stops, 0);
        setWorldMap(nullptr);
        setGameControl(nullptr);
    }
}
