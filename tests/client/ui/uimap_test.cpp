// The map widget over the map view tests' world: its zoom and geometry
// rules, points turned into positions and tiles, the lit spots, and the
// three panes it records.
#include "client/map/mapviewworld.h"
#include "framework/ui/stylenode.h"

#include <client/map/map.h>
#include <client/things/spritemanager.h>
#include <client/ui/uimap.h>

#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/luarun.h"

namespace {

// Floor 7 is above ground for the light rule, so HasLight also uses this position for its player
// and takes floor 9 for the underground case.
const Position camera(100, 100, 7);

// Gives each test one map widget on the map view world. A Lua handler writes each change of the
// visible dimension into the global mapEvents, so a test can compare the final state as well as
// the events fired on the way.
class UIMapTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        // The function-local static runs the registration once for the whole process, however many
        // tests build the fixture, and before the first widget exists.
        static const bool registered = [] {
            luaInterface.registerClass<UIMap, UIWidget>();
            return true;
        }();
        (void)registered;
        // The handler appends to mapEvents, and Lua raises an error when nil is concatenated, so
        // the global has to be a string before any event can arrive.
        runLuaChunk("mapEvents = '' return 1");
        map = UIMap::create();
        // The compiled chunk stays on the Lua stack until setField stores it under the handler's
        // name, so nothing may touch the stack between the two calls. As it is installed after
        // create, the events begin with the test's own changes.
        luaInterface.loadBuffer("local self, w, h = ... mapEvents = mapEvents .. w .. 'x' .. h .. ';'",
                                "=onVisibleDimensionChange");
        map->setField("onVisibleDimensionChange");
    }
    void TearDown() override
    {
        // TwoWidgetsEachListTheirOwnView releases the widget itself and leaves a null pointer
        // here. The poll below runs the events that destroying queued while the map view world
        // still stands.
        if(map)
            map->destroy();
        map = nullptr;
        g_dispatcher.poll();
        MapViewTest::TearDown();
    }

    // Reading also empties the record, so each call returns just what happened since the one
    // before, for example "5x3;" after a single change.
    static std::string events()
    {
        const std::string out = runLuaChunk("return mapEvents");
        runLuaChunk("mapEvents = '' return 1");
        return out;
    }
    // The widget at the rectangle, its geometry event delivered.
    void place(const Rect& rect)
    {
        map->setRect(rect);
        // The map rectangle is worked out when the queued geometry event runs; without the poll,
        // getMapRect would still answer for the old geometry.
        g_dispatcher.poll();
    }
    // A point of the map rectangle over the position, found by a scan.
    Point pointOver(const Position& position)
    {
        const Rect r = map->getMapRect();
        // Steps of 4 pixels cannot jump over a tile at the scale the callers use, where a tile is
        // 32 pixels wide. With tiles under 4 pixels the scan could miss.
        for(int y = r.top(); y <= r.bottom(); y += 4)
            for(int x = r.left(); x <= r.right(); x += 4)
                if(map->getPosition(Point(x, y)) == position)
                    return Point(x, y);
        // The fatal ASSERT macros need a void function, so a miss is recorded as a non-fatal
        // failure and the caller goes on with a default point.
        ADD_FAILURE() << "no point over " << position.x << "," << position.y << "," << position.z;
        return Point();
    }

    UIMapPtr map;
};

TEST_F(UIMapTest, ANewWidget)
{
    // The zoom is the visible height in tiles before it is made odd, which is why 11 goes with the
    // 15 x 11 dimension below.
    EXPECT_EQ(map->getZoom(), 11);
    EXPECT_EQ(map->getMaxZoomIn(), 3);
    EXPECT_EQ(map->getMaxZoomOut(), 513);
    EXPECT_TRUE(map->isKeepAspectRatioEnabled());
    EXPECT_FALSE(map->isLimitVisibleRangeEnabled());
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 15.0f / 11.0f);
    EXPECT_TRUE(map->isDraggable());
    EXPECT_EQ(map->getMapRect(), corners(0, 0, 0, 0));
    // Creating the widget is enough to list its view in the global map; no drawing or placing is
    // needed.
    const auto& views = g_map.getMapViews();
    EXPECT_NE(std::find(views.begin(), views.end(), map->getMapView()), views.end());
}

