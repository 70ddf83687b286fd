/*
 * Checks the map view: its geometry, which floors and tiles it picks, how screen points and map
 * squares convert, when it asks for a new tile list, and how upper floors fade. A view must be
 * registered with g_map to hear of changes; these only mark its tile list as dirty, and
 * updateVisibleTiles rebuilds the list and clears the mark. The fade tests draw into a fresh queue
 * and read the opacity of marker items back from it. The clock moves only between passes, so each
 * opacity belongs to an exact moment.
 */
#include "mapviewworld.h"

#include <client/map/map.h>
#include <client/things/missile.h>
#include <client/things/spritemanager.h>

#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <functional>

using namespace testthings;

namespace {

const Position camera(100, 100, 7);

// Standard output is captured for the whole process, so the action must not start a capture of its
// own.
std::string logOf(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST_F(MapViewTest, NewViewGeometry)
{
    const MapViewPtr view = stdext::make_shared_object<MapView>();
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
    // Three more tiles each way than are visible: 15 + 3 = 18 and 11 + 3 = 14. The centre offset
    // is half of that less one, (8, 6), and the framebuffer takes 32 pixels a tile, 18 * 32 = 576
    // by 14 * 32 = 448.
    EXPECT_EQ(view->getDrawDimension(), Size(18, 14));
    EXPECT_EQ(view->getVirtualCenterOffset(), Point(8, 6));
    EXPECT_EQ(view->getVisibleCenterOffset(), Point(8, 6));
    EXPECT_EQ(view->getFrameBufferSize(), Size(576, 448));
    EXPECT_EQ(view->getFloorFading(), 500);
    EXPECT_TRUE(view->isMultifloor());
    EXPECT_FALSE(view->isDrawingLights());
    EXPECT_FALSE(view->getCameraPosition().isValid());
    EXPECT_TRUE(view->isVisibleTilesCacheDirty());
}

TEST_F(MapViewTest, VisibleDimensionChecks)
{
    struct Row
    {
        Size size;
        const char* error; // null: accepted
    };
    // A size of -11 is refused as not odd as well: in C++ -11 % 2 is -1, not 1. A width of 1 is
    // odd but too small, and 3 x 3 is accepted.
    const Row rows[] = {
        {Size(16, 11), "visible dimension must be odd"},
        {Size(15, -11), "visible dimension must be odd"},
        {Size(0, 11), "visible dimension must be odd"},
        {Size(1, 11), "reach max zoom in"},
        {Size(3, 3), nullptr},
    };
    for(const Row& row : rows) {
        // A new view for each row, so that a refused size is compared with the starting geometry
        // and not with an earlier row's.
        const MapViewPtr view = stdext::make_shared_object<MapView>();
        const std::string log = logOf([&] { view->setVisibleDimension(row.size); });
        if(row.error) {
            EXPECT_NE(log.find(std::string("ERROR: ") + row.error), std::string::npos) << log;
            EXPECT_NE(log.find("MapView::setVisibleDimension"), std::string::npos) << log;
            EXPECT_EQ(view->getVisibleDimension(), Size(15, 11)) << "the geometry stays";
        } else {
            EXPECT_EQ(log, "");
            // 3 + 3 = 6 tiles, offset 6 / 2 - 1 = 2, and 6 * 32 = 192 pixels.
            EXPECT_EQ(view->getDrawDimension(), Size(6, 6));
            EXPECT_EQ(view->getVirtualCenterOffset(), Point(2, 2));
            EXPECT_EQ(view->getFrameBufferSize(), Size(192, 192));
        }
    }
}

TEST_F(MapViewTest, VisibleFloors)
{
    struct Row
    {
        const char* name;
        std::function<void(MapView&)> setUp;
        int first, last;
    };
    // A roof right above the camera hides the upper floors. One beside it does so only if the
    // square below it has a ground: the two roofs at (101, 100, 6) differ in nothing else.
    // Underground the range is two floors each way, 10 - 2 to 10 + 2. A locked floor replaces the
    // computed first floor even when the camera stands above it.
    const Row rows[] = {
        {"open sky on 7", [](MapView&) {}, 0, 7},
        {"under a roof on 7", [](MapView&) { placeItem(FullGround, Position(100, 100, 6)); }, 7, 7},
        {"a roof beside the camera", [](MapView&) { placeItem(FullGround, Position(101, 100, 6)); }, 0, 7},
        {"a roof over the open square east",
         [](MapView&) {
             placeGround(Position(101, 100, 7));
             placeItem(FullGround, Position(101, 100, 6));
         },
         7, 7},
        {"underground on 10", [](MapView& view) { view.setCameraPosition(Position(100, 100, 10)); }, 8, 12},
        {"multifloor off", [](MapView& view) { view.setMultifloor(false); }, 7, 7},
        {"locked 5, camera on 7", [](MapView& view) { view.lockFirstVisibleFloor(5); }, 5, 7},
        {"locked 5, camera on 3",
         [](MapView& view) {
             view.lockFirstVisibleFloor(5);
             view.setCameraPosition(Position(100, 100, 3));
         },
         5, 7},
    };
    for(const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the roofs and grounds of the row before, which would otherwise hide floors in this
        // one.
        g_map.clean();
        placeGround(camera);
        const MapViewPtr view = newView(camera);
        row.setUp(*view);
        view->updateVisibleTiles();
        EXPECT_EQ(view->getFirstVisibleFloor(), row.first);
        EXPECT_EQ(view->getLastVisibleFloor(), row.last);
        EXPECT_FALSE(view->isVisibleTilesCacheDirty());
    }
}

TEST_F(MapViewTest, VisibleTilesInDiagonalOrder)
{
    // Three tiles of the camera floor and one of the floor above on the view diagonal.
    const Position a(100, 100, 7), b(101, 100, 7), c(100, 101, 7), above(102, 101, 6);
    // Placed in reverse, so the expected order cannot come from the order of adding.
    for(const Position& p : {c, b, a})
        placeGround(p);
    placeItem(Common, above);
    const MapViewPtr view = newView(camera);
    view->updateVisibleTiles();

    std::vector<Position> order;
    for(const TilePtr& tile : view->getVisibleTiles(7))
        order.push_back(tile->getPosition());
    // (1, 0) and (0, 1) lie on one diagonal: the one further down comes first.
    EXPECT_EQ(order, (std::vector<Position>{a, c, b}));
    ASSERT_EQ(view->getVisibleTiles(6).size(), 1u);
    EXPECT_EQ(view->getVisibleTiles(6)[0]->getPosition(), above);

    // Without a camera the update stops before the lists: they stay as they were.
    view->setCameraPosition(Position());
    view->updateVisibleTiles();
    EXPECT_EQ(view->getVisibleTiles(7).size(), 3u);
    EXPECT_EQ(view->getFirstVisibleFloor(), 7);
}

TEST_F(MapViewTest, FramebufferSource)
{
    // The second corner of these rectangles is inclusive: 32 + 480 - 1 = 511 and 32 + 352 - 1 =
    // 383. For 960 x 352 the height is 480 * 352 / 960 = 176, centred at 32 + (352 - 176) / 2 =
    // 120 and ending at 295.
    const MapViewPtr view = newView(camera);
    // The visible 15 x 11 tiles without the border tile: 480 x 352 from (32, 32).
    EXPECT_EQ(view->calcFramebufferSource(Size(480, 352)), Rect(Point(32, 32), Point(511, 383)));
    EXPECT_EQ(view->calcFramebufferSource(Size()), Rect(Point(32, 32), Point(511, 383)));
    // Twice as wide: the full width and a centred half height.
    EXPECT_EQ(view->calcFramebufferSource(Size(960, 352)), Rect(Point(32, 120), Point(511, 295)));
    // Twice as high: a centred half width.
    EXPECT_EQ(view->calcFramebufferSource(Size(480, 704)), Rect(Point(152, 32), Point(391, 383)));

    // Following a creature in mid-step, the shown part glides with its walk.
    placeGround(camera);
    placeGround(Position(99, 100, 7));
    const CreaturePtr walker = markedCreature(1, camera);
    // Steps from the western square onto the camera's. The offset is largest right at the start;
    // without a nonzero one the last check would only repeat the first.
    walker->walk(g_map, Position(99, 100, 7), camera);
    view->followCreature(walker);
    const Point walk = walker->getWalkOffset();
    ASSERT_NE(walk, Point(0, 0));
    EXPECT_EQ(view->calcFramebufferSource(Size(480, 352)), Rect(Point(32 + walk.x, 32 + walk.y), Point(511 + walk.x, 383 + walk.y)));
}

TEST_F(MapViewTest, PositionUnderAPoint)
{
    const MapViewPtr view = newView(camera);
    const Size map(480, 352);
    // 240 / 32 = 7 and 176 / 32 = 5, whole tiles from the top left square. That square is (100 -
    // 7, 100 - 5) = (93, 95), which leads back to the camera.
    EXPECT_EQ(view->getPosition(Point(240, 176), map), camera);
    EXPECT_EQ(view->getPosition(Point(0, 0), map), Position(93, 95, 7));
    EXPECT_EQ(view->getPosition(Point(479, 351), map), Position(107, 105, 7));
    // Twice the size: the same tiles.
    EXPECT_EQ(view->getPosition(Point(480, 352), Size(960, 704)), camera);

    // Near coordinate 0: invalid only when both coordinates come out negative.
    view->setCameraPosition(Position(3, 2, 7));
    EXPECT_FALSE(view->getPosition(Point(0, 0), map).isValid());
    view->setCameraPosition(Position(3, 10, 7));
    // Here y is 10 - 5 = 5, so the position counts as valid, and the x of -4 is held in 16 bits as
    // 65532.
    EXPECT_EQ(view->getPosition(Point(0, 0), map), Position(65532, 5, 7));

    view->setCameraPosition(Position());
    EXPECT_FALSE(view->getPosition(Point(240, 176), map).isValid());
}

TEST_F(MapViewTest, FollowingACreature)
{
    const MapViewPtr view = newView(Position(50, 50, 7));
    const CreaturePtr creature = markedCreature(1, camera);
    view->followCreature(creature);
    EXPECT_EQ(view->getCameraPosition(), camera);
    EXPECT_TRUE(view->isFollowingCreature());
    // Placing the camera by hand ends the following; otherwise the creature would go on deciding
    // the position.
    view->setCameraPosition(Position(50, 50, 7));
    EXPECT_EQ(view->getCameraPosition(), Position(50, 50, 7));
    EXPECT_FALSE(view->isFollowingCreature());
}

TEST_F(MapViewTest, ChangesThatRequestATileUpdate)
{
    const MapViewPtr view = newView(camera);
    const MapViewPtr unregistered = stdext::make_shared_object<MapView>();
    // Brings both views to a clean state, so a dirty mark seen afterwards comes from that row's
    // change alone.
    const auto settle = [&] {
        view->updateVisibleTiles();
        unregistered->updateVisibleTiles();
    };
    struct Row
    {
        const char* name;
        std::function<void()> change;
        bool dirty;
    };
    // Shared by the first two rows: the second removes what the first one placed, so their order
    // must stay.
    ItemPtr item;
    // The rows run on the same view, one after another, and each setter is given a value that
    // differs from the current one. A position beyond the 16-bit range is dropped before any view
    // hears of it. The texts flag has no part in choosing tiles, so it leaves the list alone.
    const Row rows[] = {
        {"an item added", [&] { item = placeItem(Ground, camera); }, true},
        {"an item removed", [&] { g_map.removeThing(item); }, true},
        {"a tile cleaned", [&] { g_map.cleanTile(camera); }, true},
        {"a position outside the map", [] { g_map.notifyTileUpdate(Position(70000, 5, 7), true); }, false},
        {"a new central position", [] { g_map.setCentralPosition(camera); }, true},
        {"the animated flag", [&] { view->setAnimated(false); }, true},
        {"the draw flags", [&] { view->setDrawFlags(Qln::DrawFlags(3)); }, true},
        {"the draw texts flag", [&] { view->setDrawTexts(false); }, false},
        {"the multifloor flag", [&] { view->setMultifloor(false); }, true},
        {"a locked floor", [&] { view->lockFirstVisibleFloor(4); }, true},
    };
    for(const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settle();
        row.change();
        EXPECT_EQ(view->isVisibleTilesCacheDirty(), row.dirty);
        EXPECT_FALSE(unregistered->isVisibleTilesCacheDirty()) << "only registered views hear the map";
    }

    // Unregistered, a view hears nothing more.
    g_map.removeMapView(view);
    settle();
    placeItem(Ground, camera);
    EXPECT_FALSE(view->isVisibleTilesCacheDirty());
}

TEST_F(MapViewTest, AWalkOntoABareSquareRequestsATileUpdate)
{
    placeGround(camera);
    const CreaturePtr creature = markedCreature(1, camera);
    const MapViewPtr view = newView(camera);
    // Clears the mark a new view starts with; otherwise the check after the walk would pass
    // without it.
    view->updateVisibleTiles();
    // Its drawn square starts over the square it left, which holds no tile yet.
    creature->walk(g_map, Position(99, 100, 7), camera);
    EXPECT_TRUE(view->isVisibleTilesCacheDirty());
    EXPECT_EQ(creature->getWalkingTile(), g_map.getTile(Position(99, 100, 7)));
}

TEST_F(MapViewTest, SpriteModeReappliesEveryViewsGeometry)
{
    const MapViewPtr view = newView(camera);
    ASSERT_TRUE(view->getFrameBufferSize() == Size(576, 448));
    g_map.setSpritesHDMode(true);
    // Read from the sprite manager, so the check follows its size. The tile counts 18 and 14 stay
    // the same in both modes.
    const int hd = g_sprites.getSpriteSize();
    EXPECT_EQ(view->getFrameBufferSize(), Size(18 * hd, 14 * hd));
    // The mode belongs to the shared map and not to this view, so it must be switched back.
    g_map.setSpritesHDMode(false);
    EXPECT_EQ(view->getFrameBufferSize(), Size(576, 448));
}

TEST_F(MapViewTest, MapViewListKeepsOrder)
{
    const MapViewPtr a = newView(camera), b = newView(camera), c = newView(camera);
    // newView has already registered a, so this adds it a second time: a, b, c, a. Removing takes
    // out the first match only and leaves b, c, a.
    g_map.addMapView(a);
    g_map.removeMapView(a);
    EXPECT_EQ(g_map.getMapViews(), (std::vector<MapViewPtr>{b, c, a}));
    // A view that was never registered is ignored.
    g_map.removeMapView(stdext::make_shared_object<MapView>());
    EXPECT_EQ(g_map.getMapViews().size(), 3u);
}

// Floors 0..6 hold one marker each, off the view diagonal of the camera so
// that nothing covers it; the camera's square has a ground.
class FloorFadeTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        placeGround(camera);
        // Marker n stands on floor 7 - n, and each floor up is drawn one tile further left and up.
        // For n = 2 that is (106, 102, 5): column 6 + 8 = 14, less 2 floors = 12. The factor 2 in
        // x keeps one column for each floor after that shift.
        for(int n = 1; n <= 7; ++n)
            placeItem(Common, Position(102 + 2 * n, 100 + n, int16_t(7 - n)));
        // Made after the markers, so the first pass already finds them.
        view = newView(camera);
    }

