/*
 * Checks the Lua bindings of thing types, the type registry and the sprite manager against small
 * files written by the tests themselves. One .dat file gives each attribute its own item type, so
 * a getter that reads the wrong attribute shows up as a wrong answer on some type. The Lua chunks
 * compare values through expect, and the C++ side compares what check or run returns. The fixture
 * only writes that file, so a test that needs it must call loadDat first.
 */
#include "worldapitest.h"

#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"

#include <client/things/thingtypemanager.h>

#include <string>
#include <vector>

namespace {

using datwriter::Attribute;

// The low 16 bits, 0xC0DE or 49374, are what the registry test expects as the content revision.
constexpr uint32_t Signature = 0x4A10C0DE;

// Items 100 to 138: one per attribute 0 to 37, then 254, each alone in its
// type; 139 holds both writable attributes; 140 has none.
std::string oneAttributeFile()
{
    // Ids follow push order from 100, so attribute n lands on item 100 + n. Inserting an entry
    // anywhere but the end shifts the ids that the Lua chunks hard-code.
    datwriter::File file;
    file.signature = Signature;
    for(int attr = 0; attr <= 37; ++attr) {
        // Attributes with a payload need their own case, with values that differ where getters
        // could be confused: writable 40 against writable once 60, for example. The rest are
        // written as bare flags.
        switch(attr) {
            case ThingAttrGround: file.items.push_back({{Attribute::u16(attr, 150)}}); break;
            case ThingAttrWritable: file.items.push_back({{Attribute::u16(attr, 40)}}); break;
            case ThingAttrWritableOnce: file.items.push_back({{Attribute::u16(attr, 60)}}); break;
            // Intensity comes first, then color: the getters are expected to give color 180 and
            // intensity 3.
            case ThingAttrLight: file.items.push_back({{Attribute::light(attr, 3, 180)}}); break;
            case ThingAttrDisplacement: file.items.push_back({{Attribute::displacement(attr, 8, 6)}}); break;
            case ThingAttrElevation: file.items.push_back({{Attribute::u16(attr, 8)}}); break;
            // 0x123 is 291, which does not fit in one byte, so a getter that cut the value to 8
            // bits would give 35.
            case ThingAttrMinimapColor: file.items.push_back({{Attribute::u16(attr, 0x123)}}); break;
            case ThingAttrLensHelp: file.items.push_back({{Attribute::u16(attr, 1100)}}); break;
            case ThingAttrCloth: file.items.push_back({{Attribute::u16(attr, 5)}}); break;
            case ThingAttrUsable: file.items.push_back({{Attribute::u16(attr, 7)}}); break;
            // The two ids are trade-as 2400 and show-as 2401; the last two numbers are the
            // vocation restriction 1 and the required level 20.
            case ThingAttrMarket: file.items.push_back({{Attribute::market(attr, 3, 2400, 2401, "sword", 1, 20)}}); break;
            default: file.items.push_back({{Attribute::flag(uint8_t(attr))}}); break;
        }
    }
    // The loop stops at item 137, so this one becomes 138, the id that typeOf in the flag test
    // maps attribute 254 to.
    file.items.push_back({{Attribute::flag(ThingAttrChargeable)}});
    // Both attributes set a maximum text length; the test expects 60, the writable-once value, to
    // be the answer.
    file.items.push_back({{Attribute::u16(ThingAttrWritable, 40), Attribute::u16(ThingAttrWritableOnce, 60)}});
    datwriter::FrameGroup group;
    // Two patterns across give item 140 two sprites, ids 1 and 2, and make 0 and 1 the valid
    // values of the second getExactSize argument.
    group.patternX = 2;
    file.items.push_back({{}, {group}});
    return datwriter::fileBytes(file, datwriter::Layout::of(860, true, false, false));
}

class ThingTypeApiTest : public WorldApiTest
{
protected:
    void SetUp() override
    {
        WorldApiTest::SetUp();
        writeFile("/api.dat", oneAttributeFile());
    }
};

} // namespace