// setZoom cuts a value outside the limits and returns false, yet the cut zoom still takes effect
// and fires the event. zoomIn and zoomOut move by 2, stop at the limit, and return false when
// nothing moved.
TEST_F(UIMapTest, ZoomLimits)
{
    struct Case
    {
        const char* name;
        int from;
        int (*step)(UIMap&); // the result as 0 or 1, or -1 for setZoom's
        int zoom;
        int result;
        std::string events;
    };
    // The width is the zoom times 15 / 11, truncated, then raised to an odd number: zoom 9 gives
    // 12.27, so 12, so 13. The event follows the zoom and not the dimension: 512 is made odd and
    // already shows 699 x 513, yet the step to 513 reports it again.
    const Case cases[] = {
        {"setZoom(2)", 11, [](UIMap& m) { return m.setZoom(2) ? 1 : 0; }, 3, 0, "5x3;"}, // (int)(3 x 15 / 11) = 4, made odd
        {"setZoom(1000)", 11, [](UIMap& m) { return m.setZoom(1000) ? 1 : 0; }, 513, 0, "699x513;"},
        {"zoomIn from 4", 4, [](UIMap& m) { return m.zoomIn() ? 1 : 0; }, 3, 1, "5x3;"},
        {"zoomIn from 3", 3, [](UIMap& m) { return m.zoomIn() ? 1 : 0; }, 3, 0, ""},
        {"zoomIn from 11", 11, [](UIMap& m) { return m.zoomIn() ? 1 : 0; }, 9, 1, "13x9;"},
        {"zoomOut from 512", 512, [](UIMap& m) { return m.zoomOut() ? 1 : 0; }, 513, 1, "699x513;"},
        {"zoomOut from 513", 513, [](UIMap& m) { return m.zoomOut() ? 1 : 0; }, 513, 0, ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map->setZoom(c.from);
        ASSERT_EQ(map->getZoom(), c.from);
        // Drops the event of the starting setZoom, so the comparison below sees the step's own
        // events alone.
        events();
        EXPECT_EQ(c.step(*map), c.result);
        EXPECT_EQ(map->getZoom(), c.zoom);
        EXPECT_EQ(events(), c.events);
    }
}

TEST_F(UIMapTest, LimitsNearTheIntRangeAreNeverPassed)
{
    place(corners(0, 0, 401, 301));
    // The capture stays open until GetCapturedStdout after the loop. A fatal ASSERT in between
    // would return from the test with stdout still captured.
    testing::internal::CaptureStdout(); // the view refuses such dimensions with its own error
    map->setMaxZoomOut(INT32_MAX);
    map->setMaxZoomIn(INT32_MIN);
    const struct
    {
        int from;
        bool in;
        bool moved;
        int zoom;
    } cases[] = {
        {INT32_MAX, false, false, INT32_MAX}, {INT32_MAX - 1, false, true, INT32_MAX}, {INT32_MAX - 2, false, true, INT32_MAX},
        {INT32_MIN, true, false, INT32_MIN},  {INT32_MIN + 1, true, true, INT32_MIN},  {INT32_MIN + 2, true, true, INT32_MIN},
    };
    for(const auto& c : cases) {
        map->setZoom(c.from);
        EXPECT_EQ(c.in ? map->zoomIn() : map->zoomOut(), c.moved) << c.from;
        EXPECT_EQ(map->getZoom(), c.zoom) << c.from;
    }
    // The widest zoom gives the widest width the conversion holds, and a map
    // rectangle fitted to a square ratio inside the padding.
    events();
    map->setZoom(INT32_MAX);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(events(), "2147483647x2147483647;");
    // A square in the 400 x 300 area that starts at 1,1 is 300 wide. The 100 columns left over are
    // split, so it runs from 1 + 50 = 51 to 51 + 299 = 350.
    EXPECT_EQ(map->getMapRect(), corners(51, 1, 350, 300));
    // The view's frame buffer saturates as well.
    EXPECT_EQ(map->getMapView()->getFrameBufferSize(), Size(INT32_MAX, INT32_MAX));
}

TEST_F(UIMapTest, RefusedDimensionKeepsTheViewAndStoresTheRatio)
{
    // The ratio is taken from the requested size before the view accepts or refuses it: the even
    // height 10 is refused, but 15 / 10 = 1.5 is kept.
    const std::string log = [&] {
        testing::internal::CaptureStdout();
        map->setVisibleDimension(Size(15, 10));
        return testing::internal::GetCapturedStdout();
    }();
    EXPECT_NE(log.find("visible dimension must be odd"), std::string::npos) << log;
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 1.5f);
    EXPECT_EQ(map->getZoom(), 11) << "the zoom stays";

    map->setZoom(10); // height 10 made odd, width (int)(10 x 1.5) = 15
    // With the former ratio of 15 / 11 the width would be (int)(13.6) = 13, so 15 proves that the
    // refused call's ratio is in use.
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));

    testing::internal::CaptureStdout();
    map->setVisibleDimension(Size(15, 0));
    testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 1.5f) << "a zero height keeps the old ratio";
}

