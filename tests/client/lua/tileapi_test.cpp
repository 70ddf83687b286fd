/*
 * Drives one map tile through its Lua methods and checks the outcome from the script and, for a
 * few values, from the C++ tile. The fixture creates the tile on the global map and publishes it
 * as the Lua global `tile`, so both sides work on the same object. A test hands a chunk to
 * `check`, where each `expect` pairs a label with an actual and an expected value. State carries
 * on from one `expect` to the next within a chunk, so their order matters.
 */
#include "worldapitest.h"

#include "framework/core/testclock.h"

#include <client/things/effect.h>

using namespace testthings;

namespace {

class TileApiTest : public WorldApiTest
{
protected:
    void SetUp() override
    {
        WorldApiTest::SetUp();
        // The tile has to exist before it is published, and the chunk below reads its position
        // back through Lua into the global `here`.
        tile = g_map.createTile(here);
        setGlobalObject("tile", tile);
        run("here = tile:getPosition() return 1");
    }
    void TearDown() override
    {
        // The script's references and then the fixture's own are dropped before the base fixture
        // tears down.
        run("tile = nil here = nil return 1");
        tile = nullptr;
        WorldApiTest::TearDown();
    }

    const Position here{100, 100, 7};
    TilePtr tile;
};

} // namespace

TEST_F(TileApiTest, FlagsSelectionAndTheHouseMark)
{
    // Flags are a bit set: 5 without 4 leaves 1, and adding 6 gives 7. `hasFlag` wants all the
    // bits asked for, so 7 has 3 but not 9, although bit 1 is shared, and a mask of 0 is answered
    // true. Storing -1 reads back as 4294967295, the unsigned 32-bit value. Bit 0x40 alone does
    // not make a house tile; it takes the house's `setTile` as well, and clearing the bit ends it.
    EXPECT_EQ(check(R"(
expect("new", tile:getFlags() .. tostring(tile:hasFlag(0)), "0true")
tile:setFlags(5) tile:remFlag(4)
expect("rem", tile:getFlags(), 1)
tile:setFlag(6)
expect("set", tile:getFlags(), 7)
expect("has", tostring(tile:hasFlag(3)) .. tostring(tile:hasFlag(9)), "truefalse")
tile:setFlags(-1)
expect("u32", tile:getFlags(), 4294967295)
tile:setFlags(0x40)
expect("bit alone", tile:isHouseTile(), false)
local house = House.create()
house:setId(7)
house:setTile(tile)
expect("house tile", tile:isHouseTile(), true)
tile:remFlag(0x40)
expect("bit cleared", tile:isHouseTile(), false)
expect("selected", tostring(tile:isSelected()) .. (function() tile:select() return tostring(tile:isSelected()) end)() ..
       (function() tile:unselect() return tostring(tile:isSelected()) end)(), "falsetruefalse")
tile:overwriteMinimapColor(300)
)"),
              "");
    // The colour is kept in 8 bits, so 300 comes back as 300 - 256 = 44.
    EXPECT_EQ(tile->getOverwrittenMinimapColor(), 44);
    run("tile:overwriteMinimapColor(0) return 1");
    EXPECT_EQ(tile->getOverwrittenMinimapColor(), 0);
}

