/*
 * Checks how a ThingTypeManager fills its four type tables from a dat file, what lookups answer
 * for ids without a type, how loads and vkml overrides fail, and when textures of unused types are
 * released. A test builds a datwriter::File in memory, turns it into bytes with the shared layout,
 * writes it through the files fixture and loads it by path into the fixture's own manager. The
 * version and the features must be set before init() and must agree with that layout, or the
 * reader and the writer disagree on the bytes. The expiry tests add a clock set by hand and call
 * check() directly or poll the dispatcher.
 */
#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>
#include <framework/core/eventdispatcher.h>
#include <framework/stdext/exception.h>

#include <array>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/support/datwriter.h"
#include "framework/core/testclock.h"
#include "thingstest.h"

using datwriter::Attribute;
using datwriter::Entry;
using testing::ElementsAre;
using testing::ThrowsMessage;

namespace {

constexpr int Version = 860; // attribute bytes are not remapped
// The three flags stand for features 18, 59 and 71. The first is true to match the feature that
// SetUp turns on; change both together.
const datwriter::Layout layout = datwriter::Layout::of(Version, true, false, false);

Entry marketEntry(uint16_t category) { return Entry{{Attribute::market(ThingAttrMarket, category, 0, 0, "ware", 0, 0)}}; }
Entry withAttributes(std::vector<Attribute> attributes) { return Entry{std::move(attributes)}; }

// Items are numbered from 100 and the other categories from 1, so this gives items 100 to 105,
// creatures 1 and 2, effect 1 and missiles 1 to 3. The tests below count on these ids.
datwriter::File sampleFile()
{
    datwriter::File file;
    file.signature = 0x4A10C0DE;
    // Category 7 stands before 3, so that a sorted list of market categories differs from file
    // order. Items 101, 104 and 105 can be picked up, with gaps between them for the attribute
    // search.
    file.items = {marketEntry(7), withAttributes({Attribute::flag(ThingAttrPickupable)}), marketEntry(3), Entry{},
                  withAttributes({Attribute::flag(ThingAttrPickupable), Attribute::flag(ThingAttrStackable)}),
                  withAttributes({Attribute::flag(ThingAttrPickupable)})};
    file.creatures = {Entry{}, Entry{}};
    file.effects = {Entry{}};
    file.missiles = {Entry{}, Entry{}, Entry{}};
    return file;
}

std::vector<int> idsOf(const std::vector<ThingTypePtr>& types)
{
    std::vector<int> ids;
    for(const ThingTypePtr& type : types)
        ids.push_back(type->getId());
    return ids;
}

// Holds a manager of its own, which SetUp starts after the base fixture and TearDown ends before
// it, so the manager never outlives the set-up it was started in.
class ThingTypeManagerTest : public ThingsFilesTest
{
protected:
    void SetUp() override
    {
        ThingsFilesTest::SetUp();
        g_session.clientVersion = Version;
        writableFeatures().set(18, true); // u32 sprite ids, as the layout writes them
        things.init();
    }
    void TearDown() override
    {
        things.terminate();
        ThingsFilesTest::TearDown();
    }
    void writeDat(const std::string& name, const datwriter::File& file) { writeFile(name, datwriter::fileBytes(file, layout)); }

    ThingTypeManager things;
};

} // namespace

TEST_F(ThingTypeManagerTest, AfterInitEveryTableHoldsOnlyTheNullType)
{
    LogLines log;
    for(uint8_t category = 0; category < 4; ++category) {
        // A table is never empty after init(): slot 0 holds the null type, so a table without
        // entries has size 1.
        EXPECT_THAT(things.getThingTypes(ThingCategory(category)), ElementsAre(things.getNullThingType()));
        EXPECT_EQ(things.getThingType(0, ThingCategory(category)), things.getNullThingType());
        EXPECT_EQ(things.getThingType(1, ThingCategory(category)), things.getNullThingType());
    }
    EXPECT_TRUE(things.getNullThingType()->isNull());
    EXPECT_EQ(things.getItemType(0), things.getNullItemType());
    EXPECT_FALSE(things.isDatLoaded() || things.isVkbLoaded() || things.isXmlLoaded());
    // The whole log is compared, so the lookups of id 0 above must stay silent. Only id 1, which
    // lies past the end of a table of size 1, is reported.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "ERROR: invalid thing type client id 1 in category 0",
                               "ERROR: invalid thing type client id 1 in category 1",
                               "ERROR: invalid thing type client id 1 in category 2",
                               "ERROR: invalid thing type client id 1 in category 3",
                           }));

    // TearDown calls terminate() once more, so the manager has to bear a second call.
    things.terminate();
    for(uint8_t category = 0; category < 4; ++category)
        EXPECT_TRUE(things.getThingTypes(ThingCategory(category)).empty());
    EXPECT_TRUE(things.items().itemTypesByServerId().empty());
    // The null types stay, so that lookups after shutdown still answer one.
    ASSERT_TRUE(things.getNullThingType());
    EXPECT_EQ(things.getRawThingType(1, ThingCategoryItem), things.getNullThingType());
    ASSERT_TRUE(things.getNullItemType());
    EXPECT_EQ(things.getItemType(1), things.getNullItemType());
}

