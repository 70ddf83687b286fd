/*
 * Parses server commands for containers, the inventory, trades and edit windows, and compares the
 * script events they raise, written as text, with the expected ones. Container events come from
 * handlers set on the Container class, which append to one Lua list; window events come from a
 * g_game table that records whatever function is called on it. Message layouts depend on the
 * features and the protocol version, so these are set before a message is written and stay as they
 * are until it is parsed. The state left in g_game and the player is checked beside the events.
 */
#include "client/support/containerbindings.h"
#include "client/game/ownplayertest.h"

#include <functional>
#include <vector>

namespace {

using namespace worldmessages;
using Events = std::vector<std::string>;

// Scripts follow every container through the class's fields.
class ContainerHandlers : public OwnPlayerTest
{
protected:
    // The handlers sit on the class because the containers come into being only while a message is
    // parsed, too late to set fields on the objects first. onOpen also notes whether the game
    // already finds the new container under its id and whether the previous one is closed at that
    // moment, which pins the order of steps in a replacement.
    void SetUp() override
    {
        OwnPlayerTest::SetUp();
        bindContainerTestFunctions();
        runLuaChunk(R"(
            containerEvents = {}
            local function note(text) containerEvents[#containerEvents + 1] = text end
            local function label(item) return item and tostring(item:getId()) or 'nil' end
            function Container.onOpen(self, previous)
                note('open ' .. self:getName() .. ' over ' .. (previous and previous:getName() or 'nil')
                     .. ' current ' .. tostring(gameContainer(self:getId()) == self)
                     .. (previous and (' closed ' .. tostring(previous:isClosed())) or ''))
            end
            function Container.onClose(self) note('close ' .. self:getName()) end
            function Container.onAddItem(self, slot, item) note('add ' .. slot .. ' ' .. label(item)) end
            function Container.onUpdateItem(self, slot, item, old) note('update ' .. slot .. ' ' .. label(item) .. ' ' .. label(old)) end
            function Container.onRemoveItem(self, slot, item) note('remove ' .. slot .. ' ' .. label(item)) end
        )");
    }
    void TearDown() override
    {
        // The Container class outlives the test. A handler left on it would run in later tests and
        // fail, as the list it appends to is gone.
        runLuaChunk(R"(
            Container.onOpen = nil Container.onClose = nil Container.onAddItem = nil
            Container.onUpdateItem = nil Container.onRemoveItem = nil containerEvents = nil)");
        // g_game is global too, so its containers would otherwise still be there for the next
        // test.
        GameStateAccess::containers(g_game).clear();
        OwnPlayerTest::TearDown();
    }

    static std::string containerEvents() { return runLuaChunk("return table.concat(containerEvents, ', ')"); }
    static void clearContainerEvents() { runLuaChunk("containerEvents = {}"); }

    // Opcode 110 for a bag: capacity 8, no parent; the page fields with feature 40.
    void writeOpen(ServerMessageWriter& w, int id, const std::string& name, const std::vector<std::string>& items)
    {
        item(w.opcode(110).u8(id), itemRecord("bag"), true);
        w.string(name).u8(8).u8(0);
        // The layout follows the features at the time of writing. Changing feature 40 between this
        // call and the parse would make the parser take page fields for the item count, or the
        // other way round.
        if(g_game.getFeature(40))
            w.u8(1).u8(0).u16(uint32_t(items.size())).u16(0);
        // The count is a single byte, so a list must stay within 255 items.
        w.u8(uint32_t(items.size()));
        for(const std::string& each : items)
            item(w, itemRecord(each), true);
    }
};

TEST_F(ContainerHandlers, OpeningOverAnOpenIdReplacesItAndClosesTheOldOneAfter)
{
    ServerMessageWriter first;
    writeOpen(first, 3, "first", {"stone", "torch"});
    parseCleanly(first);
    // Holding the pointer keeps the old container alive after its replacement, so that it can
    // still be asked whether it is closed.
    const ContainerPtr old = g_game.getContainer(3);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->getItemsCount(), 2);
    EXPECT_TRUE(old->isUnlocked());
    EXPECT_FALSE(old->hasPages());
    // The size stays 0 although two items came: it is sent in the page fields, which this message
    // does not have.
    EXPECT_EQ(old->getSize(), 0);
    EXPECT_EQ(old->getFirstIndex(), 0);
    // The second entry of the Lua list is slot 1. Its y is the container id 3 with bit 64 set,
    // which makes 67.
    EXPECT_EQ(runLuaChunk("local p = gameContainer(3):getItems()[2]:getPosition() return p.x .. ' ' .. p.y .. ' ' .. p.z"),
              "65535 67 1");

