/*
 * Checks what scripts see of items, effects, missiles and floating texts. A test makes its object
 * in the script or in C++ as a global, runs a chunk that joins the answers into one string, and
 * compares that string; some then look at the same object from C++. The results depend on shared
 * state: the loaded thing types, the client version in g_game and the clock, which the missile
 * test moves by hand before it polls.
 */
#include "thingapitest.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/things/animatedtext.h>
#include <client/things/effect.h>
#include <client/things/item.h>
#include <client/things/localplayer.h>
#include <client/things/missile.h>
#include <client/things/monster.h>
#include <client/things/npc.h>
#include <client/things/statictext.h>

#include <algorithm>

using namespace thingapi;

namespace {

// One object of every class that answers the kind tests, as globals.
void setKindObjects()
{
    // The list ends with this function, so the globals "madePlayer", "madeNpc" and so on then hold
    // the objects, and a test releases them by setting these to nil.
    const std::vector<std::pair<std::string, LuaObjectPtr>> made = {
        {"Player", stdext::make_shared_object<Player>()},
        {"Npc", stdext::make_shared_object<Npc>()},
        {"Monster", stdext::make_shared_object<Monster>()},
        {"LocalPlayer", stdext::make_shared_object<LocalPlayer>()},
        {"AnimatedText", stdext::make_shared_object<AnimatedText>()},
    };
    for(const auto& [name, object] : made) {
        push_luavalue(object);
        luaInterface.setGlobal("made" + name);
    }
}

// The flag tests of items 100 + row against the rows' names: "" when each
// item answers true for its own row's test alone.
std::string flagTestChunk(const std::string& itemsExpression)
{
    // A wrong answer is noted as item id and test name, such as "103" followed by the name in row
    // 3, in the order of items and then tests. Names are looked up in Item first and in Thing
    // after that. The chunk ends in an open return expression, so a caller can append to it and
    // still use the local `names`.
    std::string names = "local names = {";
    for(const FlagRow& row : flagRows)
        names += std::string("'") + row.test + "',";
    return names + "}\n" + "local items = " + itemsExpression + R"(
local wrong = {}
for row, item in ipairs(items) do
  for column, name in ipairs(names) do
    local f = Item[name] or Thing[name]
    if f(item) ~= (row == column) then wrong[#wrong + 1] = (item:getId() .. name) end
  end
end
return table.concat(wrong, ","))";
}

bool inFlight(const MissilePtr& missile)
{
    // Missiles are looked up on the floor of their source, so the path must be set before this is
    // called.
    const auto& list = g_map.getFloorMissiles(missile->getSource().z);
    return std::find(list.begin(), list.end(), missile) != list.end();
}

} // namespace

