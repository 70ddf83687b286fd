/*
 * Feeds hand-written server bytes straight to the protocol's readers and checks what ends up on
 * the global map, in the minimap records and in the returned objects. The record writers follow
 * the global feature set and protocol version, so a test sets these before it writes its bytes.
 * The tests go from runs of empty squares and floors through single tiles to items, outfits and
 * creatures. Many also check the unread size: zero shows that reader and writer agree on a
 * record's length, which matters because the next record starts right there.
 */
#include "worldreadertest.h"
#include "client/support/minimapmanageraccess.h"

#include <client/map/minimapmanager.h>
#include <client/map/minimaprecords.h>
#include <client/things/monster.h>
#include <client/things/npc.h>
#include <client/things/player.h>

#include <framework/stdext/exception.h>

#include <physfs.h>

#include <vector>

namespace {

using namespace worldmessages;

// Adds two shortcuts to the world fixture: one fills a square so that a test can see it being
// cleared, the other fetches an item by stack position.
class MapDescriptionTest : public WorldReaderTest
{
protected:
    void placeStone(const Position& position) { g_map.addThing(Item::create(id("stone")), position); }
    ItemPtr itemAt(const Position& position, int stackPos = 0)
    {
        const ThingPtr thing = g_map.getThing(position, stackPos);
        // An empty position and a thing of another class both give null, so callers assert the
        // result before they use it.
        return thing && thing->isItem() ? ItemPtr(static_cast<Item*>(thing.get())) : nullptr;
    }
};

TEST_F(MapDescriptionTest, SkipRunEmptiesTheTileAndTheNextOnes)
{
    // Seven stones, one for each square of the 1 x 7 area, so that both clearing and replacing can
    // be observed.
    for(int y = 100; y < 107; ++y)
        placeStone(Position(100, y, 7));
    ServerMessageWriter w;
    // With no tile before it, a run of 5 empties the square it stands on and five more, y 100 to
    // 105, which leaves y 106 for the grass.
    skip(w, 5);
    tile(w, {itemRecord("grass")});
    const InputMessagePtr msg = w.message();
    // The result is what remains of the run for a following floor; here it is used up.
    EXPECT_EQ(protocol->setFloorDescription(msg, 100, 100, 7, 1, 7, 0, 0), 0);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    for(int y = 100; y < 106; ++y)
        EXPECT_FALSE(g_map.getTile(Position(100, y, 7))) << y;
    ASSERT_TRUE(itemAt(Position(100, 106, 7)));
    EXPECT_EQ(itemAt(Position(100, 106, 7))->getId(), id("grass"));
    // A count of 1 shows that the grass replaced the stone instead of joining it.
    EXPECT_EQ(thingCount(Position(100, 106, 7)), 1u);
}

TEST_F(MapDescriptionTest, SkipRunContinuesOnTheNextFloorAndItsLeftoverIsDropped)
{
    // Centre floor 8, 2 x 1 tiles: floors 6 to 10 with offsets 2 down to -2.
    placeStone(Position(102, 101, 7));
    ServerMessageWriter w;
    tile(w, {itemRecord("grass")}, 4); // (102, 102, 6); then (103, 102, 6), floor 7 and (100, 100, 8) are empty
    tile(w, {itemRecord("sand")}, 255); // (101, 100, 8); the run outlasts the area
    const InputMessagePtr msg = w.message();
    // Five floors of two squares make ten. The run of 4 takes one square of floor 6, both of floor
    // 7, where the stone lies, and the first of floor 8. Behind the sand only the four squares of
    // floors 9 and 10 are left, so the rest of the 255 has nowhere to go and must not count as an
    // error.
    protocol->setMapDescription(msg, 100, 100, 8, 2, 1);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    ASSERT_TRUE(itemAt(Position(102, 102, 6)) && itemAt(Position(101, 100, 8)));
    EXPECT_EQ(itemAt(Position(102, 102, 6))->getId(), id("grass"));
    EXPECT_EQ(itemAt(Position(101, 100, 8))->getId(), id("sand"));
    EXPECT_FALSE(g_map.getTile(Position(102, 101, 7)));
    // Two tiles in all: the emptied squares keep no tile object behind.
    EXPECT_EQ(g_map.getTiles().size(), 2u);
}

TEST_F(MapDescriptionTest, DescribedSquareStartsAsANewTileWhateverTheOldOneHeld)
{
    // What the old tile had of its own, and whether the test still holds it.
    struct Case
    {
        const char* name;
        void (*dress)(Tile&);
        bool held;
    };
    const Case cases[] = {
        {"plain state", [](Tile& tile) { tile.setHouseId(7); tile.select(); tile.setFill(Color::red); tile.raiseRedrawCount(); }, false},
        {"a text", [](Tile& tile) { tile.setText("sign", Color::white); }, false},
        {"a timer", [](Tile& tile) { tile.setTimer(1000, Color::white); }, false},
        {"held elsewhere", [](Tile& tile) { tile.setHouseId(7); }, true},
    };
    const Position pos(100, 100, 7);
    // The cases differ in what hangs on the old tile and in whether someone else still refers to
    // it; the described square must look new in all of them.
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        placeStone(pos);
        TilePtr old = g_map.getTile(pos);
        c.dress(*old);
        const Tile* const oldAddress = old.get();
        // Lets go of the test's own reference, so that the test no longer keeps the old tile alive
        // while the square is read.
        if(!c.held)
            old = nullptr;
        ServerMessageWriter w;
        tile(w, {itemRecord("grass"), itemRecord("coins", 3)});
        protocol->setTileDescription(w.message(), pos);
        const TilePtr& now = g_map.getTile(pos);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->getHouseId(), 0u);
        EXPECT_FALSE(now->isSelected());
        EXPECT_EQ(now->getFill(), Color::alpha);
        EXPECT_EQ(now->getRedrawCount(), 0);
        EXPECT_EQ(now->getText(), "");
        EXPECT_EQ(now->getTimer(), 0);
        // Only the two described items count; the stone placed before is gone.
        EXPECT_EQ(thingCount(pos), 2u);
        ASSERT_TRUE(itemAt(pos, 1));
        EXPECT_EQ(itemAt(pos, 1)->getCount(), 3);
        // The addresses are compared only while the old tile is held. Once it is released, its
        // memory may serve the new tile, and an equal address would prove nothing.
        if(c.held) {
            // The holder keeps the old tile, emptied; the square has another.
            EXPECT_NE(now.get(), oldAddress);
            EXPECT_EQ(old->getThingCount(), 0);
            // The holder's tile loses its things but keeps its own state, so the house id set
            // before is still 7.
            EXPECT_EQ(old->getHouseId(), 7u);
        }
    }
}

