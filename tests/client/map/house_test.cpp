/*
 * Checks how HouseManager reads, keeps, sorts and saves houses, and how a House numbers its doors
 * and marks its tiles. Each test starts with the fixture's empty manager, fills it from an XML
 * file or with addHouse, and compares the resulting list. load and save do not throw on a bad file
 * or path but log an error, so those tests search the log, which has to be cleared between cases.
 * Door and tile tests use a House directly, with items and the global map.
 */
#include "mapfilestest.h"

#include <client/map/housemanager.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ThrowsMessage;

namespace {

class HouseTest : public MapFilesTest
{
protected:
    HouseManager houses;
};

// Keeps the list's order, so one comparison checks both which houses are there and how they are
// sorted.
std::vector<std::string> names(const std::vector<HousePtr>& list)
{
    std::vector<std::string> out;
    for(const HousePtr& house : list)
        out.push_back(house->getName());
    return out;
}

// The second element with id 5 replaces the first one's values as a whole: attributes it lacks
// return to their defaults instead of keeping the old town 2 or the guild hall mark. Four elements
// therefore give three houses.
TEST_F(HouseTest, HouseFileSetsTheHousesAndSortsThem)
{
    writeFile("/houses.xml", R"(<?xml version="1.0"?>
<houses>
  <house houseid="5" name="abc" rent="100" townid="2" size="30" guildhall="true" entryx="10" entryy="11" entryz="7"/>
  <house houseid="12"/>
  <house houseid="6" name="Zed" guildhall="1" rent="12x" townid="2"/>
  <house houseid="5" name="Main Street 1" rent="250" size="40" entryx="20" entryy="21" entryz="6"/>
</houses>)");
    houses.load("/houses.xml");
    EXPECT_EQ(names(houses.getHouseList()), (std::vector<std::string>{"Main Street 1", "Unnamed house #12", "Zed"}));

    const HousePtr five = houses.getHouse(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->getName(), "Main Street 1");
    EXPECT_EQ(five->getRent(), 250u);
    EXPECT_EQ(five->getSize(), 40u);
    EXPECT_EQ(five->getTownId(), 0u); // the second element has none
    EXPECT_EQ(five->getEntry(), Position(20, 21, 6));
    EXPECT_FALSE(five->isGuildHall());
    const HousePtr six = houses.getHouse(6);
    EXPECT_TRUE(six->isGuildHall());
    // The text "12x" is not a number as a whole, so the rent becomes 0 and not 12.
    EXPECT_EQ(six->getRent(), 0u);
    // House 5 had town 2 only in its first element, so it no longer matches.
    EXPECT_EQ(names(houses.filterHouses(2)), std::vector<std::string>{"Zed"});

    EXPECT_EQ(houses.getHouseByName("Main Street 1"), five);
    EXPECT_EQ(houses.getHouseByName("main street 1"), nullptr);
}

// Names compare as unsigned bytes, without regard to language: 'Z' (0x5A) comes before 'a' (0x61),
// and 0xC4 comes last, which a signed comparison would put first. "ab" precedes "abc" as its
// prefix, and the two houses named "Zed" keep the order they were added in, 2 before 5.
TEST_F(HouseTest, SortIsByteOrderAndStable)
{
    for(const auto& [id, name] : std::vector<std::pair<uint32_t, std::string>>{
            {1, "abc"}, {2, "Zed"}, {3, "\xC4rger"}, {4, "ab"}, {5, "Zed"}})
        houses.addHouse(stdext::make_shared_object<House>(id, name, Position()));
    houses.sort();
    std::vector<uint32_t> ids;
    for(const HousePtr& house : houses.getHouseList())
        ids.push_back(house->getId());
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 5, 4, 1, 3}));
}

TEST_F(HouseTest, ListOperations)
{
    const auto first = stdext::make_shared_object<House>(3, "first", Position(1, 2, 7));
    houses.addHouse(first);
    houses.addHouse(stdext::make_shared_object<House>(3, "second", Position()));
    houses.addHouse(stdext::make_shared_object<House>());
    houses.addHouse(stdext::make_shared_object<House>());
    // An id is held once and the first house with it stays: the second house 3 is dropped, and the
    // two default houses share id 0. Four additions leave two entries.
    ASSERT_EQ(houses.getHouseList().size(), 2u);
    EXPECT_EQ(houses.getHouse(3), first);
    EXPECT_EQ(first->getEntry(), Position(1, 2, 7));
    houses.removeHouse(3);
    EXPECT_EQ(houses.getHouse(3), nullptr);
    EXPECT_NE(houses.getHouse(0), nullptr);
}

// All cases load into the same manager. The first reads houses 2 and 1 before its bad tag, and
// they must stay and be sorted despite the error. The other three fail before any house and must
// not disturb that list.
TEST_F(HouseTest, BadFilesKeepWhatWasReadAndStaySorted)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"<houses><house houseid=\"2\" name=\"b\"/><house houseid=\"1\" name=\"a\"/><town/></houses>", "invalid house tag."},
        {"<homes/>", "invalid root tag name"},
        {"<?xml version=\"1.0\"?>", "invalid root tag name"},
        {"<houses><house", "failed to load '/bad.xml': "},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Without this, a message from an earlier case could satisfy the check of a later one.
        clearLog();
        writeFile("/bad.xml", c.text);
        houses.load("/bad.xml");
        EXPECT_TRUE(logged("ERROR: Failed to load '/bad.xml': " + c.error));
    }
    EXPECT_EQ(names(houses.getHouseList()), (std::vector<std::string>{"a", "b"}));
}

