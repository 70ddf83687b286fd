/*
 * Checks reading and writing of VKBM maps, largely against bytes built node by node. load() puts
 * such bytes in the test folder and reads them into g_map, which adds to what is there, so tests
 * with several cases clean the map and the log before each one. Reading returns nothing to these
 * tests: a failure shows as a log line, and what was read before it stays. For the round trip
 * describeMap() turns the world into text, so one comparison covers tiles, items, houses, towns
 * and waypoints.
 */
#include "client/support/vkbmwriter.h"
#include "mapfilestest.h"

#include <client/map/creaturemanager.h>
#include <client/map/housemanager.h>
#include <client/map/map.h>
#include <client/map/townmanager.h>
#include <client/things/featureset.h>
#include <client/things/thingtypemanager.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace vkbmmap;
using testthings::Common;
using testthings::Ground;
using testthings::NotMoveable;

namespace {

const std::string MapFile = "/maps/world.vkbm";

// One ground tile at (100, 200, 7) in a map of the given root.
std::string oneTileMap(uint32_t version = 2, const std::string& major = u32(10), const std::string& identifier = "VKBM")
{
    // The area gives the base and the tile its offset: 0 + 100 and 200 + 0 make (100, 200, 7).
    return file(root({mapData("", {tileArea(0, 200, 7, {tile(100, 0, itemAttr(serverIdOf(Ground)))})})}, version, 0, 0,
                     major),
                identifier);
}

// Everything of the map a file keeps, as text: tiles in storage order with
// their flags, house and items (attributes and contents), houses, towns, waypoints.
std::string describeItem(Item& item)
{
    // Contents are described by the same function, so containers within containers nest in
    // brackets and the order of the contents counts.
    std::ostringstream out;
    out << item.getServerId() << "/" << item.getId() << " n" << item.getCountOrSubType() << " a" << item.getActionId()
        << " u" << item.getUniqueId() << " d'" << item.getDescription() << "' t" << item.getTeleportDestination() << " door"
        << int(item.getDoorId()) << " k" << item.getAttributes().get<uint16_t>(ItemAttrKeptU16);
    if(!item.getContainerItems().empty()) {
        out << " [";
        for(const ItemPtr& inner : item.getContainerItems())
            out << describeItem(*inner) << "; ";
        out << "]";
    }
    return out.str();
}

std::string describeMap()
{
    std::ostringstream out;
    for(const TilePtr& tile : g_map.getTiles()) {
        out << tile->getPosition() << " f" << tile->getFlags() << " h" << tile->getHouseId() << ":";
        // Every thing is taken for an item without a check, so no creature may stand on the map
        // here.
        for(const ThingPtr& thing : tile->getThings())
            out << " {" << describeItem(*static_cast<Item*>(thing.get())) << "}";
        out << "\n";
    }
    // Only the id is compared: a house made by reading a map has no name or entry to compare.
    for(const HousePtr& house : g_houses.getHouseList())
        out << "house " << house->getId() << "\n";
    for(const TownPtr& town : g_towns.getTowns())
        out << "town " << town->getId() << " " << town->getName() << " " << town->getTemplePos() << "\n";
    // Sorted by position, so two maps with the same waypoints give the same text whatever order
    // the map stores them in.
    const std::map<Position, std::string> waypoints(g_map.getWaypoints().begin(), g_map.getWaypoints().end());
    for(const auto& [position, name] : waypoints)
        out << "waypoint " << position << " " << name << "\n";
    return out.str();
}

class VkbmTest : public MapFilesTest
{
protected:
    void load(const std::string& bytes, const std::string& name = MapFile)
    {
        writeFile(name, bytes);
        g_map.loadVkbm(name);
    }
};

TEST_F(VkbmTest, IdentifierIsVkbmOrFourZeros)
{
    struct Case
    {
        std::string identifier;
        bool reads;
    };
    for(const Case& c : {Case{"VKBM", true}, Case{ZeroIdentifier, true}, Case{"ABCD", false}}) {
        SCOPED_TRACE(c.identifier);
        // A tile left by the accepted files would make the refused one look as if it had been
        // read.
        g_map.clean();
        clearLog();
        load(oneTileMap(2, u32(10), c.identifier));
        EXPECT_EQ(g_map.getTile(Position(100, 200, 7)) != nullptr, c.reads);
        EXPECT_EQ(logged("ERROR: Failed to load '/maps/world.vkbm': Invalid file identifier detected: ABCD"), !c.reads);
    }
    clearLog();
    // Two bytes are too few for the four of the identifier, which is a different error from a
    // wrong one.
    load("VK");
    EXPECT_TRUE(logged("ERROR: Failed to load '/maps/world.vkbm': Could not read file identifier"));
}

TEST_F(VkbmTest, StreamedFromTheFileSystem)
{
    writableFeatures().set(118, true); // read straight from the file, not loaded whole first
    load(oneTileMap(2, u32(10), ZeroIdentifier));
    EXPECT_NE(g_map.getTile(Position(100, 200, 7)), nullptr);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(VkbmTest, VersionsOfTheMapAndTheItemFile)
{
    struct Case
    {
        std::string bytes;
        std::string error; // empty: the map reads
    };
    // SetUp() loaded item types of major version 10. A map with a lower major, here 3, is read,
    // and one with 11 is refused.
    const std::vector<Case> cases = {
        {oneTileMap(3), ""},
        {oneTileMap(4), "Unknown VKBM version detected: 4."},
        // Only the first byte of the item major version counts: 259 reads as 3.
        {oneTileMap(2, u8(3) + u8(1) + u8(0) + u8(0)), ""},
        {oneTileMap(2, u32(11)), "This map was saved with different VKB version. read 11 what it's supposed to be: 10"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.error);
        g_map.clean();
        clearLog();
        load(c.bytes);
        EXPECT_EQ(g_map.getTile(Position(100, 200, 7)) != nullptr, c.error.empty());
        if(!c.error.empty()) {
            EXPECT_TRUE(logged("ERROR: Failed to load '/maps/world.vkbm': " + c.error));
        }
    }

    clearLog();
    // A higher minor version, 58 against the loaded 57, only warns and the tile is still read,
    // unlike a higher major.
    load(file(root({mapData("", {tileArea(0, 200, 7, {tile(100, 0, itemAttr(serverIdOf(Ground)))})})}, 2, 0, 0, u32(10),
                   58)));
    EXPECT_TRUE(logged("WARNING: This map needs an updated VKB. read 58 what it's supposed to be: 57 or less"));
    EXPECT_NE(g_map.getTile(Position(100, 200, 7)), nullptr);
}

TEST_F(VkbmTest, AnErrorKeepsWhatWasReadBeforeIt)
{
    // Put first in the map data, so it has been read when the faulty node after it is reached.
    const std::string area = tileArea(0, 200, 7, {tile(100, 0, itemAttr(serverIdOf(Ground)))});
    const std::string waypoints = vkbmmap::waypoints({waypoint("temple", 1, 2, 7)});
    struct Case
    {
        std::string bytes;
        std::string error;
    };
    // Node 15 holds the waypoints and is unknown here only because the first map is version 1. In
    // the last map the tile attribute 3 is followed by one byte where four are read.
    const std::vector<Case> cases = {
        {file(root({mapData("", {area, waypoints})}, 1)), "Unknown map data node 15"},
        {file(root({mapData("", {area, vkb::node(u8(7))})})), "Unknown map data node 7"},
        {file(root({mapData("", {area, tileArea(0, 0, 7, {vkb::node(u8(6))})})})), "invalid node tile type 6"},
        {file(root({mapData("", {area, tileArea(0, 0, 7, {tile(1, 2, u8(4))})})})), "invalid tile attribute 4 at pos 1 2 7"},
        {file(root({mapData("", {area, tileArea(0, 0, 7, {tile(1, 2, "", {towns({})})})})})), "invalid item node"},
        {file(root({mapData("", {area, towns({waypoint("x", 1, 1, 1)})})})), "invalid town node."},
        {file(root({mapData("", {area, vkbmmap::waypoints({town(1, "x", 1, 1, 1)})})})), "invalid waypoint node."},
        {file(root({mapData(u8(2), {area})})), "Invalid attribute '2'"},
        {file(vkb::node(u8(1))), "could not read root property!"},
        {file(root({towns({})})), "Could not read root data node"},
        {file(root({mapData("", {area, tileArea(0, 0, 7, {tile(1, 2, u8(3) + u8(1))})})})), "BinaryTree: getU32 failed"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.error);
        g_map.clean();
        clearLog();
        load(c.bytes);
        EXPECT_TRUE(logged("ERROR: Failed to load '/maps/world.vkbm': " + c.error));
        // Leaves out the cases where no tile can be expected: two have no area in them, and the
        // attribute '2' stands before the area and stops the reading first. The quote in the
        // searched text matters, as "invalid tile attribute 4" comes after the area and must still
        // be checked.
        if(c.bytes.find(area) != std::string::npos && c.error.find("attribute '") == std::string::npos) {
            EXPECT_NE(g_map.getTile(Position(100, 200, 7)), nullptr);
        }
    }
}

TEST_F(VkbmTest, WithoutItemTypesNothingIsRead)
{
    // Restarting the type manager drops the item types that SetUp() loaded.
    g_things.terminate();
    g_things.init();
    load(oneTileMap());
    EXPECT_TRUE(logged("ERROR: Failed to load '/maps/world.vkbm': VKB isn't loaded yet to load a map."));
    EXPECT_TRUE(g_map.getTiles().empty());
}

TEST_F(VkbmTest, HouseAndSpawnFilesSitInTheMapFilesFolder)
{
    // Attribute 1 comes twice and the later text wins, so one description is left. Attributes 13
    // and 11 carry bare file names, to which the reader adds the folder of the map.
    const std::string bytes =
        file(root({mapData(textAttr(1, "first") + textAttr(1, "A map") + textAttr(13, "houses.xml") + textAttr(11, "spawns.xml"))},
                  2, 2048, 1024));
    load(bytes, "/maps/world.vkbm");
    EXPECT_EQ(g_map.getHouseFile(), "/maps/houses.xml");
    EXPECT_EQ(g_map.getSpawnFile(), "/maps/spawns.xml");
    EXPECT_EQ(g_map.getDescriptions(), std::vector<std::string>{"A map"});
    EXPECT_EQ(g_map.getSize(), Size(2048, 1024));
    load(bytes, "/world.vkbm");
    load(bytes, "world.vkbm");
    EXPECT_EQ(g_map.getHouseFile(), "houses.xml");
    EXPECT_EQ(g_map.getSpawnFile(), "spawns.xml");
}

TEST_F(VkbmTest, HouseTilesKeepOnlyUnmoveableItemsAndJoinTheirHouse)
{
    const Position position(300, 513, 6);
    // The first tile lies at 256 + 44 and 512 + 1 and belongs to house 7. Its Common is moveable
    // and is dropped with a warning that names the server id, 112; the ground and the NotMoveable
    // stay as things 0 and 1.
    load(file(root({mapData("", {tileArea(256, 512, 6,
                                          {houseTile(44, 1, 7, flagsAttr(1 | 2 | 4 | 8 | 64 | 128) + itemAttr(serverIdOf(Ground)),
                                                     {itemNode(serverIdOf(Common), ""), itemNode(serverIdOf(NotMoveable), "")}),
                                           tile(45, 1, flagsAttr(16 | 32 | 4) + itemAttr(serverIdOf(Ground))), tile(46, 1, flagsAttr(8))})})})));
    EXPECT_TRUE(logged("WARNING: Moveable item found in house: 112 at pos 300 513 6 - escaping..."));
    const TilePtr tile = g_map.getTile(position);
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->getThings().size(), 2u);
    EXPECT_EQ(tile->getThing(1)->getId(), uint32_t(NotMoveable));
    // Flag 1 wins over 4 and 16; 8 and 32 stay; house tiles get 64.
    EXPECT_EQ(tile->getFlags(), 1u | 8u | 64u);
    EXPECT_EQ(tile->getHouseId(), 7u);
    ASSERT_NE(g_map.getTile(Position(301, 513, 6)), nullptr);
    // Without flag 1, flag 4 wins over 16: 16 + 32 + 4 is reduced to 36.
    EXPECT_EQ(g_map.getTile(Position(301, 513, 6))->getFlags(), 4u | 32u);
    // Flags alone make no tile.
    EXPECT_EQ(g_map.getTile(Position(302, 513, 6)), nullptr);

    // No house was added beforehand: the house tile made it from the id alone, so name and entry
    // are empty.
    const HousePtr house = g_houses.getHouse(7);
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->getTile(position), tile);
    EXPECT_EQ(house->getName(), "");
    EXPECT_FALSE(house->getEntry().isValid());
}

