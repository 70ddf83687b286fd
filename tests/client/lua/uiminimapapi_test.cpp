// The minimap widget through the script API: defaults, zoom and scale,
// camera and floors with their events, and children pinned to positions,
// also after a script replaced or removed the widget's layout.
#include "client/support/sprwriter.h"
#include "widgetapitest.h"
#include "client/support/minimapmanageraccess.h"

#include <client/map/minimapmanager.h>
#include <client/ui/uimapanchorlayout.h>
#include <client/ui/uiminimap.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/config.h>
#include <framework/core/configmanager.h>
#include <framework/core/eventdispatcher.h>

#include <chrono>
#include <thread>

// The anchors a layout holds for a widget, read through a derived class's view of them.
struct AnchorsOf : UIAnchorLayout
{
    // Answers how many anchors the layout holds for the widget, and 0 for a null layout, a layout
    // of another kind or a widget without a group.
    static size_t count(const UILayoutPtr& layout, const UIWidgetPtr& widget)
    {
        auto* anchorLayout = dynamic_cast<UIAnchorLayout*>(layout.get());
        if(!anchorLayout)
            return 0;
        // C++ lets a derived class name a protected member through itself. The resulting member
        // pointer belongs to the base class, so it can be applied to a plain `UIAnchorLayout`
        // without casting the object to `AnchorsOf`.
        const auto& groups = anchorLayout->*(&AnchorsOf::m_anchorsGroups);
        const auto found = groups.find(widget.get());
        return found == groups.end() ? 0 : found->second.group->getAnchors().size();
    }
};

namespace {

// Gives each test a new minimap widget, its two events counted, while the global minimap manager
// is not started. A test that needs map images calls `startCasual` or `startHd`, which work on the
// widget already made.
class UIMinimapApiTest : public WidgetApiTest
{
protected:
    static void SetUpTestSuite()
    {
        WidgetApiTest::SetUpTestSuite();
        // The asynchronous dispatcher runs for the whole suite and is stopped before the base
        // suite is torn down.
        g_asyncDispatcher.init();
    }
    static void TearDownTestSuite()
    {
        g_asyncDispatcher.terminate();
        WidgetApiTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        WidgetApiTest::SetUp();
        // A new, empty configuration is installed before the widget is made, so settings do not
        // carry over from one test to the next.
        g_configs.setSettings(stdext::make_shared_object<Config>());
        minimap = UIMinimap::create();
        setGlobalObject("minimap", minimap);
        // The rectangle is set before counting starts, so the counters begin at 0 whatever that
        // call raises.
        run("minimap:setRect({x = 10, y = 20, width = 200, height = 100}) count(minimap, 'onZoomChange') "
            "count(minimap, 'onCameraPositionChange')");
    }
    void TearDown() override
    {
        // A test may have destroyed the widget itself, as the one with pinned children does.
        if(!minimap->isDestroyed())
            minimap->destroy();
        run("minimap = nil");
        minimap = nullptr;
        // The manager is global, so what a test loaded into it is taken back here.
        MinimapManagerAccess::reset(g_minimapManager);
        // Removes the container written by `startHd`, which would otherwise be there for the next
        // test's manager. Without such a folder the call does nothing.
        removeFile("data");
        g_configs.setSettings(nullptr);
        WidgetApiTest::TearDown();
    }
    // The manager with its casual minimap (32-pixel sprites give its squares' size).
    void startCasual(bool hd = false)
    {
        loadSprites(1);
        g_minimapManager.init();
        // Loading finishes in the background, so this waits in steps of 10 ms, 5 seconds at most.
        // The loop does not report a timeout itself.
        for(int i = 0; i < 500 && !g_minimapManager.isLoaded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Events queued on the main dispatcher run before the mode is checked.
        g_dispatcher.poll();
        // A fatal assertion leaves this helper only; the calling test carries on after it.
        ASSERT_EQ(g_minimapManager.isHdMod(), hd);
    }

    // The manager with an HD minimap as well (one plain container of one 8 x 8 image), shown.
    void startHd()
    {
        // The container has to be on disk before `startCasual` initialises the manager.
        writeFile("data/minimap/minimap.cwm",
                  sprwriter::container(8, {{"3_4_7.png", sprwriter::png(8, 8, {1, 2, 3, 255})}}));
        startCasual(true);
    }

    UIMinimapPtr minimap;
};

// Lua helpers: the events' counts and the last event's arguments.
const char* const report = R"(
local function pos(p) return p and (p.x .. ',' .. p.y .. ',' .. p.z) or 'nil' end
local function arg(v) if type(v) == 'table' then return pos(v) end return tostring(v) end
function state()
  return string.format('%d/%s/z%d,c%d', minimap:getZoom(), tostring(minimap:getScale()), events.onZoomChange,
                       events.onCameraPositionChange)
end
function last() return lastEvent and (arg(lastEvent[1]) .. ';' .. arg(lastEvent[2])) or '-' end
function camera() return pos(minimap:getCameraPosition()) end
)";

} // namespace

