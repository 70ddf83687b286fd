/*
 * Runs Lua chunks against g_map and checks its attributes, display settings, tiles, searches and
 * map files. A chunk passed to check() notes each wrong case through expect or fails, and the
 * noted cases come back as text, so an empty string is a pass and a failure names its cases. The
 * C++ side prepares what a script cannot easily make, such as items on squares, a local player or
 * map files, and afterwards looks at what the script cannot see, such as the log and events still
 * queued in the dispatcher. Steps within a chunk build on the state left by the steps before.
 */
#include "worldapitest.h"

#include "client/support/qlnmwriter.h"
#include "client/support/vkbmwriter.h"

#include <client/game/game.h>
#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>

#include <framework/core/eventdispatcher.h>

using namespace testthings;

namespace {

using MapApiTest = WorldApiTest;

} // namespace

// A description is split at its newlines, and an empty one still gives one empty line, hence "#1"
// both before anything is set and after clearing. A second setDescription replaces the first, and
// a newline at the end adds an empty last line. Width and height keep 16 bits: 65535 stays, while
// 65541 becomes 65541 - 65536 = 5.
TEST_F(MapApiTest, AttributesDescriptionsAndSizes)
{
    EXPECT_EQ(check(R"(
local function descriptions() return table.concat(g_map.getDescriptions(), "|") .. "#" .. #g_map.getDescriptions() end
expect("none", descriptions(), "#1")
g_map.clearDescriptions()
expect("clear none", descriptions(), "#1")
g_map.setDescription("first")
g_map.setDescription("two\nwords")
expect("two", descriptions(), "two|words#2")
g_map.setDescription("ends\n")
expect("trailing", descriptions(), "ends|#2")
g_map.clearDescriptions()
expect("cleared", descriptions(), "#1")
expect("files", g_map.getHouseFile() .. "," .. g_map.getSpawnFile(), ",")
g_map.setHouseFile("houses.xml")
expect("house file", g_map.getHouseFile() .. "," .. g_map.getSpawnFile(), "houses.xml,")
g_map.setSpawnFile("spawns.xml")
expect("spawn file", g_map.getSpawnFile(), "spawns.xml")
local function size() local s = g_map.getSize() return s.width .. "x" .. s.height end
expect("size", size(), "0x0")
g_map.setWidth(100)
expect("width", size(), "100x0")
g_map.setWidth(65535)
g_map.setHeight(65541)
expect("16 bits", size(), "65535x5")
)"),
              "");
}

TEST_F(MapApiTest, AwareRangeZonesAndAnimations)
{
    // The chunk checks defaults, so the aware range and the game state are put back to theirs
    // first.
    g_map.setAwareRange(AwareRange{});
    g_game.resetGameStates();
    // Showing zones at all and showing one zone are separate switches: zone 0 answers true while
    // showZones() is still false. 65 is 64 + 1, and after 64 is switched off zone 1 still shows. A
    // zone without a colour reads as four zeros, and the opacity 2.5 comes back as given, not cut
    // to 1.
    EXPECT_EQ(check(R"(
local r = g_map.getAwareRange()
expect("aware range", r.width .. "x" .. r.height, "22x18")
expect("zone 0", g_map.showZone(0), true)
expect("no zones", g_map.showZones(), false)
g_map.setShowZones(true)
expect("default zones", tostring(g_map.showZones()) .. tostring(g_map.showZone(65)), "truetrue")
g_map.setZoneColor(64, "red")
local c = g_map.getZoneColor(64)
expect("zone colour", table.concat({c.r, c.g, c.b, c.a}, ","), "255,0,0,255")
local none = g_map.getZoneColor(4)
expect("no colour", table.concat({none.r, none.g, none.b, none.a}, ","), "0,0,0,0")
g_map.setShowZone(64, false)
expect("zone off", tostring(g_map.showZone(64)) .. tostring(g_map.showZone(1)), "falsetrue")
g_map.setShowZones(false)
expect("zones off", g_map.showZones(), false)
expect("opacity start", g_map.getZoneOpacity(), 0)
g_map.setZoneOpacity(2.5)
expect("opacity", g_map.getZoneOpacity(), 2.5)
g_map.setForceShowAnimations(false)
expect("forcing", g_map.isForcingAnimations(), true)
g_map.setShowAnimations(true)
expect("showing", g_map.isShowingAnimations(), true)
g_map.setShowAnimations(false)
expect("not showing", g_map.isShowingAnimations(), false)
)"),
              "");
}

