/*
 * Drives creatures and the local player through the script API and compares what scripts read with
 * fixed values. Many cases collect their findings inside one Lua chunk and return a single string,
 * so a failure names the getter or setter at fault. The local player cases reach their object both
 * as the Lua global `player` and as the fixture's C++ member. Timing cases move m_clock by hand,
 * and the auto-walk case also needs the async worker and polling of the dispatcher. Globals made
 * along the way are set to nil before the next test.
 */
#include "thingapitest.h"
#include "support/pollloop.h"

#include <client/things/localplayer.h>
#include <client/things/item.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>

#include <memory>

namespace {

using CreatureApiTest = ThingApiTest;

// Offers one LocalPlayer to both sides: chunks use the global `player`, while the test body can
// ask the same object for things such as getSkillCount.
class LocalPlayerApiTest : public ThingApiTest
{
protected:
    void SetUp() override
    {
        ThingApiTest::SetUp();
        setGlobalObject("player", player);
    }
    void TearDown() override
    {
        // Dropped while the fixture can still run chunks. Otherwise the Lua state would go on
        // holding this test's player after the fixture is gone.
        run("player = nil");
        ThingApiTest::TearDown();
    }

    // GoogleTest constructs a new fixture for each test, so this initialiser gives each one a
    // fresh player, and it has run before SetUp publishes it.
    LocalPlayerPtr player = stdext::make_shared_object<LocalPlayer>();
};

} // namespace