// With the casual minimap that init makes when no minimap folder exists.
class MapDescriptionMinimapTest : public MapDescriptionTest
{
protected:
    void SetUp() override
    {
        MapDescriptionTest::SetUp();
        // The file system library has to be up before the manager's init, which looks for the
        // minimap folder.
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        g_minimapManager.init();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the manager is reset while the file system is still there, and
        // the base class goes last.
        MinimapManagerAccess::reset(g_minimapManager);
        PHYSFS_deinit();
        MapDescriptionTest::TearDown();
    }
    // Describes one square with the given items; an empty list describes a square that holds
    // nothing.
    void describe(const Position& position, const std::vector<worldmessages::ItemRecord>& items)
    {
        ServerMessageWriter w;
        tile(w, items);
        protocol->setTileDescription(w.message(), position);
    }
};

TEST_F(MapDescriptionMinimapTest, TheRecordFollowsWhatTheSquareEndsWith)
{
    const Position pos(100, 100, 7);
    // What the manager returns for a square without a tile; the later checks compare whole records
    // with it, not just the flag.
    const MinimapTile missing{MinimapFlagNoTile, 255, 1};
    describe(pos, {itemRecord("grass"), itemRecord("stone")});
    const MinimapTile grass = g_minimapManager.copyTile(pos);
    EXPECT_EQ(grass.flags, MinimapFlagSeen);
    describe(pos, {itemRecord("grass"), itemRecord("stone")});
    // Reading a square first drops its tile and then fills it again, so an unchanged description
    // has to lead back to an equal record.
    EXPECT_EQ(g_minimapManager.copyTile(pos), grass) << "described again as it was";

    describe(pos, {});
    EXPECT_EQ(g_minimapManager.copyTile(pos), missing);

    // A creature alone changes nothing the minimap keeps: the square reads as one without a tile.
    describe(pos, {itemRecord("grass")});
    ServerMessageWriter w;
    // The tile is written by hand because the tile helper takes only items; the run of 0 ends it.
    tileStart(w);
    creature(w, newCreature(0x40000001, 1, "Rat"));
    skip(w, 0);
    protocol->setTileDescription(w.message(), pos);
    EXPECT_EQ(g_minimapManager.copyTile(pos), missing);

    // So does a description that stops half-way.
    describe(pos, {itemRecord("grass")});
    ServerMessageWriter cut;
    tileStart(cut);
    // The message ends after the item's id, so the reader throws in the middle of the item. By
    // then the old tile is already gone from the record, and it stays gone.
    cut.u16(id("grass"));
    EXPECT_THROW(protocol->setTileDescription(cut.message(), pos), stdext::exception);
    EXPECT_EQ(g_minimapManager.copyTile(pos), missing);
}

// The minimap record of the square (100, 100, 7) when a script last ran.
MinimapTile recordSeenByScript;
// A Lua function has no access to the test's locals, so the record is handed over through the
// variable above. The 0 tells Lua that no results are returned.
int readMinimapRecord(lua_State*)
{
    recordSeenByScript = g_minimapManager.copyTile(Position(100, 100, 7));
    return 0;
}

TEST_F(MapDescriptionMinimapTest, AScriptRunWhileTheSquareIsReadSeesItWithoutTile)
{
    const Position pos(100, 100, 7);
    describe(pos, {itemRecord("grass")});
    // Establishes that the square starts out with a tile; without it the missing one seen later
    // would prove nothing.
    ASSERT_EQ(g_minimapManager.copyTile(pos).flags, MinimapFlagSeen);

    // A text's event runs while the square has no tile again.
    luaInterface.pushCFunction(&readMinimapRecord);
    luaInterface.setGlobal("readMinimapRecord");
    // This g_map is a table in Lua that stands for the event's receiver, not the C++ map. The
    // returned 1 confirms that the chunk ran.
    ASSERT_EQ(runLuaChunk("g_map = { onStaticText = function() readMinimapRecord() end } return 1"), "1");
    // Cleared so that the final check cannot pass on an old value if the script does not run.
    recordSeenByScript = MinimapTile{};
    ServerMessageWriter w;
    tileStart(w);
    // The text comes before the grass, so its event fires after the old tile is dropped and before
    // the first item is added.
    staticText(w, 30, "verdana-11px-rounded", "sign");
    item(w, itemRecord("grass"), false);
    skip(w, 0);
    protocol->setTileDescription(w.message(), pos);
    // The globals would otherwise reach the tests that run later.
    runLuaChunk("g_map = nil readMinimapRecord = nil");
    EXPECT_EQ(recordSeenByScript.flags, MinimapFlagNoTile);
    EXPECT_EQ(g_minimapManager.copyTile(pos).flags, MinimapFlagSeen) << "the grass is back";
}

// Empties the whole map from inside a Lua event, while the description that raised the event is
// still being read.
int cleanMap(lua_State*)
{
    g_map.clean();
    return 0;
}