TEST_F(ThingApiTest, KindTestsAndClassNamesOfEveryThingClass)
{
    setKindObjects();
    // Each digit answers the test at the same place in `tests`. Monster's "0101000000" says yes to
    // isMonster and isCreature; LocalPlayer's "0001001100" says yes to isCreature, isPlayer and
    // isLocalPlayer. The mismatches are sorted because pairs visits the classes in no fixed order.
    EXPECT_EQ(run(R"(
local tests = { "isItem", "isMonster", "isNpc", "isCreature", "isEffect", "isMissile", "isPlayer",
                "isLocalPlayer", "isAnimatedText", "isStaticText" }
local expected = {
  Item         = "1000000000",
  Effect       = "0000100000",
  Missile      = "0000010000",
  StaticText   = "0000000001",
  AnimatedText = "0000000010",
  Creature     = "0001000000",
  Monster      = "0101000000",
  Npc          = "0011000000",
  Player       = "0001001000",
  LocalPlayer  = "0001001100",
}
local objects = { Item = Item.create(100, 1), Effect = Effect.create(), Missile = Missile.create(),
                  StaticText = StaticText.create(), Creature = Creature.create(), AnimatedText = madeAnimatedText,
                  Monster = madeMonster, Npc = madeNpc, Player = madePlayer, LocalPlayer = madeLocalPlayer }
local wrong = {}
for class, row in pairs(expected) do
  local object = objects[class]
  local got = ""
  for _, test in ipairs(tests) do got = got .. (object[test](object) and "1" or "0") end
  if got ~= row or object:getClassName() ~= class then wrong[#wrong + 1] = class .. ":" .. got .. ":" .. object:getClassName() end
end
table.sort(wrong)
return table.concat(wrong, " "))"),
              "");
    // Rows naming Thing take any thing; the re-bound virtuals only their own class.
    EXPECT_EQ(run("local before = Item.isStackable(madeMonster) madeMonster:setOutfit({type = 1}) "
                  "return tostring(before) .. ',' .. tostring(Item.isStackable(madeMonster)) .. ',' .. "
                  "Item.getClothSlot(madeNpc)"),
              "false,true,0");
    // An object of the wrong class reaches the function as nil, so it gives the same error as the
    // last call, which passes no object at all.
    for(const char* call : {"Effect.setId(Missile.create(), 1)", "Missile.getId(Effect.create())",
                            "Item.getId(madeNpc)", "Creature.getId(Item.create(100, 1))", "Creature.getName()"}) {
        // select(2, ...) drops the false of pcall and keeps the message. If the call succeeded,
        // its result would stand here instead and the search below would fail.
        const std::string error = run(std::string("return select(2, pcall(function() return ") + call + " end))");
        EXPECT_NE(error.find("failed to call a member function because the passed object is nil"), std::string::npos)
            << call << ": " << error;
    }
    EXPECT_EQ(run("return LocalPlayer.create():getClassName()"), "Creature");
    // These globals hold the last references to the objects from setKindObjects.
    run("madePlayer, madeNpc, madeMonster, madeLocalPlayer, madeAnimatedText = nil");
}

// In the second half the item list is empty, so flagTestChunk adds nothing and only lends its
// `names`. Each of the three things then gives its id, its number of animation phases and the
// length of its market name: "12410" is id 124, 1 phase and length 0, and both text kinds give
// three zeros.
TEST_F(ThingApiTest, FlagTestsReadOneAttributeEach)
{
    setGlobalObject("madeText", stdext::make_shared_object<AnimatedText>());
    // A Lua expression for one item per flag row, in row order, so that item and test meet on the
    // diagonal.
    const std::string items = "(function() local list = {} for id = " + std::to_string(FirstFlagItem) + ", " +
                              std::to_string(FirstFlagItem + int(flagRows.size()) - 1) +
                              " do list[#list + 1] = Item.create(id, 1) end return list end)()";
    EXPECT_EQ(run(flagTestChunk(items)), "");
    // A type without attributes, and the text kinds without a type, answer false throughout.
    EXPECT_EQ(run(flagTestChunk("{}") + R"( .. (function()
  local result = ""
  for _, thing in ipairs({ Item.create()" + std::to_string(PlainItem) + R"(, 1), StaticText.create(), madeText }) do
    for _, name in ipairs(names) do if (Item[name] or Thing[name])(thing) then result = result .. name end end
    result = result .. thing:getId() .. thing:getAnimationPhases() .. #thing:getMarketData().name .. ";"
  end
  return result
end)())"),
              "12410;000;000;");
    run("madeText = nil");
}

TEST_F(ThingApiTest, AfterASmallerTypeFileOldItemsAnswerFalse)
{
    // The items are made while their types exist and are kept over the reload, because the case of
    // interest is an id that the new types no longer have.
    run("kept = {} for id = 100, 121 do kept[#kept + 1] = Item.create(id, 1) end");
    loadTypes(smallerFile(3));
    std::string expected;
    // From row 3 on, an item no longer answers true to its own test, which is one wrong answer for
    // each. The first three rows keep their types and add nothing. The text must match the order
    // and commas of flagTestChunk.
    for(size_t row = 3; row < flagRows.size(); ++row)
        expected += (expected.empty() ? "" : ",") + std::to_string(FirstFlagItem + int(row)) + flagRows[row].test;
    EXPECT_EQ(run(flagTestChunk("kept")), expected);
    run("kept = nil");
}