TEST_F(CreatureApiTest, ANewCreatureHasTheNeutralValues)
{
    // The loop goes over `expected`, so a getter listed in `values` alone would not be checked.
    // getPrewalkingPosition passes through tostring because a nil field would simply be absent
    // from the table. The names are sorted since pairs has no fixed order, which keeps the failure
    // text stable.
    EXPECT_EQ(run(R"(
local c = Creature.create()
local o = c:getInformationOffset()
local values = {
  getId = c:getId(), getName = c:getName(), getTitle = c:getTitle(), getHealthPercent = c:getHealthPercent(),
  getManaPercent = c:getManaPercent(), getDirection = c:getDirection(), getWalkDirection = c:getWalkDirection(),
  getSpeed = c:getSpeed(), getBaseSpeed = c:getBaseSpeed(), getSkull = c:getSkull(), getStar = c:getStar(),
  getShield = c:getShield(), getEmblem = c:getEmblem(), getIcon = c:getIcon(), getType = c:getType(),
  isRemoved = c:isRemoved(), isDead = c:isDead(), showSkullTexture = c:showSkullTexture(),
  showStarTexture = c:showStarTexture(), showShieldTexture = c:showShieldTexture(),
  hasSkullBlink = c:hasSkullBlink(), hasStarBlink = c:hasStarBlink(), canDisplayShield = c:canDisplayShield(),
  hasShieldBlink = c:hasShieldBlink(), isTimedSquareVisible = c:isTimedSquareVisible(),
  isStaticSquareVisible = c:isStaticSquareVisible(), getSkullBlinkTicks = c:getSkullBlinkTicks(),
  getStarBlinkTicks = c:getStarBlinkTicks(), getShieldBlinkTicks = c:getShieldBlinkTicks(),
  getInformationOffset = o.x .. "/" .. o.y, getTopWidgets = #c:getTopWidgets(), isWalking = c:isWalking(),
  getProgressBarPercent = c:getProgressBarPercent(), getText = c:getText(), canShoot = c:canShoot(1),
  getOutfit = c:getOutfit().type, getPrewalkingPosition = tostring(c:getPrewalkingPosition(true)),
}
local expected = {
  getId = 0, getName = "", getTitle = "", getHealthPercent = 100, getManaPercent = -1, getDirection = 2,
  getWalkDirection = 2, getSpeed = 0, getBaseSpeed = 0, getSkull = 0, getStar = 0, getShield = 0, getEmblem = 0,
  getIcon = 0, getType = 255, isRemoved = true, isDead = false, showSkullTexture = true, showStarTexture = true,
  showShieldTexture = true, hasSkullBlink = true, hasStarBlink = true, canDisplayShield = true,
  hasShieldBlink = false, isTimedSquareVisible = false, isStaticSquareVisible = false, getSkullBlinkTicks = 0,
  getStarBlinkTicks = 0, getShieldBlinkTicks = 0, getInformationOffset = "0/0", getTopWidgets = 0,
  isWalking = false, getProgressBarPercent = 0, getText = "", canShoot = false, getOutfit = 128,
  getPrewalkingPosition = "nil",
}
local wrong = {}
for name, value in pairs(expected) do
  if values[name] ~= value then wrong[#wrong + 1] = name .. "=" .. tostring(values[name]) end
end
table.sort(wrong)
return table.concat(wrong, " "))"),
              "");
}

TEST_F(CreatureApiTest, SettersRaiseTheirEventsWithNewAndOldValues)
{
    // Each row makes a new creature, so the old value reported is the default one: setSpeed(220)
    // gives "220,0". The handler is set on the object itself, and `got` stays "none" if the event
    // never comes. Table arguments are rewritten as type/head, which turns the outfit event into
    // "2/7,128/0". Health 300 arrives as 300 - 256 = 44. In the check after this one, mana 200
    // reads as 200 - 256 = -56 and speed 70000 as 70000 - 65536 = 4464.
    EXPECT_EQ(run(R"(
local rows = {
  { "setSpeed", 220, "onSpeedChange", "220,0" },
  { "setBaseSpeed", 110.5, "onBaseSpeedChange", "110.5,0" },
  { "setHealthPercent", 40, "onHealthPercentChange", "40" },
  { "setHealthPercent", 300, "onHealthPercentChange", "44" },
  { "setSkull", 3, "onSkullChange", "3" },
  { "setStar", 2, "onStarChange", "2" },
  { "setShield", 4, "onShieldChange", "4" },
  { "setEmblem", 1, "onEmblemChange", "1" },
  { "setOutfit", { type = 2, head = 7 }, "onOutfitChange", "2/7,128/0" },
}
local wrong = {}
for _, row in ipairs(rows) do
  local setter, value, event, expected = unpack(row)
  local c = Creature.create()
  local got = "none"
  c[event] = function(self, ...)
    local args = { ... }
    for i, a in ipairs(args) do if type(a) == "table" then args[i] = a.type .. "/" .. a.head end end
    got = (self == c and "" or "not self:") .. table.concat(args, ",")
  end
  c[setter](c, value)
  if got ~= expected then wrong[#wrong + 1] = setter .. " " .. tostring(value) .. ": " .. got end
end
return table.concat(wrong, "; "))"),
              "");
    // The widths scripts see: the mana percent is signed, the speed 16 bits.
    EXPECT_EQ(run("local c = Creature.create() c:setManaPercent(200) c:setSpeed(70000) "
                  "return c:getManaPercent() .. ',' .. c:getSpeed()"),
              "-56,4464");
}

TEST_F(CreatureApiTest, InformationColourFollowsTheHealthAgainAfterAReset)
{
    const CreaturePtr creature = stdext::make_shared_object<Creature>();
    setGlobalObject("c", creature);
    // Neighbouring entries stand on the two sides of a band's edge: 93 and 92, 61 and 60, 31 and
    // 30, 9 and 8, 4 and 3. Moving a threshold by one changes the colour of one of them.
    const std::pair<int, Color> bands[] = {
        {93, Color::fromBytes(0, 188, 0)},    {92, Color::fromBytes(80, 161, 80)}, {61, Color::fromBytes(80, 161, 80)},
        {60, Color::fromBytes(161, 161, 0)},  {31, Color::fromBytes(161, 161, 0)}, {30, Color::fromBytes(191, 10, 10)},
        {9, Color::fromBytes(191, 10, 10)},   {8, Color::fromBytes(145, 15, 15)},  {4, Color::fromBytes(145, 15, 15)},
        {3, Color::fromBytes(44, 15, 15)},
    };
    for(const auto& [percent, colour] : bands) {
        // The fixed colour is set before the health, so this also shows that a health change does
        // not override it.
        run("c:setInformationColor('#0000ff') c:setHealthPercent(" + std::to_string(percent) + ")");
        EXPECT_EQ(creature->getInformationColor(), Color::blue) << percent;
        // The health is not set again here: the reset itself has to work out the colour from the
        // current percentage.
        run("c:resetInformationColor()");
        EXPECT_EQ(creature->getInformationColor(), colour) << percent;
    }
    // Hiding the square clears its visibility but not its colour, so red is still read, its parts
    // 255, 0 and 0 joined as "25500". The brackets make the emptied title and text visible in the
    // result.
    EXPECT_EQ(run(R"(
c:showStaticSquare("#ff0000") c:hideStaticSquare()
local s = c:getStaticSquareColor()
c:setTitle("Sir", "", "#00ff00") local title = c:getTitle()
c:clearTitle()
c:setText("hello", "#ffffff") local text = c:getText()
c:clearText()
c:setInformationOffset(3, -4) local o = c:getInformationOffset()
return table.concat({ tostring(c:isStaticSquareVisible()), s.r .. s.g .. s.b, title, "[" .. c:getTitle() .. "]",
                      text, "[" .. c:getText() .. "]", o.x .. "/" .. o.y }, ","))"),
              "false,25500,Sir,[],hello,[],3/-4");
    run("c = nil");
}

TEST_F(CreatureApiTest, WalkTimingOnTheClock)
{
    // From the results below, speed 5 gives a step of 200 ms. The elapsed ticks count from the
    // creation of the walker, without a walk being started.
    run("walker = Creature.create() walker:setSpeed(5)");
    const auto timing = [this] {
        return run("return string.format('%.3f,%d,%d,%d', walker:getStepProgress(), walker:getStepTicksLeft(), "
                   "walker:getWalkTicksElapsed(), walker:getStepDuration(false, 8))");
    };
    EXPECT_EQ(timing(), "0.000,200,0,200");
    // Progress is elapsed time over step duration, here 100 / 200 = 0.5.
    m_clock.advanceMillis(100);
    EXPECT_EQ(timing(), "0.500,100,100,200");
    m_clock.advanceMillis(150);
    // Neither figure is clamped once the step is over: progress is 250 / 200 = 1.25 and the ticks
    // left are 200 - 250 = -50.
    EXPECT_EQ(timing(), "1.250,-50,250,200");
    // Speed 0: no step duration and no progress.
    run("walker:setSpeed(0)");
    // The elapsed 250 ms survive the change of speed, so the ticks left are 0 - 250 = -250, while
    // progress reads 0 in place of a division by the zero duration.
    EXPECT_EQ(timing(), "0.000,-250,250,0");
    run("walker = nil");
}

TEST_F(CreatureApiTest, WidgetListsAddRemoveAndClear)
{
    // Adding a widget twice or adding nil does not lengthen the list, hence counts of 1, 1 and 2.
    // Removing `bottom` from the top list, where it is not, leaves it alive. Removing `top`
    // destroys it, yet the directional list still counts it: "true02". The weak table does not
    // keep its widgets alive, so it ends up empty only if the creature's lists have let them go as
    // well. The second collection picks up what finalizers released in the first.
    EXPECT_EQ(run(R"(
local c = Creature.create()
local weak = setmetatable({}, { __mode = "v" })
local top, bottom, side = UIWidget.create(), UIWidget.create(), UIWidget.create()
weak[1], weak[2], weak[3] = top, bottom, side
c:addTopWidget(top) c:addTopWidget(top) c:addTopWidget(nil)
c:addBottomWidget(bottom) c:addDirectionalWidget(side) c:addDirectionalWidget(top)
local counts = #c:getTopWidgets() .. #c:getBottomWidgets() .. #c:getDirectionalWdigets()
c:removeTopWidget(bottom)
local kept = tostring(bottom:isDestroyed()) .. #c:getBottomWidgets()
c:removeTopWidget(top)
local removed = tostring(top:isDestroyed()) .. #c:getTopWidgets() .. #c:getDirectionalWdigets()
c:clearBottomWidgets()
local cleared = tostring(bottom:isDestroyed()) .. #c:getBottomWidgets()
c:clearWidgets()
local all = tostring(side:isDestroyed()) .. #c:getDirectionalWdigets()
top, bottom, side = nil, nil, nil
collectgarbage() collectgarbage()
return table.concat({ counts, kept, removed, cleared, all, tostring(next(weak)) }, ","))"),
              "112,false1,true02,true0,true0,nil");
}

TEST_F(LocalPlayerApiTest, ANewLocalPlayerHasTheNeutralValues)
{
    // getBaseSpeed is among the values at -1 here, whereas a plain creature answers 0. The skill
    // loop goes through all the ids from 0 to 255, so ids for which nothing was set must answer 0
    // and not raise an error.
    EXPECT_EQ(run(R"(
local wrong = {}
for _, name in ipairs({ "getHealth", "getMaxHealth", "getFreeCapacity", "getExperience", "getLevel",
                        "getLevelPercent", "getMana", "getMaxMana", "getMagicLevel", "getMagicLevelPercent", "getSoul",
                        "getStamina", "getOfflineTrainingTime", "getRegenerationTime", "getBaseMagicLevel",
                        "getTotalCapacity", "getBaseSpeed" }) do
  if player[name](player) ~= -1 then wrong[#wrong + 1] = name end
end
for _, name in ipairs({ "getStates", "getVocation", "getBlessings" }) do
  if player[name](player) ~= 0 then wrong[#wrong + 1] = name end
end
for _, name in ipairs({ "isPremium", "isKnown", "isServerWalking", "isPreWalking", "isWalkLocked", "isAutoWalking" }) do
  if player[name](player) ~= false then wrong[#wrong + 1] = name end
end
for slot = 0, 15 do if player:getInventoryItem(slot) ~= nil then wrong[#wrong + 1] = "slot" .. slot end end
for skill = 0, 255 do
  if player:getSkillLevel(skill) + player:getSkillBaseLevel(skill) + player:getSkillLevelPercent(skill) ~= 0 then
    wrong[#wrong + 1] = "skill" .. skill
  end
end
return table.concat(wrong, ","))"),
              "");
    // The expected text is seven rows of seven zeros, with a tab after each zero, the last in a
    // row included, and a line break after each row.
    EXPECT_EQ(run("return player:dumpWalkMatrix()"), [] {
        std::string line;
        for(int i = 0; i < 7; ++i)
            line += "0\t";
        std::string text;
        for(int i = 0; i < 7; ++i)
            text += line + "\n";
        return text;
    }());
}

TEST_F(LocalPlayerApiTest, SkillsStatsAndStates)
{
    // Asked before a skill is set, so a read of an id with no entry is covered too.
    EXPECT_EQ(run("return player:getSkillLevel(200)"), "0");
    run("player:setSkill(20, 5, 50)");
    // Setting skill 20 extends the list to the ids 0 to 20, which makes 21 entries.
    EXPECT_EQ(player->getSkillCount(), 21u);
    EXPECT_EQ(run("return player:getSkillLevel(20) .. ',' .. player:getSkillLevelPercent(20) .. ',' .. "
                  "player:getSkillBaseLevel(20) .. ',' .. player:getSkillLevel(200)"),
              "5,50,0,0");
    // The read of skill 200 just above must not extend the list: the count is still 21.
    EXPECT_EQ(player->getSkillCount(), 21u);
    // Mana above its maximum lifts the maximum, so 120 of 100 reads back as 120, and the next call
    // brings it down to 100. States 5 is binary 101: hasState(4) holds, but hasState(6), binary
    // 110, does not, because a mask needs all its bits set and sharing one is not enough.
    EXPECT_EQ(run(R"(
player:setMana(120, 100) local over = player:getMaxMana()
player:setMana(50, 100)
player:setHealth(30, 80) player:setLevel(8, 45) player:setMagicLevel(3, 12) player:setExperience(4200)
player:setSoul(100) player:setStamina(2520) player:setTotalCapacity(400) player:setFreeCapacity(310)
player:setStates(5) player:setKnown(true) player:startServerWalking()
local walking = tostring(player:isServerWalking())
player:finishServerWalking()
return table.concat({ over, player:getMaxMana(), player:getHealth(), player:getMaxHealth(), player:getLevel(),
                      player:getLevelPercent(), player:getMagicLevel(), player:getMagicLevelPercent(),
                      player:getExperience(), player:getSoul(), player:getStamina(), player:getTotalCapacity(),
                      player:getFreeCapacity(), player:getStates(), tostring(player:hasState(4)),
                      tostring(player:hasState(6)), tostring(player:isKnown()), walking,
                      tostring(player:isServerWalking()) }, ","))"),
              "120,100,30,80,8,45,3,12,4200,100,2520,400,310,5,true,false,true,true,false");
}

TEST_F(LocalPlayerApiTest, WalkLockOnTheClock)
{
    run("player:lockWalk(500)");
    EXPECT_EQ(run("return player:isWalkLocked()"), "true");
    // One millisecond short of the end, to pin the edge: the walk is locked at 499 ms and free at
    // exactly 500.
    m_clock.advanceMillis(499);
    EXPECT_EQ(run("return player:isWalkLocked()"), "true");
    m_clock.advanceMillis(1);
    EXPECT_EQ(run("return player:isWalkLocked()"), "false");
    run("player:lockWalk(500)");
    // The clock has not moved since the second lock, so it can only be unlockWalk that ends it.
    EXPECT_EQ(run("player:unlockWalk() return player:isWalkLocked()"), "false");
}

TEST_F(LocalPlayerApiTest, InventorySlotsOutsideTheSixteenAnswerNil)
{
    // Made before the chunk runs, so that the errors logged by the calls in it are collected.
    LoggedErrors errors;
    // 0 and 15 are the outermost valid slots; -1 and 16 lie just beyond them. The valid slots are
    // read at the end, which shows that the rejected writes did not disturb them.
    EXPECT_EQ(run(R"(
local item = Item.create(100, 1)
player:setInventoryItem(0, item)
player:setInventoryItem(15, item)
local results = {}
for _, slot in ipairs({ -1, 16, 255, 2^31 }) do
  player:setInventoryItem(slot, item)
  results[#results + 1] = tostring(player:getInventoryItem(slot))
end
return table.concat(results, ",") .. "," .. player:getInventoryItem(0):getId() .. player:getInventoryItem(15):getId())"),
              "nil,nil,nil,nil,100100");
    // Each of the four bad slots is both written and read, yet one error per slot is expected, not
    // two.
    ASSERT_EQ(errors.get().size(), 4u);
    for(const std::string& line : errors.get())
        EXPECT_NE(line.find("invalid slot"), std::string::npos) << line;
}

TEST_F(LocalPlayerApiTest, AutoWalkSearchesOnTheWorker)
{
    // The path search runs on this dispatcher's worker, so it has to be started before the first
    // autoWalk.
    g_asyncDispatcher.init();
    // autoWalk answers true as soon as the search is under way, with the player already marked as
    // walking and locked. The outcome comes after the chunk has returned, so the handler stores it
    // in a global that later chunks can read.
    EXPECT_EQ(run(R"(
player:setPosition({ x = 100, y = 100, z = 7 })
player.onAutoWalkFail = function(self, status) autoWalkFailed = status end
local started = player:autoWalk({ x = 103, y = 100, z = 7 }, false)
return tostring(started) .. "," .. tostring(player:isAutoWalking()) .. "," .. tostring(player:isWalkLocked()))"),
              "true,true,true");
    // An empty map has no way there: the search fails and says so.
    EXPECT_TRUE(pollUntil([] { g_dispatcher.poll(); },
                          [this] { return run("return tostring(autoWalkFailed ~= nil)") == "true"; }));
    EXPECT_EQ(run("return player:isAutoWalking()"), "false");
    // Stopped within the same chunk that started it, before the dispatcher is polled again, so
    // stopping must not depend on the search having reported back.
    EXPECT_EQ(run("player:autoWalk({ x = 90, y = 100, z = 7 }) player:stopAutoWalk() return player:isAutoWalking()"),
              "false");
    // The worker is ended first, then poll runs what may still be queued, and the handler and its
    // global go last. In another order, a late failure could set autoWalkFailed again after it was
    // cleared.
    g_asyncDispatcher.terminate();
    poll();
    run("autoWalkFailed = nil player.onAutoWalkFail = nil");
}