// The squares after the one being read are looked up afresh: a script that
// drops every tile and block meanwhile leaves nothing stale to follow.
TEST_F(MapDescriptionTest, AScriptThatCleansTheMapMidwayLeavesTheRestToTheDescription)
{
    // Fills all ten squares of the 2 x 5 area, so that the clean has tiles to destroy both before
    // and after the square that triggers it.
    for(int x = 100; x < 102; ++x) {
        for(int y = 100; y < 105; ++y) {
            placeStone(Position(x, y, 7));
            placeStone(Position(x, y, 7));
        }
    }
    luaInterface.pushCFunction(&cleanMap);
    luaInterface.setGlobal("cleanMap");
    ASSERT_EQ(runLuaChunk("g_map = { onStaticText = function() cleanMap() end } return 1"), "1");
    ServerMessageWriter w;
    tile(w, {itemRecord("grass")});
    tileStart(w);
    staticText(w, 30, "verdana-11px-rounded", "sign"); // on (100, 101)
    // Added after the script has emptied the map, so this grass must land on a tile made anew.
    item(w, itemRecord("grass"), false);
    skip(w, 0);
    // The squares are read down each column, so 2 to 4 finish x 100 and 5 to 9 are x 101.
    for(int square = 2; square < 10; ++square)
        tile(w, {itemRecord("sand")});
    const InputMessagePtr msg = w.message();
    protocol->setFloorDescription(msg, 100, 100, 7, 2, 5, 0, 0);
    runLuaChunk("g_map = nil cleanMap = nil");
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_FALSE(g_map.getTile(Position(100, 100, 7))) << "described before the script ran";
    for(int square = 1; square < 10; ++square) {
        // Turns the reading index back into a place: square 6 has 6 / 5 = 1 and 6 % 5 = 1, hence
        // (101, 101).
        const Position position(uint16_t(100 + square / 5), uint16_t(100 + square % 5), 7);
        ASSERT_TRUE(itemAt(position)) << square;
        EXPECT_EQ(itemAt(position)->getId(), id(square == 1 ? "grass" : "sand")) << square;
        // A count of 1 rules out that one of the two old stones survived below the described item.
        EXPECT_EQ(thingCount(position), 1u) << square;
    }
}

TEST_F(MapDescriptionTest, CentreFloorChoosesTheFloorsAndTheirOffsets)
{
    struct Case
    {
        int z;
        std::vector<std::pair<int, int>> floors; // (floor, offset) in reading order
    };
    // Down to floor 7 the reader goes from 7 up to 0. Below that it takes two floors on either
    // side of the centre and stops at 15, so 14 gives 12 to 15, and 18 gives none since its range
    // would start at 16. The offset is the centre floor minus the floor read, for example 14 - 12
    // = 2.
    const Case cases[] = {
        {7, {{7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 6}, {0, 7}}},
        {9, {{7, 2}, {8, 1}, {9, 0}, {10, -1}, {11, -2}}},
        {14, {{12, 2}, {13, 1}, {14, 0}, {15, -1}}},
        {18, {}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.z);
        g_map.clean();
        // One tile per floor, told apart by the size of its coin stack.
        ServerMessageWriter w;
        // The stack size records the reading order: the first floor read gets one coin, the second
        // two, and so on. A swapped order would therefore show up as a wrong count.
        for(size_t i = 0; i < c.floors.size(); ++i)
            tile(w, {itemRecord("coins", int(i) + 1)});
        const InputMessagePtr msg = w.message();
        protocol->setMapDescription(msg, 200, 300, c.z, 1, 1);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        // Catches tiles on floors that the case does not list.
        EXPECT_EQ(g_map.getTiles().size(), c.floors.size());
        for(size_t i = 0; i < c.floors.size(); ++i) {
            const auto [floor, offset] = c.floors[i];
            // The offset shifts x and y alike, so for centre floor 9 the tile of floor 7 is looked
            // for at (202, 302).
            const ItemPtr coins = itemAt(Position(200 + offset, 300 + offset, int16_t(floor)));
            ASSERT_TRUE(coins) << floor;
            EXPECT_EQ(coins->getCountOrSubType(), int(i) + 1) << floor;
        }
    }
}

TEST_F(MapDescriptionTest, AreaLeftOfZeroWrapsAt16Bits)
{
    ServerMessageWriter w;
    tile(w, {itemRecord("grass")});
    tile(w, {itemRecord("sand")});
    // Coordinates are cut to 16 bits: -8 becomes 65536 - 8 = 65528, and 65541 becomes 5. The
    // second column, -7, becomes 65529.
    protocol->setFloorDescription(w.message(), -8, 65536 + 5, 7, 2, 1, 0, 0);
    ASSERT_TRUE(itemAt(Position(65528, 5, 7)));
    EXPECT_EQ(itemAt(Position(65528, 5, 7))->getId(), id("grass"));
    ASSERT_TRUE(itemAt(Position(65529, 5, 7)));
    EXPECT_EQ(itemAt(Position(65529, 5, 7))->getId(), id("sand"));
}

