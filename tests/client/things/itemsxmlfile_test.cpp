/*
 * Checks how an ItemTypeRegistry takes item types from an XML document. The XmlRead tests hand
 * text straight to readXml, which throws on bad input, while the XmlLoad tests write files and
 * call loadXml, which logs the failure instead. Either way init() runs before anything is read,
 * and the outcome is seen through the lookups by server id, client id and name. Two tests also
 * read a vkb file first, because the XML then completes types that are already there.
 */
#include <client/things/itemtyperegistry.h>
#include <client/things/sessionstate.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "thingstest.h"
#include "client/support/vkbwriter.h"

using testing::ThrowsMessage;

namespace {

// The body is inserted as it stands, so callers pass complete elements and escape nothing here.
std::string itemsXml(const std::string& body) { return "<?xml version=\"1.0\"?>\n<items>\n" + body + "</items>\n"; }

// Gets the message of a failed number cast by provoking one, so the expectations below follow the
// wording of safe_cast. "no error" comes back only if the cast of "x" succeeds.
std::string castError()
{
    try {
        stdext::safe_cast<int>(std::string("x"));
    } catch(const stdext::exception& e) {
        return e.what();
    }
    return "no error";
}

struct XmlRead : testing::Test
{
    XmlRead() { items.init(); }
    // g_session outlives the fixture and one test sets a client version, so it goes back to 0
    // here, even after a failed assertion.
    ~XmlRead() override { g_session.clientVersion = 0; }

    void read(const std::string& body) { items.readXml(itemsXml(body), "/items.xml"); }
    // Keeps the order in which the registry returns the types. The tests compare with ElementsAre,
    // so that order is part of what they check.
    std::vector<uint16_t> namedIds(const std::string& name) const
    {
        std::vector<uint16_t> ids;
        for(const ItemTypePtr& type : items.findItemTypesByName(name))
            ids.push_back(type->getServerId());
        return ids;
    }

    ItemTypeRegistry items;
};

} // namespace

TEST_F(XmlRead, IdListsRangesAndPairs)
{
    // Each element has its own name, so a lookup by name shows exactly which ids that element
    // produced. The fromid and toid lists pair up by position: "300;310" with "302;312" gives 300
    // to 302 and 310 to 312.
    read("<item id=\"100;200-202\" name=\"list\"/>\n"
         "<item fromid=\"300;310\" toid=\"302;312\" name=\"pairs\"/>\n"
         "<item fromid=\"400;410\" toid=\"402\" name=\"uneven\"/>\n"
         "<item fromid=\"0;500\" toid=\"1;502\" name=\"zero first\"/>\n"
         "<item id=\"0\" fromid=\"600\" toid=\"600\" name=\"id zero\"/>\n"
         "<item id=\"65534-65535\" name=\"top\"/>\n"
         "<item id=\"700abc;\" name=\"digits\"/>\n"
         "<thing id=\"800\" name=\"other tag\"/>\n");
    EXPECT_THAT(namedIds("list"), testing::ElementsAre(100, 200, 201, 202));
    EXPECT_THAT(namedIds("pairs"), testing::ElementsAre(300, 301, 302, 310, 311, 312));
    // Two starts with one end cannot be paired, so even the first range, 400 to 402, is not
    // created.
    EXPECT_THAT(namedIds("uneven"), testing::IsEmpty());
    // A list that begins with 0 yields nothing, although 500 to 502 would be a proper range by
    // itself.
    EXPECT_THAT(namedIds("zero first"), testing::IsEmpty());
    // An id of 0 counts as no id, and the range attributes are used instead.
    EXPECT_THAT(namedIds("id zero"), testing::ElementsAre(600));
    // 65535 is the largest uint16_t. A 16-bit counter running while it is <= 65535 would wrap to 0
    // and never stop, so this range also checks that the loop ends.
    EXPECT_THAT(namedIds("top"), testing::ElementsAre(65534, 65535));
    // A single part takes its leading digits; the empty part after ";" is 0.
    EXPECT_THAT(namedIds("digits"), testing::ElementsAre(0, 700));
    EXPECT_THAT(namedIds("other tag"), testing::IsEmpty());
}

