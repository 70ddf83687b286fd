// The map widget through the script API: its defaults, zoom arithmetic and
// events, camera and floors, crosshair, the recorded panes and the queries
// under a point.
#include "client/support/sprwriter.h"
#include "framework/ui/recordedqueue.h"
#include "widgetapitest.h"

#include <client/map/map.h>
#include <client/things/creature.h>
#include <client/ui/uimap.h>

#include <framework/core/eventdispatcher.h>

namespace {

// Gives each test a new map widget, held both by `map` in C++ and by the Lua global of the same
// name, so a script call can be checked against the map view behind it.
class UIMapApiTest : public WidgetApiTest
{
protected:
    void SetUp() override
    {
        WidgetApiTest::SetUp();
        map = UIMap::create();
        setGlobalObject("map", map);
        // `count` comes from the base fixture's set-up, which therefore has to run first. It
        // starts the counter at 0 and installs the handler on this widget.
        run("count(map, 'onVisibleDimensionChange')");
    }
    void TearDown() override
    {
        // The counting handler looks up the global `events` when it is called, so the widget is
        // destroyed while that table still exists; the base teardown clears it.
        run("map:destroy() map = nil");
        map = nullptr;
        WidgetApiTest::TearDown();
    }

    UIMapPtr map;
};

} // namespace

TEST_F(UIMapApiTest, ANewWidget)
{
    // The loop runs to a fixed 20 because the last two entries are nil: `#got` or `ipairs` could
    // stop short of them. `table.concat` refuses nil and booleans, hence `tostring` on each entry.
    // The quotes around the shader name keep an empty name visible in the joined text.
    EXPECT_EQ(run(R"(
local d = map:getVisibleDimension()
local got = { map:getZoom(), d.width .. 'x' .. d.height, map:getMaxZoomIn(), map:getMaxZoomOut(),
  map:isKeepAspectRatioEnabled(), map:isLimitVisibleRangeEnabled(), map:isMultifloor(), map:isAnimating(),
  map:isDrawingTexts(), map:isDrawingNames(), map:isDrawingGuildNames(), map:isDrawingHealthBars(),
  map:isDrawingManaBar(), map:isDrawingHealthBarsOnTop(), map:isDrawingLights(), map:getDrawFlags(),
  map:getMinimumAmbientLight(), '"' .. map:getShader() .. '"', map:getFollowingCreature(), map:getCameraPosition() }
for i = 1, 20 do got[i] = tostring(got[i]) end
return table.concat(got, ' '))"),
              "11 15x11 3 513 true false true true true true true true true false false 0 0 \"\" nil nil");
}