TEST_F(MapDescriptionTest, LongTileLogsFromStackPositionElevenAndAddsEveryThing)
{
    const Position pos(100, 100, 7);
    ServerMessageWriter w;
    tileStart(w);
    // Ten stones and two texts make twelve things at the stack positions 0 to 11. Only the last is
    // past the limit, so exactly one line is logged, and it names position 11.
    for(int i = 0; i < 10; ++i)
        item(w, itemRecord("stone"), false);
    staticText(w, 30, "verdana-11px-rounded", "first");
    staticText(w, 40, "verdana-11px-rounded", "second");
    skip(w, 0);
    LogCapture log;
    const InputMessagePtr msg = w.message();
    EXPECT_EQ(protocol->setTileDescription(msg, pos), 0);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_EQ(log.count("too many things"), 1);
    EXPECT_EQ(log.count("too many things, pos=100 100 7, stackpos=11"), 1);
    EXPECT_EQ(log.count("ProtocolGame::setTileDescription"), 1);
    // Texts are kept by the map and not in the tile's stack, so the tile counts the stones alone.
    EXPECT_EQ(thingCount(pos), 10u);
    // The things past the tile's limit still reached the map: the texts are its own.
    ASSERT_EQ(g_map.getStaticTexts().size(), 2u);
    // The thing that caused the log line was still read and added, not skipped.
    EXPECT_EQ(g_map.getStaticTexts()[1]->getText(), "second");
    EXPECT_EQ(g_map.getStaticTexts()[1]->getPosition(), pos);
}

TEST_F(MapDescriptionTest, UnlimitedStackLogsNothingAndTileEndsAfter256Things)
{
    // Feature 121 lifts the limit that the test above runs into, so 256 stones go through without
    // a log line.
    writableFeatures().set(121, true);
    ServerMessageWriter w;
    tileStart(w);
    for(int i = 0; i < 256; ++i)
        item(w, itemRecord("stone"), false);
    // The tile ends after its 256th thing without an end marker. These two bytes lie where a
    // marker would be, and the 2 checked below shows that the reader did not take them.
    w.u16(0xFF07); // not the tile's: left unread
    LogCapture log;
    const InputMessagePtr msg = w.message();
    EXPECT_EQ(protocol->setTileDescription(msg, Position(100, 100, 7)), 0);
    EXPECT_EQ(msg->getUnreadSize(), 2);
    EXPECT_EQ(thingCount(Position(100, 100, 7)), 256u);
    EXPECT_EQ(log.count("too many things"), 0);
}

TEST_F(MapDescriptionTest, TileLeadFieldsFollowTheFeatures)
{
    const Position pos(100, 100, 7);
    writableFeatures().set(90, true);
    writableFeatures().set(13, true);
    ServerMessageWriter w;
    // With both features on, each tile begins with extra fields before its things; the values here
    // are the ground speed and the blocking flag checked at the end.
    tileStart(w, 321, 1);
    item(w, itemRecord("grass"), false);
    skip(w, 0);
    const InputMessagePtr msg = w.message();
    protocol->setTileDescription(msg, pos);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    const TilePtr& tile = g_map.getTile(pos);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->getGroundSpeed(), 321);
    EXPECT_TRUE(tile->isBlocking());
    // Exactly one thing: a lead field taken for a thing id would change this count or the unread
    // size.
    EXPECT_EQ(tile->getThingCount(), 1);
}

TEST_F(MapDescriptionTest, ItemFieldsFollowTheTypeAndTheFeatures)
{
    struct Case
    {
        std::string name;
        std::vector<int> features;
        ItemRecord record;
        int countOrSubType;
        uint32_t quickLoot;
    };
    // Fills in only what the cases vary; count and quick-loot flags default to what an item
    // without these fields should report.
    auto record = [this](const std::string& name, int count = 1, uint32_t quickLoot = 0) {
        ItemRecord r = itemRecord(name, count);
        r.quickLootFlags = quickLoot;
        return r;
    };
    // The item's type decides whether a count, a subtype or neither is sent, and the feature
    // decides its width or its extra fields. So 77 coins fit the plain form while 1000 need
    // feature 108, and a bag reports its flags under 123 or 89.
    const Case cases[] = {
        {"coins", {}, record("coins", 77), 77, 0},
        {"coins", {108}, record("coins", 1000), 1000, 0},
        {"vial", {}, record("vial", 5), 5, 0},
        {"pool", {41}, record("pool", 3), 3, 0},
        {"bag", {}, record("bag"), 1, 0},
        {"bag", {123}, record("bag", 1, 0), 1, 0},
        {"bag", {123}, record("bag", 1, 0xABCD), 1, 0xABCD},
        {"bag", {89}, record("bag", 1, 7), 1, 7},
        {"torch", {15}, record("torch"), 1, 0},
        {"stone", {15}, record("stone"), 1, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.features.empty() ? 0 : c.features[0]));
        // The features are global, so each case starts from none and turns 18 on before its own.
        writableFeatures().reset();
        writableFeatures().set(18, true);
        for(int f : c.features)
            writableFeatures().set(f, true);
        ServerMessageWriter w;
        item(w, c.record, true);
        const InputMessagePtr msg = w.message();
        const ItemPtr read = protocol->readItem(msg, 0, true);
        // For the torch and the stone with feature 15 the values say little; this check is what
        // shows that the right number of bytes was read.
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(read->getId(), c.record.id);
        EXPECT_EQ(read->getCountOrSubType(), c.countOrSubType);
        EXPECT_EQ(read->getQuickLootFlags(), c.quickLoot);
    }
}

