// The minimap widget over the manager's casual minimap, or its HD one read
// from a generated container, and children pinned to map positions. The UI
// tests' environment brings up Lua and the UI manager.
#include "client/map/minimaptest.h"
#include "framework/ui/recordedqueue.h"
#include "support/luarun.h"
#include "client/support/spritemanageraccess.h"
#include "client/support/minimapmanageraccess.h"

#include <client/map/minimapmanager.h>
#include <client/things/spritemanager.h>
#include <client/ui/uiminimap.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/config.h>
#include <framework/core/configmanager.h>
#include <framework/core/encryption.h>
#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The minimap, sprite and settings managers are global, so each test sets them up through start()
// and TearDown puts them back. Tests of a widget with no active minimap leave start() out and
// build their own.
class UIMinimapTest : public MinimapFilesTest
{
protected:
    static void SetUpTestSuite()
    {
        // The dispatcher runs for the whole suite, because start() waits for loading that goes on
        // outside the test's thread.
        g_asyncDispatcher.init();
        luaInterface.registerClass<UIMinimap, UIWidget>();
    }
    static void TearDownTestSuite() { g_asyncDispatcher.terminate(); }

    void SetUp() override
    {
        MinimapFilesTest::SetUp();
        g_configs.setSettings(stdext::make_shared_object<Config>());
        runLuaChunk("minimapEvents = '' return 1");
    }
    void TearDown() override
    {
        // Null in the tests that never call start(). The widget goes first, while the managers it
        // reads from are still set up.
        if(minimap)
            minimap->destroy();
        minimap = nullptr;
        MinimapManagerAccess::reset(g_minimapManager);
        SpriteManagerAccess::reset(g_sprites);
        g_configs.setSettings(nullptr);
        MinimapFilesTest::TearDown();
    }

