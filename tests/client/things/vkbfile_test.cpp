/*
 * Builds item files in memory with the vkb writer helpers, has an ItemTypeRegistry read them and
 * checks its two tables, one indexed by server id and one by client id. VkbRead hands the bytes
 * straight to readVkb, which throws on a bad file. VkbLoad writes them to disk for loadVkb, which
 * logs the failure and raises a Lua event on success. The session's client version is global and
 * steers how server ids are read, so it is put back after a test.
 */
#include <client/things/itemtyperegistry.h>
#include <client/things/sessionstate.h>
#include <framework/stdext/exception.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "thingstest.h"
#include "client/support/vkbwriter.h"

using testing::ThrowsMessage;

namespace {

// The registry is initialised before a test reads into it. The client version goes back to 0
// because a version left at 960 would carry over into tests that never set one.
struct VkbRead : testing::Test
{
    VkbRead() { items.init(); }
    ~VkbRead() override { g_session.clientVersion = 0; }

    void read(const std::vector<vkb::Item>& nodes) { items.readVkb(memoryStream(vkb::file(nodes))); }

    ItemTypeRegistry items;
};

} // namespace

TEST_F(VkbRead, ItemNodesWithEscapedBytesGapsAndClientIdsBeyondTheTable)
{
    // Attribute 40 is stepped over by its length, and its bytes FD, FE and FF have to survive the
    // escaping. Id 0 ends the list, so the server id 9 in the attribute 16 behind it must not
    // replace 101.
    const std::string skippedThenEnd = vkb::attr(40, "\xFD\xFE\xFF") + vkb::attr(0, "") + vkb::attr(16, vkb::u16(9));
    read({
        {.category = 253, .serverId = 100, .clientId = 0x01FD, .name = "\xFF\xFEsword", .writable = true},
        {.serverId = 101, .clientId = 0xFF, .name = "", .extra = skippedThenEnd},
        {.serverId = 105, .clientId = 3},
    });
    EXPECT_EQ(items.getVkbMajorVersion(), 3u);
    EXPECT_EQ(items.getVkbMinorVersion(), 57u);
    EXPECT_FALSE(items.isVkbLoaded()) << "only the file loader sets it";

    const ItemTypePtr sword = items.getItemType(100);
    EXPECT_FALSE(sword->isNull());
    EXPECT_EQ(sword->getCategory(), 253);
    EXPECT_EQ(sword->getName(), "\xFF\xFEsword");
    EXPECT_TRUE(sword->isWritable());
    EXPECT_EQ(sword->getClientId(), 0x01FD);

    const ItemTypePtr unnamed = items.getItemType(101);
    EXPECT_TRUE(unnamed->hasAttr(ItemTypeAttrName));
    EXPECT_EQ(unnamed->getName(), "");
    EXPECT_EQ(unnamed->getClientId(), 0xFF);
    EXPECT_FALSE(unnamed->isWritable());
    EXPECT_TRUE(items.getItemType(9)->isNull()) << "attributes after id 0 are not read";

    // The jump from 101 to 105 fills 102 to 104 with placeholders. They are null types, yet
    // objects apart from the shared null type, and carry their own server ids.
    for(uint16_t id : {102, 103, 104}) {
        const ItemTypePtr placeholder = items.getItemType(id);
        EXPECT_NE(placeholder, items.getNullItemType());
        EXPECT_TRUE(placeholder->isNull());
        EXPECT_EQ(placeholder->getServerId(), id);
    }
    EXPECT_EQ(items.getItemType(105)->getClientId(), 3);
    EXPECT_EQ(items.itemTypesByServerId().size(), 106u);

    // Sized to the node count + 1 with the null type, grown with empty slots.
    const auto& byClient = items.itemTypesByClientId();
    // Three nodes give four slots, 0 to 3, that start with the null type. Client id 0x01FD then
    // grows the table to 0x01FE slots, and those added stay nullptr until used, which is why slots
    // 2 and 4 differ.
    ASSERT_EQ(byClient.size(), 0x01FEu);
    EXPECT_EQ(byClient[2], items.getNullItemType());
    EXPECT_EQ(byClient[4], nullptr);
    EXPECT_EQ(items.findItemTypeByClientId(0x01FD), sword);
    EXPECT_EQ(items.findItemTypeByClientId(3), items.getItemType(105));
}