// A square's items come out the same whether the message ends with the
// square or goes on after it, on a new tile and on one that keeps its items.
TEST_F(MapDescriptionTest, SquareItemsReadAlikeWhereverTheMessageEnds)
{
    struct Case
    {
        std::string name;
        std::vector<int> features;
        ItemRecord record;
    };
    // Rarity and upgrade stand near the end of an item's record, so giving them values in each
    // case shows that the fields before them were read at their proper length.
    auto record = [this](const std::string& name, int count = 1) {
        ItemRecord r = itemRecord(name, count);
        r.rarity = 2;
        r.upgrade = 5;
        return r;
    };
    ItemRecord bag = record("bag");
    bag.quickLootFlags = 0xABCD;
    ItemRecord shaded = record("stone");
    shaded.shader = "glow";
    ItemRecord tiered = record("stone");
    tiered.tier = 4;
    ItemRecord attributed = record("stone");
    attributed.customAttributes = {{5, 50}};
    const Case cases[] = {
        {"coins", {}, record("coins", 77)},
        {"wide coins", {108}, record("coins", 1000)},
        {"vial", {}, record("vial", 5)},
        {"typed pool", {41}, record("pool", 3)},
        {"quick-loot bag", {123}, bag},
        {"new-layout bag", {89}, bag},
        {"animated torch", {15}, record("torch")},
        {"shader", {}, shaded},
        {"tier", {}, tiered},
        {"custom attributes", {126}, attributed},
        {"no custom attributes", {126}, record("stone")},
    };
    for(const Case& c : cases) {
        writableFeatures().reset();
        writableFeatures().set(18, true);
        for(int f : c.features)
            writableFeatures().set(f, true);
        // Alone, then followed by more bytes onto the same square, then onto a square without tile.
        const Position squares[] = {Position(100, 100, 7), Position(100, 100, 7), Position(101, 100, 7)};
        // The first pass ends the message exactly at the square. The others put 32 bytes behind
        // it, which must stay unread, so the amount of data left may not influence how an item is
        // read.
        const int padding[] = {0, 32, 32};
        for(int i = 0; i < 3; ++i) {
            SCOPED_TRACE(c.name + " " + std::to_string(i));
            ServerMessageWriter w;
            tileStart(w);
            // The ground takes stack position 0, which puts the item under test at position 1.
            item(w, itemRecord("grass"), false);
            item(w, c.record, false);
            skip(w, 0);
            w.raw(std::string(size_t(padding[i]), '\x7f'));
            const InputMessagePtr msg = w.message();
            EXPECT_EQ(protocol->setTileDescription(msg, squares[i]), 0);
            EXPECT_EQ(msg->getUnreadSize(), padding[i]);
            const ItemPtr read = itemAt(squares[i], 1);
            ASSERT_TRUE(read);
            EXPECT_EQ(g_map.getTile(squares[i])->getThingCount(), 2);
            EXPECT_EQ(read->getId(), c.record.id);
            EXPECT_EQ(read->getCountOrSubType(), c.record.countOrSubType);
            EXPECT_EQ(read->getQuickLootFlags(), c.record.quickLootFlags);
            EXPECT_EQ(read->getShader(), c.record.shader);
            EXPECT_EQ(read->getRarityId(), 2);
            EXPECT_EQ(read->getUpgradeLevel(), 5);
            // The tier has no getter of its own: it is kept as custom attribute 7001, and an item
            // sent without a tier reports 0.
            EXPECT_EQ(read->getCustomAttribute(7001), c.record.tier.value_or(0));
            EXPECT_EQ(read->getCustomAttribute(5), c.record.customAttributes.empty() ? 0u : 50u);
        }
        // Removes the third pass's tile as well, so that the next case again begins on squares
        // without one.
        g_map.cleanTile(Position(100, 100, 7));
        g_map.cleanTile(Position(101, 100, 7));
    }
}

TEST_F(MapDescriptionTest, ItemTailCarriesShaderAttributesRarityAndUpgrade)
{
    writableFeatures().set(126, true);
    // A fixed clock makes the reading time predictable; it turns up below as attribute 7004.
    protocol->setEpochClock([] { return int64_t(1700000000); });
    ItemRecord r = itemRecord("stone");
    r.shader = "glow";
    // Key 5 is sent twice and the later value wins, so 55 is expected and not 50.
    r.customAttributes = {{5, 50}, {9, 90}, {5, 55}};
    r.tier = 4;
    // The three values come back as the attributes 7005, 7002 and 7003. The last one is above
    // 4294967295, so it also shows that an attribute keeps 64 bits.
    r.timed = ItemRecord::Timed{2, 1, 123456789012ull};
    r.rarity = 3;
    r.upgrade = 6;
    ServerMessageWriter w;
    item(w, r, true);
    const ItemPtr read = protocol->readItem(w.message(), 0, true);
    EXPECT_EQ(read->getShader(), "glow");
    EXPECT_EQ(read->getCustomAttribute(5), 55u);
    EXPECT_EQ(read->getCustomAttribute(9), 90u);
    EXPECT_EQ(read->getCustomAttribute(7001), 4u);
    EXPECT_EQ(read->getCustomAttribute(7005), 2u);
    EXPECT_EQ(read->getCustomAttribute(7002), 1u);
    EXPECT_EQ(read->getCustomAttribute(7004), 1700000000u);
    EXPECT_EQ(read->getCustomAttribute(7003), 123456789012ull);
    EXPECT_EQ(read->getRarityId(), 3);
    EXPECT_EQ(read->getUpgradeLevel(), 6);

    // Not timed: the reading time is not stamped.
    r.timed = ItemRecord::Timed{2, 0, 1};
    ServerMessageWriter untimed;
    item(untimed, r, true);
    const ItemPtr second = protocol->readItem(untimed.message(), 0, true);
    EXPECT_EQ(second->getCustomAttribute(7002), 0u);
    EXPECT_EQ(second->getCustomAttribute(7004), 0u);
}

TEST_F(MapDescriptionTest, TooltipOnlyOnItemsThatHandlersRead)
{
    writableFeatures().set(93, true);
    ItemRecord r = itemRecord("stone");
    r.tooltip = "a fine stone";
    ServerMessageWriter handlerForm;
    // The flag selects the form that message handlers read, which carries the tooltip under
    // feature 93.
    item(handlerForm, r, true);
    const InputMessagePtr msg = handlerForm.message();
    EXPECT_EQ(protocol->readItem(msg, 0, true)->getTooltip(), "a fine stone");
    EXPECT_EQ(msg->getUnreadSize(), 0);

    ServerMessageWriter mapForm;
    // The map form has no tooltip field, so the record's text is never written. Reading it with
    // the handler's rules would take bytes that belong to the next thing.
    item(mapForm, r, false);
    const InputMessagePtr mapMsg = mapForm.message();
    const ThingPtr thing = protocol->readThing(mapMsg);
    EXPECT_EQ(mapMsg->getUnreadSize(), 0);
    ASSERT_TRUE(thing && thing->isItem());
    EXPECT_EQ(static_cast<Item*>(thing.get())->getTooltip(), "");
}