TEST_F(UIMapTest, MapRectangleFitsThePadding)
{
    place(corners(0, 0, 401, 301));
    // The width is the limit here: 400 x 11 / 15 gives 293 rows out of 300. Half of the 7 left
    // over, cut to 3, puts the top at 1 + 3 = 4 and the bottom at 296.
    EXPECT_EQ(map->getMapRect(), corners(1, 4, 400, 296)) << "400 x 293, centred";

    // Once the ratio is no longer kept, the dependency turns round: the rectangle fills the area
    // and the width in tiles is derived from its shape.
    map->setKeepAspectRatio(false);
    EXPECT_EQ(map->getMapRect(), corners(1, 1, 400, 300)) << "the whole padding less a pixel each side";
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11)) << "(int)(11 x 400 / 300) = 14, made odd";
}

TEST_F(UIMapTest, MovePixelsCarriesWholeTiles)
{
    map->setCameraPosition(camera);
    // One tile is 32 pixels, so 40 moves the camera one tile east and leaves 8 as the pixel
    // offset.
    map->movePixels(40, 0);
    EXPECT_EQ(map->getCameraPosition(), Position(101, 100, 7));
    EXPECT_EQ(map->getMapView()->getPixelOffset(), Point(8, 0));
    // The offset carries over between calls: 8 - 8 = 0, and no tile border is crossed.
    map->movePixels(-8, 0);
    EXPECT_EQ(map->getCameraPosition(), Position(101, 100, 7));
    EXPECT_EQ(map->getMapView()->getPixelOffset(), Point(0, 0));
    // Starting from offset 0, -40 is one tile west with -8 left, and 70 is two tiles south with 6
    // left.
    map->movePixels(-40, 70);
    EXPECT_EQ(map->getCameraPosition(), Position(100, 102, 7));
    EXPECT_EQ(map->getMapView()->getPixelOffset(), Point(-8, 6)) << "the remainders keep the dividend's sign";
}

TEST_F(UIMapTest, PointsOutsideTheMapRectangle)
{
    place(corners(0, 0, 401, 301));
    map->setCameraPosition(camera);
    // With a tile really under the camera, the null results below come from the points and not
    // from an empty map.
    placeGround(camera);
    // The map rectangle is 1,4 to 400,296. The first three points are still inside the widget, on
    // its edge or in the strip below the map; the last is outside it altogether.
    for(const Point& point : {Point(0, 0), Point(401, 150), Point(200, 300), Point(-5, -5)}) {
        SCOPED_TRACE(std::to_string(point.x) + "," + std::to_string(point.y));
        EXPECT_FALSE(map->getPosition(point).isValid());
        EXPECT_EQ(map->getPositionOffset(point), Point(0, 0));
        EXPECT_EQ(map->getTile(point), nullptr);
    }
    const Point inside(200, 150);
    EXPECT_TRUE(map->getPosition(inside).isValid());
}