TEST_F(VkbRead, SpecialServerIdsBelowOneHundredMakeNoPlaceholders)
{
    // An id in the special range is stored without its base: 30005 becomes 5 at version 960, and
    // 20005 becomes 5 at version 959.
    struct Case { int version; uint16_t read; uint16_t stored; };
    for(const Case& c : {Case{960, 30005, 5}, Case{1100, 30099, 99}, Case{959, 20005, 5}, Case{700, 20001, 1}}) {
        ItemTypeRegistry fresh;
        fresh.init();
        g_session.clientVersion = c.version;
        // Node 100 comes first and sizes the table to 101 slots, so storing the small id
        // afterwards must leave the size alone.
        fresh.readVkb(memoryStream(vkb::file({{.serverId = 100}, {.serverId = c.read, .clientId = 7}})));
        EXPECT_EQ(fresh.getItemType(c.stored)->getClientId(), 7) << c.version;
        EXPECT_EQ(fresh.itemTypesByServerId().size(), 101u) << c.version;
        for(uint16_t id = 1; id < 100; ++id) {
            if(id != c.stored) {
                ASSERT_EQ(fresh.itemTypesByServerId()[id], fresh.getNullItemType()) << c.version << " " << id;
            }
        }
    }
    // Out of the version's special range, an id is an ordinary one.
    g_session.clientVersion = 960;
    read({{.serverId = 20005}});
    EXPECT_EQ(items.getItemType(20005)->isNull(), false);
}

TEST_F(VkbRead, TheGapRuleRemembersTheLastIdAcrossFiles)
{
    read({{.serverId = 100}});
    // Nothing in the second file mentions 100. Placeholders for 101 and 102 appear because the
    // registry still holds the last id of the first file.
    read({{.serverId = 103}});
    EXPECT_TRUE(items.getItemType(101)->isNull());
    EXPECT_NE(items.getItemType(101), items.getNullItemType());
    EXPECT_NE(items.getItemType(102), items.getNullItemType());
}

TEST_F(VkbRead, BadFilesFailWithTheirTextsAndKeepWhatWasStored)
{
    using vkb::attr;
    using vkb::u16;
    using vkb::u8;
    // firstStored marks the cases where item 100 is read before the failure and has to remain.
    // False means just that the item is not checked.
    struct Case { std::string bytes; std::string error; bool firstStored = false; };
    const vkb::Item first{.serverId = 100, .clientId = 1};
    // The first four cases fail before an item is reached. The next ones claim more bytes than
    // they hold: attribute 40 declares 3 and has 2, attribute 16 declares 2 and has 1, and
    // attribute 17 lacks its length. The hand-built child has three bytes, too few for a 32-bit
    // read, and the last case cuts the stream itself.
    const std::vector<Case> cases = {
        {vkb::file({first}, 1), "invalid vkb file"},
        {vkb::file({first}, 0, vkb::rootData(vkb::versionAttr(1, 2), 1)), "invalid vkb file"},
        {vkb::file({first}, 0, vkb::rootData(vkb::versionAttr(1, 2, 139))), "invalid vkb root attr version size"},
        {vkb::file({first}, 0, vkb::rootData("")), "BinaryTree: getU8 failed"},
        {vkb::file({first, {.serverId = 101, .extra = attr(40, "ab", 3)}}), "BinaryTree: seek failed", true},
        {vkb::file({first, {.extra = u8(16) + u16(2) + u8(7)}}), "BinaryTree: getU16 failed", true},
        {vkb::file({first, {.extra = u8(17)}}), "BinaryTree: getU16 failed", true},
        {vkb::u32(0) + vkb::node(vkb::rootData(u8(0)), {vkb::node(u8(1) + u16(0))}), "BinaryTree: getU32 failed"},
        {vkb::file({first}).substr(0, 20), "in file '/test.bin': read failed"},
    };
    for(const Case& c : cases) {
        ItemTypeRegistry fresh;
        fresh.init();
        EXPECT_THAT([&] { fresh.readVkb(memoryStream(c.bytes)); }, ThrowsMessage<stdext::exception>(c.error)) << c.error;
        if(c.firstStored) {
            EXPECT_EQ(fresh.getItemType(100)->getClientId(), 1) << c.error;
        }
    }
    // A root without a version attribute reads its items and keeps the versions.
    items.readVkb(memoryStream(vkb::file({first}, 0, vkb::rootData(vkb::u8(2)))));
    EXPECT_EQ(items.getItemType(100)->getClientId(), 1);
    EXPECT_EQ(items.getVkbMajorVersion(), 0u);
}

