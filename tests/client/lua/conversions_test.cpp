/*
 * Checks what becomes of values that cross between Lua and C++ in either direction, using the `t`
 * functions registered by the shared environment. A single chunk runs the cases and gathers the
 * mismatches in `problems`, so one run reports them together instead of stopping at the first. It
 * goes from plain numbers through structs and outfits to objects and containers. The outfit cases
 * depend on game features, which are state of g_game and not of the test: the chunk switches them
 * off, on, and off again, so their order matters and a case placed between the loops sees the
 * setting of the loop before it.
 */
#include "clientluatest.h"
#include "luachecks.h"

// Each case calls a test binding and compares what comes back; the chunk
// answers "" or the cases that differ.
TEST_F(ClientLuaTest, ValueConversionsBothWays)
{
    // Narrowing keeps the low bits: uint8 300 gives 300 - 256 = 44, healthBar 257 gives 1 and
    // manaBar -1 gives 255. Fractions are cut, not rounded: 7.9 becomes 7, -7.9 becomes -7, and
    // the colour part 0.5 * 255 = 127.5 becomes 127. 2^53 + 1 has no double of its own, so the
    // text ends in 992, not 993. An outfit's shader is read with the features off but not pushed
    // back. In directions, "x" and {} are dropped while "2" counts as a number, so five entries
    // come back as 1,3,2.
    EXPECT_EQ(run(std::string(luaCheckHelpers) + R"(

expect("position", table.concat({t.position({x = 100, y = 200})}, ","), "100,200,0")
expect("position z", select(3, t.position({x = 1, y = 2, z = 65537})), 1)
fails("position nil", function() t.position(nil) end, "attempt to cast a 'nil' lua value to 'class Position'")
fails("position number", function() t.position(5) end, "'number' lua value to 'class Position'")
expect("invalid position", t.pushPosition(65535, 65535, 255), nil)
expect("position 7", keys(t.pushPosition(65535, 65535, 7)), "x,y,z")
expect("bool 0", t.bool(0), true)
expect("bool nil", t.bool(nil), false)
expect("string 12", t.string(12), "12")
expect("string table", t.string({}), "")
expect("int string", t.int("7"), 7)
expect("int 7.9", t.int(7.9), 7)
expect("int -7.9", t.int(-7.9), -7)
fails("int true", function() t.int(true) end, "attempt to cast a 'boolean' lua value to 'int'")
expect("uint8 300", t.uint8(300), 44)
expect("u64 2^53+1", t.u64(2^53 + 1), "9007199254740992")
expect("u64 2^63", t.u64(2^63), "9223372036854775808")
expect("u64 2^63+2^12", t.u64(2^63 + 2^12), "9223372036854779904")
local c = t.color()
expect("color", table.concat({c.r, c.g, c.b, c.a}, ","), "255,127,0,255")
local l = t.light()
expect("light", l.color .. "," .. l.intensity, "215,0")
local m = t.market()
expect("market", table.concat({m.category, m.name, m.requiredLevel, m.restrictVocation, m.showAs, m.tradeAs}, ","),
       "3,sword,20,1,2400,2401")

local i = t.imbuement(false)
expect("imbuement keys", keys(i),
       "cost,description,duration,group,id,imageId,name,premiumOnly,protectionCost,sources,successRate")
expect("imbuement values", table.concat({i.id, i.name, i.imageId, tostring(i.premiumOnly), i.cost, i.successRate,
                                         i.protectionCost, i.description, i.group}, ","),
       "3000000000,Vampirism,65535,true,4000000000,255,0,,")
expect("imbuement without sources", type(i.sources) .. "," .. tostring(next(i.sources)), "table,nil")
local s = t.imbuement(true).sources
expect("imbuement sources", #s, 2)
expect("source without item", keys(s[1]) .. "," .. s[1].description, "description,from nowhere")
expect("source with item", s[2].item:getClassName() .. "," .. s[2].description, "Item,from a rat")

-- outfits, every feature off, then on
for _, f in ipairs({12, 44, 104, 106, 113}) do t.setFeature(f, false) end
local o = t.outfit({type = 130, head = 1, body = 2, legs = 3, feet = 4, addons = 3, mount = 9, healthBar = 2})
expect("outfit keys", keys(o), "auxType,body,feet,head,legs,type")
expect("outfit type", o.type .. "," .. o.head .. "," .. o.feet, "130,1,4")
expect("outfit category", t.outfitCategory({type = 130}), 1)
expect("outfit aux", t.outfitCategory({auxType = 3031}), 0)
expect("outfit aux type", t.outfit({auxType = 3031}).type, 0)
expect("outfit shader off", t.outfitShader({shader = "glow"}), "glow")
expect("outfit shader not pushed", t.outfit({shader = "glow"}).shader, nil)
for _, v in ipairs({"'string'", "'number'", "'nil'"}) do
  local arg = ({["'string'"] = "x", ["'number'"] = 3})[v]
  fails("outfit " .. v, function() t.outfit(arg) end, v .. " lua value to 'class Outfit'")
end
for _, f in ipairs({12, 44, 104, 106, 113}) do t.setFeature(f, true) end
o = t.outfit({addons = 3, mount = 9, wings = 5, aura = 6, shader = "glow", healthBar = 257, manaBar = -1})
expect("outfit all", table.concat({o.addons, o.mount, o.wings, o.aura, o.shader, o.healthBar, o.manaBar}, ","),
       "3,9,5,6,glow,1,255")
for _, f in ipairs({12, 44, 104, 106, 113}) do t.setFeature(f, false) end

-- objects and containers
expect("creature as item", t.item(Creature.create()), "null")
expect("nil as item", t.item(nil), "null")
fails("number as item", function() t.item(1) end,
      "'number' lua value to 'class stdext::shared_object_ptr<class Item>'")
local tm = t.tupleMap()
expect("tuple map", tm[1][1] .. tm[1][2] .. tm[3][1] .. tm[3][2], "a2b4")
expect("set", table.concat(t.set(), ","), "-2,0,5,9")
local h = t.holes()
expect("hole", tostring(h[2]) .. "," .. h[1]:getClassName() .. "," .. h[3]:getClassName(), "nil,Creature,Creature")
local count = 0
for k, v in pairs(t.positionMap()) do
  count = count + 1
  expect("position key", v, k.x == 1 and 10 or 20)
end
expect("position map", count, 2)
expect("directions", table.concat(t.directions({1, "x", 3, {}, "2"}), ","), "1,3,2")
fails("directions nil", function() t.directions(nil) end, "'nil' lua value to")
return table.concat(problems, "\n")
)"),
              "");
}