    // Hides the upper floors, as it lies right above the camera. removeRoof takes away the roof
    // placed last, so the two must be called in pairs.
    void addRoof() { roof = placeItem(FullGround, Position(100, 100, 6)); }
    void removeRoof() { g_map.removeThing(roof); }

    // A background pass into a fresh queue; per floor 0..7 the alpha of its
    // items, -1 when none were drawn.
    std::array<float, 8> draw()
    {
        // The queue collects everything drawn, so an old one would mix the items of earlier passes
        // into the result.
        newQueue();
        view->drawMapBackground(Rect(0, 0, 480, 352), nullptr);
        std::array<float, 8> alphas;
        alphas.fill(-1.0f);
        for(const Drawn& item : drawn("item")) {
            if(item.what == "item " + std::to_string(Ground))
                alphas[7] = item.alpha;
            else {
                // Floor 7 - n is drawn at column 10 + n.
                const int n = item.at.x / 32 - 10;
                if(n >= 1 && n <= 7)
                    alphas[size_t(7 - n)] = item.alpha;
            }
        }
        return alphas;
    }

    MapViewPtr view;
    ItemPtr roof;
};

TEST_F(FloorFadeTest, FadeInAndOut)
{
    addRoof();
    EXPECT_EQ(draw(), (std::array<float, 8>{-1, -1, -1, -1, -1, -1, -1, 1})) << "the first pass jumps";

    // Leaving the house: the floors above appear over 500 ms.
    removeRoof();
    // Floor 7 is not part of the fade and stays opaque throughout. Both draws happen at the same
    // clock time, so the second sees the same state as the first.
    EXPECT_EQ(draw()[7], 1.0f) << "alpha 0 ends the floor loop at once";
    EXPECT_EQ(draw()[6], -1.0f);
    // 250 of 500 ms make an opacity of 0.5.
    clock.advanceMillis(250);
    EXPECT_EQ(draw(), (std::array<float, 8>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1}));
    clock.advanceMillis(250);
    EXPECT_EQ(draw(), (std::array<float, 8>{1, 1, 1, 1, 1, 1, 1, 1}));

    // Entering it again: they fade out, and once at 0 the loop stops below them.
    addRoof();
    EXPECT_EQ(draw(), (std::array<float, 8>{1, 1, 1, 1, 1, 1, 1, 1}));
    clock.advanceMillis(250);
    EXPECT_EQ(draw(), (std::array<float, 8>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1}));
    clock.advanceMillis(250);
    EXPECT_EQ(draw(), (std::array<float, 8>{-1, -1, -1, -1, -1, -1, -1, 1}));
}