TEST_F(ThingApiTest, MarkHiddenFlagShaderAndMarketData)
{
    const ItemPtr item = Item::create(MarketItem, 1);
    setGlobalObject("item", item);
    // The script ends with the item hidden through setHidden and with its shader reset, which
    // reads back as an empty name. The last six values come from the market data of the item's
    // type.
    EXPECT_EQ(run(R"(
item:setMarked("#ff0000")
item:setMarked("")
item:hide() local hidden = tostring(item:isHidden())
item:show() local shown = tostring(item:isHidden())
item:setHidden(true)
item:setShader("outfit_rainbow") local shader = item:getShader()
item:resetShader()
local m = item:getMarketData()
return table.concat({ hidden, shown, tostring(item:isHidden()), shader, "[" .. item:getShader() .. "]",
                      m.name, m.category, m.tradeAs, m.showAs, m.restrictVocation, m.requiredLevel }, ","))"),
              "true,false,true,outfit_rainbow,[],sword,3,2400,2401,1,20");
    run("item:setMarked('#ff0000')");
    EXPECT_TRUE(item->isMarked());
    // Rebuilds the colour from red, green and blue alone, so that the alpha of the mark plays no
    // part in the comparison.
    const auto markColour = [&item] {
        const Color colour = item->getMarkedColor();
        return Color(colour.r, colour.g, colour.b);
    };
    EXPECT_EQ(markColour(), Color::red);
    // A text that is no colour marks the thing and keeps the colour.
    run("item:setMarked('') item:setMarked('no such colour')");
    EXPECT_TRUE(item->isMarked());
    EXPECT_EQ(markColour(), Color::red);
    // The item was never put on the map or into a container, so both lookups give nil.
    EXPECT_EQ(run("return tostring(item:getTile()) .. tostring(item:getParentContainer())"), "nilnil");
    run("item = nil");
}

TEST_F(ThingApiTest, GetTileGivesTheMapsTileAtThePosition)
{
    const ItemPtr item = Item::create(MarketItem, 1);
    // The item is the only thing placed here, hence stack position 0 in the answer.
    g_map.addThing(item, Position(100, 100, 7));
    setGlobalObject("item", item);
    EXPECT_EQ(run(R"(
local tile = item:getTile()
return tile:getClassName() .. "," .. tile:getPosition().x .. "," .. tile:getThingStackPos(item))"),
              "Tile,100,0");
    run("item = nil");
}

TEST_F(ThingApiTest, ItemCountsByTypeAndClientVersion)
{
    // All items are made with the number 7. Only the stackable one takes it as its count, while
    // the others count as 1. Fluids and splashes take it as their subtype; for the stackable and
    // the plain item the subtype depends on the version, 1 at 859 and 0 at 860. getCountOrSubType
    // gives the 7 back in each case.
    struct Case
    {
        int id;
        int version;
        const char* expected; // getCount, getCountOrSubType, getSubType, getClothSlot
    } cases[] = {
        {StackableItem, 860, "7,7,0,0"}, {StackableItem, 859, "7,7,1,0"}, {FluidItem, 860, "1,7,7,0"},
        {SplashItem, 859, "1,7,7,0"},    {PlainItem, 860, "1,7,0,0"},     {PlainItem, 859, "1,7,1,0"},
        {ClothItem, 860, "1,7,0,4"},
    };
    for(const Case& c : cases) {
        // The version is set before the item is made, so both making and asking happen under it.
        g_game.setClientVersion(c.version);
        EXPECT_EQ(run("local item = Item.create(" + std::to_string(c.id) + R"(, 7)
return table.concat({ item:getCount(), item:getCountOrSubType(), item:getSubType(), item:getClothSlot() }, ","))"),
                  c.expected)
            << c.id << " at " << c.version;
    }
    g_game.setClientVersion(860);
    EXPECT_EQ(run("local item = Item.create(105) return item:getCountOrSubType() .. ',' .. item:getId()"), "0,105");
    // The number is kept in 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(run("local item = Item.create(105, 70000) return item:getCountOrSubType()"), "4464");
}