TEST_F(ThingTypeManagerTest, LoadDatFillsTheTablesAndTellsScripts)
{
    LogLines log;
    lua("g_things.onLoadDat = function(path) loadedPath = path end return 1");
    writeDat("things.dat", sampleFile());
    // The path has no extension; loadDat adds it, and the script callback gets the full path
    // "/things.dat".
    ASSERT_TRUE(things.loadDat("/things"));
    EXPECT_TRUE(things.isDatLoaded());
    EXPECT_EQ(lua("return loadedPath"), "/things.dat");
    EXPECT_EQ(things.getDatSignature(), 0x4A10C0DEu);
    // The content revision is the low 16 bits of the signature: 0x4A10C0DE gives 0xC0DE.
    EXPECT_EQ(things.getContentRevision(), 0xC0DE);
    EXPECT_THAT(things.getMarketCategories(), ElementsAre(3, 7));

    const auto items = things.getThingTypes(ThingCategoryItem);
    // The table is indexed by id, so six items starting at 100 need 106 slots. Slots 0 to 99 hold
    // the null type.
    ASSERT_EQ(items.size(), 106u);
    EXPECT_EQ(items[99], things.getNullThingType());
    // Id 50 lies inside the table, so it answers the null type without an error in the log, unlike
    // an id past the end.
    EXPECT_EQ(things.getThingType(50, ThingCategoryItem), things.getNullThingType());
    EXPECT_EQ(things.getThingType(105, ThingCategoryItem)->getId(), 105);
    EXPECT_EQ(things.getThingType(2, ThingCategoryCreature)->getCategory(), ThingCategoryCreature);
    EXPECT_EQ(things.getThingType(3, ThingCategoryMissile)->getId(), 3);
    EXPECT_FALSE(things.getThingType(1, ThingCategoryEffect)->isNull());
    EXPECT_EQ(log.count("ERROR"), 0);

    EXPECT_THAT(idsOf(things.findThingTypeByAttr(ThingAttrPickupable, ThingCategoryItem)), ElementsAre(101, 104, 105));
    EXPECT_TRUE(things.findThingTypeByAttr(ThingAttrPickupable, ThingCategoryInvalid).empty());

    EXPECT_EQ(things.getThingType(1, ThingCategoryInvalid), things.getNullThingType());
    EXPECT_EQ(log.count("ERROR: invalid thing type client id 1 in category 4"), 1);
    // Asking for a whole table of an invalid category throws, while the lookup of a single type
    // logs and answers the null type.
    EXPECT_THAT([&] { things.getThingTypes(ThingCategoryInvalid); },
                ThrowsMessage<stdext::exception>("invalid thing type category 4"));
}

TEST_F(ThingTypeManagerTest, ASecondFileReplacesEveryTypeAndTheMarketCategories)
{
    writeDat("first.dat", sampleFile());
    ASSERT_TRUE(things.loadDat("/first.dat"));
    // Holding the old types keeps them alive, so a new type can't get the same address and pass
    // for the old one in the comparisons below.
    const ThingTypePtr oldItem = things.getThingType(101, ThingCategoryItem);
    const ThingTypePtr oldCreature = things.getThingType(1, ThingCategoryCreature);

    datwriter::File second;
    second.items = {Entry{}, marketEntry(9)};
    second.creatures = {Entry{}};
    writeDat("second.dat", second);
    ASSERT_TRUE(things.loadDat("/second.dat"));
    EXPECT_NE(things.getThingType(101, ThingCategoryItem), oldItem);
    EXPECT_NE(things.getThingType(1, ThingCategoryCreature), oldCreature);
    EXPECT_THAT(things.getMarketCategories(), ElementsAre(9));
    // The second file has no effects, so the table shrinks to the null type alone and effect 1 of
    // the first file is gone.
    EXPECT_EQ(things.getThingTypes(ThingCategoryEffect).size(), 1u);

    // Things of the first file still ask for their ids: the raw lookup answers the null type.
    EXPECT_EQ(things.getRawThingType(105, ThingCategoryItem), things.getNullThingType());
    EXPECT_EQ(things.getRawThingType(3, ThingCategoryMissile), things.getNullThingType());
    EXPECT_EQ(things.getRawThingType(1, ThingCategoryInvalid), things.getNullThingType());
    EXPECT_EQ(things.getRawThingType(101, ThingCategoryItem), things.getThingType(101, ThingCategoryItem));
}