TEST_F(FloorFadeTest, AnInterruptedFadeReverses)
{
    // The first pass never fades, so it is spent here with the sky open; the roof then starts a
    // real fade-out.
    draw();
    addRoof();
    draw();
    clock.advanceMillis(200);
    // 1 - 200 / 500 = 0.6.
    EXPECT_FLOAT_EQ(draw()[3], 0.6f);
    removeRoof();
    EXPECT_FLOAT_EQ(draw()[3], 0.6f) << "the fade-in starts where the fade-out stood";
    clock.advanceMillis(100);
    // An opacity of 0.6 stands for 300 ms of the fade-in, so 100 ms more give 400 / 500 = 0.8.
    EXPECT_FLOAT_EQ(draw()[3], 0.8f);
}

TEST_F(FloorFadeTest, JumpsEndTheFades)
{
    struct Row
    {
        const char* name;
        std::function<void(MapView&)> move;
        bool jumps;
    };
    // The limit lies between 2.83 and 3 tiles in a straight line, so it is a distance and not a
    // count for each axis. A change of floor jumps however short the step is.
    const Row rows[] = {
        {"a step of 2 tiles", [](MapView& v) { v.setCameraPosition(Position(102, 100, 7)); }, false},
        {"a step of 3 tiles", [](MapView& v) { v.setCameraPosition(Position(103, 100, 7)); }, true},
        {"a diagonal of 2 x 2 tiles (2.83)", [](MapView& v) { v.setCameraPosition(Position(102, 102, 7)); }, false},
        {"a floor change", [](MapView& v) { v.setCameraPosition(Position(101, 101, 6)); }, true},
    };
    for(const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view->setCameraPosition(camera);
        draw();
        // Longer than any fade, so what the previous row started is over before this row's move.
        clock.advanceMillis(1000);
        // A roof over the new camera square hides the floors above.
        addRoof();
        placeItem(FullGround, Position(103, 100, 6));
        placeItem(FullGround, Position(102, 100, 6));
        placeItem(FullGround, Position(102, 102, 6));
        placeItem(FullGround, Position(101, 101, 5));
        row.move(*view);
        draw();
        // A jump counts the fade as finished, 500 ms elapsed; a plain step has only just begun it,
        // 0 ms.
        EXPECT_EQ(view->getFadeElapsed(2), row.jumps ? 500 : 0);
        // Opens the sky again, so the next row starts with all upper floors shown.
        g_map.cleanTile(Position(103, 100, 6));
        g_map.cleanTile(Position(102, 100, 6));
        g_map.cleanTile(Position(102, 102, 6));
        g_map.cleanTile(Position(101, 101, 5));
        removeRoof();
    }
}

TEST_F(FloorFadeTest, NoFadingWithFloorFadingZero)
{
    view->setFloorFading(0);
    // One pass with the floors shown, so that the roof is a change and not the jump of a first
    // pass.
    draw();
    addRoof();
    const MissilePtr missile = stdext::make_shared_object<Missile>();
    missile->setId(PlainMissile);
    missile->setPath(Position(103, 103, 4), Position(105, 103, 4));
    // Floor 4 is one of those the roof hides, and missiles are kept apart from tiles, so hiding
    // the tiles alone would leave this one visible.
    g_map.addThing(missile, Position(103, 103, 4));
    EXPECT_EQ(draw(), (std::array<float, 8>{-1, -1, -1, -1, -1, -1, -1, 1})) << "the floors above vanish at once";
    EXPECT_TRUE(view->getVisibleTiles(6).empty());
    EXPECT_TRUE(drawn("missile").empty()) << "and their missiles with them";
    // The same holds in the other direction: the opacity goes from nothing to 1 within one pass,
    // with no clock step between.
    removeRoof();
    EXPECT_EQ(draw(), (std::array<float, 8>{1, 1, 1, 1, 1, 1, 1, 1})) << "and come back at once";
}
