// The map widget's three panes recorded from a root widget and drawn as the
// main loop draws them, over a small generated world of flat colours; and a
// minimap widget over the casual minimap of that world.
#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"
#include "framework/core/testclock.h"
#include "framework/graphics/gl/painterfixture.h"
#include "support/luarun.h"
#include "client/support/spritemanageraccess.h"
#include "client/support/minimapmanageraccess.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/things/creature.h>
#include <client/things/item.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>
#include <client/map/minimapmanager.h>
#include <client/lua/luafunctions.h>
#include <client/ui/uiitem.h>
#include <client/ui/uimap.h>
#include <client/ui/uiminimap.h>

#include <framework/core/app/framepanes.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/glfunctions.h>
#include <framework/graphics/textrendercache.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uimanager.h>

#include <physfs.h>

#include <array>
#include <cstdlib>

namespace {

constexpr int Version = 860;
constexpr int Side = 512;
// The world is 57 squares on a side (28 + 1 + 28). Beyond it expectedAt answers black, so a view
// that is wider than this shows black squares at its edges.
constexpr int WorldRadius = 28; // the grounds' squares around the camera
const Position camera(100, 100, 7);

// Item types 100 up and creature type 1, each over a sprite of its own colour.
enum : uint16_t { RedGround = 100, GreenGround, BlueGround, WhiteGround, Wall };
// Indexed by a ground's item id less RedGround, so the order has to match the enum and the first
// sprites of spriteFile.
const std::array<Rgba, 3> groundColors{Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255}, Rgba{0, 0, 255, 255}};
const Rgba white{255, 255, 255, 255};
const Rgba wallColor{40, 40, 40, 255};
const Rgba black{0, 0, 0, 255};
const Position wallAt(102, 99, 7);
// A ground one floor up; it shows over the square diagonally below it.
const Position upperAt(104, 104, 6);
const Position belowUpper(103, 103, 7);

// The grounds' minimap colours: red, green, blue and white in the 6 x 6 x 6 palette.
const std::array<uint16_t, 4> minimapColors{180, 30, 5, 215};

// A step along x changes the remainder by 1 and a step along y by 2, so squares that share an edge
// differ in colour and a view shifted by one square shows up. At the camera, (100 + 200) % 3 = 0
// gives red; the square to the east is green and the one to the south blue.
uint16_t groundOf(const Position& p) { return uint16_t(RedGround + (p.x + 2 * p.y) % 3); }

std::string spriteFile()
{
    std::vector<sprwriter::ClassicSprite> sprites;
    // The order fixes the sprite numbers that typeFile uses, counted from 1: three grounds, white,
    // the wall and, as sprite 6, the creature's yellow.
    for(const Rgba& c : {groundColors[0], groundColors[1], groundColors[2], white, wallColor, Rgba{255, 255, 0, 255}}) {
        const sprwriter::Pixel pixel{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255};
        // A single run from pixel 0 covers the whole 32 x 32 sprite, which leaves no transparent
        // pixel to let another colour through.
        sprites.push_back({true, sprwriter::runs({{0, std::vector<sprwriter::Pixel>(32 * 32, pixel)}})});
    }
    return sprwriter::classicFile(1, sprites);
}

std::string typeFile()
{
    using datwriter::Attribute;
    using datwriter::Entry;
    using datwriter::FrameGroup;
    const auto group = [](uint32_t sprite) {
        FrameGroup g;
        g.sprites = {sprite};
        return g;
    };
    datwriter::File file;
    // Position in the list decides the id: sprites 1 to 4 become items 100 to 103, and the wall
    // added after them becomes 104.
    for(uint32_t sprite = 1; sprite <= 4; ++sprite)
        file.items.push_back(Entry{{Attribute::u16(ThingAttrGround, 150), Attribute::u16(ThingAttrMinimapColor, minimapColors[sprite - 1])},
                                   {group(sprite)}});
    file.items.push_back(
        Entry{{Attribute::flag(ThingAttrOnBottom), Attribute::flag(ThingAttrNotWalkable)}, {group(5)}});
    file.creatures = {Entry{{}, {group(6)}}};
    // The layout has to be the one for the client version that SetUp sets before reading these
    // bytes.
    return datwriter::fileBytes(file, datwriter::Layout::of(Version, true, false, false));
}