// A position off the map, such as x = 70000, finds no tile and gives nil, but a missing position
// is a script error. createTile puts a new tile in place of the old one, so the square still
// counts once: getTiles gives 1 tile for -1, which takes in all floors, 1 for floor 7 and 0 for
// floor 6, joined as "110".
TEST_F(MapApiTest, TilesCentreAndLookupsAtTheEdges)
{
    EXPECT_EQ(check(R"(
expect("centre before", g_map.getCentralPosition(), nil)
fails("no position", function() g_map.getTile() end, "attempt to cast a 'nil' lua value to 'class Position'")
expect("off the map", g_map.getTile({x = 70000, y = 5, z = 7}), nil)
expect("no tile", g_map.getTile({x = 100, y = 100, z = 7}), nil)
local tile = g_map.getOrCreateTile({x = 100, y = 100, z = 7})
expect("created", g_map.getTile({x = 100, y = 100, z = 7}), tile)
expect("replaced", g_map.createTile({x = 100, y = 100, z = 7}) ~= tile, true)
expect("tiles", #g_map.getTiles(-1) .. #g_map.getTiles(7) .. #g_map.getTiles(6), "110")
g_map.setCentralPosition({x = 100, y = 100, z = 7})
local c = g_map.getCentralPosition()
expect("centre", c.x .. "," .. c.y .. "," .. c.z, "100,100,7")
expect("no creature", g_map.getCreatureById(-1), nil)
)"),
              "");
}

TEST_F(MapApiTest, AScriptsCentrePullsALostLocalPlayerAlong)
{
    // The player has a position but was never added to the map, which is what makes it lost.
    const LocalPlayerPtr player = stdext::make_shared_object<LocalPlayer>();
    player->setPosition(Position(100, 100, 7));
    g_session.localPlayer = player;
    EXPECT_EQ(check("g_map.setCentralPosition({x = 101, y = 100, z = 7})"), "");
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7)) << "posted, not at once";
    // The move waits in the dispatcher's queue, and polling runs it here.
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_FALSE(player->isRemoved());
    // The session is global, so the player is taken out again before the next test.
    g_session.localPlayer = nullptr;
}