    // The manager with the casual minimap alone, or the HD one shown as well;
    // 32-pixel sprites, whose size the casual squares take.
    void start(bool hd)
    {
        write("data/sprites.spr", sprwriter::classicFile(1, {{true, sprwriter::runs({{0, {{255, 0, 0, 255}}}})}}));
        ASSERT_TRUE(g_sprites.loadSpr("/data/sprites"));
        g_dispatcher.poll();
        if(hd) {
            std::string bytes = sprwriter::container(8, {{"3_4_7.png", minimapImage(8, {1, 2, 3, 255})}});
            // The buffer is encrypted in place, so the bytes written next are the encrypted
            // container.
            ASSERT_TRUE(DataEncryption::encryptBuffer(bytes, 0));
            write("data/minimap/minimap.cwm.enc", bytes);
        }
        g_minimapManager.init();
        // The loop just sleeps while another thread loads, and gives up after 500 x 10 ms = 5
        // seconds instead of hanging.
        for(int i = 0; i < 500 && !g_minimapManager.isLoaded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(g_minimapManager.isHdMod(), hd);
        // Created once the manager is ready, the widget starts at the active kind's zoom: 3 for
        // the casual minimap, 0 for the HD one.
        minimap = UIMinimap::create();
        minimap->setRect(Rect(10, 20, 200, 100));
        record("onZoomChange", "'z' .. a .. ',' .. b");
        // Indexing nil would raise an error in Lua, so "a and a.z" passes a nil on, and tostring
        // turns it into text that can be joined.
        record("onCameraPositionChange", "'c' .. tostring(a and a.z) .. ',' .. tostring(b and b.z)");
    }
    // Appends the expression over the event's two arguments a and b to minimapEvents.
    void record(const std::string& field, const std::string& expression)
    {
        luaInterface.loadBuffer("local self, a, b = ... minimapEvents = minimapEvents .. " + expression + " .. ';'",
                                "=" + field);
        minimap->setField(field);
    }
    static std::string events()
    {
        const std::string out = runLuaChunk("return minimapEvents");
        runLuaChunk("minimapEvents = '' return 1");
        return out;
    }

    UIMinimapPtr minimap;
};

TEST_F(UIMinimapTest, ANewWidget)
{
    const UIMinimapPtr widget = UIMinimap::create();
    EXPECT_FALSE(widget->getCameraPosition().isValid());
    EXPECT_EQ(widget->getZoom(), 3);
    EXPECT_EQ(widget->getMinZoom(), 0);
    EXPECT_EQ(widget->getMaxZoom(), 5);
    EXPECT_EQ(widget->getScale(), 1.0f);
    EXPECT_NE(dynamic_cast<UIMapAnchorLayout*>(widget->getLayout().get()), nullptr);
    // TearDown knows the member widget alone, so a test destroys its local one itself.
    widget->destroy();
}

TEST_F(UIMinimapTest, WithoutAnActiveMinimap)
{
    const UIMinimapPtr widget = UIMinimap::create();
    widget->setRect(Rect(0, 0, 100, 100));
    widget->setCameraPosition(Position(100, 100, 7));
    EXPECT_FALSE(widget->getCameraPosition().isValid());
    EXPECT_FALSE(widget->getTilePosition(Point(50, 50)).isValid());
    // A right edge of -1 lies left of 0, so this is the empty rectangle and not a one-pixel one.
    EXPECT_EQ(widget->getTileRect(Position(100, 100, 7)), corners(0, 0, -1, -1));
    const UIWidgetPtr child = UIWidget::create();
    child->setRect(Rect(5, 6, 7, 8));
    widget->addChild(child);
    widget->fillPosition(child, Position(100, 100, 7));
    // With all four edges at 0 the child loses its 7 x 8 size and shrinks to the single pixel at
    // 0,0.
    EXPECT_EQ(child->getRect(), corners(0, 0, 0, 0)) << "every position anchor at 0";
    widget->destroy();
}

TEST_F(UIMinimapTest, CasualZoom)
{
    start(false);
    struct Case
    {
        int zoom;
        bool force;
        bool result;
        float scale;
        std::string events;
    };
    // The rows run in order on one widget, each from the zoom the last one left. The scale is 2 to
    // the power of the zoom, so 5 gives 32, and the event names the new zoom, then the old.
    // Setting the same zoom succeeds silently unless forced, which gives "z3,3;".
    const Case cases[] = {
        {5, false, true, 32.0f, "z5,3;"},
        {6, false, false, 32.0f, ""},
        {-1, false, false, 32.0f, ""},
        {3, false, true, 8.0f, "z3,5;"},
        {3, false, true, 8.0f, ""},
        {3, true, true, 8.0f, "z3,3;"},
        {0, false, true, 1.0f, "z0,3;"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + (c.force ? " forced" : ""));
        EXPECT_EQ(minimap->setZoom(c.zoom, c.force), c.result);
        EXPECT_EQ(minimap->getScale(), c.scale);
        EXPECT_EQ(events(), c.events);
    }
    EXPECT_FALSE(minimap->zoomOut()) << "0 is the casual minimum";
    EXPECT_TRUE(minimap->zoomIn());
    EXPECT_EQ(minimap->getZoom(), 1);
}

TEST_F(UIMinimapTest, HdZoomAndItsShownLimits)
{
    start(true);
    // Wider limits are not taken over: the getters go on reporting -3 and 0 after -10 and 10 were
    // asked for.
    minimap->setMixZoom(-10);
    minimap->setMaxZoom(10);
    EXPECT_EQ(minimap->getMinZoom(), -3);
    EXPECT_EQ(minimap->getMaxZoom(), 0);
    EXPECT_TRUE(minimap->setZoom(-3, false));
    EXPECT_EQ(minimap->getScale(), 0.125f);
    EXPECT_FALSE(minimap->setZoom(-4, false));
    EXPECT_TRUE(minimap->setZoom(2, false)) << "accepted though the shown maximum is 0";
    EXPECT_EQ(minimap->getScale(), 4.0f);
    EXPECT_EQ(events(), "z-3,0;z2,-3;");
}

TEST_F(UIMinimapTest, ToggleMapsTheZoomAcrossModes)
{
    start(true);
    // Switched on the manager and not through the widget, this starts the test from the casual
    // side, where the zoom reads 3.
    g_minimapManager.toggleMinimapKind(); // to casual
    minimap->setCameraPosition(Position(100, 100, 7));
    events();
    ASSERT_EQ(minimap->getZoom(), 3);
    minimap->toggleType();
    EXPECT_TRUE(g_minimapManager.isHdMod());
    EXPECT_EQ(minimap->getZoom(), 0);
    // The camera is set again first, then the zoom, 3 - 3 = 0. The HD zoom was 0 already, so the
    // event "z0,0;" shows that the zoom is forced.
    EXPECT_EQ(events(), "c7,7;z0,0;");

    EXPECT_TRUE(minimap->setZoom(1, false));
    // The way back adds 3: HD zoom 1 becomes casual zoom 4, and the scale is 2 to the power of 4,
    // or 16.
    minimap->toggleType();
    EXPECT_FALSE(g_minimapManager.isHdMod());
    EXPECT_EQ(minimap->getZoom(), 4);
    EXPECT_EQ(minimap->getScale(), 16.0f);
}

TEST_F(UIMinimapTest, ToggleWithoutHdDataStillSetsCameraAndZoom)
{
    start(false);
    minimap->setCameraPosition(Position(100, 100, 7));
    // Nothing switches; the zoom plus 3 is offered, and refused above 5.
    const struct
    {
        int zoom, zoomAfter;
        float scaleAfter;
        const char* events;
    } cases[] = {{3, 3, 1.0f, "c7,7;"}, {1, 4, 16.0f, "c7,7;z4,1;"}};
    // In the first row the zoom is 3 already, so setZoom changes nothing and the scale keeps its
    // initial 1; 3 + 3 = 6 is then refused. In the second, 1 + 3 = 4 is accepted, with scale 16
    // and the event "z4,1;".
    for(const auto& c : cases) {
        ASSERT_TRUE(minimap->setZoom(c.zoom, false));
        events();
        minimap->toggleType();
        EXPECT_FALSE(g_minimapManager.isHdMod());
        EXPECT_EQ(minimap->getZoom(), c.zoomAfter) << c.zoom;
        EXPECT_EQ(minimap->getScale(), c.scaleAfter) << c.zoom;
        EXPECT_EQ(events(), c.events) << c.zoom;
    }
}

TEST_F(UIMinimapTest, Floors)
{
    start(false);
    minimap->setCameraPosition(Position(100, 100, 7));
    EXPECT_EQ(events(), "c7,nil;") << "the invalid position arrives as nil";
    EXPECT_TRUE(minimap->floorUp());
    EXPECT_EQ(minimap->getCameraPosition(), Position(100, 100, 6));
    EXPECT_EQ(events(), "c6,7;");

    // Going up lowers z, and the floors end at 0 and 15. At either end the call returns false, and
    // at 15 the test also checks that the camera stays and no event is sent.
    minimap->setCameraPosition(Position(100, 100, 0));
    events();
    EXPECT_FALSE(minimap->floorUp());
    minimap->setCameraPosition(Position(100, 100, 15));
    events();
    EXPECT_FALSE(minimap->floorDown());
    EXPECT_EQ(minimap->getCameraPosition(), Position(100, 100, 15));
    EXPECT_EQ(events(), "");
}

TEST_F(UIMinimapTest, FillPositionFollowsCameraAndZoom)
{
    start(false);
    minimap->setCameraPosition(Position(100, 100, 7));
    // The new widget reports zoom 3 while its scale is still 1. Unforced, the call would find
    // nothing to change and the scale would not become 8.
    ASSERT_TRUE(minimap->setZoom(3, true)); // scale 8
    const UIWidgetPtr child = UIWidget::create();
    // Four different margins make a mix-up of two sides visible.
    child->setMarginTop(1);
    child->setMarginRight(2);
    child->setMarginBottom(3);
    child->setMarginLeft(4);
    minimap->addChild(child);
    const Position pinned(102, 101, 7);
    minimap->fillPosition(child, pinned);

    // Asks for the tile's rectangle anew at each call, so the expectation moves with the camera
    // and the zoom.
    const auto expected = [&] {
        const Rect r = minimap->getTileRect(pinned);
        return corners(r.left() + 4, r.top() + 1, r.right() - 2, r.bottom() - 3);
    };
    ASSERT_TRUE(minimap->getTileRect(pinned).isValid());
    EXPECT_EQ(child->getRect(), expected());
    const Rect before = child->getRect();

    // No layout call follows: moving the camera must itself put the pinned child in its new place.
    minimap->setCameraPosition(Position(101, 100, 7));
    EXPECT_EQ(child->getRect(), expected());
    EXPECT_EQ(child->getRect().left(), before.left() - 8) << "the camera one tile east: 8 pixels west at zoom 3";

    ASSERT_TRUE(minimap->setZoom(4, false));
    EXPECT_EQ(child->getRect(), expected());
    // The margins 4 and 2 are added back to the child's width: 506 + 6 = 512.
    EXPECT_EQ(child->getRect().width() + 6, 32 * 16) << "a square of sprite size x scale";
}

TEST_F(UIMinimapTest, CenterInPositionKeepsTheSize)
{
    start(false);
    minimap->setCameraPosition(Position(100, 100, 7));
    const UIWidgetPtr child = UIWidget::create();
    child->resize(5, 3);
    minimap->addChild(child);
    const Position pinned(99, 102, 7);
    minimap->centerInPosition(child, pinned);
    const Rect r = minimap->getTileRect(pinned);
    EXPECT_EQ(child->getSize(), Size(5, 3));
    // Adding half the distance to the left edge rounds the same way for negative coordinates,
    // where (left + right) / 2 would truncate towards zero.
    EXPECT_EQ(child->getRect().center(), Point(r.left() + (r.right() - r.left()) / 2, r.top() + (r.bottom() - r.top()) / 2));
}

TEST_F(UIMinimapTest, AnotherKindOfLayoutIsLeftAlone)
{
    start(false);
    minimap->setCameraPosition(Position(100, 100, 7));
    const UIWidgetPtr child = UIWidget::create();
    child->setRect(Rect(1, 2, 3, 4));
    minimap->addChild(child);
    // A plain anchor layout has no notion of map positions, so fillPosition must add no anchor to
    // it and leave the child's rectangle as it is.
    minimap->setLayout(stdext::make_shared_object<UIAnchorLayout>(minimap));
    minimap->fillPosition(child, Position(100, 100, 7));
    auto* layout = dynamic_cast<UIAnchorLayout*>(minimap->getLayout().get());
    ASSERT_NE(layout, nullptr);
    EXPECT_FALSE(layout->hasAnchors(child));
    EXPECT_EQ(child->getRect(), Rect(1, 2, 3, 4));
}

} // namespace