TEST_F(MapDescriptionTest, ReaderErrorsThrowTheirMessages)
{
    struct Case
    {
        std::string bytes;
        std::string error;
    };
    // An item whose upgrade level is cut off.
    ServerMessageWriter whole;
    item(whole, itemRecord("stone"), false);
    std::string cut = whole.bytes();
    cut.pop_back();
    // The errors arise at different depths: a 0 is refused as an id at once, 999 is a number
    // without a thing type, and the last two run out of bytes inside an item.
    const Case cases[] = {
        {ServerMessageWriter().u16(0).bytes(), "invalid thing id (0)"},
        {ServerMessageWriter().u16(999).string("").bytes(), "unable to create item with invalid id 999"},
        {ServerMessageWriter().u16(100).bytes(), "InputMessage eof reached"},
        {cut, "InputMessage eof reached"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.error);
        try {
            protocol->readThing(ServerMessageWriter().raw(c.bytes).message());
            // Reached only if readThing returns; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch(const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    ServerMessageWriter notCreature;
    // 95 is neither 97, which introduces a new creature, nor 98, which refers to a known one.
    notCreature.u16(95);
    EXPECT_THROW(protocol->readCreature(notCreature.message()), stdext::exception);
}

TEST_F(MapDescriptionTest, OutfitLookTypesAndTheirBounds)
{
    struct Case
    {
        int lookType, lookTypeEx;
        ThingCategory category;
        int type, auxType;
        const char* log;
    };
    // A look type of 0 means that an item id follows in place of the colours. Item 104 is
    // accepted, and 0 for both gives an effect outfit with auxiliary type 13. Numbers without a
    // matching type, 12 and 110, are logged and replaced by 0.
    const Case cases[] = {
        {5, 0, ThingCategoryCreature, 5, 0, nullptr},
        {0, 0, ThingCategoryEffect, 128, 13, nullptr},
        {0, 104, ThingCategoryItem, 128, 104, nullptr},
        {12, 0, ThingCategoryCreature, 0, 0, "invalid outfit looktype 12"},
        {0, 110, ThingCategoryItem, 128, 0, "invalid outfit looktypeex 110"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lookType) + " " + std::to_string(c.lookTypeEx));
        OutfitRecord r;
        r.lookType = c.lookType;
        r.lookTypeEx = c.lookTypeEx;
        r.head = 1;
        r.feet = 4;
        ServerMessageWriter w;
        outfit(w, r);
        LogCapture log;
        const InputMessagePtr msg = w.message();
        const Outfit read = protocol->readOutfit(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(read.category, c.category);
        EXPECT_EQ(read.type, c.type);
        EXPECT_EQ(read.auxType, c.auxType);
        // Colours belong to the creature form alone. They are kept even for the refused look type
        // 12, since they follow it in the message and have to be read anyway.
        EXPECT_EQ(read.head, c.lookType != 0 ? 1 : 0);
        EXPECT_EQ(read.feet, c.lookType != 0 ? 4 : 0);
        EXPECT_EQ(log.count("ProtocolGame::getOutfit"), c.log ? 1 : 0);
        if(c.log) {
            EXPECT_EQ(log.count(c.log), 1);
        }
    }
}

TEST_F(MapDescriptionTest, OutfitTailFollowsTheFeaturesUnlessHeadOnly)
{
    for(int f : {42, 44, 12, 104, 106, 113})
        writableFeatures().set(f, true);
    OutfitRecord r;
    r.lookType = 3;
    r.addons = 2;
    r.mount = 7;
    r.wings = 8;
    r.aura = 9;
    r.shader = "outline";
    // Two-byte values of which only the low byte is kept: 0x1205 reads as 5 and 0x3406 as 6.
    r.healthBar = 0x1205;
    r.manaBar = 0x3406;
    ServerMessageWriter w;
    outfit(w, r);
    const InputMessagePtr msg = w.message();
    const Outfit read = protocol->readOutfit(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_EQ(read.addons, 2);
    EXPECT_EQ(read.mount, 7);
    EXPECT_EQ(read.wings, 8);
    EXPECT_EQ(read.aura, 9);
    EXPECT_EQ(read.shader, "outline");
    EXPECT_EQ(read.healthBar, 5);
    EXPECT_EQ(read.manaBar, 6);

    ServerMessageWriter head;
    outfit(head, r, true);
    // A byte of no meaning behind the short form. It must be the only one left, which shows that
    // the reader did not go on to the mount and the other tail fields despite their features.
    head.u8(0xEE);
    const InputMessagePtr headMsg = head.message();
    EXPECT_EQ(protocol->readOutfit(headMsg, true).mount, 0);
    EXPECT_EQ(headMsg->getUnreadSize(), 1);
}

TEST_F(MapDescriptionTest, NewCreatureByRemoveIdAndLocalPlayer)
{
    // Two creatures are known beforehand: 500 is described again under its own id, 600 makes room
    // for another.
    const CreaturePtr known = stdext::make_shared_object<Monster>();
    known->setId(500);
    known->setName("Rat");
    g_map.addCreature(known);
    const CreaturePtr gone = stdext::make_shared_object<Monster>();
    gone->setId(600);
    g_map.addCreature(gone);

    struct Case
    {
        uint32_t removeId, id;
        uint8_t kind;
        std::string name;
        std::string expect; // "known", "new", "player"
    };
    // The same id in both fields reuses the creature if the map has it, as with 500, and otherwise
    // makes a new one, as with 700. Different ids drop the first and create the second. The
    // player's id leads to the existing local player instead of a new object.
    const Case cases[] = {
        {500, 500, 1, "Big Rat", "known"},
        {700, 700, 1, "Wolf", "new"},
        {600, 601, 2, "Trader", "new"},
        {0, PlayerId, 0, "Ann", "player"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreatureRecord r;
        r.removeId = c.removeId;
        r.id = c.id;
        r.kind = c.kind;
        r.name = c.name;
        r.health = 42;
        ServerMessageWriter w;
        creature(w, r);
        const InputMessagePtr msg = w.message();
        const CreaturePtr read = protocol->readCreature(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        ASSERT_TRUE(read);
        if(c.expect == "known") {
            EXPECT_EQ(read, known);
        } else if(c.expect == "player") {
            EXPECT_EQ(read.get(), player.get());
        } else {
            EXPECT_NE(read, known);
        }
        EXPECT_EQ(read->getId(), c.id);
        EXPECT_EQ(read->getName(), c.name);
        EXPECT_EQ(read->getHealthPercent(), 42);
        // The map must find the very object that was returned, since later messages refer to
        // creatures by id alone.
        EXPECT_EQ(g_map.getCreatureById(c.id), read);
    }
    // Checked after the loop because the cases share one map: 600 was dropped in favour of 601,
    // whose kind 2 made it an NPC.
    EXPECT_FALSE(g_map.getCreatureById(600));
    EXPECT_TRUE(g_map.getCreatureById(601)->isNpc());
    EXPECT_TRUE(g_map.getCreatureById(700)->isMonster());
    EXPECT_TRUE(player->isKnown());
}

TEST_F(MapDescriptionTest, PlayerKindFindsTheLocalPlayerByNameWhileItHasNoId)
{
    // Without an id the player cannot be matched by number, which leaves the name as the only link
    // to the first record.
    player->setId(0);
    CreatureRecord r = newCreature(0x10000005, 0, "Ann");
    ServerMessageWriter w;
    creature(w, r);
    r.id = 0x10000006;
    r.name = "Bob";
    creature(w, r);
    const InputMessagePtr msg = w.message();
    EXPECT_EQ(protocol->readCreature(msg).get(), player.get());
    // The first record gives the player its id, so the second one, with another id and name,
    // becomes an ordinary player.
    EXPECT_EQ(player->getId(), 0x10000005u);
    const CreaturePtr bob = protocol->readCreature(msg);
    EXPECT_TRUE(bob->isPlayer());
    EXPECT_FALSE(bob->isLocalPlayer());
}

TEST_F(MapDescriptionTest, KindsBelowProtocol910ComeFromTheIdRange)
{
    setSessionProtocolVersion(900);
    struct Case
    {
        uint32_t id;
        const char* kind;
    };
    // Below 910 the id alone tells the kind: 0x40000001 falls in the monsters' range and
    // 0x10000000 in the players', while 5 and 0x80000000 lie outside both and count as NPCs.
    const Case cases[] = {{0x40000001, "monster"}, {0x10000000, "player"}, {5, "npc"}, {0x80000000, "npc"}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CreatureRecord r;
        r.id = c.id;
        r.removeId = 0;
        r.name = "X";
        ServerMessageWriter w;
        creature(w, r);
        const InputMessagePtr msg = w.message();
        const CreaturePtr read = protocol->readCreature(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        ASSERT_TRUE(read);
        const std::string kind = read->isMonster() ? "monster" : read->isNpc() ? "npc" : read->isPlayer() ? "player" : "?";
        EXPECT_EQ(kind, c.kind);
    }
}

TEST_F(MapDescriptionTest, UnknownCreaturesAndKindsReadTheWholeRecord)
{
    // These features add optional fields, so there is more of the record that the reader could
    // leave behind when it gives up on the creature.
    writableFeatures().set(14, true);
    writableFeatures().set(41, true);
    writableFeatures().set(54, true);
    writableFeatures().set(122, true);
    struct Case
    {
        uint16_t marker;
        uint8_t kind;
        const char* log;
    };
    // The first case claims to know an id that the map does not have, the second introduces a
    // creature of a kind that does not exist.
    const Case cases[] = {{98, 1, "server said that a creature is known, but it's not"}, {97, 7, "creature type is invalid"}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.log);
        CreatureRecord r;
        r.marker = c.marker;
        r.id = 4242;
        r.removeId = 1;
        r.kind = c.kind;
        r.mana = 50;
        ServerMessageWriter w;
        creature(w, r);
        LogCapture log;
        const InputMessagePtr msg = w.message();
        EXPECT_FALSE(protocol->readCreature(msg));
        // No creature comes out, yet the whole record is read; stopping early would leave its
        // remaining fields to be taken for the next thing.
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(log.count(c.log), 1);
        EXPECT_FALSE(g_map.getCreatureById(4242));
    }
}

TEST_F(MapDescriptionTest, CreatureRecordAppliesEveryField)
{
    for(int f : {14, 41, 54, 122})
        writableFeatures().set(f, true);
    writableFeatures().set(22, true);
    // The values below differ from what newCreature sets wherever a check depends on them, so a
    // field that is read but not applied shows up.
    CreatureRecord r = newCreature(900, 1, "cave rat");
    r.health = 60;
    r.mana = 30;
    r.direction = 3;
    r.outfit.lookType = 4;
    r.star = 2;
    r.lightIntensity = 6;
    r.lightColor = 200;
    r.speed = 400;
    r.shader = "pulse";
    r.skull = 3;
    r.shield = 4;
    r.emblem = 1;
    r.type = 2;
    r.icon = 9;
    r.mark = 5;
    r.unpass = 0;
    ServerMessageWriter w;
    creature(w, r);
    const InputMessagePtr msg = w.message();
    const CreaturePtr read = protocol->readCreature(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    ASSERT_TRUE(read);
    // The name was sent in lower case and comes out with a capital on each word.
    EXPECT_EQ(read->getName(), "Cave Rat");
    EXPECT_EQ(read->getHealthPercent(), 60);
    EXPECT_EQ(read->getManaPercent(), 30);
    EXPECT_EQ(read->getDirection(), Qln::Direction(3));
    EXPECT_EQ(read->getOutfit().type, 4);
    EXPECT_EQ(read->getStar(), 2);
    EXPECT_EQ(read->getLight().intensity, 6);
    EXPECT_EQ(read->getLight().color, 200);
    EXPECT_EQ(read->getSpeed(), 400);
    EXPECT_EQ(read->getShader(), "pulse");
    EXPECT_EQ(read->getSkull(), 3);
    EXPECT_EQ(read->getShield(), 4);
    EXPECT_EQ(read->getEmblem(), 1);
    EXPECT_EQ(read->getType(), 2);
    EXPECT_EQ(read->getIcon(), 9);
    EXPECT_TRUE(read->isStaticSquareVisible());
    // The mark is a colour number in the 8-bit palette, and any mark but 255 makes the square
    // visible.
    EXPECT_EQ(read->getStaticSquareColor(), Color::from8bit(5));
    // The message says whether the creature blocks, the getter whether it can be passed, so an
    // unpass of 0 gives true.
    EXPECT_TRUE(read->isPassable());

    // Known again with no mana, mark 255, emblem/type/icon 255 (absent) and blocking.
    r.marker = 98;
    r.mana.reset();
    r.mark = 255;
    r.type = 255;
    r.icon = 255;
    r.unpass = 1;
    ServerMessageWriter again;
    creature(again, r);
    // Marker 98 updates the creature already on the map, so the result can be ignored and the
    // checks go on with read.
    protocol->readCreature(again.message());
    // -1 stands for an unknown mana percentage; the earlier 30 must not linger once the field is
    // gone.
    EXPECT_EQ(read->getManaPercent(), -1);
    EXPECT_FALSE(read->isStaticSquareVisible());
    // For type and icon 255 means no new value, so 2 and 9 stay, whereas a mark of 255 actively
    // hides the square.
    EXPECT_EQ(read->getType(), 2);
    EXPECT_EQ(read->getIcon(), 9);
    EXPECT_FALSE(read->isPassable());
}

TEST_F(MapDescriptionTest, TurnAppliesUnlessTheLocalPlayerIgnoresServerDirections)
{
    const CreaturePtr rat = stdext::make_shared_object<Monster>();
    rat->setId(77);
    g_map.addCreature(rat);
    g_map.addCreature(player);
    writableFeatures().set(90, true);
    g_session.ignoreServerDirection = true;
    // Three turns in a row: the rat to direction 1 and passable, the player to direction 3, and an
    // id that nobody has.
    ServerMessageWriter w;
    creatureTurn(w, 77, 1, 0);
    creatureTurn(w, PlayerId, 3, 1);
    creatureTurn(w, 78, 1, 1);
    LogCapture log;
    const InputMessagePtr msg = w.message();
    EXPECT_EQ(protocol->readThing(msg), ThingPtr(rat));
    EXPECT_EQ(rat->getDirection(), Qln::East);
    EXPECT_TRUE(rat->isPassable());
    EXPECT_EQ(protocol->readThing(msg).get(), player.get());
    // The player still faces south although direction 3 was sent; its turn is read but not
    // applied.
    EXPECT_EQ(player->getDirection(), Qln::South);
    EXPECT_FALSE(protocol->readThing(msg));
    // The turn of the missing creature is read to its end too; only its result is null.
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_EQ(log.count("invalid creature"), 1);
}

TEST_F(MapDescriptionTest, MappedThingByCreatureIdOrPlace)
{
    const Position pos(100, 100, 7);
    g_map.addThing(Item::create(id("grass")), pos);
    const CreaturePtr rat = stdext::make_shared_object<Monster>();
    rat->setId(77);
    g_map.addCreature(rat);
    ServerMessageWriter w;
    // The first u16 decides the form: 0xFFFF is followed by a creature id, and anything else is
    // the x of a position with a stack position behind it.
    w.u16(0xFFFF).u32(77);
    w.position(pos).u8(0);
    w.u16(0xFFFF).u32(78);
    w.position(pos).u8(3);
    LogCapture log;
    const InputMessagePtr msg = w.message();
    EXPECT_EQ(protocol->readMappedThing(msg), ThingPtr(rat));
    EXPECT_EQ(protocol->readMappedThing(msg), g_map.getThing(pos, 0));
    // An unknown creature and an empty stack position both give null with one log line each
    // instead of an exception, so reading can go on.
    EXPECT_FALSE(protocol->readMappedThing(msg));
    EXPECT_FALSE(protocol->readMappedThing(msg));
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_EQ(log.count("no creature with id 78"), 1);
    EXPECT_EQ(log.count("no thing at pos:100 100 7, stackpos:3"), 1);
}

TEST_F(MapDescriptionTest, WithoutLocalPlayerNewCreaturesAreNeverThePlayer)
{
    // The record carries the player's own id and name, so nothing but the missing local player can
    // make the result an ordinary one.
    ProtocolGameAccess::localPlayer(*protocol) = nullptr;
    CreatureRecord r = newCreature(PlayerId, 0, "Ann");
    ServerMessageWriter w;
    creature(w, r);
    const CreaturePtr read = protocol->readCreature(w.message());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isPlayer());
    EXPECT_FALSE(read->isLocalPlayer());
}

} // namespace