TEST_F(ThingTypeManagerTest, AFailedLoadIsLoggedAndLeavesDatUnloaded)
{
    LogLines log;
    lua("loadedPath = nil g_things.onLoadDat = function(path) loadedPath = path end return 1");
    writeDat("good.dat", sampleFile());
    ASSERT_TRUE(things.loadDat("/good.dat"));
    const std::string bytes = datwriter::fileBytes(sampleFile(), layout);
    // One byte less cuts the last entry, missile 3. The items come earlier in the file and are
    // read in full, which is why item 104 can be checked at the end.
    writeFile("short.dat", bytes.substr(0, bytes.size() - 1));
    // The good load has set loadedPath. It is cleared here, so that a value found later could only
    // come from a failed load calling the script.
    lua("loadedPath = nil return 1");

    EXPECT_FALSE(things.loadDat("/short.dat"));
    EXPECT_FALSE(things.isDatLoaded());
    EXPECT_FALSE(things.loadDat("/missing"));
    EXPECT_EQ(lua("return tostring(loadedPath)"), "nil");
    EXPECT_EQ(log.count("ERROR: Failed to read dat '/short.dat': read failed"), 1);
    // These two counts keep the message plain: neither the file name a second time nor the text of
    // a failed condition may follow "read failed".
    EXPECT_EQ(log.count("in file '/short.dat'"), 0);
    EXPECT_EQ(log.count("failed'"), 0);
    EXPECT_EQ(log.count("ERROR: Failed to read dat '/missing.dat': unable to open file '/missing.dat'"), 1);
    EXPECT_EQ(things.getDatSignature(), 0u);
    // What was read before the failure stays.
    EXPECT_EQ(things.getThingType(104, ThingCategoryItem)->getId(), 104);
}

// A file cut inside an entry: the types read before stay, every other slot
// of the four tables holds the null type.
TEST_F(ThingTypeManagerTest, AReadErrorLeavesTheNullTypeInEverySlotNotRead)
{
    LogLines log;
    const datwriter::File file = sampleFile();
    const std::string bytes = datwriter::fileBytes(file, layout);
    // Where each entry starts, in file order: 6 items, 2 creatures, 1 effect, 3 missiles.
    std::vector<size_t> starts;
    // The first entry starts after 12 bytes. The check after the loop proves this start and the
    // entry sizes against the real length of the file.
    size_t offset = 12;
    for(const auto* entries : {&file.items, &file.creatures, &file.effects, &file.missiles}) {
        for(const Entry& entry : *entries) {
            starts.push_back(offset);
            // Creature entries are written in their own form, so the writer must be told which
            // list the entry comes from.
            offset += datwriter::entryBytes(entry, layout, entries == &file.creatures).size();
        }
    }
    ASSERT_EQ(offset, bytes.size());

    // The tables have their full size even when the file is cut in its second entry, so the sizes
    // are the same for the three cuts. Both arrays are in category order: items, creatures,
    // effects, missiles.
    const std::array<size_t, 4> sizes{106, 3, 2, 4};
    const std::array<size_t, 4> firstIds{100, 1, 1, 1};
    // The entry cut, and how many entries of each table were read before it.
    const std::vector<std::pair<size_t, std::array<size_t, 4>>> cuts{
        {1, {1, 0, 0, 0}}, {7, {6, 1, 0, 0}}, {11, {6, 2, 1, 2}}};
    for(const auto& [entry, read] : cuts) {
        // Starting over keeps types read in an earlier round from counting as read in this one.
        things.init();
        // The extra byte puts the end inside the entry, not on the border before it.
        writeFile("cut.dat", bytes.substr(0, starts[entry] + 1));
        ASSERT_FALSE(things.loadDat("/cut.dat")) << entry;
        for(uint8_t category = 0; category < 4; ++category) {
            const auto types = things.getThingTypes(ThingCategory(category));
            ASSERT_EQ(types.size(), sizes[category]) << entry;
            for(size_t id = 0; id < types.size(); ++id) {
                const bool wasRead = id >= firstIds[category] && id < firstIds[category] + read[category];
                ASSERT_TRUE(types[id]) << entry << " " << int(category) << " " << id;
                EXPECT_EQ(types[id] != things.getNullThingType(), wasRead) << entry << " " << int(category) << " " << id;
                if(wasRead) {
                    EXPECT_EQ(types[id]->getId(), id);
                }
            }
        }
    }
    EXPECT_EQ(log.count("ERROR: Failed to read dat '/cut.dat'"), 3);
}

