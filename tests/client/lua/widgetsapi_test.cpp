// The small game widgets and the seven factories through the script API.
#include "framework/ui/recordedqueue.h"
#include "widgetapitest.h"

#include <client/ui/uicreature.h>
#include <client/ui/uigraph.h>

#include <cmath>
#include <deque>

namespace {

// Adds nothing to the base fixture; it gives these tests a suite of their own.
class WidgetsApiTest : public WidgetApiTest
{
};

// This is Lua source, not data for C++: the test below splices it into its chunk as a table.
const char* const widgetClasses = "{ 'UIItem', 'UISprite', 'UICreature', 'UIMap', 'UIMinimap', 'UIProgressRect', 'UIGraph' }";

} // namespace

TEST_F(WidgetsApiTest, FactoriesIgnoreArgumentsAndStylesMakeTheirClass)
{
    // For each class the loop makes one widget by its factory and one from a style derived from
    // it, and compares class names and ids. The `\n` in the style text stands in a raw string, so
    // Lua turns it into a line break, not C++. Both widgets are destroyed in the loop.
    EXPECT_EQ(run(std::string("local classes = ") + widgetClasses + R"(
local out = {}
for _, name in ipairs(classes) do
  local made = _G[name].create(1, 'surplus', {})
  -- every UIWidget name reaches the game's widgets
  made:setId('w' .. name)
  local styled = g_ui.loadUIFromString('Styled' .. name .. ' < ' .. name .. '\nStyled' .. name .. '\n  id: s\n',
                                       g_ui.getRootWidget())
  out[#out + 1] = made:getClassName() .. '/' .. made:getId() .. '/' .. styled:getClassName() .. '/' .. styled:getId()
  made:destroy()
  styled:destroy()
end
return table.concat(out, ' ')
)"),
              "UIItem/wUIItem/UIItem/s UISprite/wUISprite/UISprite/s UICreature/wUICreature/UICreature/s "
              "UIMap/wUIMap/UIMap/s UIMinimap/wUIMinimap/UIMinimap/s UIProgressRect/wUIProgressRect/UIProgressRect/s "
              "UIGraph/wUIGraph/UIGraph/s");

    // The minimap's own layout answers the anchor layout's names; the class has no factory of its own.
    EXPECT_EQ(run(R"(
local minimap = UIMinimap.create()
local layout = minimap:getLayout()
local made = UIMapAnchorLayout.create()
local out = layout:getClassName() .. ',' .. tostring(layout.fill == UIAnchorLayout.fill and layout.fill ~= nil) .. ',' ..
            tostring(rawget(UIMapAnchorLayout, 'create')) .. ',' .. made:getClassName()
minimap:destroy()
return out)"),
              "UIMapAnchorLayout,true,nil,UIAnchorLayout");

    // A member casts its object to its own class.
    const std::string error = run(R"(
local map = UIMap.create()
local ok, message = pcall(UIMinimap.setZoom, map, 3, true)
map:destroy()
return message)");
    // Passing a map to the minimap's method ends in a script error, which `pcall` hands back as
    // text. The cast yields no object, hence the wording about nil.
    EXPECT_NE(error.find("failed to call a member function because the passed object is nil"), std::string::npos)
        << error;
}

TEST_F(WidgetsApiTest, ItemWidget)
{
    // `add` counts its arguments with `select('#', ...)` because some are nil, and the extra
    // parentheses cut `select` down to one value. Counts are kept in 16 bits, so 65536 + 9 is
    // stored as 9. The stored number survives a change of id: item 102 counts 1 with 12 stored,
    // and the same 12 shows up once the id is 101. Changing the shader raises the event too, but
    // only with an item present. `setItem(nil)` leaves the counter at 7, whereas `clearItem`
    // raised the event on an empty widget.
    EXPECT_EQ(run(R"(
local w = UIItem.create()
count(w, 'onItemChange')
local out = {}
local function add(...) local n = select('#', ...) for i = 1, n do out[#out + 1] = tostring((select(i, ...))) end end
add(w:getItem(), w:getItemId(), w:getItemCount(), w:getItemSubType(), w:getItemCountOrSubType(), w:isVirtual(),
    w:isItemVisible(), w:isDraggable())
add('|')
-- without an item: a count changes nothing, clearing still raises the event
w:setItemCount(7) w:setItemSubType(7) add(events.onItemChange, w:getItemCountOrSubType())
w:clearItem() add(events.onItemChange, w:getItem())
add('|')
w:setItemId(100) add(w:getItemId(), w:getItemCountOrSubType(), w:getItemCount(), events.onItemChange)
-- a type that does not stack counts 1 whatever is stored
w:setItem(Item.create(102, 5)) add(w:getItemId(), w:getItemCount(), w:getItemCountOrSubType(), events.onItemChange)
w:setItemCount(65536 + 9) add(w:getItemCountOrSubType(), events.onItemChange)
w:setItemSubType(12) add(w:getItemCountOrSubType(), events.onItemChange)
w:setItemShader('outfit_rainbow') add(events.onItemChange)
-- a stackable type counts what is stored
w:setItemId(101) add(w:getItemCount(), events.onItemChange)
add('|')
w:setItem(nil) add(w:getItem(), events.onItemChange)
w:setItemShader('') add(events.onItemChange)
w:setVirtual(true) w:setItemVisible(false) w:setShowCount(false) w:setRealFluidId(true)
add(w:isVirtual(), w:isItemVisible())
w:destroy()
return table.concat(out, ' ')
)"),
              "nil 0 0 0 0 false true true | 0 0 1 nil | 100 1 1 2 102 1 5 3 9 4 12 5 6 12 7 | nil 7 7 true false");
}

TEST_F(WidgetsApiTest, SpriteWidgetFollowsTheSpriteFile)
{
    // The chunk is run in three states of the sprite manager and works on the global `w`, so that
    // global has to exist before the first run. Its ids cover present sprites, one past the end, 0
    // and the largest 32-bit value.
    const std::string sweep = R"(
local out = {}
for _, id in ipairs({3, 99, 0, 2^32 - 1, 2}) do
  w:setSpriteId(id)
  out[#out + 1] = string.format('%d:%s', w:getSpriteId(), tostring(w:hasSprite()))
end
return table.concat(out, ' ')
)";
    // A failed load leaves the manager without a file (unload keeps the loaded flag).
    EXPECT_EQ(run("return tostring(g_sprites.loadSpr('/missing')) .. tostring(g_sprites.isLoaded())"), "falsefalse");
    run("w = UISprite.create() w:setSpriteColor({r = 0.5, g = 0.25, b = 1, a = 0})");
    EXPECT_EQ(run("return w:getSpriteId() .. ',' .. tostring(w:hasSprite())"), "0,false");
    EXPECT_EQ(run(sweep), "0:false 0:false 0:false 0:false 0:false") << "nothing before a file is loaded";
    loadSprites();
    // Four sprites are loaded, so 3 and 2 have an image. An id without one is kept all the same:
    // 99 and 4294967295 read back unchanged.
    EXPECT_EQ(run(sweep), "3:true 99:false 0:false 4294967295:false 2:true");
    run("g_sprites.unload()");
    // Unloading keeps the loaded flag: ids are still taken, without images.
    EXPECT_EQ(run(sweep), "3:false 99:false 0:false 4294967295:false 2:false");
    // Clearing puts the id back to 0, also with the file unloaded.
    EXPECT_EQ(run("w:setSpriteId(3) w:clearSprite() return w:getSpriteId()"), "0");
    run("w:destroy() w = nil");
}

TEST_F(WidgetsApiTest, CreatureWidget)
{
    // The fixed size is on exactly while the scale is above 0: switching it off gives scale 0, 0.5
    // turns it on, -1 turns it off, and switching it on gives 1. A direction of 3 set before there
    // is a creature is not seen afterwards, when 2 is read; once the creature exists even 99 is
    // returned as given. Setting an outfit makes the creature if there is none, but a creature
    // handed over is kept and raises its own `onOutfitChange`.
    EXPECT_EQ(run(R"(
local w = UICreature.create()
local out = {}
local function add(...) local n = select('#', ...) for i = 1, n do out[#out + 1] = tostring((select(i, ...))) end end
local o = w:getOutfit()
add(w:getCreature(), o.type, o.head, w:isFixedCreatureSize(), w:getScale(), w:getDirection(), w:isAnimating())
add('|')
w:setFixedCreatureSize(false) add(w:getScale(), w:isFixedCreatureSize())
w:setScale(0.5) add(w:isFixedCreatureSize())
w:setScale(-1) add(w:isFixedCreatureSize())
w:setFixedCreatureSize(true) add(w:getScale())
add('|')
w:setDirection(3) w:setOutfit({type = 2, head = 7}) add(w:getCreature() ~= nil, w:getDirection(), w:getOutfit().type)
w:setDirection(99) add(w:getDirection())
w:setAnimate(true) w:setAutoRotating(false) w:setOldScaling(true) add(w:isAnimating())
w:destroy()
add('|')
-- setCenter on a new widget makes a creature with a default, centred outfit
local centred = UICreature.create()
centred:setCenter(true)
add(centred:getCreature() ~= nil, centred:getOutfit().type)
centred:destroy()
add('|')
-- a creature handed over gets the outfit and tells its own scripts
local rat = Creature.create()
count(rat, 'onOutfitChange')
local shown = UICreature.create()
shown:setCreature(rat)
shown:setOutfit({type = 3})
add(shown:getCreature() == rat, shown:getOutfit().type, events.onOutfitChange)
shown:setCreature(nil) add(shown:getCreature())
shown:destroy()
return table.concat(out, ' ')
)"),
              "nil 128 0 true 1 2 false | 0 false true false 1 | true 2 2 99 true | true 128 | true 3 1 nil");
}

TEST_F(WidgetsApiTest, ProgressRectKeepsItsPercentInRange)
{
    // Values are limited to 0 to 100, so 150 becomes 100 and -5 becomes 0. `0/0` is NaN, for which
    // plain comparisons are false; it ends up as 0 as well. Fractions such as 42.5 are kept.
    EXPECT_EQ(run(R"(
local w = UIProgressRect.create()
local out = { tostring(w:getPercent()) }
for _, p in ipairs({150, -5, 0/0, 42.5, 100}) do w:setPercent(p) out[#out + 1] = tostring(w:getPercent()) end
w:destroy()
return table.concat(out, ' ')
)"),
              "0 100 0 100 42.5 100");
}

TEST_F(WidgetsApiTest, GraphKeepsABoundedSeries)
{
    const UIGraphPtr graph = UIGraph::create();
    setGlobalObject("graph", graph);
    // Copies the series, so that a whole run of values can be compared at once.
    const auto values = [&] { return std::deque<int>(graph->getValues().begin(), graph->getValues().end()); };

    // The values are 3 to 152. With the initial capacity of 100 the oldest fifty go, which leaves
    // 53 to 152.
    run("for i = 1, 150 do graph:addValue(i + 2, false) end");
    ASSERT_EQ(graph->getValues().size(), 100u);
    EXPECT_EQ(graph->getValues().front(), 53) << "the newest hundred";
    // With a capacity of 0 even the value just added is dropped.
    run("graph:setCapacity(0) graph:addValue(5, false)");
    EXPECT_TRUE(graph->getValues().empty());
    run("graph:setCapacity(-1) for i = 1, 300 do graph:addValue(i, false) end");
    EXPECT_EQ(graph->getValues().size(), 300u) << "a capacity of -1 drops nothing";

    // Eleven small values after a small one: only the eleventh is kept.
    run("graph:clear() graph:setCapacity(100) graph:addValue(1, false) for i = 1, 11 do graph:addValue(1, true) end");
    // The two ones are the first value, added without the flag, and the last of the eleven.
    EXPECT_EQ(values(), std::deque<int>(2, 1));
    // Without the flag nothing is held back: 1 + 11 = 12 values.
    run("graph:clear() graph:addValue(1, false) for i = 1, 11 do graph:addValue(1, false) end");
    EXPECT_EQ(values().size(), 12u);

    // A zero line width, a made-up direction: a recorded draw of each runs clean.
    loadSprites();
    const UICreaturePtr creature = UICreature::create();
    setGlobalObject("creature", creature);
    // Outfit type 2 and mount 3 are among the three creature types the base fixture loads.
    run(R"(
graph:setRect({x = 0, y = 0, width = 100, height = 50})
graph:setTitle('ping') graph:setLineWidth(0)
creature:setRect({x = 0, y = 0, width = 64, height = 64})
creature:setOutfit({type = 2, mount = 3, wings = 1})
creature:setDirection(99))");
    // The queue has to exist before the draws. The graph goes first, so that the check for no
    // items is not disturbed by what the creature records.
    RecordedQueue recorded;
    graph->drawSelf(Fw::ForegroundPane);
    EXPECT_TRUE(recorded.queue().items.empty()) << "no room for a line of width 0";
    creature->drawSelf(Fw::ForegroundPane);
    EXPECT_FALSE(recorded.queue().items.empty());
    EXPECT_EQ(run("return creature:getDirection()"), "99");
    // The fixture knows nothing of these two widgets, so the test destroys them and clears their
    // globals itself.
    run("creature:destroy() creature = nil");
    run("graph:destroy() graph = nil");
}
