/*
 * Compares the classes and singletons bound to Lua with the list in clientApiNames, then tries the
 * factories, the class names that objects report, and the bound functions with odd arguments. The
 * list is Lua source, so the tests paste it into their chunks; loadNames also prepares it for the
 * check of names and bases. Objects that scripts cannot make come from objectsMadeInCode and reach
 * Lua as globals. Most chunks return a string that names what went wrong, so an empty result is a
 * pass.
 */
#include "clientapinames.h"
#include "clientluatest.h"
#include "oddargsweep.h"
#include "support/luaapicheck.h"

#include <client/things/animatedtext.h>
#include <client/things/container.h>
#include <client/things/localplayer.h>
#include <client/things/monster.h>
#include <client/things/npc.h>
#include <client/ui/uimapanchorlayout.h>

namespace {

// The names data, its classes' statics counted among their own names; the
// owners marked unregistered are left out and listed in `present` when found.
std::string loadNames()
{
    // The list is a chunk that returns a table, and wrapping it in a function lets more code
    // follow that return. Setting an entry to nil during the pairs loop is allowed in Lua, while
    // adding one would not be. Both `names` and `present` are locals, so a chunk that uses them
    // must begin with this text.
    return "local names = (function() " + std::string(clientApiNames) + " end)()\n" + R"(
local present = {}
for _, kind in ipairs({"singletons", "classes"}) do
  for name, entry in pairs(names[kind]) do
    if entry.unregistered then
      if _G[name] ~= nil then present[#present + 1] = name end
      names[kind][name] = nil
    end
  end
end
for _, class in pairs(names.classes) do
  local all = {}
  for _, n in ipairs(class.statics) do all[#all + 1] = n end
  for _, n in ipairs(class.methods) do all[#all + 1] = n end
  class.methods = all
end
)";
}

// Objects scripts cannot make, with the class each answers with.
std::vector<std::pair<std::string, LuaObjectPtr>> objectsMadeInCode()
{
    // Each call makes new objects. The caller's list keeps them alive while the script uses them
    // as globals.
    return {
        {"Player", stdext::make_shared_object<Player>()},
        {"Npc", stdext::make_shared_object<Npc>()},
        {"Monster", stdext::make_shared_object<Monster>()},
        {"LocalPlayer", stdext::make_shared_object<LocalPlayer>()},
        {"Container", stdext::make_shared_object<Container>(1, 8, "bag", nullptr, false, false, false, 0, 0)},
        {"AnimatedText", stdext::make_shared_object<AnimatedText>()},
        {"UIMapAnchorLayout", stdext::make_shared_object<UIMapAnchorLayout>(nullptr)},
    };
}

} // namespace

TEST_F(ClientLuaTest, EveryOwnerHasItsOwnNamesAndBase)
{
    EXPECT_EQ(run(loadNames() + luaApiCheckCall("names")), "");
    EXPECT_EQ(run(loadNames() + "return table.concat(present, ',')"), "");
    // Besides its own table, each listed class needs two global tables, one with the suffix
    // _fieldmethods and one with _mt. The result is sorted because pairs gives no fixed order.
    EXPECT_EQ(run(loadNames() + R"(
local missing = {}
for name in pairs(names.classes) do
  for _, suffix in ipairs({"_fieldmethods", "_mt"}) do
    if type(_G[name .. suffix]) ~= "table" then missing[#missing + 1] = name .. suffix end
  end
end
table.sort(missing)
return table.concat(missing, ",")
)"),
              "");
}

TEST_F(ClientLuaTest, FactoriesMakeDistinctObjectsReleasedWithTheirLastReference)
{
    // rawget picks only classes with a factory of their own, since a plain lookup would also find
    // one inherited from a base. For each, two calls must give two objects of that class, and
    // extra arguments must not matter. A failure returns its text at once; otherwise the result is
    // the number of factories, so adding or losing one changes the 18.
    EXPECT_EQ(run(R"(
local made = {}
for name, class in pairs((function() )" + std::string(clientApiNames) + R"( end)().classes) do
  for _, static in ipairs(class.statics) do
    if static == "create" and _G[name] and rawget(_G[name], "create") then
      local a, b = _G[name].create(1, 2, 3), _G[name].create()
      if a == b or a:getClassName() ~= name then return name .. " made " .. tostring(a) end
      -- Item.create reads its arguments; the factories take none.
      if name ~= "Item" then
        local viaMethod = a.create(a)
        if viaMethod == a or viaMethod:getClassName() ~= name then return name .. " by method syntax" end
        if viaMethod.destroy then viaMethod:destroy() end
      end
      -- Widgets and their layouts hold each other until destroyed.
      if a.destroy then a:destroy() b:destroy() end
      made[#made + 1] = name
    end
  end
end
return #made
)"),
              "18");
    // Player and LocalPlayer have no factory of their own and find Creature's through their bases,
    // so what it makes is a plain Creature.
    EXPECT_EQ(run("return tostring(Player.create == Creature.create) .. tostring(LocalPlayer.create == Creature.create) "
                  ".. LocalPlayer.create():getClassName()"),
              "truetrueCreature");
    EXPECT_EQ(run("return tostring(Thing.create) .. tostring(AnimatedText.create) .. tostring(ItemType.create) .. "
                  "tostring(Tile.create)"),
              "nilnilnilnil");
    // A weak table does not keep its values alive. The use count of 1 shows that the script's
    // object holds the only reference, so collecting it must empty the entry.
    EXPECT_EQ(run(R"(
local weak = setmetatable({}, {__mode = "v"})
weak[1] = Town.create()
local count = weak[1]:getUseCount()
collectgarbage() collectgarbage()
return count .. "," .. tostring(weak[1]))"),
              "1,nil");
}

TEST_F(ClientLuaTest, ObjectsMadeInCodeAnswerWithTheirOwnClass)
{
    const auto objects = objectsMadeInCode();
    for(const auto& [name, object] : objects) {
        // The name must be that of the object's real class, although the list holds it as a
        // LuaObjectPtr.
        setGlobalObject("object", object);
        EXPECT_EQ(run("return object:getClassName()"), name);
        run("object = nil");
    }
    // Lookup climbs the bases: LocalPlayer, Player, Creature, Thing, LuaObject.
    EXPECT_EQ(run(R"(
Thing.testBaseRow = function() return "thing" end
local answer = LocalPlayer.testBaseRow() .. "," .. tostring(rawget(LocalPlayer, "testBaseRow"))
Thing.testBaseRow = nil
return answer)"),
              "thing,nil");
}

TEST_F(ClientLuaTest, OddArgumentsReachStaticsAndObjectFunctionsSafely)
{
    const auto objects = objectsMadeInCode();
    // The owners are written as Lua source, and each entry refers to its object by the name of a
    // global, sweepObject0 and so on.
    std::string owners = "local owners = {\n";
    for(size_t i = 0; i < objects.size(); ++i) {
        setGlobalObject("sweepObject" + std::to_string(i), objects[i].second);
        owners += "{ name = '" + objects[i].first + "', object = sweepObject" + std::to_string(i) +
                  ", luaObject = true },\n";
    }
    // A bound class is listed once without an object, so its functions get the odd values in the
    // first place too, and once more with an object if it has its own factory. The mark `made`
    // tells the clean-up which objects to destroy.
    owners += R"(}
-- Run on purpose elsewhere: a login connects, and the connection holds its protocol.
local skips = { ProtocolGame = { login = true } }
for name, class in pairs((function() )" + std::string(clientApiNames) + R"( end)().classes) do
  if _G[name] then
    owners[#owners + 1] = { name = name }
    local object = rawget(_G[name], "create") and _G[name].create()
    if object then
      owners[#owners + 1] = { name = name, object = object, luaObject = true, made = true, skip = skips[name] }
    end
  end
end
)";
    // The sweep reads its owners from "...", so it is wrapped in a function that is called with
    // them. Each function it does not skip gets 17 calls: one without arguments and one for each
    // of the 16 odd values.
    const std::string calls =
        run(owners + "local calls = (function(...) " + oddArgumentSweepScript + " end)(owners)\n" +
            // A widget and its layout hold each other until the widget is destroyed.
            "for _, o in ipairs(owners) do if o.made and o.object.destroy then o.object:destroy() end end\n"
            "return calls");
    // atoi gives 0 for a text that does not start with a number, so an error message fails here as
    // well as a sweep that called nothing.
    EXPECT_GT(std::atoi(calls.c_str()), 0) << calls;
    run("for i = 0, 5 do _G['sweepObject' .. i] = nil end collectgarbage()");
}