// Uses values above the signed 32-bit range to show that they survive the round trip. Id
// 4294967295 is written as -1 and must read back as the same unsigned id, and the quotes and
// ampersand in the name need escaping.
TEST_F(HouseTest, SavedFileLoadsBackEqual)
{
    auto house = stdext::make_shared_object<House>(4294967295u, "Big \"house\" & co", Position(100, 200, 7));
    house->setRent(4000000000u);
    house->setSize(12);
    house->setTownId(3);
    house->setGuildHall(true);
    houses.addHouse(house);
    houses.addHouse(stdext::make_shared_object<House>(2, "Small", Position()));
    // save writes below the data folder and does not create missing folders, so the folder has to
    // exist first.
    std::filesystem::create_directories(m_dir / "data");
    houses.save("/houses.xml");
    const std::string text = readFile("/data/houses.xml");
    EXPECT_EQ(text.substr(0, text.find('\n')), "<?xml ?>");
    EXPECT_NE(text.find("houseid=\"-1\""), std::string::npos);
    // The house "Small" has a default Position, which is written out with its unset values and not
    // left out.
    EXPECT_NE(text.find("entryx=\"65535\" entryy=\"65535\" entryz=\"255\""), std::string::npos);

    HouseManager loaded;
    loaded.load("/houses.xml");
    ASSERT_EQ(loaded.getHouseList().size(), 2u);
    const HousePtr back = loaded.getHouse(4294967295u);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getName(), house->getName());
    EXPECT_EQ(back->getRent(), 4000000000u);
    EXPECT_EQ(back->getSize(), 12u);
    EXPECT_EQ(back->getTownId(), 3u);
    EXPECT_TRUE(back->isGuildHall());
    EXPECT_EQ(back->getEntry(), Position(100, 200, 7));
    EXPECT_FALSE(loaded.getHouse(2)->isGuildHall());
}

// From data/sub, two steps up would put evil.xml beside the data folder, where the test looks for
// it. Only a whole ".." component is refused, so the file name "..x.xml" is still accepted. The
// last save fails for another reason, a folder that does not exist.
TEST_F(HouseTest, SaveRefusesNamesThatClimbOutOfData)
{
    std::filesystem::create_directories(m_dir / "data" / "sub");
    houses.addHouse(stdext::make_shared_object<House>(1, "a", Position()));
    houses.save("/sub/../../evil.xml");
    EXPECT_TRUE(logged("ERROR: Failed to save '/sub/../../evil.xml': failed to save houses XML /sub/../../evil.xml: "
                       "a path with a '..' component is refused"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "evil.xml"));
    houses.save("/sub/..x.xml");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "data" / "sub" / "..x.xml"));
    clearLog();
    houses.save("/missing/folder.xml");
    EXPECT_TRUE(logged("ERROR: Failed to save '/missing/folder.xml': failed to save houses XML /missing/folder.xml: "));
}

TEST_F(HouseTest, DoorsTakeIdsInTurn)
{
    House house(1, "h", Position());
    const ItemPtr a = vkbItem(testthings::Door);
    const ItemPtr b = vkbItem(testthings::Door);
    house.addDoor(a);
    house.addDoor(b);
    // A null door takes no id: the next id stays 2, which is why removing door 2 below throws.
    house.addDoor(nullptr);
    EXPECT_EQ(a->getDoorId(), 0);
    EXPECT_EQ(b->getDoorId(), 1);
    // Removing a door empties its slot without renumbering, so door 0 keeps its id.
    house.removeDoorById(1);
    EXPECT_EQ(house.getDoor(1), nullptr);
    EXPECT_EQ(house.getDoor(0), a);
    EXPECT_THAT([&] { house.removeDoorById(2); },
                ThrowsMessage<stdext::exception>("Failed to remove door of id 2 (would overflow), max id: 2"));
    house.removeDoor(vkbItem(testthings::Door)); // no door id: slot 0
    EXPECT_EQ(house.getDoor(0), nullptr);
}

// A door id is one byte, so 256 doors use up ids 0 to 255. One more is logged and left without the
// attribute, since a wrapped id would collide with door 0. getLastDoorId is the next id to give
// and so reaches 256, beyond the byte.
TEST_F(HouseTest, DoorIdsEndAtTheirByte)
{
    House house(9, "h", Position());
    std::vector<ItemPtr> doors;
    for(int i = 0; i < 256; ++i) {
        doors.push_back(vkbItem(testthings::Door));
        house.addDoor(doors.back());
    }
    EXPECT_EQ(doors.back()->getDoorId(), 255);
    const ItemPtr extra = vkbItem(testthings::Door);
    house.addDoor(extra);
    EXPECT_TRUE(logged("ERROR: house 9 has 256 doors: no door id is left for item 103"));
    EXPECT_FALSE(extra->getAttributes().has(ItemAttrDoorId));
    EXPECT_EQ(house.getLastDoorId(), 256u);
    // Removing the extra item's (absent) door id releases door 0 only.
    house.removeDoor(extra);
    EXPECT_EQ(house.getDoor(0), nullptr);
    EXPECT_EQ(house.getDoor(255), doors.back());
}

// setTile works both ways: the tile gets the house's id, and the house finds the tile by its full
// position. The same square one floor up, on floor 6, is not found.
TEST_F(HouseTest, SetTileMarksTheTile)
{
    House house(8, "h", Position());
    const TilePtr& tile = g_map.getOrCreateTile(Position(5, 6, 7));
    house.setTile(tile);
    EXPECT_TRUE(tile->isHouseTile());
    EXPECT_EQ(tile->getHouseId(), 8u);
    EXPECT_EQ(house.getTile(Position(5, 6, 7)), tile);
    EXPECT_EQ(house.getTile(Position(5, 6, 6)), nullptr);
}

} // namespace