TEST_F(UIMapTest, PositionOffsetInsideTheTile)
{
    // The rectangle is one pixel larger on each side than 480 x 352, which is 15 x 11 tiles of 32
    // pixels.
    place(corners(0, 0, 15 * 32 + 1, 11 * 32 + 1)); // one screen pixel per frame-buffer pixel
    EXPECT_EQ(map->getPositionOffset(Point(10, 10)), Point(0, 0)) << "no camera";
    map->setCameraPosition(camera);
    const Rect r = map->getMapRect();
    const Rect source = map->getMapView()->calcFramebufferSource(r.size());
    // Equal sizes mean a scale of 1, which lets the expected offset add screen pixels straight to
    // the source's origin. At another scale the formula below would not hold.
    ASSERT_EQ(source.size(), r.size());
    for(const Point& at : {Point(0, 0), Point(5, 7), Point(100, 33)}) {
        const Point point = r.topLeft() + at;
        EXPECT_EQ(map->getPositionOffset(point), Point((at.x + source.left()) % 32, (at.y + source.top()) % 32));
    }
}

TEST_F(UIMapTest, GetTileGoesDownTheDiagonal)
{
    place(corners(0, 0, 15 * 32 + 1, 11 * 32 + 1));
    map->setCameraPosition(camera);
    const Position below(103, 100, 7);
    // Each floor up, the same screen spot belongs to the tile one further east and south: 103 + 2
    // = 105 and 100 + 2 = 102.
    const Position above(105, 102, 5); // two floors up the diagonal
    placeGround(below);
    placeGround(above);
    map->getMapView()->updateVisibleTiles();
    // The upper tile can be found only if floor 5 is among the visible floors, so this is checked
    // before the lookups rely on it.
    ASSERT_LE(map->getMapView()->getFirstVisibleFloor(), 5);
    const Point point = pointOver(below);

    ASSERT_TRUE(map->getTile(point));
    EXPECT_EQ(map->getTile(point)->getPosition(), above) << "the upper floor first";
    g_map.cleanTile(above);
    ASSERT_TRUE(map->getTile(point));
    EXPECT_EQ(map->getTile(point)->getPosition(), below);
    g_map.cleanTile(below);
    EXPECT_EQ(map->getTile(point), nullptr);
}

TEST_F(UIMapTest, HasLight)
{
    place(corners(0, 0, 15 * 32 + 1, 11 * 32 + 1));
    const Position underground(100, 100, 9);
    map->setCameraPosition(underground);
    placeGround(underground);
    map->getMapView()->updateVisibleTiles();
    const Point point = pointOver(underground);
    // Lit points are held by the global map and not by the widget, so the test starts from an
    // empty list and leaves one behind.
    g_map.setLitPoints({});

    EXPECT_FALSE(map->hasLight(point)) << "no local player";
    const auto player = stdext::make_shared_object<LocalPlayer>();
    setLocalPlayer(player);
    player->setPosition(camera);
    // The player's floor decides, not the camera's: the camera is still on floor 9 while the
    // answer becomes true.
    EXPECT_TRUE(map->hasLight(point)) << "floor 7";
    player->setPosition(underground);
    EXPECT_FALSE(map->hasLight(point)) << "underground without lit points";
    EXPECT_TRUE(map->hasLight(Point(-1, -1))) << "no tile under the point";

    // The tile's centre in 32-pixel tiles: (virtual centre - camera + tile) x 32 + 16.
    const Point offset = map->getMapView()->getVirtualCenterOffset();
    // The tile is the camera's own, so the two positions cancel out and just the virtual centre
    // remains.
    const Point centre(offset.x * 32 + 16, offset.y * 32 + 16);
    // A lit point reaches less than 20 pixels, compared as squared distances: 369 lights the tile,
    // exactly 400 does not.
    g_map.setLitPoints({centre + Point(12, 15)}); // 144 + 225 < 400
    EXPECT_TRUE(map->hasLight(point));
    g_map.setLitPoints({centre + Point(12, 16)}); // 144 + 256 = 400
    EXPECT_FALSE(map->hasLight(point));
    g_map.setLitPoints({});
}

TEST_F(UIMapTest, TwoWidgetsEachListTheirOwnView)
{
    UIMapPtr other = UIMap::create();
    // These pointers keep both views alive after their widgets are gone, so a view missing from
    // the list was taken off it and its address cannot have been reused.
    const MapViewPtr otherView = other->getMapView();
    const MapViewPtr view = map->getMapView();
    // A widget can be held by the C++ pointer, by queued events and by Lua, so the helper clears
    // all three in turn. Setting the pointer to null also tells TearDown that nothing is left to
    // destroy.
    const auto release = [](UIMapPtr& widget) {
        widget->destroy();
        widget = nullptr;
        g_dispatcher.poll();
        luaInterface.collectGarbage();
    };
    release(map);
    // This refers to the map's own list, so the last check sees the second removal without asking
    // again.
    const auto& views = g_map.getMapViews();
    EXPECT_EQ(std::find(views.begin(), views.end(), view), views.end());
    EXPECT_NE(std::find(views.begin(), views.end(), otherView), views.end());
    release(other);
    EXPECT_EQ(std::find(views.begin(), views.end(), otherView), views.end());
}