// Pins the answers of a type that no file has filled: category 4, size -1 by -1, light color 215
// with intensity 0, and zeros elsewhere. The market text is an empty name followed by five zero
// fields. The loop finds flag methods by name prefix, so a newly bound "is" or "has" method is
// covered without editing the list; hasAttribute is left out there because it needs an argument,
// and is tried with 0 to 255 instead.
TEST_F(ThingTypeApiTest, AFactoryTypeAnswersItsDefaults)
{
    EXPECT_EQ(check(R"(
local t = ThingType.create()
local s, d, l = t:getSize(), t:getDisplacement(), t:getLight()
expect("values", table.concat({t:getId(), t:getCategory(), s.width, s.height, t:getWidth(), t:getHeight(), d.x, d.y,
  t:getDisplacementX(), t:getDisplacementY(), t:getRealSize(), t:getLayers(), t:getNumPatternX(), t:getNumPatternY(),
  t:getNumPatternZ(), t:getAnimationPhases(), t:getElevation(), #t:getSprites(), t:getGroundSpeed(),
  t:getMaxTextLength(), t:getMinimapColor(), t:getLensHelp(), t:getClothSlot(), l.color, l.intensity,
  t:getExactSize(0, 0, 0, 0, 0), t:getExactSize(1, 2, 3, 4, 5)}, ","),
  "0,4,-1,-1,-1,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,215,0,0,0")
expect("light fields", keys(l), "color,intensity")
local m = t:getMarketData()
expect("market", m.name .. m.category .. m.tradeAs .. m.showAs .. m.restrictVocation .. m.requiredLevel, "00000")
for name, f in pairs(ThingType) do
  if type(f) == "function" and (name:find("^is") or name:find("^has") or name == "blockProjectile") and name ~= "hasAttribute" then
    expect(name, f(t), false)
  end
end
for n = 0, 255 do if t:hasAttribute(n) then expect("hasAttribute " .. n, true, false) end end
)"),
              "");
}

