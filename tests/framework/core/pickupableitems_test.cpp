/*
 * Checks how the XML text of items.xml becomes a table of pickupable items keyed by id, and what
 * is logged on the way. Most tests hand text straight to parsePickupableItems and compare the
 * complete log, so an additional message fails them too. The last one goes through g_resources and
 * a mounted folder instead, where a missing file is an exception rather than a log line.
 */
#include "physfs_fixture.h"

#include <framework/core/pickupableitems.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/exception.h>

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace {

// Captures stdout around the parse alone. GoogleTest allows one capture at a time, so callers must
// not have one open.
PickupableItems parseLogged(const std::string& xml, std::string& log)
{
    testing::internal::CaptureStdout();
    PickupableItems items = parsePickupableItems(xml);
    log = testing::internal::GetCapturedStdout();
    return items;
}

} // namespace

TEST(PickupableItems, ItemList)
{
    // Several entries must vanish: 100 has no attributes, 2 repeats the name of 1 in other letter
    // case, 3 is ground, 5 says "True" where only "true" counts, 22 to 20 runs backwards, 0 and -4
    // are not positive, and 7 has no name. The rejected "late" entries do not use up their name,
    // so 6 is kept. Attribute keys are case-sensitive, so "Group" does not make 8 ground.
    const std::string xml = R"(<?xml version="1.0"?>
<items>
  <item id="100" name="no attributes"/>
  <item id="1" name="Sword" article="a"><attribute key="clientid" value="3264"/><attribute key="clientid" value="3265x"/></item>
  <item id="2" name="sWORD"><attribute key="weight" value="1"/></item>
  <item id="3" name="grass"><attribute key="group" value="ground"/></item>
  <item id="4" name="pickable ground"><attribute key="group" value="ground"/><attribute key="allowpickupable" value="true"/></item>
  <item id="5" name="capital"><attribute key="group" value="ground"/><attribute key="allowpickupable" value="True"/></item>
  <item fromid="10" toid="12" name="coins"><attribute key="" value="x"/></item>
  <item fromid="22" toid="20" name="backwards"><attribute key="weight" value="1"/></item>
  <item id="0" name="late"><attribute key="weight" value="1"/></item>
  <item id="-4" name="late"><attribute key="weight" value="1"/></item>
  <item id="6" name="late"><attribute key="weight" value="1"/></item>
  <item id="7" name=""><attribute key="weight" value="1"/></item>
  <item id="8" name="GROUP"><attribute key="Group" value="ground"/></item>
  <item id="12" name="replaces coin"><attribute key="weight" value="1"/></item>
  <item fromid="2147483646" toid="2147483647" name="last ids"><attribute key="weight" value="1"/></item>
</items>)";
    std::string log;
    const PickupableItems items = parseLogged(xml, log);
    // The count is of stored ids, not of item elements: 1, 4, 6, 8, 10, 11, 12 and the last two.
    // Id 12 is written twice but counts once.
    EXPECT_EQ(log, "ResourceManager: Loaded 9 pickupable items from items.xml\n");

    std::map<int32_t, std::string> names;
    for(const auto& [id, item] : items)
        names[id] = item.name;
    // Comparing the whole map also catches ids that should have been left out. The range ending at
    // INT_MAX covers the point where stepping a 32-bit id once more would overflow.
    EXPECT_EQ(names, (std::map<int32_t, std::string>{{1, "Sword"}, {4, "pickable ground"}, {6, "late"},
                                                     {8, "GROUP"}, {10, "coins"}, {11, "coins"}, {12, "replaces coin"},
                                                     {INT_MAX - 1, "last ids"}, {INT_MAX, "last ids"}}));
    EXPECT_EQ(items.at(1).article, "a");
    EXPECT_EQ(items.at(1).clientId, 3265); // the later clientid, its leading digits
    EXPECT_EQ(items.at(10).clientId, 0);
    EXPECT_EQ(items.at(10).article, "");
}

// The ranges share a budget of 262144 ids. The first takes 200000; the second would bring it to
// 300000 and is left out whole, as is the third. Refused ranges cost nothing, so the fourth, with
// 562144 - 500001 + 1 = 62144 ids, fills the budget exactly.
TEST(PickupableItems, RangesTogetherStoreABoundedNumberOfIds)
{
    // 36 bytes of text would otherwise ask for two billion entries
    const std::string xml = R"(<items>
  <item fromid="1" toid="200000" name="first"><attribute key="weight" value="1"/></item>
  <item fromid="300001" toid="400000" name="second"><attribute key="weight" value="1"/></item>
  <item fromid="1" toid="2147483647" name="all"><attribute key="weight" value="1"/></item>
  <item fromid="500001" toid="562144" name="last that fits"><attribute key="weight" value="1"/></item>
  <item id="7" name="single"><attribute key="weight" value="1"/></item>
</items>)";
    std::string log;
    const PickupableItems items = parseLogged(xml, log);
    EXPECT_EQ(log, "WARNING: ResourceManager: item range 300001-400000 left out, the ranges would pass 262144 ids\n"
                   "WARNING: ResourceManager: item range 1-2147483647 left out, the ranges would pass 262144 ids\n"
                   "ResourceManager: Loaded 262144 pickupable items from items.xml\n");
    EXPECT_EQ(items.at(200000).name, "first");
    EXPECT_EQ(items.at(562144).name, "last that fits");
    // A single id is still accepted when the ranges have used up the budget. It replaces the entry
    // that "first" made for 7, so the total stays at 262144.
    EXPECT_EQ(items.at(7).name, "single");
    EXPECT_FALSE(items.contains(300001));
}

TEST(PickupableItems, BadFilesGiveNothing)
{
    struct Case { const char* xml; const char* log; };
    const Case cases[] = {
        {"", "ERROR: ResourceManager: Failed to load items.xml\n"},
        {"<items><item></items>", "ERROR: TinyXML parse error: Error reading end tag.\n"},
        {"<other/>", "ERROR: ResourceManager: Missing <items> root element\n"},
    };
    for(const Case& c : cases) {
        std::string log;
        // The XML is added to each failure message to show which case went wrong.
        EXPECT_TRUE(parseLogged(c.xml, log).empty()) << c.xml;
        EXPECT_EQ(log, c.log) << c.xml;
    }
}

using PickupableItemsFile = testfs::PhysFsTest;

TEST_F(PickupableItemsFile, ReadThroughTheResourceManager)
{
    mount(m_root.path());
    // No items.xml exists at this point. It is written after the mount, which works because
    // PhysicsFS looks into a mounted folder when a file is opened.
    EXPECT_THROW(g_resources.loadItemsDatabase(), stdext::exception);
    testfs::writeFile(m_root.path() / "items.xml",
                      R"(<items><item id="7" name="torch"><attribute key="weight" value="1"/></item></items>)");
    // The log is captured only to keep it out of the test output.
    testing::internal::CaptureStdout();
    const PickupableItems items = g_resources.loadItemsDatabase();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.at(7).name, "torch");
}