TEST_F(VkbRead, ClientIdSlotsTellEmptyFromNull)
{
    // One node gives two slots with the null type, and client id 10 grows the table to 11, leaving
    // 2 to 9 empty. Id 11 therefore lies just past the end.
    read({{.serverId = 100, .clientId = 10}});
    auto lost = stdext::make_shared_object<ItemType>();
    lost->setServerId(200);
    lost->setClientId(5); // slot 5 is empty: found through the server ids
    items.addItemType(lost);
    auto hidden = stdext::make_shared_object<ItemType>();
    hidden->setServerId(201);
    hidden->setClientId(1); // slot 1 holds the null type: not searched
    items.addItemType(hidden);

    EXPECT_EQ(items.findItemTypeByClientId(5), lost);
    EXPECT_EQ(items.findItemTypeByClientId(1), items.getNullItemType());
    EXPECT_EQ(items.findItemTypeByClientId(6), items.getNullItemType());
    EXPECT_EQ(items.findItemTypeByClientId(11), items.getNullItemType());
    EXPECT_EQ(items.findItemTypeByClientId(0), items.getNullItemType());
}

class VkbLoad : public ThingsFilesTest
{
protected:
    void SetUp() override
    {
        ThingsFilesTest::SetUp();
        items.init();
        // The handler keeps its arguments in a table. Starting from nil lets the failure test tell
        // that no event came.
        lua("loaded = nil g_things.onLoadVkb = function(...) loaded = {...} end return 1");
    }
    ItemTypeRegistry items;
};

TEST_F(VkbLoad, SuccessRaisesTheEventWithTheFileName)
{
    writeFile("items.vkb", vkb::file({{.serverId = 100, .name = "axe"}}));
    items.loadVkb("/items.vkb");
    EXPECT_TRUE(items.isVkbLoaded());
    EXPECT_EQ(items.findItemTypeByName("axe")->getServerId(), 100);
    EXPECT_EQ(lua("return #loaded .. ' ' .. loaded[1]"), "1 /items.vkb");
}

TEST_F(VkbLoad, FailureIsLoggedWithoutTheEvent)
{
    LogLines log;
    writeFile("bad.vkb", vkb::file({}, 7));
    items.loadVkb("/bad.vkb");
    items.loadVkb("/missing.vkb");
    EXPECT_FALSE(items.isVkbLoaded());
    EXPECT_EQ(lua("return tostring(loaded)"), "nil");
    EXPECT_EQ(log.count("ERROR: Failed to load '/bad.vkb' (VKB file): invalid vkb file"), 1);
    EXPECT_EQ(log.count("ERROR: Failed to load '/missing.vkb' (VKB file): unable to open file '/missing.vkb'"), 1);
}