// Crosses the 39 flag methods with the 39 single-attribute types: a method must answer true on its
// own type and false on the other 38. In the Lua table only 0 and 254 have explicit keys; the
// names between them are numbered 1 to 37 by position, so their order must match the attribute
// numbers. The values helper then reads ten getters at once, which shows that a payload reaches
// its own getter and leaves the others at their defaults, such as light color 215. The setPathable
// calls come last because they change the loaded type.
TEST_F(ThingTypeApiTest, EachFlagTestAndValueGetterReadsItsOwnAttribute)
{
    EXPECT_EQ(check(R"(
expect("load", g_things.loadDat("/api.dat"), true)
local flags = { [0] = "isGround", "isGroundBorder", "isOnBottom", "isOnTop", "isContainer", "isStackable",
  "isForceUse", "isMultiUse", "isWritable", "isWritableOnce", "isFluidContainer", "isSplash", "isNotWalkable",
  "isNotMoveable", "blockProjectile", "isNotPathable", "isPickupable", "isHangable", "isHookSouth", "isHookEast",
  "isRotateable", "hasLight", "isDontHide", "isTranslucent", "hasDisplacement", "hasElevation", "isLyingCorpse",
  "isAnimateAlways", "hasMiniMapColor", "hasLensHelp", "isFullGround", "isIgnoreLook", "isCloth", "isMarketable",
  "isUsable", "isWrapable", "isUnwrapable", "isTopEffect", [254] = "isChargeable" }
local function typeOf(attr) return g_things.getThingType(attr == 254 and 138 or 100 + attr, 0) end
for attr in pairs(flags) do
  local t = typeOf(attr)
  expect("own " .. attr, t:hasAttribute(attr), true)
  for other, name in pairs(flags) do expect(name .. " of " .. attr, t[name](t), other == attr) end
end
local function values(t)
  local l = t:getLight()
  return table.concat({t:getGroundSpeed(), t:getMaxTextLength(), l.color, l.intensity, t:getMinimapColor(),
                       t:getLensHelp(), t:getClothSlot(), t:getElevation(), t:getDisplacementX(), t:getDisplacementY()}, ",")
end
expect("ground", values(typeOf(0)), "150,0,215,0,0,0,0,0,0,0")
expect("writable", values(typeOf(8)), "0,40,215,0,0,0,0,0,0,0")
expect("writable once", values(typeOf(9)), "0,60,215,0,0,0,0,0,0,0")
expect("both writables", g_things.getThingType(139, 0):getMaxTextLength(), 60)
expect("light", values(typeOf(21)), "0,0,180,3,0,0,0,0,0,0")
expect("displacement", values(typeOf(24)), "0,0,215,0,0,0,0,0,8,6")
expect("elevation", values(typeOf(25)), "0,0,215,0,0,0,0,8,0,0")
expect("minimap", values(typeOf(28)), "0,0,215,0,291,0,0,0,0,0")
expect("lens help", values(typeOf(29)), "0,0,215,0,0,1100,0,0,0,0")
expect("cloth", values(typeOf(32)), "0,0,215,0,0,0,5,0,0,0")
local m = typeOf(33):getMarketData()
expect("market", table.concat({m.category, m.name, m.requiredLevel, m.restrictVocation, m.showAs, m.tradeAs}, ","),
       "3,sword,20,1,2401,2400")
-- Both registrations of getClothSlot answer alike; 256 narrows to 0.
local ground, chargeable = typeOf(0), typeOf(254)
expect("254", chargeable:hasAttribute(254), chargeable:isChargeable())
expect("256", ground:hasAttribute(256), ground:isGround())
expect("256 off", chargeable:hasAttribute(256), false)
-- The ground type's table ends after slot 0: nothing past it reads as set.
expect("short table", ground:hasAttribute(254) or ground:isChargeable() or ground:isCloth(), false)
expect("short value", ground:getClothSlot() + ground:getLensHelp(), 0)
local pathable = typeOf(15)
pathable:setPathable(true)
expect("set pathable", pathable:isNotPathable(), false)
pathable:setPathable(false)
expect("unset pathable", pathable:isNotPathable(), true)
)"),
              "");
}

// Writing 99 into the returned table must not reach the type, so a second call still gives 1. The
// size calls each put at least one argument out of range. The case 1, -2 matters because a flat
// index such as layer * 2 + x would come to 0, a valid slot, so a check on the final index alone
// would miss it. The 2^31 case is one more than a signed 32-bit integer can hold.
TEST_F(ThingTypeApiTest, SpritesComeAsACopyAndOutOfRangeFramesMeasureNothing)
{
    EXPECT_EQ(check(R"(
g_things.loadDat("/api.dat")
local t = g_things.getThingType(140, 0)
local sprites = t:getSprites()
expect("sprites", table.concat(sprites, ","), "1,2")
sprites[1] = 99
expect("copy", t:getSprites()[1], 1)
for _, args in ipairs({{0, 0, 0, 0, 1}, {0, 0, 0, 0, -1}, {0, 2, 0, 0, 0}, {1, -2, 0, 0, 0}, {-1, 0, 0, 0, 0},
                       {0, 0, -1, 0, 0}, {0, 0, 0, -1, 0}, {2^31, 2^31, 2^31, 2^31, 0}}) do
  expect("exact size " .. table.concat(args, ","), t:getExactSize(unpack(args)), 0)
end
)"),
              "");
}