// The zoom is the number of rows wanted; the dimension follows it at about 15 to 11 with both
// sides odd, so zoom 12 shows 17x13. `setZoom` clamps to 3 and 513 and answers false in all three
// cases here, also when the zoom changed. A step moves by 2 and is clamped too: 4 goes in to 3,
// 512 goes out to 513. A step at the limit answers false and raises no event. The counter and
// `lastEvent` are reset after the starting zoom is set, since that call can raise the event
// itself.
TEST_F(UIMapApiTest, ZoomStepsLimitsAndTheDimensionEvent)
{
    // from, call, zoom after, result, the event's width x height (or none)
    EXPECT_EQ(run(R"(
local cases = {
  {11, 'setZoom', 1000}, {11, 'setZoom', 0}, {11, 'setZoom', 12},
  {4, 'zoomIn'}, {3, 'zoomIn'}, {11, 'zoomIn'}, {512, 'zoomOut'}, {513, 'zoomOut'},
}
local out = {}
for _, c in ipairs(cases) do
  map:setZoom(c[1])
  events.onVisibleDimensionChange = 0 lastEvent = nil
  local result = map[c[2]](map, c[3])
  local d = map:getVisibleDimension()
  out[#out + 1] = string.format('%s(%s):%d,%s,%dx%d,%s', c[2], c[3] or c[1], map:getZoom(), tostring(result), d.width,
                                d.height, lastEvent and (lastEvent[1] .. 'x' .. lastEvent[2]) or '-')
end
-- a raised maximum zoom in does not move the zoom until the next step
map:setZoom(3) map:setMaxZoomIn(5)
out[#out + 1] = map:getZoom() .. ',' .. tostring(map:zoomOut()) .. ',' .. map:getZoom()
return table.concat(out, ' '))"),
              "setZoom(1000):513,false,699x513,699x513 setZoom(0):3,false,5x3,5x3 setZoom(12):12,false,17x13,17x13 "
              "zoomIn(4):3,true,5x3,5x3 zoomIn(3):3,false,5x3,- zoomIn(11):9,true,13x9,13x9 "
              "zoomOut(512):513,true,699x513,699x513 zoomOut(513):513,false,699x513,- 3,true,5");
}

TEST_F(UIMapApiTest, FollowingAndTheCamera)
{
    // The creature is placed from C++, and its position is what the camera should report while it
    // is followed.
    const CreaturePtr creature = stdext::make_shared_object<Creature>();
    creature->setPosition(Position(100, 200, 7));
    setGlobalObject("creature", creature);
    // Setting a camera position overrides what is reported but does not end the following, so the
    // creature is still the followed one at 50,60,6. Following it again goes back to its position.
    // Following nil falls back to the camera set earlier, not to the creature's last place.
    EXPECT_EQ(run(R"(
local function camera() local p = map:getCameraPosition() return p and (p.x .. ',' .. p.y .. ',' .. p.z) or 'nil' end
local out = {}
map:followCreature(creature) out[#out + 1] = camera()
map:setCameraPosition({x = 50, y = 60, z = 6})
out[#out + 1] = camera() .. '/' .. tostring(map:getFollowingCreature() == creature)
map:followCreature(creature) out[#out + 1] = camera()
map:followCreature(nil) out[#out + 1] = camera() .. '/' .. tostring(map:getFollowingCreature())
creature = nil
return table.concat(out, ' '))"),
              "100,200,7 50,60,6/true 100,200,7 50,60,6/nil");
    // A new widget's custom camera is the invalid position.
    EXPECT_EQ(run("local other = UIMap.create() other:followCreature(nil) local p = other:getCameraPosition() "
                  "other:destroy() return p"),
              "nil");
}

TEST_F(UIMapApiTest, FloorsAndSwitches)
{
    // Changing the zoom turns multifloor back on, so a script that wants it off has to switch it
    // off after zooming.
    EXPECT_EQ(run("map:setMultifloor(false) local off = map:isMultifloor() map:setZoom(9) "
                  "return tostring(off) .. ',' .. tostring(map:isMultifloor())"),
              "false,true");
    run("map:lockVisibleFloor(9)");
    EXPECT_EQ(map->getMapView()->getLockedFirstVisibleFloor(), 9);
    // -1 is the value for no locked floor, the same one `unlockVisibleFloor` leaves below.
    run("map:lockVisibleFloor(-1)");
    EXPECT_EQ(map->getMapView()->getLockedFirstVisibleFloor(), -1);
    run("map:lockVisibleFloor(300) map:unlockVisibleFloor()");
    EXPECT_EQ(map->getMapView()->getLockedFirstVisibleFloor(), -1);

    // Each switch is read, inverted and read again, so the test holds whatever its default is.
    // Setting a dimension directly leaves the zoom alone: 21x15 is shown while the zoom is still
    // the 9 set by the first chunk.
    EXPECT_EQ(run(R"(
local names = { 'Texts', 'Names', 'GuildNames', 'HealthBars', 'HealthBarsOnTop', 'Lights', 'ManaBar' }
local out = {}
for _, name in ipairs(names) do
  local before = map['isDrawing' .. name](map)
  map['setDraw' .. name](map, not before)
  out[#out + 1] = tostring(map['isDrawing' .. name](map) ~= before)
end
map:setDrawPlayerBars(false)
map:setAnimated(false) map:setDrawFlags(5) map:setMinimumAmbientLight(0.25) map:setFloorFading(0)
map:setLimitVisibleRange(true) map:setKeepAspectRatio(false)
out[#out + 1] = table.concat({ tostring(map:isAnimating()), map:getDrawFlags(), map:getMinimumAmbientLight(),
  tostring(map:isLimitVisibleRangeEnabled()), tostring(map:isKeepAspectRatioEnabled()) }, ',')
map:setVisibleDimension({width = 21, height = 15})
local d = map:getVisibleDimension()
out[#out + 1] = d.width .. 'x' .. d.height .. ',' .. map:getZoom()
return table.concat(out, ' '))"),
              "true true true true true true true false,5,0.25,true,false 21x15,9");
    // This switch is checked on the map view itself, not through the script.
    EXPECT_FALSE(map->getMapView()->isDrawingPlayerBars());
}

TEST_F(UIMapApiTest, Crosshair)
{
    writeFile("crosshair.png", sprwriter::png(8, 8, {255, 255, 255, 255}));
    run("map:setCrosshair('/crosshair.png')");
    // Queued events run here, before the texture is looked at.
    g_dispatcher.poll();
    ASSERT_NE(map->getMapView()->getCrosshairTexture(), nullptr);
    // An empty path drops the texture at once; no poll is needed before the check.
    run("map:setCrosshair('')");
    EXPECT_EQ(map->getMapView()->getCrosshairTexture(), nullptr);
    // A file that cannot be loaded: what the texture manager answers, after its log line.
    EXPECT_EQ(run("map:setCrosshair('/missing.png') return 'ran'"), "ran");
    // Whatever the failed load queued runs within this test instead of in a later one.
    g_dispatcher.poll();
}

TEST_F(UIMapApiTest, PanesRecordTheMarkAndTheShader)
{
    // The rectangle is 482 x 354 pixels: the default 15 x 11 squares at 32 pixels, plus 2 in each
    // direction.
    run("map:setRect({x = 0, y = 0, width = 15 * 32 + 2, height = 11 * 32 + 2}) map:setShader('map_shader')");
    g_dispatcher.poll();
    // Outside a pass there is no queue: nothing happens.
    EXPECT_EQ(run("map:drawSelf(1) map:drawSelf(2) map:drawSelf(3) return map:getShader()"), "map_shader");
    {
        // Draw calls are recorded while this object lives. The block ends the recording, so the
        // second pane gets a queue of its own.
        RecordedQueue pane1;
        run("map:drawSelf(1)");
        EXPECT_FALSE(pane1.queue().items.empty());
        // The mark equals the number of items, so it was set after the last item of this pane.
        EXPECT_EQ(pane1.queue().mark, pane1.queue().items.size());
    }
    {
        RecordedQueue pane2;
        run("map:drawSelf(2)");
        EXPECT_EQ(pane2.queue().shader, "map_shader");
        // A different name is put on the queue by hand, so that the next draw shows whether it is
        // overwritten.
        pane2.queue().shader = "frame_shader";
        run("map:setShader('') map:drawSelf(2)");
        EXPECT_EQ(pane2.queue().shader, "frame_shader") << "an empty name leaves the queue's own";
    }
}

TEST_F(UIMapApiTest, QueriesOutsideTheMapRectangle)
{
    loadSprites(1);
    // The rectangle covers x from 10 up to 492 and y up to 364. The points below miss it at the
    // top left corner, on the left side only, far to the right and with negative coordinates.
    run("map:setRect({x = 10, y = 10, width = 15 * 32 + 2, height = 11 * 32 + 2}) "
        "map:setCameraPosition({x = 100, y = 100, z = 7})");
    g_dispatcher.poll();
    EXPECT_EQ(run(R"(
local out = {}
for _, p in ipairs({ {x = 0, y = 0}, {x = 5, y = 200}, {x = 10000, y = 20}, {x = -3, y = -3} }) do
  local offset = map:getPositionOffset(p)
  out[#out + 1] = tostring(map:getPosition(p)) .. ',' .. offset.x .. ',' .. offset.y .. ',' .. tostring(map:getTile(p))
end
return table.concat(out, ' '))"),
              "nil,0,0,nil nil,0,0,nil nil,0,0,nil nil,0,0,nil");
    // Inside, a position on the camera's floor.
    EXPECT_EQ(run("local p = map:getPosition({x = 200, y = 150}) return p and p.z"), "7");
}