TEST_F(UIMinimapApiTest, WithoutAnActiveMinimap)
{
    // `state`, `last` and `camera` are globals and stay for later chunks of the test. Their
    // helpers `pos` and `arg` are local and live on inside them.
    run(report);
    // These are the values of a widget whose manager was never initialised.
    EXPECT_EQ(run("return table.concat({ state(), minimap:getMinZoom(), minimap:getMaxZoom(), '\"' .. minimap:getShader() "
                  ".. '\"', camera() }, ' ')"),
              "3/1/z0,c0 0 5 \"\" nil");
    // Without an active minimap the camera position is not kept, yet its event is still raised
    // once. Queries answer nil or an empty rectangle, and both floor steps answer false.
    EXPECT_EQ(run(R"(
minimap:setCameraPosition({x = 100, y = 100, z = 7})
local r = minimap:getTileRect({x = 100, y = 100, z = 7})
return table.concat({ camera(), events.onCameraPositionChange, tostring(minimap:getTilePosition({x = 50, y = 50})),
  r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height, tostring(minimap:floorUp()), tostring(minimap:floorDown()) },
  ' '))"),
              "nil 1 nil 0,0,0,0 false false");
    // Without a minimap nothing switches; the camera is set again and the zoom plus 3 refused.
    EXPECT_EQ(run("minimap:toggleType() return state()"), "3/1/z0,c2");
    EXPECT_FALSE(g_minimapManager.isHdMod());
}

