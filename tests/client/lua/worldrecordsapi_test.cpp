/*
 * Drives houses, spawns, towns, creature types and their managers from Lua, then checks from C++
 * what only shows there: log messages, files on disk and creatures on the map. Most tests put
 * their cases in one chunk, where each step builds on the state left by the one before, so the
 * order of lines matters. Expected values are often several results joined into one string. The
 * fixture supplies a monster index with a single rat, which the spawn file test needs before any
 * spawn can load.
 */
#include "worldapitest.h"

#include <client/map/creaturemanager.h>
#include <client/map/housemanager.h>

#include <filesystem>

using namespace testthings;

namespace {

class WorldRecordsApiTest : public WorldApiTest
{
protected:
    void SetUp() override
    {
        // The base fixture prepares the folder and restarts PhysicsFS, so it has to run before
        // anything is written below m_dir.
        WorldApiTest::SetUp();
        std::filesystem::create_directories(m_dir / "data");
        writeFile("/data/monsters/rat.xml", R"(<monster name="rat"><look type="1"/></monster>)");
        // The entry gives no extension; "rat" resolves to rat.xml beside the index.
        writeFile("/data/monsters/monsters.xml", R"(<monsters><m file="rat"/></monsters>)");
    }
};

} // namespace

TEST_F(WorldRecordsApiTest, FactoriesStartEmpty)
{
    // The joined strings read left to right: "0,,0,0,0nilnil" is id 0, an empty name, town, size
    // and rent 0, then no entry and no tile. A town keeps one position under two names, so what
    // setTemplePos stores is read by getPos, and the other way round.
    EXPECT_EQ(check(R"(
local h, s, t, c = House.create(), Spawn.create(), Town.create(), CreatureType.create()
expect("house", table.concat({h:getId(), h:getName(), h:getTownId(), h:getSize(), h:getRent()}, ",") ..
       tostring(h:getEntry()) .. tostring(h:getTile({x = 1, y = 1, z = 7})), "0,,0,0,0nilnil")
expect("spawn", s:getRadius() .. tostring(s:getCenterPos()) .. #s:getCreatures(), "0nil0")
expect("town", t:getId() .. t:getName() .. tostring(t:getPos()) .. tostring(t:getTemplePos()), "0nilnil")
local o = c:getOutfit()
expect("creature type", c:getName() .. c:getSpawnTime() .. "," .. o.type .. "," .. o.head, "0,128,0")
t:setTemplePos({x = 1, y = 2, z = 3})
expect("temple", t:getPos().x .. t:getPos().y .. t:getPos().z, "123")
t:setPos({x = 4, y = 5, z = 6})
expect("pos", t:getTemplePos().x .. t:getTemplePos().y .. t:getTemplePos().z, "456")
h:setEntry({x = 9, y = 8, z = 7})
expect("entry", h:getEntry().x, 9)
h:setTile(nil)
expect("nil tile", h:getTile({x = 65535, y = 65535, z = 255}), nil)
)"),
              "");
}

TEST_F(WorldRecordsApiTest, DoorsTakeIdsAndRemovalChecksThem)
{
    // Ids count up from 0, so the two doors get 0 and 1, and the nil door between them uses none
    // up. The "max id" in the message is the number of ids given out, one past the highest.
    // Removing a door doesn't lower it: id 1 can be removed twice, and id 2 is refused with max id
    // 2. With 257 doors the ids 0 to 255 are used up and the last door gets none, so 256 is
    // refused.
    EXPECT_EQ(check(R"(
local h = House.create()
fails("no doors", function() h:removeDoor(Item.create(100, 1)) end,
      "Failed to remove door of id 0 (would overflow), max id: 0")
local first, second = Item.create(103, 1), Item.create(103, 1)
h:addDoor(first)
h:addDoor(nil)
h:addDoor(second)
h:removeDoorById(1)
h:removeDoorById(1)
fails("past the count", function() h:removeDoorById(2) end, "Failed to remove door of id 2 (would overflow), max id: 2")
h:removeDoor(first)
h:removeDoor(nil)
local many = House.create()
for i = 1, 257 do many:addDoor(Item.create(103, 1)) end
many:removeDoorById(255)
fails("257th", function() many:removeDoorById(256) end, "Failed to remove door of id 256 (would overflow), max id: 256")
)"),
              "");
    EXPECT_TRUE(logged("no door id is left"));
}

TEST_F(WorldRecordsApiTest, SpawnRadiusRules)
{
    // The spawn without a centre is tried at this position too; its refusal shows that a spawn
    // doesn't fall back on the map's centre.
    g_map.setCentralPosition(Position(100, 100, 7));
    // placed answers how many creatures a call added, 1 or 0. An unset centre acts as x and y
    // 65535, and an unset radius as 0, which accepts the centre alone. Radius -1 accepts any
    // distance. Otherwise each axis is compared by itself: with radius 2 around 100,100 the corner
    // 102,98 is in, while 103,100 is 3 away and out. Removing a creature from the spawn leaves the
    // one already placed on the map.
    EXPECT_EQ(check(R"(
local rat = CreatureType.create()
rat:setName("rat")
local function placed(spawn, x, y)
  local before = #spawn:getCreatures()
  spawn:addCreature({x = x, y = y, z = 7}, rat)
  return #spawn:getCreatures() - before
end
local unset = Spawn.create()
expect("no centre", placed(unset, 100, 100) .. placed(unset, 65535, 65535), "01")
local centred = Spawn.create()
centred:setCenterPos({x = 100, y = 100, z = 7})
expect("radius unset", placed(centred, 101, 100) .. placed(centred, 100, 100), "01")
local any = Spawn.create()
any:setCenterPos({x = 100, y = 100, z = 7})
any:setRadius(-1)
expect("radius -1", placed(any, 5000, 3), 1)
local two = Spawn.create()
two:setCenterPos({x = 100, y = 100, z = 7})
two:setRadius(2)
expect("radius 2", placed(two, 102, 98) .. placed(two, 103, 100), "10")
two:addCreature({x = 101, y = 101, z = 7}, nil)
expect("nil type", #two:getCreatures(), 1)
two:removeCreature({x = 1, y = 1, z = 7})
two:removeCreature({x = 102, y = 98, z = 7})
expect("removed", #two:getCreatures(), 0)
expect("on the map", #g_map.getTile({x = 102, y = 98, z = 7}):getCreatures(), 1)
)"),
              "");
    EXPECT_TRUE(logged("cannot place creature at"));
}

TEST_F(WorldRecordsApiTest, CastNormalisesTheName)
{
    // The type keeps its name exactly as set; only the creature made by cast gets the normalised
    // one. That is why the chunk returns the raw text while the map holds "Rat King".
    EXPECT_EQ(run(R"(
local t = CreatureType.create()
t:setName("  rAT kinG ")
t:setOutfit({type = 21, head = 3})
t:setSpawnTime(60)
g_map.addThing(t:cast(), {x = 10, y = 10, z = 7}, -1)
g_map.addThing(CreatureType.create():cast(), {x = 11, y = 10, z = 7}, -1)
return t:getName() .. "," .. t:getOutfit().type .. "," .. t:getSpawnTime())"),
              "  rAT kinG ,21,60");
    // The cast to Creature is unchecked, so x must be a column where the chunk has put a creature.
    const auto nameAt = [](int x) {
        return static_cast<Creature*>(g_map.getTile(Position(x, 10, 7))->getTopCreature().get())->getName();
    };
    EXPECT_EQ(nameAt(10), "Rat King");
    EXPECT_EQ(nameAt(11), "");
}

TEST_F(WorldRecordsApiTest, ManagerListsAreCopiesInOrder)
{
    // The second house with id 1 is ignored, which leaves "b,a" in the order added until sort
    // orders by name. "a1y51" joins house 2's name, the id of "b", town 6's name, the id of "z"
    // and the one house whose town id is 1. Ids are unsigned 32-bit, so -1 from Lua means
    // 4294967295: nil at first, then the house added under that id. A list fetched before clear
    // keeps its two houses.
    EXPECT_EQ(check(R"(
local function house(id, name) local h = House.create() h:setId(id) h:setName(name) h:setTownId(id % 2) return h end
local function town(id, name) local t = Town.create() t:setId(id) t:setName(name) return t end
g_houses.addHouse(house(1, "b")) g_houses.addHouse(house(2, "a")) g_houses.addHouse(house(1, "duplicate"))
g_towns.addTown(town(5, "z")) g_towns.addTown(town(6, "y"))
local function names(list) local n = {} for i, o in ipairs(list) do n[i] = o:getName() end return table.concat(n, ",") end
expect("added", names(g_houses.getHouseList()) .. "/" .. names(g_towns.getTowns()), "b,a/z,y")
g_houses.sort() g_towns.sort()
expect("sorted", names(g_houses.getHouseList()) .. "/" .. names(g_towns.getTowns()), "a,b/y,z")
expect("lookups", g_houses.getHouse(2):getName() .. g_houses.getHouseByName("b"):getId() .. g_towns.getTown(6):getName() ..
       g_towns.getTownByName("z"):getId() .. #g_houses.filterHouses(1), "a1y51")
expect("missing", tostring(g_houses.getHouse(-1)) .. tostring(g_towns.getTown(-1)), "nilnil")
g_houses.addHouse(house(4294967295, "top"))
expect("id -1", g_houses.getHouse(-1):getName(), "top")
g_houses.removeHouse(-1)
local houses = g_houses.getHouseList()
g_houses.clear()
expect("copy kept", #houses .. "," .. #g_houses.getHouseList() .. "," .. #g_towns.getTowns(), "2,0,2")
g_towns.removeTown(5)
expect("town removed", names(g_towns.getTowns()), "y")
)"),
              "");
}

TEST_F(WorldRecordsApiTest, CreatureTypesAndSpawnFiles)
{
    // With radius 3, the position 102,98 asked for below is 2 away on both axes and so belongs to
    // this spawn.
    writeFile("/spawns.xml", R"(<spawns><spawn centerx="100" centery="100" centerz="7" radius="3">)"
                             R"(<monster name="rat" x="1" y="1" z="7" spawntime="30"/></spawn></spawns>)");
    // Spawns load only after monsters, and only once per manager: clearSpawns empties the list but
    // leaves isSpawnLoaded true, so the later load adds nothing. Likewise clear drops the types
    // while isLoaded stays true. What is saved as /saved.xml is found again under /data.
    EXPECT_EQ(check(R"(
expect("empty", #g_creatures.getCreatures() .. tostring(g_creatures.isLoaded()) .. tostring(g_creatures.isSpawnLoaded()),
       "0falsefalse")
g_creatures.loadSpawns("/spawns.xml")
expect("refused", #g_creatures.getSpawns(), 0)
g_creatures.loadMonsters("/data/monsters/monsters.xml")
expect("types", #g_creatures.getCreatures() .. g_creatures.getCreatureByName("rat"):getName() ..
       g_creatures.getCreatureByLook(1):getName(), "1RatRat")
g_creatures.loadSpawns("/spawns.xml")
expect("spawns", #g_creatures.getSpawns() .. tostring(g_creatures.isSpawnLoaded()), "1true")
local spawn = g_creatures.getSpawn({x = 100, y = 100, z = 7})
expect("spawn", spawn:getRadius() .. #spawn:getCreatures(), "31")
expect("for place", g_creatures.getSpawnForPlacePos({x = 102, y = 98, z = 7}), spawn)
g_creatures.saveSpawns("/saved.xml")
g_creatures.clearSpawns()
expect("cleared", #g_creatures.getSpawns() .. tostring(g_creatures.isSpawnLoaded()), "0true")
g_creatures.loadSpawns("/data/saved.xml")
expect("reload refused", #g_creatures.getSpawns(), 0)
local added = g_creatures.addSpawn({x = 5, y = 5, z = 7}, 2)
expect("added", added:getRadius() .. #g_creatures.getSpawns(), "21")
g_creatures.deleteSpawn(added)
expect("deleted", #g_creatures.getSpawns(), 0)
g_creatures.clear()
expect("types cleared", #g_creatures.getCreatures() .. tostring(g_creatures.isLoaded()), "0true")
)"),
              "");
    // The first warning comes from the load before the monsters, the second from the load after
    // clearSpawns.
    EXPECT_TRUE(logged("WARNING: creatures aren't loaded yet to load spawns."));
    EXPECT_TRUE(logged("WARNING: attempt to reload spawns."));
    // The saved file reads back into a fresh manager.
    CreatureManager loaded;
    // The types have to come first here too, or the new manager would refuse the spawns.
    loaded.loadMonsters("/data/monsters/monsters.xml");
    loaded.loadSpawns("/data/saved.xml");
    ASSERT_EQ(loaded.getSpawns().size(), 1u);
    EXPECT_EQ(loaded.getSpawns()[0]->getCenterPos(), Position(100, 100, 7));
    EXPECT_EQ(loaded.getSpawns()[0]->getCreatures().size(), 1u);
    loaded.terminate();
}

TEST_F(WorldRecordsApiTest, HouseFilesRoundTripAndRefuseClimbingNames)
{
    // The save with the climbing path logs an error instead of raising one, so the chunk carries
    // on to the reload. The "back and" guard turns a house that wasn't loaded into a reported
    // mismatch rather than a Lua error.
    EXPECT_EQ(check(R"(
local h = House.create()
h:setId(4) h:setName("Villa") h:setTownId(2) h:setRent(900) h:setSize(12) h:setEntry({x = 100, y = 200, z = 7})
g_houses.addHouse(h)
g_houses.save("/houses.xml")
g_houses.save("/sub/../../evil.xml")
g_houses.clear()
g_houses.load("/data/houses.xml")
local back = g_houses.getHouse(4)
expect("back", back and table.concat({back:getName(), back:getTownId(), back:getRent(), back:getSize(),
                                      back:getEntry().x, back:getEntry().y, back:getEntry().z}, ","), "Villa,2,900,12,100,200,7")
)"),
              "");
    EXPECT_TRUE(logged("a path with a '..' component is refused"));
    // Resolved from the data folder, the refused path would have ended up here.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "evil.xml"));
}
