#include "oddargsweep.h"
#include "worldapitest.h"

#include <client/things/thingtypemanager.h>

using namespace testthings;

// The owners of the game's data and world called with odd arguments, in the
// test world's temporary folder (the write directory), over a tile with a
// stack and a loaded thing type.
TEST_F(WorldApiTest, OddArgumentsReachTheWorldOwnersSafely)
{
    const Position here(100, 100, 7);
    g_map.setCentralPosition(here);
    g_map.addThing(Item::create(Ground), here);
    g_map.addThing(Item::create(Common), here);
    setGlobalObject("sweepTile", g_map.getTile(here));
    setGlobalObject("sweepType", g_things.getThingType(Ground, ThingCategoryItem));
    const std::string calls = run(R"(
local owners = {}
for _, name in ipairs({"g_things", "g_sprites", "g_map", "g_houses", "g_towns", "g_creatures"}) do
  owners[#owners + 1] = { name = name }
end
owners[#owners + 1] = { name = "Tile", object = sweepTile }
owners[#owners + 1] = { name = "ThingType", object = sweepType }
for _, name in ipairs({"House", "Spawn", "Town", "CreatureType"}) do
  owners[#owners + 1] = { name = name, object = _G[name].create() }
end
return (function(...) )" + std::string(oddArgumentSweepScript) +
                                  R"( end)(owners))");
    EXPECT_GT(std::atoi(calls.c_str()), 3000) << calls;
    run("sweepTile = nil sweepType = nil collectgarbage() return 1");
}