// The 141 types are ids 0 to 140, counting the slots below the first item id, 100. An unknown
// category gives an empty list from findThingTypeByAttr but raises an error from getThingTypes.
// Ids narrow to 16 bits, so 65636 finds item 100. The failed load comes last because it drops the
// loaded state, signature and revision included.
TEST_F(ThingTypeApiTest, RegistryFlagsSignatureAndLookups)
{
    EXPECT_EQ(check(R"(
expect("good", g_things.loadDat("/api.dat"), true)
expect("loaded", g_things.isDatLoaded(), true)
expect("signature", g_things.getDatSignature(), 0x4A10C0DE)
expect("revision", g_things.getContentRevision(), 0x4A10C0DE % 65536)
local categories = g_things.getMarketCategories()
expect("categories", table.concat(categories, ","), "3")
categories[1] = 9
expect("categories copy", g_things.getMarketCategories()[1], 3)
expect("by attribute", #g_things.findThingTypeByAttr(33, 0), 1)
expect("attribute category", #g_things.findThingTypeByAttr(4, 7), 0)
fails("types category", function() g_things.getThingTypes(4) end, "invalid thing type category 4")
expect("types", #g_things.getThingTypes(0), 141)
expect("id 16 bits", g_things.getThingType(65536 + 100, 0):getId(), 100)
expect("bad", g_things.loadDat("/missing.dat"), false)
expect("not loaded", g_things.isDatLoaded(), false)
expect("no signature", g_things.getDatSignature() + g_things.getContentRevision(), 0)
)"),
              "");
}

TEST_F(ThingTypeApiTest, MarketCategoriesAscendOnce)
{
    datwriter::File file;
    // The input is unsorted and holds 7 twice, so the expected 1,3,7 proves both the ordering and
    // the removal of duplicates.
    for(uint16_t category : {7, 3, 7, 1})
        file.items.push_back({{Attribute::market(ThingAttrMarket, category, 0, 0, "ware", 0, 0)}});
    writeFile("/market.dat", datwriter::fileBytes(file, datwriter::Layout::of(860, true, false, false)));
    EXPECT_EQ(run("g_things.loadDat('/market.dat') return table.concat(g_things.getMarketCategories(), ',')"), "1,3,7");
}

TEST_F(ThingTypeApiTest, ItemDefinitionsAloneMarkTheItemTypesLoaded)
{
    // Restarting the registry drops whatever set-up loaded, so the first reading is false and only
    // the XML can turn it true.
    g_things.terminate();
    g_things.init();
    writeFile("/items.xml", R"(<?xml version="1.0"?><items><item id="100" name="axe"/></items>)");
    // The left reading has to happen before the inner function loads the XML; the result shows the
    // flag on both sides of that load.
    EXPECT_EQ(run("return tostring(g_things.isVkbLoaded()) .. ',' .. tostring((function() g_things.loadXml('/items.xml') "
                  "return g_things.isVkbLoaded() end)())"),
              "false,true");
}

// The count depends on the mode: three classic sprites count as 0 once HD mode is on. After unload
// the count and signature are 0, yet isLoaded is expected to stay true, so it cannot be used to
// tell whether sprites are present.
TEST_F(ThingTypeApiTest, SpriteCountsFollowTheModeAndUnload)
{
    sprwriter::ClassicSprite sprite;
    // A single one-pixel run is enough, since only the count and the signature are checked; the
    // signature 0x5150A7E reads back as 85265022 in decimal.
    sprite.data = sprwriter::runs({{0, {{1, 2, 3, 255}}}});
    writeFile("/api.spr", sprwriter::classicFile(0x5150A7E, {sprite, sprite, sprite}));
    EXPECT_EQ(check(R"(
expect("load", g_sprites.loadSpr("/api.spr"), true)
expect("counts", g_sprites.getSpritesCount() .. "," .. g_sprites.getSprSignature(), "3,85265022")
g_sprites.setHDMode(true)
expect("hd count", g_sprites.getSpritesCount(), 0)
g_sprites.setHDMode(false)
g_sprites.unload()
expect("unloaded", g_sprites.getSpritesCount() .. "," .. g_sprites.getSprSignature() .. "," .. tostring(g_sprites.isLoaded()),
       "0,0,true")
g_sprites.setHDMode(true)
expect("unloaded hd", g_sprites.getSpritesCount(), 0)
)"),
              "");
}