// A streamed file is read value by value through the open file, a file held
// in memory in place: both give the same types and fail at the same read.
TEST_F(ThingTypeManagerTest, AStreamedFileReadsAsTheSameFileInMemory)
{
    LogLines log;
    datwriter::File file = sampleFile();
    // Item 102 gets 2 * 2 * 3 = 12 sprites with ids running from 70000 to 70011. They don't fit in
    // 16 bits, so a reader taking short ids would show up.
    file.items[2].groups.front() = datwriter::FrameGroup{.width = 2, .height = 2, .patternX = 3, .firstSprite = 70000};
    const std::string bytes = datwriter::fileBytes(file, layout);
    writeFile("things.dat", bytes);
    writeFile("cut.dat", bytes.substr(0, bytes.size() - 30));
    // Indexed by the streamed flag: read[false] comes from memory, read[true] from the open file.
    std::vector<std::pair<std::vector<uint32_t>, MarketData>> read[2];
    for(bool streamed : {false, true}) {
        writableFeatures().set(feature::StreamedFiles, streamed);
        things.init();
        ASSERT_TRUE(things.loadDat("/things.dat")) << streamed;
        for(const ThingTypePtr& type : things.getThingTypes(ThingCategoryItem))
            read[streamed].emplace_back(type->getSprites(), type->getMarketData());
        EXPECT_FALSE(things.loadDat("/cut.dat")) << streamed;
    }
    EXPECT_EQ(read[true], read[false]);
    ASSERT_EQ(read[false].size(), 106u);
    EXPECT_EQ(read[false][102].first.size(), 12u);
    EXPECT_EQ(read[false][102].first.back(), 70011u);
    EXPECT_EQ(read[false][102].second.name, "ware");
    // An open file adds its own error text.
    EXPECT_EQ(log.count("ERROR: Failed to read dat '/cut.dat': read failed"), 2);
}

// The cases share one loaded set of types, so an override applied by one case is still there after
// the later failures, and the checks at the end see their sum.
TEST_F(ThingTypeManagerTest, VkmlOverridesStopAtTheFirstBadNode)
{
    writeDat("things.dat", sampleFile());
    ASSERT_TRUE(things.loadDat("/things.dat"));
    struct Case { std::string text; std::string error; };
    const std::vector<Case> cases = {
        {"items\n  100\n    opacity: 0.5\ncreatures\n  2\n    image: /pic.png\n", ""},
        {"items\n  101\n    opacity: 0.25\n  50\n    opacity: 0.1\n  102\n    opacity: 0.1\n", "thing not found"},
        {"monsters\n  1\n    opacity: 0.1\n", "not a valid thing category"},
        {"items\n  70000\n    opacity: 0.1\n", "failed to cast"},
        {"items\n  12a\n    opacity: 0.1\n", "failed to cast"},
        {"effects\n  9\n    opacity: 0.1\n", "thing not found"},
    };
    for(const Case& c : cases) {
        LogLines log;
        writeFile("over.vkml", c.text);
        EXPECT_EQ(things.loadVkml("/over"), c.error.empty()) << c.text;
        if(!c.error.empty()) {
            // This has to be an ASSERT, since lines().back() below needs at least one line in the
            // log.
            ASSERT_EQ(log.count("ERROR: Failed to read dat vkml '/over.vkml': "), 1) << c.text;
            EXPECT_EQ(log.count(c.error), 1) << c.text;
            EXPECT_TRUE(log.lines().back().ends_with("'")) << log.lines().back();
        }
    }
    EXPECT_FLOAT_EQ(things.getThingType(100, ThingCategoryItem)->getOpacity(), 0.5f);
    EXPECT_EQ(things.getThingType(2, ThingCategoryCreature)->getCustomImage(), "/pic.png");
    EXPECT_FLOAT_EQ(things.getThingType(101, ThingCategoryItem)->getOpacity(), 0.25f) << "applied before the failure";
    EXPECT_FLOAT_EQ(things.getThingType(102, ThingCategoryItem)->getOpacity(), 1.0f);
}

