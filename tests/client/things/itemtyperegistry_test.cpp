/*
 * Checks the registry's lookups on three types read from a vkb file built in memory. A lookup for
 * one type answers with the shared null type when nothing fits, and a lookup for many returns a
 * list in server-id order.
 */
#include <client/things/itemtyperegistry.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/support/vkbwriter.h"
#include "thingstest.h"

using testing::ElementsAre;

namespace {

std::vector<int> serverIds(const std::vector<ItemTypePtr>& types)
{
    std::vector<int> ids;
    for(const ItemTypePtr& type : types)
        ids.push_back(type->getServerId());
    return ids;
}

} // namespace

TEST(ItemTypeRegistry, LookupsByNameTextAndCategory)
{
    ItemTypeRegistry items;
    items.init();
    items.readVkb(memoryStream(vkb::file({
        {.category = 3, .serverId = 100, .name = "sword"},
        {.category = 5, .serverId = 101, .name = "sword"},
        {.category = 3, .serverId = 102, .name = "long sword"},
    })));

    EXPECT_EQ(items.findItemTypeByName("sword"), items.getItemType(100));
    // Names compare with their letter case.
    EXPECT_EQ(items.findItemTypeByName("Sword"), items.getNullItemType());
    EXPECT_THAT(serverIds(items.findItemTypesByName("sword")), ElementsAre(100, 101));
    // Unlike the lookup by name, this one matches any part of a name, so "long sword" is found
    // too.
    EXPECT_THAT(serverIds(items.findItemTypesByString("sword")), ElementsAre(100, 101, 102));
    EXPECT_TRUE(items.findItemTypesByString("Sword").empty());
    // Empty text is part of every name, so the whole table comes back, null types included.
    EXPECT_EQ(items.findItemTypesByString(""), items.itemTypesByServerId());
    EXPECT_THAT(serverIds(items.findItemTypeByCategory(3)), ElementsAre(100, 102));

    // Category 0 finds the null type in every slot the file did not fill.
    const std::vector<ItemTypePtr> uncategorised = items.findItemTypeByCategory(0);
    // The first server id is 100, which leaves slots 0 to 99 unfilled.
    EXPECT_EQ(uncategorised.size(), 100u);
    EXPECT_EQ(uncategorised.front(), items.getNullItemType());

    // One past the last id, then far beyond the table: both must fall back to the null type.
    EXPECT_EQ(items.getItemType(103), items.getNullItemType());
    EXPECT_EQ(items.getItemType(0xFFFF), items.getNullItemType());
    EXPECT_EQ(items.findItemTypeByClientId(0xFFFF), items.getNullItemType());
}