TEST_F(ThingApiTest, ItemAttributesAreReplacedOrAppended)
{
    const ItemPtr item = Item::create(PlainItem, 1);
    setGlobalObject("item", item);
    // The setters run in two rounds, and the second must replace the first, so the values that end
    // in 2 remain. The upgrade level keeps 8 bits, so 300 becomes 300 - 256 = 44, and the quick
    // loot flags keep 32 bits, so 2^32 + 5 becomes 5.
    EXPECT_EQ(run(R"(
local fresh = Item.create(124, 1)
local empty = table.concat({ fresh:getActionId(), fresh:getUniqueId(), tostring(fresh:getTeleportDestination()),
                             "[" .. fresh:getText() .. fresh:getDescription() .. fresh:getTooltip() .. "]",
                             fresh:getCustomAttribute(9), fresh:getRarityId(), fresh:getUpgradeLevel(),
                             fresh:getQuickLootFlags(), #fresh:getContainerItems() }, ",")
for _, round in ipairs({ 1, 2 }) do
  item:setActionId(round) item:setUniqueId(10 + round) item:setText("text" .. round)
  item:setDescription("about" .. round) item:setTeleportDestination({ x = 100 + round, y = 200, z = 7 })
end
local d = item:getTeleportDestination()
item:setUpgradeLevel(300) item:setQuickLootFlags(2^32 + 5) item:setTooltip("tip")
return empty .. " | " .. table.concat({ item:getActionId(), item:getUniqueId(), item:getText(), item:getDescription(),
                                        d.x .. "/" .. d.y .. "/" .. d.z, item:getUpgradeLevel(),
                                        item:getQuickLootFlags(), item:getTooltip() }, ","))"),
              "0,0,nil,[],0,0,0,0,0 | 2,12,text2,about2,102/200/7,44,5,tip");
    // Action id, unique id, text, description and teleport destination make five, although each
    // was set twice. Upgrade level, quick loot flags and tooltip are not counted here.
    EXPECT_EQ(item->getAttributes().size(), 5u);

    // Custom keys: a second set replaces, so 255 distinct keys fit and the 256th is refused.
    LoggedErrors errors;
    // Key 1 is set twice but takes one place, so keys 1 to 255 fill the item. Key 256 is refused
    // and reads as 0, like a key that was never set. Key 255 can still be changed to 0 when the
    // item is full, because that replaces a value.
    EXPECT_EQ(run(R"(
item:setCustomAttribute(1, 5)
item:setCustomAttribute(1, 7)
for key = 2, 255 do item:setCustomAttribute(key, key) end
item:setCustomAttribute(256, 256)
item:setCustomAttribute(255, 0)
return table.concat({ item:getCustomAttribute(1), item:getCustomAttribute(254), item:getCustomAttribute(256),
                      item:getCustomAttribute(255) }, ","))"),
              "7,254,0,0");
    // Exactly one error: the refused key is logged once, and the replacements log nothing. The
    // ASSERT also guards the index below.
    ASSERT_EQ(errors.get().size(), 1u);
    EXPECT_NE(errors.get()[0].find("key 256 is not stored"), std::string::npos) << errors.get()[0];
    run("item = nil");
}

// The key is cut to 16 bits, so the value set under 70000 is read back under 4464. Fractions are
// dropped, and -1 wraps to 2^64 - 1, which Lua's double can only show as 2^64. 2^64 itself and 0/0
// do not fit and come back as 2^63. The format "%.0f" prints all digits, where tostring would
// shorten them.
TEST_F(ThingApiTest, CustomAttributeValuesTakeTheNumberForm)
{
    const struct Case
    {
        const char* value;
        const char* expected;
    } cases[] = {
        {"2^53", "9007199254740992"},          {"2^53 + 2", "9007199254740994"},
        {"2^63", "9223372036854775808"},       {"2^63 + 2^11", "9223372036854777856"},
        {"2^64", "9223372036854775808"},       {"-1", "18446744073709551616"},
        {"0/0", "9223372036854775808"},        {"12.9", "12"},
    };
    for(const Case& c : cases)
        EXPECT_EQ(run(std::string("local item = Item.create(100, 1) item:setCustomAttribute(70000, ") + c.value +
                      ") return string.format('%.0f', item:getCustomAttribute(4464))"),
                  c.expected)
            << c.value;
}

// The second chunk tries a bag in itself and then a loop over two items, where the box inside the
// bag is to take the bag. Both calls must fail and leave the contents alone, so the bag still
// holds one item and the box none.
TEST_F(ThingApiTest, ContainerItemListKeepsItsHoles)
{
    // Slots count from 0, the Lua list from 1, and table.maxn is used because # is not reliable
    // with holes. Removing slot 0 leaves a hole, "nil,102#2". The next item goes to the end rather
    // than into the hole, and slot 1 is then replaced: "nil,101,103#3". The slots -1, 3 and 2^31
    // lie outside and change nothing. Changes to the clone leave the bag as it was, and clearing
    // the bag leaves the clone's four slots.
    EXPECT_EQ(run(R"(
local bag, a, b, c = Item.create(100, 1), Item.create(101, 1), Item.create(102, 1), Item.create(103, 1)
local function ids(item)
  local list = {}
  local items = item:getContainerItems()
  for i = 1, table.maxn(items) do list[i] = items[i] and items[i]:getId() or "nil" end
  return table.concat(list, ",") .. "#" .. table.maxn(items)
end
bag:addContainerItem(a) bag:addContainerItem(b)
bag:removeContainerItem(0)
local holed = ids(bag) .. "," .. tostring(bag:getContainerItem(0))
bag:addContainerItem(c)
bag:addContainerItemIndexed(a, 1)
local replaced = ids(bag)
for _, slot in ipairs({ -1, 3, 2^31 }) do
  if bag:getContainerItem(slot) ~= nil then return "slot " .. slot end
  bag:removeContainerItem(slot) bag:addContainerItemIndexed(b, slot)
end
local unchanged = ids(bag)
local copy = bag:clone()
copy:addContainerItem(b) copy:removeContainerItem(1) copy:setCustomAttribute(1, 9) copy:setActionId(4)
local source = ids(bag) .. "," .. bag:getCustomAttribute(1) .. "," .. bag:getActionId()
bag:clearContainerItems()
return table.concat({ holed, replaced, unchanged, source, #bag:getContainerItems(),
                      table.maxn(copy:getContainerItems()) }, " "))"),
              "nil,102#2,nil nil,101,103#3 nil,101,103#3 nil,101,103#3,0,0 0 4");
    // A loop of contents is refused with an error the script can catch.
    EXPECT_EQ(run(R"(
local bag, box = Item.create(100, 1), Item.create(101, 1)
bag:addContainerItem(box)
local selfOk, selfError = pcall(function() bag:addContainerItem(bag) end)
local loopOk = pcall(function() box:addContainerItem(bag) end)
return table.concat({ tostring(selfOk), tostring(loopOk), #bag:getContainerItems(), #box:getContainerItems(),
                      tostring(string.find(selfError, "cannot be put into itself", 1, true) ~= nil) }, " "))"),
              "false false 1 0 true");
}

TEST_F(ThingApiTest, EffectAndMissileIds)
{
    // The first value of each list is the id before any is set. Ids keep 16 bits, so 65537 becomes
    // 1 and 2^32 - 1 becomes 65535. An id without a type becomes 0: here effects go up to 3 and
    // missiles up to 2, which is why setting 3 gives 3 for the effect and 0 for the missile.
    EXPECT_EQ(run(R"(
local result = {}
for _, class in ipairs({ Effect, Missile }) do
  local thing = class.create()
  local ids = { thing:getId() }
  for _, id in ipairs({ 0, 1, 65537, 2^32 - 1, 4, 3, 2 }) do thing:setId(id) ids[#ids + 1] = thing:getId() end
  result[#result + 1] = table.concat(ids, ",")
end
return table.concat(result, " "))"),
              "0,0,1,1,0,0,3,2 0,0,1,1,0,0,0,2");
}

TEST_F(ThingApiTest, MissileFlightLeavesTheMapOnTheClock)
{
    // Both times fit 150 ms times the square root of the distance: 4 tiles give 300, and 3 across
    // and 4 down make 5 tiles, which give 335.4, cut to 335.
    const struct Case
    {
        const char* to;
        int flight;
    } cases[] = {{"{x = 104, y = 100, z = 7}", 300}, {"{x = 103, y = 104, z = 7}", 335}};
    for(const Case& c : cases) {
        const MissilePtr missile = Missile::create();
        setGlobalObject("missile", missile);
        EXPECT_EQ(run(std::string("local from = {x = 100, y = 100, z = 7} missile:setId(1) missile:setPath(from, ") +
                      c.to + R"()
local s, d, p = missile:getSource(), missile:getDestination(), missile:getPosition()
return s.x .. "," .. d.x .. "," .. d.y .. "," .. p.x)"),
                  std::string("100,") + (c.flight == 300 ? "104,100" : "103,104") + ",100");
        // The path is set before the missile goes on the map, since its flight is timed from
        // there.
        g_map.addThing(missile, Position(100, 100, 7));
        // One millisecond before the end the missile must still be listed, and at the end it must
        // be gone. Moving the clock alone removes nothing; poll() runs what has become due.
        m_clock.advanceMillis(c.flight - 1);
        poll();
        EXPECT_TRUE(inFlight(missile)) << c.to;
        m_clock.advanceMillis(1);
        poll();
        EXPECT_FALSE(inFlight(missile)) << c.to;
    }
    // Far ends and a path to the source itself.
    EXPECT_EQ(run(R"(
local m = Missile.create()
local before = tostring(m:getSource()) .. tostring(m:getDestination())
m:setPath({x = -2^31, y = -2^31, z = 7}, {x = 2^31 - 1, y = 2^31 - 1, z = 7})
m:setPath({x = 5, y = 5, z = 7}, {x = 5, y = 5, z = 7})
return before .. m:getDestination().x)"),
              "nilnil5");
    run("missile = nil");
}

TEST_F(ThingApiTest, StaticTextMessagesAndTheirTimes)
{
    const StaticTextPtr text = StaticText::create();
    setGlobalObject("text", text);
    // The first message fixes the author and the mode, so Bob and mode 3 are refused. A coloured
    // message is a list of text and colour in pairs: an empty list and one of three entries are
    // refused, one pair is taken. The answers are turned into strings because table.concat does
    // not accept booleans.
    EXPECT_EQ(run(R"(
local answers = { text:addMessage("Ann", 1, "hi"),
                  text:addMessage("Bob", 1, "hi"),
                  text:addMessage("Ann", 3, "hi"),
                  text:addColoredMessage("Ann", 1, {}),
                  text:addColoredMessage("Ann", 1, { "a", "", "b" }),
                  text:addColoredMessage("Ann", 1, { "a", "#ff0000" }) }
for i = 1, #answers do answers[i] = tostring(answers[i]) end
return table.concat(answers, ","))"),
              "true,false,false,false,false,true");
    EXPECT_EQ(text->getMessageCount(), 2u);
    // Nine more messages join "hi" and "a", which makes eleven, the most a text holds. The next
    // one pushes out the oldest, so "a" becomes the first.
    for(int i = 3; i <= 11; ++i)
        run("text:addMessage('Ann', 1, 'message " + std::to_string(i) + "')");
    EXPECT_EQ(text->getMessageCount(), 11u);
    EXPECT_EQ(text->getFirstMessage()[0], "hi");
    run("text:addMessage('Ann', 1, 'twelfth')");
    EXPECT_EQ(text->getMessageCount(), 11u);
    EXPECT_EQ(text->getFirstMessage()[0], "a");

    // Messages stay 60 ms per character, at least 3 s; twice that in modes 3, 35 and 43.
    for(const int mode : {1, 3, 35, 43}) {
        // Each mode needs a new text, because an existing one refuses a message in another mode.
        const StaticTextPtr bubble = StaticText::create();
        setGlobalObject("bubble", bubble);
        EXPECT_EQ(run("return bubble:addMessage('Ann', " + std::to_string(mode) + ", string.rep('x', 60))"), "true");
        // 60 characters at 60 ms make 3600 ms, above the least time of 3 s, and the doubled modes
        // make 7200. The exact comparison needs a clock that does not move between adding the
        // message and reading the time.
        EXPECT_EQ(bubble->getFirstExpiry() - g_clock.millis(), mode == 1 ? 3600 : 7200) << mode;
    }
    // A font name that does not exist must not raise an error. The colour's four parts are joined
    // without separators: 0, 255, 0, 255.
    EXPECT_EQ(run(R"(
text:setText("direct") text:setColor("#00ff00") text:setFont("no-such-font")
local c = text:getColor()
return text:getText() .. "," .. c.r .. c.g .. c.b .. c.a)"),
              "direct,02550255");
    run("text = nil bubble = nil");
}

TEST_F(ThingApiTest, AnimatedTextGetters)
{
    const AnimatedTextPtr text = stdext::make_shared_object<AnimatedText>();
    text->setText("-25");
    text->setColor(Color::red);
    setGlobalObject("floating", text);
    // The offset starts at 0, 0, and red reads as 255, 0, 0, 255.
    EXPECT_EQ(run(R"(local o, c = floating:getOffset(), floating:getColor()
return floating:getText() .. "," .. o.x .. o.y .. "," .. c.r .. c.g .. c.b .. c.a)"),
              "-25,00,25500255");
    // The script holds the same object, so an offset set in C++ shows in its next read.
    text->setOffset(Point(3, -9));
    EXPECT_EQ(run("local o = floating:getOffset() return o.x .. ',' .. o.y"), "3,-9");
    run("floating = nil");
}