class ThingTypeExpiry : public ThingTypeManagerTest
{
protected:
    // Items 100..249 and creatures 1..149: three batches and two batches.
    void SetUp() override
    {
        ThingTypeManagerTest::SetUp();
        datwriter::File file;
        // The entries are default ones. With the empty slots below id 100 the item table has 250
        // slots, the creature table 150, and a batch covers 100 of them.
        file.items.resize(150);
        file.creatures.resize(149);
        writeDat("many.dat", file);
        ASSERT_TRUE(things.loadDat("/many.dat"));
    }
    // Marks a type as having textures without making any, and sets its last use in seconds, the
    // unit expiry counts in.
    ThingTypePtr built(uint16_t id, ThingCategory category, int64_t lastUse)
    {
        const ThingTypePtr& type = things.getThingType(id, category);
        type->setTexturesBuilt(true);
        type->setLastUse(lastUse);
        return type;
    }

    // The clock starts at 1000 seconds. As a member it exists before SetUp runs, so init() already
    // sees this time.
    TestClock clock{1000 * 1000};
};

TEST_F(ThingTypeExpiry, TypesExpireInBatchesAsTheCursorReachesThem)
{
    // One type from the second and one from the third item batch, and one from the second creature
    // batch, so that each is reached by a different step of a cursor.
    const ThingTypePtr item150 = built(150, ThingCategoryItem, 1000);
    const ThingTypePtr item230 = built(230, ThingCategoryItem, 1000);
    const ThingTypePtr creature120 = built(120, ThingCategoryCreature, 1000);
    // Emptied so that the size check after expiry proves that release sets up one slot for each
    // animation phase again.
    item150->phaseTextures().clear();

    clock.setMillis(1060 * 1000); // last use + 60 is not below now
    things.check();
    things.check();
    things.check();
    EXPECT_TRUE(item150->texturesBuilt() && item230->texturesBuilt() && creature120->texturesBuilt());

    clock.setMillis(1061 * 1000);
    // The three checks left the item cursor at 0 and the creature cursor at 100.
    things.check(); // items 0..99, creatures 100..149
    EXPECT_TRUE(item150->texturesBuilt());
    EXPECT_FALSE(creature120->texturesBuilt());
    things.check(); // items 100..199
    EXPECT_FALSE(item150->texturesBuilt());
    EXPECT_EQ(item150->phaseTextures().size(), size_t(item150->getAnimationPhases()));
    EXPECT_TRUE(item230->texturesBuilt());

    // Built while the item cursor stands at 200, so although it has long expired it must wait for
    // the last batch, the wrap and the batch 0 to 99.
    const ThingTypePtr item120 = built(120, ThingCategoryItem, 1000);
    things.check(); // items 200..249
    EXPECT_FALSE(item230->texturesBuilt());
    things.check(); // items wrapped to 0..99
    EXPECT_TRUE(item120->texturesBuilt());
    things.check();
    EXPECT_FALSE(item120->texturesBuilt());
}

TEST_F(ThingTypeExpiry, TheCheckRunsEverySecondOnTheDispatcher)
{
    // One batch covers the creature table (ids 0 and 1).
    datwriter::File one;
    one.creatures.resize(1);
    writeDat("one.dat", one);
    ASSERT_TRUE(things.loadDat("/one.dat"));
    // Last used at 900 with the clock at 1000, so it has expired from the start. Only the timer
    // holds back its release.
    const ThingTypePtr creature = built(1, ThingCategoryCreature, 900);
    // At 999 ms the check is not due yet; the one millisecond added below makes it due.
    clock.advanceMillis(999);
    g_dispatcher.poll();
    EXPECT_TRUE(creature->texturesBuilt());
    clock.advanceMillis(1);
    g_dispatcher.poll();
    EXPECT_FALSE(creature->texturesBuilt());

    built(1, ThingCategoryCreature, 900);
    clock.advanceMillis(1000);
    g_dispatcher.poll();
    EXPECT_FALSE(creature->texturesBuilt()) << "the check scheduled itself again";
}

TEST_F(ThingTypeExpiry, ReleaseAllTexturesReachesEveryCategory)
{
    // A last use of 2000 lies ahead of the clock, so these types have not expired. Their release
    // shows that neither age nor the batch cursor matters here.
    const ThingTypePtr item = built(249, ThingCategoryItem, 2000);
    const ThingTypePtr creature = built(1, ThingCategoryCreature, 2000);
    things.releaseAllTextures();
    EXPECT_FALSE(item->texturesBuilt());
    EXPECT_FALSE(creature->texturesBuilt());
}