// A widget of one flat colour.
UIWidgetPtr flatWidget(const Rect& rect, const Color& color)
{
    const UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
    widget->setRect(rect);
    widget->setBackgroundColor(color);
    return widget;
}

::testing::AssertionResult nearRgb(const Rgba& actual, const Rgba& expected)
{
    // Allows a difference of 2 per channel for the rounding of blends, and leaves alpha out of the
    // comparison.
    for(int i = 0; i < 3; ++i)
        if(std::abs(actual[size_t(i)] - expected[size_t(i)]) > 2)
            return ::testing::AssertionFailure() << "(" << actual[0] << "," << actual[1] << "," << actual[2] << ") not ("
                                                 << expected[0] << "," << expected[1] << "," << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

// Draws the world through the real panes into a 512 x 512 target. A test places its widgets, calls
// drawFrame, which also copies the target into pixels, and then compares at() with expectedAt().
// The pixels are those of the last frame, so a change to a widget or to the clock needs another
// drawFrame before it can be seen.
class UIMapGlTest : public PainterTest
{
protected:
    void SetUp() override
    {
        PainterTest::SetUp();
        // The static runs the registration once per process, however many tests use the fixture.
        static const bool registered = [] {
            luaInterface.registerClass<Item, Thing>();
            // The script API's own rows of the map and item widgets.
            clientlua::registerUIMap();
            clientlua::registerUIItem();
            luaInterface.registerClass<UIMinimap, UIWidget>();
            return true;
        }();
        (void)registered;
        g_game.setClientVersion(Version);
        g_game.enableFeature(18);
        ASSERT_TRUE(g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/sprites.spr", spriteFile())));
        g_things.init();
        FileStream types("/types.dat", typeFile());
        g_things.readDat(types);

        for(int y = camera.y - WorldRadius; y <= camera.y + WorldRadius; ++y)
            for(int x = camera.x - WorldRadius; x <= camera.x + WorldRadius; ++x) {
                const Position p(x, y, 7);
                g_map.addThing(Item::create(groundOf(p)), p);
            }
        g_map.addThing(Item::create(Wall), wallAt);
        g_map.addThing(Item::create(WhiteGround), upperAt);
        creature = stdext::make_shared_object<Creature>();
        creature->setId(7);
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.type = 1;
        creature->setOutfit(outfit);
        g_map.addCreature(creature);
        g_map.addThing(creature, camera);

        g_ui.init();
        root = g_ui.getRootWidget();
        root->setRect(Rect(0, 0, Side, Side));
        map = UIMap::create();
        // Following the creature puts the view's centre on the camera square, which the tests rely
        // on. Texts, names and lights are turned off below because they would alter the flat
        // colours.
        map->followCreature(creature);
        map->setDrawTexts(false);
        map->setDrawNames(false);
        map->setDrawLights(false);
        bindTarget(Side, Side);
        mapFrameBuffer = FrameBuffer::create();
    }
    void TearDown() override
    {
        // The widgets go first. Events still queued can hold them and their textures, so the
        // dispatcher is polled after the interface is terminated and again after the map is
        // cleaned. The frame buffer, draw queue and text cache are released before the base
        // fixture is torn down.
        map->destroy();
        map = nullptr;
        root = nullptr;
        g_ui.terminate();
        g_dispatcher.poll();
        creature = nullptr;
        g_map.clean();
        g_dispatcher.poll();
        mapFrameBuffer = nullptr;
        currentDrawQueue.reset();
        TextRenderCache::clear();
        g_things.terminate();
        SpriteManagerAccess::reset(g_sprites);
        g_game.setClientVersion(0);
        g_game.resetFeatures();
        PainterTest::TearDown();
    }

    // The map in the rectangle, its geometry event delivered.
    void placeMap(const Rect& rect)
    {
        root->addChild(map);
        map->setRect(rect);
        // The new rectangle reaches the map through a queued event, so without the poll a frame
        // would be drawn with the old geometry.
        g_dispatcher.poll();
    }

    // Records the panes as the processing loop does and draws them as the main loop does.
    void drawFrame(bool withMap = true)
    {
        // Recording leaves its result in currentDrawQueue, so the queue is picked up after one
        // pane and before the next is recorded.
        FrameQueues frame;
        framepanes::record(Fw::MapBackgroundPane);
        frame.mapBackground = currentDrawQueue;
        framepanes::record(Fw::MapForegroundPane);
        frame.mapForeground = currentDrawQueue;
        framepanes::record(Fw::ForegroundPane);
        frame.foreground = currentDrawQueue;
        currentDrawQueue = nullptr;
        // Draw reports through lastMap whether the frame had a map, which a test without a map
        // widget expects to stay false.
        bool lastMap = false;
        framepanes::draw(frame, *mapFrameBuffer, lastMap);
        EXPECT_EQ(lastMap, withMap);
        snapshot();
    }

    void snapshot()
    {
        pixels.assign(size_t(Side * Side * 4), 0);
        g_gl.ReadPixels(0, 0, Side, Side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    Rgba at(int x, int y) const
    {
        // OpenGL returns the bottom row first, while widget coordinates count from the top. Pixel
        // (0, 0) is thus found in row 511, at byte 511 x 512 x 4 = 1046528.
        const size_t i = (size_t(Side - 1 - y) * Side + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    static Rgba expectedAt(const Position& p)
    {
        if(std::abs(p.x - camera.x) > WorldRadius || std::abs(p.y - camera.y) > WorldRadius)
            return black;
        // The ground one floor up is nearer to the viewer, so the square below it counts as white
        // and not as its own red.
        if(p == wallAt)
            return wallColor;
        if(p == belowUpper)
            return white;
        return groundColors[size_t(groundOf(p) - RedGround)];
    }

    // Every pixel of the map rectangle (but the creature's neighbourhood) at least `margin` pixels inside its square shows the square's colour.
    int checkSquares(int margin)
    {
        const Rect r = map->getMapRect();
        int checked = 0;
        for(int y = r.top() + margin; y <= r.bottom() - margin; ++y)
            for(int x = r.left() + margin; x <= r.right() - margin; ++x) {
                const Position p = map->getPosition(Point(x, y));
                // Squares are upright rectangles, so if the points margin pixels up-left and
                // down-right both fall in p, the area between them does too. This keeps smoothed
                // edges out of the comparison. The two rings around the camera are skipped because
                // the creature is drawn there.
                if(std::max(std::abs(p.x - camera.x), std::abs(p.y - camera.y)) <= 2 || map->getPosition(Point(x - margin, y - margin)) != p ||
                   map->getPosition(Point(x + margin, y + margin)) != p)
                    continue;
                // The count goes back to the caller, which demands a minimum; otherwise a run that
                // skipped everything would pass.
                ++checked;
                EXPECT_TRUE(near(at(x, y), expectedAt(p))) << x << "," << y << " over " << p.x << "," << p.y;
                // Stops at the first mismatch, since a shifted view would otherwise report
                // thousands of pixels.
                if(HasFailure())
                    return checked;
            }
        return checked;
    }

    TestClock clock;
    CreaturePtr creature;
    UIWidgetPtr root;
    UIMapPtr map;
    FrameBufferPtr mapFrameBuffer;
    std::vector<uint8_t> pixels;
};

} // namespace

TEST_F(UIMapGlTest, TheGroundsShowInTheirSquaresInsideABlackBorder)
{
    placeMap(Rect(20, 20, 400, 300));
    drawFrame();
    const Rect r = map->getMapRect();
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(map->getPosition(r.center()), camera);
    EXPECT_GT(checkSquares(2), 40000);

    // The one-pixel black border around the map rectangle; the root's cleared target beyond it.
    for(int x = r.left(); x <= r.right(); x += 5) {
        EXPECT_TRUE(near(at(x, r.top() - 1), black)) << x;
        EXPECT_TRUE(near(at(x, r.bottom() + 1), black)) << x;
        // Black and the cleared target differ just in alpha, 255 against 0, and this shows that
        // the border is one pixel wide.
        EXPECT_TRUE(near(at(x, r.top() - 2), Rgba{0, 0, 0, 0})) << x;
    }
    for(int y = r.top(); y <= r.bottom(); y += 5) {
        EXPECT_TRUE(near(at(r.left() - 1, y), black)) << y;
        EXPECT_TRUE(near(at(r.right() + 1, y), black)) << y;
    }
}

TEST_F(UIMapGlTest, AWidgetAfterTheMapLiesOverItAndOneBeforeUnder)
{
    // Children are drawn in the order they were added, so this widget has to come before placeMap
    // and the cyan one after it.
    root->addChild(flatWidget(Rect(0, 0, 200, 512), Color(1.0f, 0.0f, 1.0f)));
    placeMap(Rect(20, 20, 400, 300));
    root->addChild(flatWidget(Rect(312, 0, 200, 512), Color(0.0f, 1.0f, 1.0f)));
    g_dispatcher.poll();
    drawFrame();
    const Rect r = map->getMapRect();
    const int y = r.center().y;
    // Left: the map covers the earlier widget inside its rectangle, the widget shows outside it.
    EXPECT_TRUE(near(at(r.left() - 3, y), Rgba{255, 0, 255, 255}));
    // This point lies inside both the magenta widget and the map, so the colour found there tells
    // which was drawn last.
    const Position left = map->getPosition(Point(r.left() + 40, y));
    EXPECT_TRUE(near(at(r.left() + 40, y), expectedAt(left)));
    // Right: the later widget covers the map.
    EXPECT_TRUE(near(at(r.right() - 40, y), Rgba{0, 255, 255, 255}));
    EXPECT_TRUE(near(at(r.right() + 3, y), Rgba{0, 255, 255, 255}));
}

TEST_F(UIMapGlTest, AZoomPastTheFrameBufferLimitShowsTheSameSquares)
{
    placeMap(Rect(6, 6, 500, 500));
    map->setZoom(63);
    g_dispatcher.poll();
    // A frame buffer 2048 pixels wide holds 64 squares of 32 pixels. The assertion makes sure that
    // the view, with 3 squares added, really exceeds this, or the test would prove nothing.
    ASSERT_GT(map->getMapView()->getVisibleDimension().width() + 3, 2048 / 32);
    drawFrame();
    // At about 500 / 63 = 8 pixels a square, a margin of 2 leaves some 4 x 4 pixels to check,
    // hence a lower minimum than at the normal zoom.
    EXPECT_GT(checkSquares(2), 15000);
}

TEST_F(UIMapGlTest, AFloorHalfwayIntoItsFadeShowsHalfBlended)
{
    placeMap(Rect(20, 20, 400, 300));
    map->setFloorFading(500);
    drawFrame(); // floor 6 shown
    map->lockVisibleFloor(7);
    drawFrame(); // floor 6 fades out
    // The fade lasts 500 ms and starts with the frame that first sees the change, so 600 ms after
    // that frame floor 6 is gone.
    clock.advanceMillis(600);
    drawFrame();
    const Position probe = belowUpper;
    Point point(-1, -1);
    const Rect r = map->getMapRect();
    // Looks for a pixel at least 3 pixels inside the square under the upper ground, away from
    // blended edges.
    for(int y = r.top(); y <= r.bottom() && point.x < 0; ++y)
        for(int x = r.left(); x <= r.right(); ++x)
            if(map->getPosition(Point(x - 3, y - 3)) == probe && map->getPosition(Point(x + 3, y + 3)) == probe) {
                point = Point(x, y);
                break;
            }
    ASSERT_GE(point.x, 0);
    const Rgba below = groundColors[size_t(groundOf(probe) - RedGround)];
    EXPECT_TRUE(near(at(point.x, point.y), below)); // the upper floor hidden

    map->unlockVisibleFloor();
    drawFrame(); // the fade starts
    clock.advanceMillis(250);
    drawFrame();
    // The probe's own ground is red, (103 + 206) % 3 = 0, so halfway to white is (255, 127, 127).
    // That is reached 250 ms into the 500 ms fade.
    const Rgba half{(255 + below[0]) / 2, (255 + below[1]) / 2, (255 + below[2]) / 2, 255};
    EXPECT_TRUE(nearRgb(at(point.x, point.y), half));
    clock.advanceMillis(250);
    drawFrame();
    EXPECT_TRUE(nearRgb(at(point.x, point.y), white));
}

TEST_F(UIMapGlTest, AMinimapShowsTheSeenSquaresInPaletteColours)
{
    // PhysFS is started ahead of the minimap manager and shut down after it.
    ASSERT_TRUE(PHYSFS_init(nullptr));
    g_minimapManager.init();
    ASSERT_EQ(g_minimapManager.getCurrent(), g_minimapManager.getCasual());
    // Seen: a 5 x 5 patch around the camera (the wall has no colour of its own); the rest was never seen.
    for(int y = camera.y - 2; y <= camera.y + 2; ++y)
        for(int x = camera.x - 2; x <= camera.x + 2; ++x) {
            const Position p(x, y, 7);
            g_minimapManager.updateTile(p, g_map.getTile(p));
        }
    const UIMinimapPtr minimap = UIMinimap::create();
    root->addChild(minimap);
    minimap->setRect(Rect(100, 100, 200, 200));
    minimap->setCameraPosition(camera);
    g_dispatcher.poll();
    // The map widget was never added to the root here, so the frame must report that it has no
    // map.
    drawFrame(false);

    // In a palette of 6 levels per channel, 180 = 5 x 36 is full red, 30 = 5 x 6 full green and 5
    // full blue, the same colours as the sprites.
    const std::array<Rgba, 3> palette{Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255}, Rgba{0, 0, 255, 255}};
    // Goes one ring beyond the patch: of the 49 squares 25 were seen, and the 24 around them must
    // stay clear.
    for(int y = camera.y - 3; y <= camera.y + 3; ++y)
        for(int x = camera.x - 3; x <= camera.x + 3; ++x) {
            const Position p(x, y, 7);
            const Rect square = minimap->getTileRect(p);
            ASSERT_TRUE(square.isValid());
            const bool seen = std::abs(x - camera.x) <= 2 && std::abs(y - camera.y) <= 2;
            const Rgba expected = !seen ? Rgba{0, 0, 0, 0} : palette[size_t(groundOf(p) - RedGround)];
            EXPECT_TRUE(near(at(square.center().x, square.center().y), expected)) << x << "," << y;
        }
    minimap->destroy();
    MinimapManagerAccess::reset(g_minimapManager);
    PHYSFS_deinit();
}

TEST_F(UIMapGlTest, AMapAndAnItemSetUpByAScriptDrawTheirFrame)
{
    placeMap(Rect(20, 20, 400, 300));
    const UIItemPtr item = UIItem::create();
    root->addChild(item);
    item->setRect(Rect(440, 20, 64, 64));
    luaInterface.pushObject(map);
    luaInterface.setGlobal("map");
    luaInterface.pushObject(item);
    luaInterface.setGlobal("item");
    EXPECT_EQ(runLuaChunk(R"(
map:setCameraPosition({x = 101, y = 100, z = 7})
map:setZoom(9)
item:setItemId(103)
item:setShowCount(false)
return map:getZoom() .. ',' .. item:getItemId())"),
              "9,103");
    // The script's changes of camera and zoom are followed by a poll, so that events they queued
    // are delivered before the frame is recorded.
    g_dispatcher.poll();
    drawFrame();

    // The camera one square east of the creature: the view follows the script's position.
    const Rect r = map->getMapRect();
    EXPECT_EQ(map->getPosition(r.center()), Position(101, 100, 7));
    EXPECT_EQ(map->getVisibleDimension().height(), 9);
    // Nine squares over about 300 pixels make a square about 33 pixels wide. The points lie one or
    // two squares from the centre, and none falls on the creature's square just west of it.
    for(const Point& point : {r.center() + Point(0, 40), r.center() + Point(-60, -50), r.center() + Point(70, 20)}) {
        const Position p = map->getPosition(point);
        EXPECT_TRUE(near(at(point.x, point.y), expectedAt(p))) << point.x << "," << point.y;
    }
    // The item's white ground fills its padding.
    for(const Point& point : {Point(472, 52), Point(445, 25), Point(500, 80)})
        EXPECT_TRUE(nearRgb(at(point.x, point.y), white)) << point.x << "," << point.y;
    // Clearing the globals and collecting garbage drops the script's references before the item is
    // destroyed here and the map in TearDown.
    runLuaChunk("map = nil item = nil collectgarbage() return 1");
    item->destroy();
}