    ServerMessageWriter second;
    writeOpen(second, 3, "second", {});
    parseCleanly(second);
    // The new container is registered before its onOpen runs, and the old one is still open during
    // that call; its onClose comes last. A script may therefore use both containers inside onOpen.
    EXPECT_EQ(containerEvents(), "open first over nil current true, open second over first current true closed false, close first");
    EXPECT_TRUE(old->isClosed());
    // The items of the old container do not carry over to the one that takes its id.
    EXPECT_EQ(runLuaChunk("return gameContainer(3):getItemsCount()"), "0");
    EXPECT_EQ(g_game.getContainers().size(), 1u);
}

TEST_F(ContainerHandlers, ItemsTakeTheirSlotPositions)
{
    ServerMessageWriter w;
    writeOpen(w, 5, "bag", {"stone", "coins", "vial"});
    parseCleanly(w);
    const ContainerPtr bag = g_game.getContainer(5);
    ASSERT_TRUE(bag);
    // Id 5 with bit 64 set is 69, so the vial in slot 2 stands at (65535, 69, 2).
    for(int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(bag->getItem(slot)->getPosition(), Position(65535, 64 | 5, slot));
    EXPECT_EQ(bag->getContainerItem()->getId(), id("bag"));
}

TEST_F(ContainerHandlers, CloseEmptiesTheEntryAndAnUnknownIdIsIgnoredSilently)
{
    ServerMessageWriter open;
    writeOpen(open, 2, "bag", {});
    parseCleanly(open);
    // Drops the note of the opening, so that an empty list below means that nothing happened.
    clearContainerEvents();
    LogCapture log;
    parseAll(ServerMessageWriter().opcode(111).u8(7));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(containerEvents(), "");

    parseAll(ServerMessageWriter().opcode(111).u8(2));
    EXPECT_EQ(containerEvents(), "close bag");
    // The key stays in the map with an empty pointer. Code that walks the map has to expect such
    // entries, and the map's size is not the number of open containers.
    ASSERT_EQ(g_game.getContainers().count(2), 1u);
    EXPECT_FALSE(g_game.getContainer(2));
}

TEST_F(ContainerHandlers, SlotChangesWithAndWithoutPages)
{
    struct Case
    {
        const char* name;
        bool pages;
        // Writes the one command that follows the opening of the bag.
        std::function<void(ServerMessageWriter&)> write;
        const char* events;
        int itemsAfter;
    };
    // The bag starts with stone (107) in slot 0 and coins (102) in slot 1; torch is 106. Slots
    // take two bytes with pages and one without, where an add carries no slot at all. A removal
    // with pages ends in a last item, or in a zero if there is none. When coins come along, they
    // are added in slot 7, the last of 8, before slot 0 is removed, so the count is 2 + 1 - 1 = 2.
    const Case cases[] = {
        {"add without pages is slot 0", false,
         [this](auto& w) { item(w.opcode(112).u8(1), itemRecord("torch"), true); }, "add 0 106", 3},
        {"add at a slot", true, [this](auto& w) { item(w.opcode(112).u8(1).u16(1), itemRecord("torch"), true); },
         "add 1 106", 3},
        {"update a byte slot", false,
         [this](auto& w) { item(w.opcode(113).u8(1).u8(1), itemRecord("torch"), true); }, "update 1 106 102", 2},
        {"update a u16 slot", true,
         [this](auto& w) { item(w.opcode(113).u8(1).u16(0), itemRecord("torch"), true); }, "update 0 106 107", 2},
        {"remove a byte slot", false, [](auto& w) { w.opcode(114).u8(1).u8(0); }, "remove 0 107", 1},
        {"remove without a last item", true, [](auto& w) { w.opcode(114).u8(1).u16(1).u16(0); }, "remove 1 102", 1},
        {"remove with the rest of a last item", true,
         [this](auto& w) { item(w.opcode(114).u8(1).u16(0).u16(id("coins")), itemRecord("coins", 9), true, true); },
         "add 7 102, remove 0 107", 2},
        {"a container that is not open", true,
         [this](auto& w) { item(w.opcode(112).u8(9).u16(0), itemRecord("torch"), true); }, "", 2},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFeatures(c.pages ? std::vector<int>{40} : std::vector<int>{});
        // Opening id 1 again replaces the bag of the round before, so each round starts from the
        // same two items.
        ServerMessageWriter open;
        writeOpen(open, 1, "bag", {"stone", "coins"});
        parseCleanly(open);
        clearContainerEvents();

        ServerMessageWriter w;
        c.write(w);
        LogCapture log;
        parseAll(w);
        // The item for container 9, which is not open, must still be read from the message, or its
        // bytes would be taken for opcodes.
        EXPECT_EQ(log.count("parse message exception"), 0);
        EXPECT_EQ(containerEvents(), c.events);
        EXPECT_EQ(g_game.getContainer(1)->getItemsCount(), c.itemsAfter);
    }
}

TEST_F(ContainerHandlers, InventoryItemsStandAtTheirSlot)
{
    ServerMessageWriter w;
    item(w.opcode(120).u8(3), itemRecord("bag"), true);
    parseCleanly(w);
    const ItemPtr bag = player->getInventoryItem(3);
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->getId(), id("bag"));
    // The y of an inventory item is the bare slot, without the bit 64 that container items carry.
    EXPECT_EQ(bag->getPosition(), Position(65535, 3, 0));
    // Twenty characters cover the event's name and the slot; the item arguments after them are
    // left out of the comparison.
    EXPECT_EQ(playerEvents().substr(0, 20), "onInventoryChange|3|");
}

TEST_F(ContainerHandlers, TradeAndEditWindows)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
        int protocolVersion;
        std::function<void(ServerMessageWriter&)> write;
        Events events;
    };
    // Writes one offer of an NPC trade. The wide price of 5000000000 is above 4294967295, so
    // reading it as four bytes could not give the expected text.
    const auto good = [](ServerMessageWriter& w, uint16_t itemId, int sub, bool wide) {
        w.u16(itemId).u8(uint32_t(sub)).string("rope").u32(50);
        if(wide)
            w.u64(5000000000ull).u64(7);
        else
            w.u32(6).u32(7);
    };
    // The number of offers takes one byte at 985 and two at 986. Item id 9999 is unknown and
    // arrives as item 0. An amount of 300 does not fit into one byte, which shows that feature 39
    // widens it. Feature 22 capitalises the trader's name. The body of 158 is one byte shorter at
    // 1097 than at 1096.
    const Case cases[] = {
        {"NPC trade at 985", {}, 985, [&, this](auto& w) { good(w.opcode(122).u8(1), id("coins"), 3, false); },
         {"onOpenNpcTrade|1|102:3 rope 50 6 7"}},
        {"NPC trade at 986", {}, 986, [&, this](auto& w) { good(w.opcode(122).u16(1), id("coins"), 3, false); },
         {"onOpenNpcTrade|1|102:3 rope 50 6 7"}},
        {"NPC trade with a title and wide amounts", {5, 87}, 986,
         [&](auto& w) { good(w.opcode(122).string("shop").u16(1), 9999, 1, true); },
         {"onOpenNpcTrade|1|0:1 rope 50 5000000000 7"}},
        {"NPC trade in the new layout", {89}, 1240,
         [&, this](auto& w) { good(w.opcode(122).u16(0).string("x").u16(1), id("stone"), 1, false); },
         {"onOpenNpcTrade|1|107:1 rope 50 6 7"}},
        {"player goods", {}, 1100, [this](auto& w) { w.opcode(123).u32(1000).u8(1).u16(id("coins")).u8(40); },
         {"onPlayerGoods|1000|1|102:1 40"}},
        {"player goods with wide money and amounts", {85, 39}, 1100,
         [this](auto& w) { w.opcode(123).u64(6000000000ull).u8(2).u16(id("coins")).u16(300).u16(id("stone")).u16(2); },
         {"onPlayerGoods|6000000000|2|102:1 300"}},
        {"own trade", {22}, 1100,
         [this](auto& w) { item(w.opcode(125).string("bob the trader").u8(1), itemRecord("stone"), true); },
         {"onOwnTrade|Bob The Trader|1"}},
        {"counter trade", {}, 1100,
         [this](auto& w) { item(w.opcode(126).string("bob").u8(1), itemRecord("torch"), true); },
         {"onCounterTrade|bob|1"}},
        {"close NPC trade and trade", {}, 1100, [](auto& w) { w.opcode(124).opcode(127); },
         {"onCloseNpcTrade", "onCloseTrade"}},
        {"edit text", {}, 1100,
         [this](auto& w) {
             item(w.opcode(150).u32(7), itemRecord("stone"), true);
             w.u16(100).string("a").string("b");
         },
         {"onEditText|7|107:1|100|a|b|"}},
        {"edit text with a third text", {51}, 1100,
         [this](auto& w) {
             item(w.opcode(150).u32(7), itemRecord("stone"), true);
             // Feature 51 adds the third text. Without it the event still has that argument, but
             // empty.
             w.u16(100).string("a").string("b").string("c");
         },
         {"onEditText|7|107:1|100|a|b|c"}},
        {"edit list", {}, 1100, [](auto& w) { w.opcode(151).u8(2).u32(8).string("names"); }, {"onEditList|8|2|names"}},
        {"158 at 1096", {}, 1096, [](auto& w) { w.opcode(158).u8(2).u8(1).u8(1).u8(0); }, {}},
        {"158 at 1097", {}, 1097, [](auto& w) { w.opcode(158).u8(2).u8(1).u8(1); }, {}},
    };
    // An item as id:count, a list as its size and its first entry's fields.
    runLuaChunk(R"(
        local function value(v)
            if type(v) == 'userdata' then return v:getId() .. ':' .. v:getCountOrSubType() end
            return tostring(v)
        end
        local function describe(v)
            if type(v) ~= 'table' then return value(v) end
            local first = v[1]
            if type(first) ~= 'table' then return #v end
            local parts = {}
            for _, field in ipairs(first) do parts[#parts + 1] = value(field) end
            return #v .. '|' .. table.concat(parts, ' ')
        end
        g_game = setmetatable({}, {__index = function(_, name)
            return function(...)
                local parts = {name}
                for i = 1, select('#', ...) do parts[#parts + 1] = describe((select(i, ...))) end
                gameEvents[#gameEvents + 1] = table.concat(parts, '|')
            end
        end})
    )");
    // The g_game table set above answers any name with a recording function. Lists are cut to
    // their size and first entry, so two goods show up as 2|102:1 300.
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFeatures(c.features, c.protocolVersion);
        gameeventlog::clear();
        ServerMessageWriter w;
        c.write(w);
        // The cases for 158 expect no event, so there the light appended to the message is what
        // proves that the body was read to its exact length.
        parseThenLight(w);
        EXPECT_EQ(events(), c.events);
    }
}

} // namespace