TEST_F(UIMapTest, ForegroundPaneBordersTheMapAndMarksTheQueue)
{
    place(corners(0, 0, 401, 301));
    map->drawSelf(Fw::ForegroundPane);
    ASSERT_FALSE(queue().items.empty());
    // The mark is set after the border, the last item, so it stands at the end of what this pane
    // recorded.
    EXPECT_EQ(queue().mark, queue().items.size());
    const auto* border = dynamic_cast<DrawQueueItemFillCoords*>(queue().items.back().get());
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->color, Color::black);

    DrawQueue expected;
    // The border lies one pixel outside the map rectangle: 1,4 to 400,296 grows to 0,3 to 401,297.
    expected.addBoundingRect(corners(0, 3, 401, 297), 1, Color::black);
    const auto* reference = dynamic_cast<DrawQueueItemFillCoords*>(expected.items.back().get());
    ASSERT_NE(reference, nullptr);
    const VertexArray& got = *border->coords.vertices();
    const VertexArray& want = *reference->coords.vertices();
    // Equal lengths are required first, because std::equal with three iterators would read past
    // the end of a shorter second array.
    ASSERT_EQ(got.floatCount(), want.floatCount());
    EXPECT_TRUE(std::equal(got.vertices(), got.vertices() + got.floatCount(), want.vertices()));
}

TEST_F(UIMapTest, MapPanesRecordTheViewsPasses)
{
    place(corners(0, 0, 15 * 32 + 1, 11 * 32 + 1));
    map->setCameraPosition(camera);
    placeGround(camera);
    placeGround(Position(101, 100, 7));
    const Point mouse = pointOver(camera);
    // The mouse move makes the widget remember the tile under the pointer, which the background
    // pass below must hand to the view.
    map->onMouseMove(mouse, Point(0, 0));
    map->setShader("map-shader");

    map->drawSelf(Fw::MapBackgroundPane);
    const std::vector<Drawn> background = drawn();
    EXPECT_EQ(queue().shader, "map-shader");
    // Without this guard, two empty recordings would compare equal and prove nothing.
    ASSERT_FALSE(drawn("item").empty());
    newQueue();
    map->getMapView()->drawMapBackground(map->getMapRect(), g_map.getTile(camera));
    EXPECT_EQ(drawn(), background) << "the map rectangle and the tile under the mouse";
    // The direct call on the view leaves the shader empty, so it is the widget that puts its
    // shader on the queue.
    EXPECT_EQ(queue().shader, "");

    newQueue();
    map->drawSelf(Fw::MapForegroundPane);
    const std::vector<Drawn> foreground = drawn();
    newQueue();
    map->getMapView()->drawMapForeground(map->getMapRect());
    EXPECT_EQ(drawn(), foreground);
}

TEST_F(UIMapTest, StyleKeys)
{
    const auto view = map->getMapView();
    map->applyStyle(styleNode("UIMap\n  multifloor: false\n  draw-texts: false\n  draw-lights: true\n  animated: false\n"));
    EXPECT_FALSE(map->isMultifloor());
    EXPECT_FALSE(map->isDrawingTexts());
    EXPECT_TRUE(map->isDrawingLights());
    EXPECT_FALSE(map->isAnimating());
    // The visible tiles depend on these settings, so the cached list has to be rebuilt before it
    // is used again.
    EXPECT_TRUE(view->isVisibleTilesCacheDirty());
    // Turning two keys the other way shows that the value counts and not just the key's presence.
    map->applyStyle(styleNode("UIMap\n  multifloor: true\n  draw-lights: false\n"));
    EXPECT_TRUE(map->isMultifloor());
    EXPECT_FALSE(map->isDrawingLights());
}

} // namespace