TEST_F(MapApiTest, SearchesAnswerInTheirLuaForms)
{
    // Ground on x = 100 to 103 makes a walkable row; the searched item lies on the first three
    // squares only, so a count of 3 shows that the ground is not matched.
    for(int x = 100; x <= 103; ++x)
        g_map.addThing(Item::create(Ground), Position(x, 100, 7));
    for(int x = 100; x <= 102; ++x)
        g_map.addThing(Item::create(Common), Position(x, 100, 7));
    g_map.setCentralPosition(Position(100, 100, 7));
    // findItemsById keys its table by position tables, which can only be walked with pairs, while
    // findEveryPath keys its rows by text such as "101,100,7". findPath gives two results even on
    // failure: the way from 100 to 103 is three steps east with code 0, an unreachable goal an
    // empty list with another code. The huge range spans at least 10^10 squares, so it can only
    // finish within half a second if the search does not visit each one.
    EXPECT_EQ(check(R"(
local from, to = {x = 100, y = 100, z = 7}, {x = 103, y = 100, z = 7}
local found = g_map.findItemsById(112, 10)
local count = 0
for position, item in pairs(found) do
  count = count + 1
  expect("key", type(position), "table")
  expect("item", item:getClassName(), "Item")
  expect("row", position.y .. position.z, "1007")
end
expect("found", count, 3)
local n = 0 for _ in pairs(g_map.findItemsById(112, 2)) do n = n + 1 end
expect("max", n, 2)
local steps, code = g_map.findPath(from, to, 1000, 0)
expect("path", table.concat(steps, ",") .. "/" .. code, "1,1,1/0")
expect("failed path results", select("#", g_map.findPath(from, {x = 900, y = 900, z = 7}, 1000, 0)), 2)
local list, failed = g_map.findPath(from, {x = 900, y = 900, z = 7}, 1000, 0)
expect("failed path", #list .. "/" .. tostring(failed ~= 0), "0/true")
local rows = g_map.findEveryPath(from, 2, {})
local row = rows["101,100,7"]
expect("every path", type(row) == "table" and #row, 4)
expect("row types", type(row[1]) .. type(row[2]) .. type(row[3]) .. type(row[4]), "numbernumbernumberstring")
expect("pattern", #g_map.getSpectatorsByPattern(from, "+-", 0), 0)
local started = os.clock()
expect("huge range", #g_map.getSpectatorsInRange(from, false, 100000, 100000), 0)
expect("at once", os.clock() - started < 0.5, true)
)"),
              "");
    // A malformed pattern raises no script error: the script gets an empty list and the reason
    // goes to the log.
    EXPECT_TRUE(logged("ERROR: Invalid pattern for getSpectatorsByPattern"));
}

TEST_F(MapApiTest, MapFilesRoundTrip)
{
    using namespace vkbmmap;
    // The tile's place is the area's corner plus its offset: (0, 200, 7) and (100, 0) give (100,
    // 200, 7), the square the summary reads. The file holds the ground's server id, not its client
    // id.
    writeFile("/maps/world.vkbm",
              file(root({mapData(textAttr(1, "A map") + textAttr(13, "houses.xml"),
                                 {tileArea(0, 200, 7, {tile(100, 0, itemAttr(serverIdOf(Ground)))})})},
                        2, 300, 400)));
    // The cache file carries the signature of the things now loaded, and one item on (10, 10, 7).
    writeFile("/cache.qlnm", qlnm::file(g_things.getDatSignature(), {{10, 10, 7, {{Common, 4}}}}));
    // Each clean() between saving and loading empties the map, so the tile found afterwards has to
    // come from the file. The two loaders report a missing file differently: loadQlnm answers
    // false, while loadVkbm lets the script go on and leaves a line in the log.
    EXPECT_EQ(check(R"(
g_map.loadVkbm("/maps/world.vkbm")
local function summary()
  local s = g_map.getSize()
  local tile = g_map.getTile({x = 100, y = 200, z = 7})
  return table.concat(g_map.getDescriptions(), "|") .. "," .. tostring(g_map.getHouseFile():match("houses.xml$")) .. "," .. s.width .. "x" .. s.height ..
         "," .. (tile and #tile:getThings() or "none")
end
expect("loaded", summary(), "A map,houses.xml,300x400,1")
g_map.saveVkbm("/saved.vkbm")
g_map.clean()
expect("cleaned", g_map.getTile({x = 100, y = 200, z = 7}), nil)
g_map.loadVkbm("/saved.vkbm")
expect("reloaded", summary(), "A map,houses.xml,300x400,1")
g_map.clean()
expect("cache", g_map.loadQlnm("/cache.qlnm"), true)
expect("cache tile", #g_map.getTile({x = 10, y = 10, z = 7}):getThings(), 1)
g_map.saveQlnm("/saved.qlnm")
g_map.clean()
expect("cache again", g_map.loadQlnm("/saved.qlnm"), true)
expect("cache tile again", #g_map.getTile({x = 10, y = 10, z = 7}):getThings(), 1)
expect("no cache", g_map.loadQlnm("/missing.qlnm"), false)
g_map.loadVkbm("/missing.vkbm")
)"),
              "");
    EXPECT_TRUE(logged("Failed to load '/missing.vkbm'"));
}