TEST_F(TileApiTest, StackQueriesOverFixtureStacks)
{
    const EffectPtr effect = Effect::create();
    effect->setId(PlainEffect);
    setGlobalObject("effect", effect);
    // Ground, splash and common item take stack positions 0, 1 and 2. The effect counts in
    // `getThingCount` (4) but is not in `getThings` (3), and adding nil changes nothing. `at`
    // turns a thing into its position or -1; position 0 is still true in Lua, so the ground is not
    // mistaken for a missing thing. Removing the splash twice succeeds once, and `clean` empties
    // the things but leaves the effect.
    EXPECT_EQ(check(R"(
local ground, splash, common = Item.create(100, 1), Item.create(104, 1), Item.create(112, 1)
expect("empty", tostring(tile:isEmpty()) .. tostring(tile:getTopThing()) .. tostring(tile:getGround()), "truenilnil")
for _, thing in ipairs({ground, splash, common}) do tile:addThing(thing, -2) end
tile:addThing(effect, -1)
tile:addThing(nil, 0)
expect("count", tile:getThingCount() .. "," .. #tile:getThings() .. "," .. #tile:getEffects() .. "," .. #tile:getItems(), "4,3,1,3")
expect("effect", tile:getEffect(1), effect)
expect("no effect", tile:getEffect(2), nil)
local things = tile:getThings()
things[1] = nil
expect("copy", #tile:getThings(), 3)
local function at(thing) return thing and tile:getThingStackPos(thing) or -1 end
expect("tops", table.concat({at(tile:getTopThing()), at(tile:getTopLookThing()), at(tile:getTopUseThing()),
  at(tile:getTopMoveThing()), at(tile:getTopMultiUseThing()), at(tile:getTopLookThingEx({x = 5, y = 5})),
  at(tile:getTopMultiUseThingEx({x = 5, y = 5}))}, ","), "1,1,2,1,0,1,0")
expect("ground", tile:getGround(), ground)
expect("creatures", #tile:getCreatures() .. tostring(tile:getTopCreature()) .. tostring(tile:getTopCreatureEx({x = 5, y = 5})),
       "0nilnil")
expect("thing", tostring(tile:getThing(-1)) .. tostring(tile:getThing(3)) .. tostring(tile:getThing(2) == common), "nilniltrue")
expect("squares", tostring(tile:isWalkable(false)) .. tostring(tile:isPathable()) .. tostring(tile:hasCreature()) ..
       tostring(tile:isBlocking()) .. tostring(tile:canShoot(0)), "truetruefalsefalsefalse")
expect("remove", tostring(tile:removeThing(splash)) .. tostring(tile:removeThing(splash)) .. tostring(tile:removeThing(nil)),
       "truefalsefalse")
tile:addThing(Item.create(116, 1), -1)
expect("elevation", tile:getElevation() .. tostring(tile:hasElevation(1)) .. tostring(tile:hasElevation(2)) ..
       tile:getDrawElevation(), "1truefalse0")
tile:clean()
expect("cleaned", #tile:getThings() .. "," .. #tile:getEffects(), "0,1")
)"),
              "");
    run("effect = nil return 1");
}

TEST_F(TileApiTest, AttachedWidgets)
{
    // Replacing a widget or setting nil only detaches the old one, which stays alive;
    // `removeWidget` also destroys it, and does nothing when there is none. The first widget is
    // therefore still the script's to destroy at the end.
    EXPECT_EQ(check(R"(
tile:removeWidget()
expect("none", tile:getWidget(), nil)
local first, second = UIWidget.create(), UIWidget.create()
tile:setWidget(first)
tile:setWidget(first)
expect("kept", tile:getWidget(), first)
tile:setWidget(second)
expect("replaced", tostring(tile:getWidget() == second) .. tostring(first:isDestroyed()), "truefalse")
tile:setWidget(nil)
expect("detached", tostring(tile:getWidget()) .. tostring(second:isDestroyed()), "nilfalse")
tile:setWidget(second)
tile:removeWidget()
expect("removed", tostring(tile:getWidget()) .. tostring(second:isDestroyed()), "niltrue")
first:destroy()
)"),
              "");
}

TEST_F(TileApiTest, TimerTextAndFill)
{
    // Time moves only by the amounts the test advances, which is what makes the exact remaining
    // times below possible.
    TestClock clock;
    EXPECT_EQ(check(R"(
expect("no timer", tile:getTimer(), 0)
tile:setTimer(5000, "white")
expect("timer", tile:getTimer(), 5000)
)"),
              "");
    clock.advanceMillis(2000);
    // After 2000 of 5000 ms, 3000 remain. A timer of 300001 is refused and leaves the running one
    // untouched, while 300000 is the largest accepted.
    EXPECT_EQ(check(R"(
expect("running", tile:getTimer(), 3000)
tile:setTimer(300001, "red")
expect("refused", tile:getTimer(), 3000)
tile:setTimer(300000, "red")
expect("cap", tile:getTimer(), 300000)
expect("no text", tile:getText(), "")
tile:setText("sale", "yellow")
expect("text", tile:getText(), "sale")
tile:setFill("#ff000080")
)"),
              "");
    EXPECT_TRUE(logged("Max tile timer value is 300000 (300s)!"));
    EXPECT_EQ(tile->getFill(), Color::fromBytes(255, 0, 0, 128));
    // The advance goes 100000 ms past the end, and the remaining time stops at 0 instead of going
    // negative.
    clock.advanceMillis(400000);
    EXPECT_EQ(run("return tile:getTimer()"), "0");
}