// The scale is 2 to the power of the zoom: 3 gives 8, 5 gives 32, 0 gives 1. Asking for the
// current zoom succeeds without doing anything unless forced; the forced call brings the scale
// from its initial 1 to 8 and raises the event. Values outside 0 to 5 are refused, with no event.
// The event carries the new zoom and then the old one, so 5;3 is a change from 3 to 5.
TEST_F(UIMinimapApiTest, CasualZoomScaleAndEvents)
{
    startCasual();
    run(report);
    // zoom, force: result, then zoom/scale/events and the last event
    EXPECT_EQ(run(R"(
local cases = { {3, false}, {3, true}, {6, false}, {-1, false}, {5, false}, {0, true}, {2, false} }
local out = {}
for _, c in ipairs(cases) do
  lastEvent = nil
  out[#out + 1] = c[1] .. (c[2] and 'f' or '') .. ':' .. tostring(minimap:setZoom(c[1], c[2])) .. ',' .. state() ..
                  ',' .. last()
end
return table.concat(out, ' '))"),
              "3:true,3/1/z0,c0,- 3f:true,3/8/z1,c0,3;3 6:false,3/8/z1,c0,- -1:false,3/8/z1,c0,- "
              "5:true,5/32/z2,c0,5;3 0f:true,0/1/z3,c0,0;5 2:true,2/4/z4,c0,2;0");
    // A step at either limit answers false. The two setters change what the getters report, but
    // `setZoom(6)` is still refused after the maximum reads 10. The last `zoomIn` starts from 0
    // and reaches 1.
    EXPECT_EQ(run(R"(
minimap:setZoom(5, false) local atTop = minimap:zoomIn()
minimap:setZoom(0, false) local atBottom = minimap:zoomOut()
minimap:setMaxZoom(10) minimap:setMixZoom(-7)
return table.concat({ tostring(atTop), tostring(atBottom), tostring(minimap:setZoom(6, false)), minimap:getMaxZoom(),
  minimap:getMinZoom(), tostring(minimap:zoomIn()), minimap:getZoom() }, ' '))"),
              "false false false 10 -7 true 1");
    run("minimap:setShader('minimap_shader')");
    EXPECT_EQ(minimap->getShader(), "minimap_shader");
}

TEST_F(UIMinimapApiTest, HdModeZoomAndTheSwitchBack)
{
    startHd();
    run(report);
    // A widget made while the HD minimap is shown starts with other values than the fixture's
    // widget, which was made before the manager started.
    EXPECT_EQ(run("local fresh = UIMinimap.create() local out = table.concat({ fresh:getZoom(), fresh:getMinZoom(), "
                  "fresh:getMaxZoom(), fresh:getScale() }, ' ') fresh:destroy() return out"),
              "0 -3 0 1");
    // In HD mode 2 and -3 are accepted while 3 and -4 are refused. A negative zoom shrinks: 2 to
    // the power of -3 is a scale of 0.125. Switching back turns -3 into 0, and raises one zoom and
    // one camera event.
    EXPECT_EQ(run(R"(
local out = {}
for _, z in ipairs({ 2, 3, -3, -4 }) do out[#out + 1] = z .. ':' .. tostring(minimap:setZoom(z, false)) .. ',' .. state() end
-- back to casual: the HD zoom -3 plus 3
minimap:toggleType()
out[#out + 1] = state() .. ',' .. minimap:getMaxZoom()
return table.concat(out, ' '))"),
              "2:true,2/4/z1,c0 3:false,2/4/z1,c0 -3:true,-3/0.125/z2,c0 -4:false,-3/0.125/z2,c0 0/1/z3,c1,5");
    EXPECT_FALSE(g_minimapManager.isHdMod());
}

TEST_F(UIMinimapApiTest, CasualFloorsRaiseTheirEventAlsoWhenUnchanged)
{
    startCasual();
    run(report);
    // Going up lowers z, from 7 to 6, and stops at 0; going down stops at 15. The camera event
    // carries the new and then the old position, which is nil the first time. Setting the same
    // position again raises it once more with both alike, but a refused floor step raises nothing.
    EXPECT_EQ(run(R"(
local out = {}
minimap:setCameraPosition({x = 100, y = 100, z = 7}) out[#out + 1] = camera() .. ',' .. last()
minimap:setCameraPosition({x = 100, y = 100, z = 7}) out[#out + 1] = state() .. ',' .. last()
out[#out + 1] = tostring(minimap:floorUp()) .. ',' .. camera() .. ',' .. last()
minimap:setCameraPosition({x = 100, y = 100, z = 0})
out[#out + 1] = tostring(minimap:floorUp()) .. ',' .. tostring(minimap:floorDown()) .. ',' .. camera()
minimap:setCameraPosition({x = 100, y = 100, z = 15})
out[#out + 1] = tostring(minimap:floorDown()) .. ',' .. camera()
-- z 255 is the invalid position: no floor either way
minimap:setCameraPosition({x = 65535, y = 65535, z = 255})
local before = events.onCameraPositionChange
out[#out + 1] = tostring(minimap:floorUp()) .. ',' .. tostring(minimap:floorDown()) .. ',' ..
                (events.onCameraPositionChange - before)
return table.concat(out, ' '))"),
              "100,100,7,100,100,7;nil 3/1/z0,c2,100,100,7;100,100,7 true,100,100,6,100,100,6;100,100,7 "
              "false,true,100,100,1 false,100,100,15 false,false,0");
}

TEST_F(UIMinimapApiTest, ChildrenPinnedToPositions)
{
    startCasual();
    run("minimap:setCameraPosition({x = 100, y = 100, z = 7}) child = UIWidget.create() minimap:addChild(child)");
    // The child was just added, so it is the last one in the list.
    const UIWidgetPtr child = minimap->getChildren().back();
    // The layout is fetched anew on each call, because the test replaces it and later destroys the
    // widget.
    const auto anchors = [&] { return AnchorsOf::count(minimap->getLayout(), child); };
    // One fill makes four anchors, one for each edge. The second fill replaces them, so the count
    // stays 4 and does not grow to 8.
    run("minimap:fillPosition(child, {x = 101, y = 100, z = 7}) minimap:fillPosition(child, {x = 102, y = 101, z = 7})");
    EXPECT_EQ(anchors(), 4u);
    EXPECT_EQ(child->getRect(), minimap->getTileRect(Position(102, 101, 7))) << "all four for the second position";
    run("minimap:centerInPosition(child, {x = 99, y = 99, z = 7})");
    // Centring adds two anchors, one for each direction, to the four edges, and does not remove
    // those.
    EXPECT_EQ(anchors(), 6u);
    run("minimap:anchorPosition(child, 1, {x = 99, y = 99, z = 7}, 2)");
    EXPECT_EQ(anchors(), 6u) << "the top edge's anchor replaced";
    // A nil widget is ignored by both calls.
    run("minimap:fillPosition(nil, {x = 99, y = 99, z = 7}) minimap:centerInPosition(nil, {x = 99, y = 99, z = 7})");
    EXPECT_EQ(anchors(), 6u);

    // The framework refuses a nil layout; the minimap keeps its own.
    EXPECT_EQ(run("return select(2, pcall(minimap.setLayout, minimap, nil)):match('attempt to set a nil layout') "
                  ".. ',' .. minimap:getLayout():getClassName()"),
              "attempt to set a nil layout,UIMapAnchorLayout");

    // Another kind of layout, then none left by destroy: the anchor calls add
    // nothing (and log why), zoom and camera still run.
    const std::string calls = R"(
minimap:anchorPosition(child, 1, {x = 100, y = 100, z = 7}, 1)
minimap:fillPosition(child, {x = 100, y = 100, z = 7})
minimap:centerInPosition(child, {x = 100, y = 100, z = 7})
local zoomed = minimap:setZoom(4, true)
minimap:setCameraPosition({x = 101, y = 100, z = 7})
return tostring(zoomed) .. ',' .. minimap:getCameraPosition().x)";
    // The zoom is forced, so it runs even when the value is unchanged. The 101 in the answer is
    // the x of the camera set last.
    EXPECT_EQ(run("minimap:setLayout(UIVerticalLayout.create(minimap))" + calls), "true,101");
    EXPECT_EQ(anchors(), 0u);
    EXPECT_EQ(run("child:destroy() minimap:destroy() return tostring(minimap:getLayout())"), "nil");
    // The zoom is moved to 2 first, so the shared chunk's step to 4 is a real change again.
    // `child` still names the destroyed widget here.
    EXPECT_EQ(run("minimap:setZoom(2, true)" + calls), "true,101");
    // The fixture clears only its own globals, so the test lets go of this one.
    run("child = nil");
}