TEST_F(XmlRead, KeysSetAttributesAndCategories)
{
    // One attribute element and the category the item must have after it; 0 means the attribute
    // set none.
    struct Case { std::string key, value; uint8_t category; };
    // Keys and type values match in any letter case: "ARMOR" gives 5 and "TYPE" with "Door" gives
    // 13. For some keys the value does not matter, so "ammotype" works when empty. "depot" under
    // "type" and "door" under an unknown key both leave the category at 0.
    const std::vector<Case> cases = {
        {"weaponType", "sword", 3}, {"ammotype", "", 4},   {"ARMOR", "2", 5},      {"charges", "0", 6},
        {"TYPE", "Door", 13},       {"type", "key", 10},   {"type", "MagicField", 8}, {"type", "teleport", 7},
        {"type", "depot", 0},       {"unknown", "door", 0},
    };
    std::string body;
    // The row index gives the server id: row 0 becomes item 100 and row 9 item 109, clear of items
    // 200 and 201 below.
    for(size_t i = 0; i < cases.size(); ++i) {
        body += "<item id=\"" + std::to_string(100 + i) + "\"><attribute key=\"" + cases[i].key + "\" value=\"" +
                cases[i].value + "\"/></item>\n";
    }
    // One item with several attributes, among them one without a key, which must be passed over
    // without stopping those around it.
    body += "<item id=\"200\" name=\"letter\">"
            "<attribute key=\"Description\" value=\"It is sealed.\"/>"
            "<attribute key=\"clientid\" value=\"500\"/>"
            "<attribute key=\"writable\" value=\"1\"/>"
            "<attribute value=\"no key\"/>"
            "<anything key=\"charges\"/></item>\n";
    // Here "0" must be stored as false, and the client id "x" must read as 0 without an error,
    // unlike a bad number in an item's id.
    body += "<item id=\"201\"><attribute key=\"writable\" value=\"0\"/><attribute key=\"clientid\" value=\"x\"/></item>\n";
    read(body);

    for(size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(items.getItemType(uint16_t(100 + i))->getCategory(), cases[i].category) << cases[i].key << "=" << cases[i].value;

    const ItemTypePtr letter = items.getItemType(200);
    EXPECT_EQ(letter->getName(), "letter");
    EXPECT_EQ(letter->getDescription(), "It is sealed.");
    EXPECT_EQ(letter->getClientId(), 500);
    EXPECT_TRUE(letter->isWritable());
    // The 6 comes from the "charges" key on the <anything> element, since the tag name of a child
    // is not looked at.
    EXPECT_EQ(letter->getCategory(), 6) << "any child element counts";
    EXPECT_EQ(items.findItemTypeByClientId(500), letter);
    // The client-id table grows with the null type: no search behind those slots.
    ASSERT_EQ(items.itemTypesByClientId().size(), 501u);
    EXPECT_EQ(items.itemTypesByClientId()[499], items.getNullItemType());

    const ItemTypePtr plain = items.getItemType(201);
    // Having the attribute and its value are separate matters: writable="0" is stored, so hasAttr
    // is true while isWritable is false.
    EXPECT_TRUE(plain->hasAttr(ItemTypeAttrWritable));
    EXPECT_FALSE(plain->isWritable());
    EXPECT_EQ(plain->getClientId(), 0);
    EXPECT_TRUE(plain->hasAttr(ItemTypeAttrName)) << "a missing name is stored empty";
}

// Repeating an item id updates the same type, so its old client-id slot has to be released when
// the id changes. Type 100 goes from 8 to 9, and type 101 from 20 to 0 because its last clientid
// has no value. Type 103 takes slot 30 from type 102, so moving 102 on to 31 must leave slot 30
// alone.
TEST_F(XmlRead, ALaterClientIdMovesTheTypeInTheClientIdTable)
{
    read("<item id=\"100\" name=\"a\"><attribute key=\"clientid\" value=\"8\"/></item>"
         "<item id=\"100\" name=\"b\"><attribute key=\"clientid\" value=\"9\"/></item>"
         "<item id=\"101\" name=\"c\"><attribute key=\"clientid\" value=\"20\"/></item>"
         "<item id=\"101\" name=\"d\"><attribute key=\"clientid\"/></item>"
         "<item id=\"102\" name=\"e\"><attribute key=\"clientid\" value=\"30\"/></item>"
         "<item id=\"103\" name=\"f\"><attribute key=\"clientid\" value=\"30\"/></item>"
         "<item id=\"102\" name=\"g\"><attribute key=\"clientid\" value=\"31\"/></item>");
    const ItemTypePtr moved = items.getItemType(100);
    EXPECT_EQ(items.findItemTypeByClientId(9), moved);
    EXPECT_NE(items.findItemTypeByClientId(8), moved);
    EXPECT_NE(items.findItemTypeByClientId(20), items.getItemType(101)) << "its client id became 0";
    // a slot another type has taken since stays that type's
    EXPECT_EQ(items.findItemTypeByClientId(30), items.getItemType(103));
    EXPECT_EQ(items.findItemTypeByClientId(31), items.getItemType(102));
}

TEST_F(XmlRead, CompletesVkbTypesAndCreatesTheMissingOnes)
{
    // Only server id 100 is known from the vkb file; the XML below names it again and adds two ids
    // the file lacks.
    items.readVkb(memoryStream(vkb::file({{.serverId = 100, .clientId = 1, .name = "old"}})));
    // Must be set before the read, because the version affects how ids are taken: with it, item
    // 30005 is found as server id 5.
    g_session.clientVersion = 960;
    read("<item id=\"100\" name=\"new\"/><item id=\"150\" name=\"xml only\"/><item id=\"30005\" name=\"special\"/>");

    const ItemTypePtr known = items.getItemType(100);
    EXPECT_FALSE(known->isNull());
    EXPECT_EQ(known->getName(), "new");
    // The XML element gives no clientid, so the one from the vkb file stays while the name is
    // replaced.
    EXPECT_EQ(known->getClientId(), 1);
    const ItemTypePtr created = items.getItemType(150);
    EXPECT_NE(created, items.getNullItemType());
    // A type made by the XML alone is an object of its own, not the shared null type, yet it still
    // reports isNull().
    EXPECT_TRUE(created->isNull());
    EXPECT_EQ(created->getServerId(), 150);
    EXPECT_EQ(items.getItemType(5)->getName(), "special");
    EXPECT_TRUE(items.isXmlLoaded());
}

TEST_F(XmlRead, BadDocumentsAndNumbersFailKeepingWhatWasStored)
{
    struct Case { std::string text; std::string error; };
    // The first three texts fail before an item is read, on parsing or on the root tag. Each of
    // the others stores item 100 first and then fails on a bad number in "b": too large, negative,
    // or with letters in a range.
    const std::vector<Case> cases = {
        {"<items><item id=\"1\">", "failed to parse '/items.xml': 'Error reading Element value.'"},
        {"", "failed to parse '/items.xml': 'Error document empty.'"},
        {"<things><item id=\"100\"/></things>", "invalid root tag name"},
        {itemsXml("<item id=\"100\" name=\"a\"/><item id=\"101-2000000000\" name=\"b\"/>"), castError()},
        {itemsXml("<item id=\"100\" name=\"a\"/><item id=\"70000\" name=\"b\"/>"), castError()},
        {itemsXml("<item id=\"100\" name=\"a\"/><item id=\"101-1x\" name=\"b\"/>"), castError()},
        {itemsXml("<item id=\"100\" name=\"a\"/><item fromid=\"101\" toid=\"70000\" name=\"b\"/>"), castError()},
        {itemsXml("<item id=\"100\" name=\"a\"/><item fromid=\"-3\" toid=\"2\" name=\"b\"/>"), castError()},
        {itemsXml("<item id=\"100\" name=\"a\"/><item fromid=\"1a\" toid=\"2\" name=\"b\"/>"), castError()},
    };
    for(const Case& c : cases) {
        // A new registry for each case, so nothing stored by an earlier one can satisfy the
        // checks.
        ItemTypeRegistry fresh;
        fresh.init();
        EXPECT_THAT([&] { fresh.readXml(c.text, "/items.xml"); }, ThrowsMessage<stdext::exception>(c.error)) << c.text;
        EXPECT_FALSE(fresh.isXmlLoaded());
        EXPECT_FALSE(fresh.isVkbLoaded());
        // Only the number failures come after a stored item, so only they have a type 100 to look
        // at.
        if(c.error == castError()) {
            EXPECT_EQ(fresh.getItemType(100)->getName(), "a") << c.text;
            EXPECT_TRUE(fresh.findItemTypesByName("b").empty()) << c.text;
            // Slots 0 to 101 make 102. The range "101-2000000000" must be refused before the table
            // grows towards its end.
            EXPECT_LE(fresh.itemTypesByServerId().size(), 102u) << c.text;
        }
    }
}

class XmlLoad : public ThingsFilesTest
{
protected:
    // The base set-up has to be called by hand, as this override replaces it.
    void SetUp() override
    {
        ThingsFilesTest::SetUp();
        items.init();
    }
    ItemTypeRegistry items;
};

// loadXml with no vkb file read marks the vkb as loaded too and sets both version numbers to
// 0xFFFFFFFF. After a real vkb file the versions read from it, 3 and 57, must survive.
TEST_F(XmlLoad, WithoutAVkbFileTheVersionsBecomeAllOnes)
{
    LogLines log;
    writeFile("items.xml", itemsXml("<item id=\"100\" name=\"axe\"/>"));
    items.loadXml("/items.xml");
    EXPECT_EQ(log.count("items.xml read successfully."), 1);
    EXPECT_TRUE(items.isXmlLoaded());
    EXPECT_TRUE(items.isVkbLoaded());
    EXPECT_EQ(items.getVkbMajorVersion(), 0xFFFFFFFFu);
    EXPECT_EQ(items.getVkbMinorVersion(), 0xFFFFFFFFu);

    writeFile("items.vkb", vkb::file({{.serverId = 100}}));
    // A second registry is needed, since the first one already holds the all-ones versions.
    ItemTypeRegistry afterVkb;
    afterVkb.init();
    afterVkb.loadVkb("/items.vkb");
    afterVkb.loadXml("/items.xml");
    EXPECT_EQ(afterVkb.getVkbMajorVersion(), 3u);
    EXPECT_EQ(afterVkb.getVkbMinorVersion(), 57u);
}

// loadXml lets no exception out for a bad number or a missing file. The log line and isXmlLoaded()
// are how a caller learns of the failure.
TEST_F(XmlLoad, FailuresAreLogged)
{
    LogLines log;
    writeFile("bad.xml", "<items><item id=\"70000\"/></items>");
    items.loadXml("/bad.xml");
    items.loadXml("/missing.xml");
    EXPECT_EQ(log.count("ERROR: Failed to load '/bad.xml' (XML file): " + castError()), 1);
    EXPECT_EQ(log.count("ERROR: Failed to load '/missing.xml' (XML file): unable to open file '/missing.xml'"), 1);
    EXPECT_EQ(log.count("read successfully"), 0);
    EXPECT_FALSE(items.isXmlLoaded());
}