TEST_F(VkbmTest, ReadingAddsToTheMap)
{
    // Already there when the map is read, so the file's town with the same id 2 is dropped.
    g_towns.addTown(stdext::make_shared_object<Town>(2, "Old", Position(1, 1, 7)));
    load(file(root({mapData("", {towns({town(2, "New", 5, 5, 7), town(1, "Zeta", 65535, 65535, 255), town(3, "Alpha", 9, 9, 7)}),
                                 vkbmmap::waypoints({waypoint("a", 1, 2, 7), waypoint("b", 1, 2, 7), waypoint("", 3, 3, 7),
                                                     waypoint("c", 65535, 65535, 255)})})})));
    std::vector<std::string> names;
    for(const TownPtr& town : g_towns.getTowns())
        names.push_back(town->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Old", "Zeta"}));
    // An invalid temple position does not cost a town its place, while a waypoint at the same
    // position is dropped.
    EXPECT_FALSE(g_towns.getTown(1)->getTemplePos().isValid());
    // Of four waypoints one is left: b lies where a already is, the third has no name and c has no
    // valid position.
    ASSERT_EQ(g_map.getWaypoints().size(), 1u);
    EXPECT_EQ(g_map.getWaypoints().at(Position(1, 2, 7)), "a");
}

TEST_F(VkbmTest, SavedMapLoadsBackEqual)
{
    g_map.setDescription("A map");
    g_map.setWidth(512);
    g_map.setHeight(300);
    // Areas on both sides of x = 256 and on two floors.
    g_map.addThing(vkbItem(Ground), Position(255, 100, 7));
    g_map.addThing(vkbItem(Ground), Position(256, 100, 7));
    g_map.addThing(vkbItem(Ground), Position(300, 600, 6));

    ItemPtr chest = vkbItem(Common);
    chest->setActionId(1000);
    chest->setDescription("old chest");
    ItemPtr key = vkbItem(NotMoveable);
    key->setUniqueId(77);
    key->setCount(3);
    chest->addContainerItem(key);
    chest->addContainerItem(vkbItem(Common));
    g_map.addThing(chest, Position(256, 100, 7));
    ItemPtr top = vkbItem(Common);
    top->setTeleportDestination(Position(10, 20, 7));
    g_map.addThing(top, Position(256, 100, 7));
    g_map.addThing(vkbItem(testthings::Border), Position(256, 100, 7));

    // A ground with a door id goes out as an item node.
    ItemPtr doorGround = vkbItem(Ground);
    g_map.addThing(doorGround, Position(258, 100, 7));
    g_map.addThing(vkbItem(Ground), Position(257, 100, 7));
    ItemPtr door = vkbItem(NotMoveable);
    g_map.addThing(door, Position(257, 100, 7));
    auto house = stdext::make_shared_object<House>(5, "", Position());
    g_houses.addHouse(house);
    house->setTile(g_map.getTile(Position(257, 100, 7)));
    house->addDoor(door);
    // The door's tile at x = 257 is part of the house; doorGround lies at x = 258, on a tile
    // outside it.
    house->addDoor(doorGround);
    g_map.getTile(Position(257, 100, 7))->setFlag(8);

    g_towns.addTown(stdext::make_shared_object<Town>(1, "Thais", Position(256, 100, 7)));
    g_map.addWaypoint(Position(255, 100, 7), "west");
    g_map.addWaypoint(Position(300, 600, 6), "down");

    // Saving makes no folders, so the one in MapFile must exist.
    std::filesystem::create_directories(m_dir / "maps");
    const std::string before = describeMap();
    g_map.saveVkbm(MapFile);
    // front() is evaluated only when the check fails, and then there is a line to show.
    EXPECT_TRUE(logLines().empty()) << logLines().front();

    g_map.clean();
    EXPECT_TRUE(g_houses.getHouseList().empty());
    g_map.loadVkbm(MapFile);
    EXPECT_EQ(describeMap(), before);
    EXPECT_TRUE(logLines().empty()) << logLines().front();
    // Saved without file names: the map's base name, then the reader's folder.
    EXPECT_EQ(g_map.getHouseFile(), "/maps/world-houses.xml");
    EXPECT_EQ(g_map.getSpawnFile(), "/maps/world-spawns.xml");
    EXPECT_EQ(g_map.getDescriptions(), std::vector<std::string>{"A map"});
    EXPECT_EQ(g_map.getSize(), Size(512, 300));
    EXPECT_EQ(readFile(MapFile).substr(0, 4), ZeroIdentifier);
}

TEST_F(VkbmTest, ItemFilesBelowMajorTenWriteVersionOneWithoutWaypoints)
{
    loadItems(9, 3);
    g_map.addThing(vkbItem(Ground), Position(5, 5, 7));
    g_map.addWaypoint(Position(5, 5, 7), "here");
    g_map.setHouseFile("/elsewhere/h.xml");
    g_map.saveVkbm("/old.vkbm");
    const std::string bytes = readFile("/old.vkbm");
    // Identifier, node start, root type, then the version and the item versions.
    EXPECT_EQ(bytes.substr(4, 16), u8(254) + u8(0) + u32(1) + u16(0) + u16(0) + u32(9) + u32(3).substr(0, 2));
    EXPECT_NE(bytes.find(text("h.xml")), std::string::npos);
    // No spawn file was set, so its name comes from the map's: old.vkbm gives old-spawns.xml.
    EXPECT_NE(bytes.find(text("old-spawns.xml")), std::string::npos);

    g_map.clean();
    g_map.loadVkbm("/old.vkbm");
    EXPECT_NE(g_map.getTile(Position(5, 5, 7)), nullptr);
    EXPECT_TRUE(g_map.getWaypoints().empty());
}

TEST_F(VkbmTest, SavingWhereNoFileCanBeMadeLogs)
{
    g_map.addThing(vkbItem(Ground), Position(5, 5, 7));
    g_map.saveVkbm("/nowhere/map.vkbm");
    EXPECT_TRUE(logged("ERROR: Failed to save '/nowhere/map.vkbm': failed to open file '/nowhere/map.vkbm' for write"));
    // Neither format makes the folder; both failures end in the log and no exception reaches the
    // test.
    g_map.saveQlnm("/nowhere/map.qlnm");
    EXPECT_TRUE(logged("ERROR: failed to save QLNM map: failed to create file '/nowhere/map.qlnm'"));
    EXPECT_FALSE(fileExists("/nowhere/map.vkbm"));
}

TEST_F(VkbmTest, CleanEmptiesTheHousesAndSpawns)
{
    g_houses.addHouse(stdext::make_shared_object<House>(1, "a", Position()));
    g_creatures.addSpawn(Position(10, 10, 7), 3);
    // Cleaning the map reaches past its tiles into the separate house and creature managers.
    g_map.clean();
    EXPECT_TRUE(g_houses.getHouseList().empty());
    EXPECT_TRUE(g_creatures.getSpawns().empty());
}

} // namespace
