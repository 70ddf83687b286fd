/*
 * Checks how a container keeps its shown items, its total size and the items' positions in step,
 * and which Lua events it raises meanwhile. One Lua state serves the whole suite; handlers made
 * there append each event to a global log. open() builds and fills a container and then attaches
 * those handlers, a test makes its change, and events() returns the log and empties it, so a check
 * sees what happened since the previous read. The size may exceed the number of shown items, since
 * a page holds at most 20.
 */
#include "itemworld.h"
#include "thingstest.h"

#include <client/things/container.h>
#include <client/things/item.h>

#include <framework/lua/luainterface.h>

#include "support/luarun.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace itemworld;

namespace {

constexpr int ContainerId = 3;

// A container of capacity 20 whose events a Lua handler records.
class ContainerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The interface must be running before classes are registered, and Thing comes before
        // Item, which names it as its base.
        luaInterface.init();
        luaInterface.registerClass<Container>();
        luaInterface.registerClass<Thing>();
        luaInterface.registerClass<Item, Thing>();
        // recorder(name) returns a handler that logs its name and arguments without the container
        // itself. Numbers are written out, nil as nil and anything else as item, so adding at slot
        // 0 logs "onAddItem(0,item)".
        runLuaChunk(R"(
            eventLog = {}
            function recorder(name)
                return function(self, ...)
                    local parts = {}
                    for i = 1, select('#', ...) do
                        local v = select(i, ...)
                        parts[i] = type(v) == 'number' and tostring(v) or (v == nil and 'nil' or 'item')
                    end
                    eventLog[#eventLog + 1] = name .. '(' .. table.concat(parts, ',') .. ')'
                end
            end
            return 1
        )");
    }
    static void TearDownTestSuite() { luaInterface.terminate(); }

    void SetUp() override { load(); }
    void TearDown() override { unload(); }

    // A container holding `shown` items from the first index, `size` in all.
    static ContainerPtr open(bool pages, int shown, int size = -1, int firstIndex = 0)
    {
        // A negative size means as many as are shown. open(true, 20, 60, 20) instead shows 20
        // items out of 60, beginning at index 20.
        auto container = stdext::make_shared_object<Container>(ContainerId, 20, "bag", Item::create(Plain), false, true,
                                                               pages, size < 0 ? shown : size, firstIndex);
        for(int i = 0; i < shown; ++i)
            container->appendItem(Item::create(Plain));
        // Filling goes through appendItem because onAddItem would raise the size already passed to
        // the constructor. The positions are then set for all items together.
        container->updateItemsPositions();
        // Attached after the filling, so the log starts without its events. Each round calls
        // recorder(name) and stores the function it leaves on the Lua stack as the container's
        // field of that name.
        for(const char* name : {"onOpen", "onClose", "onSizeChange", "onAddItem", "onUpdateItem", "onRemoveItem"}) {
            luaInterface.getGlobal("recorder");
            luaInterface.pushString(name);
            luaInterface.call(1, 1);
            container->setField(name);
        }
        return container;
    }

    // The events since the last call, separated by blanks.
    static std::string events()
    {
        // The handlers look up the global eventLog at each call, so putting a new table there is
        // enough to start a new log.
        runLuaChunk("lastEvents = table.concat(eventLog, ' ') eventLog = {} return 1");
        luaInterface.getGlobal("lastEvents");
        return luaInterface.popValue<std::string>();
    }

    // Every shown item stands at its slot of this container.
    static void expectPositions(const Container& container)
    {
        const std::vector<ItemPtr> items = container.getItems();
        // The position encodes the place: item 5 of container 3 must stand at (65535, 0x43, 5).
        for(size_t k = 0; k < items.size(); ++k)
            EXPECT_EQ(items[k]->getPosition(), Position(65535, 0x40 | ContainerId, int16_t(k))) << "item " << k;
    }
};

} // namespace

TEST_F(ContainerTest, EventSequences)
{
    const ItemPtr added = Item::create(Stack);
    // Written when a row's change runs and read by its check afterwards, so both capture it by
    // reference.
    ItemPtr last;
    // Adds at slot 0, keeping what was the last shown item.
    const auto addInFront = [&](int lastShown) {
        // lastShown is captured by value, because the outer lambda's parameter is gone by the time
        // the returned function runs.
        return [&, lastShown](Container& c) {
            // Must be fetched before the add, which can push this item off the page.
            last = c.getItem(lastShown);
            c.onAddItem(added, 0);
        };
    };
    // The added item in front, the kept one moved up to the slot.
    const auto inFrontKeepingLast = [&](int slot) {
        return [&, slot](Container& c) {
            EXPECT_EQ(c.getItem(0), added);
            EXPECT_EQ(c.getItem(slot), last);
        };
    };
    // Each row opens a container, makes one change and compares the result. The rows without pages
    // show that slot 0 inserts in front while other slots that are not negative append, provided
    // there is room.
    const struct Case
    {
        const char* name;
        bool pages;
        int shown;
        std::function<void(Container&)> change;
        // The size event comes before the item event. The slot reported is the one asked for, not
        // the one used: slot 5 of three items is stored fourth but logged as 5.
        std::string events;
        // Shown items, which stop at 20, while the size below goes on counting: one more item on a
        // full page gives 20 and 21.
        int count;
        int size;
        // Left empty by nullptr where the other columns say enough, so it is tested before it is
        // called.
        std::function<void(Container&)> check;
    } cases[] = {
        {"with pages, past the page: only the size", true, 5,
         [](Container& c) { c.onAddItem(Item::create(Stack), 21); }, "onSizeChange(6)", 5, 6, nullptr},
        {"with pages, at the capacity: appended", true, 5,
         [](Container& c) { c.onAddItem(Item::create(Stack), 20); }, "onSizeChange(6) onAddItem(20,item)", 6, 6, nullptr},
        {"slot 0 of a full page goes in front and the last item drops off", false, 20, addInFront(19),
         "onSizeChange(21) onAddItem(0,item)", 20, 21,
         [&](Container& c) {
             EXPECT_EQ(c.getItem(0), added);
             EXPECT_NE(c.getItem(19), last);
         }},
        {"slot 0 of a page one short of full goes in front and keeps every item", false, 19, addInFront(18),
         "onSizeChange(20) onAddItem(0,item)", 20, 20, inFrontKeepingLast(19)},
        {"slot 0 of a page that is not full goes in front and keeps every item", false, 3, addInFront(2),
         "onSizeChange(4) onAddItem(0,item)", 4, 4, inFrontKeepingLast(3)},
        {"slot 5 of three items is the fourth", false, 3,
         [&](Container& c) { c.onAddItem(added, 5); }, "onSizeChange(4) onAddItem(5,item)", 4, 4,
         [&](Container& c) { EXPECT_EQ(c.getItem(3), added); }},
        {"an item that does not fit still raises both", false, 20,
         [](Container& c) { c.onAddItem(Item::create(Stack), 7); }, "onSizeChange(21) onAddItem(7,item)", 20, 21, nullptr},
        {"a negative slot stores nothing", false, 2,
         [](Container& c) { c.onAddItem(Item::create(Stack), -1); }, "onSizeChange(3) onAddItem(-1,item)", 2, 3, nullptr},
        {"removing slot 0 of a full page with a last item", false, 20,
         [&](Container& c) { c.onRemoveItem(0, added); },
         "onSizeChange(21) onAddItem(19,item) onSizeChange(19) onRemoveItem(0,item)", 20, 19,
         [&](Container& c) { EXPECT_EQ(c.getItem(19), added); }},
        {"removing without a last item", false, 3,
         [](Container& c) { c.onRemoveItem(1, nullptr); }, "onSizeChange(2) onRemoveItem(1,item)", 2, 2, nullptr},
        {"with pages, removing past the shown items: only the size", true, 4,
         [](Container& c) { c.onRemoveItem(9, nullptr); }, "onSizeChange(3)", 4, 3, nullptr},
        {"update in place", false, 3,
         [&](Container& c) { c.onUpdateItem(2, added); }, "onUpdateItem(2,item,item)", 3, 3,
         [&](Container& c) { EXPECT_EQ(c.getItem(2), added); }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContainerPtr container = open(c.pages, c.shown);
        c.change(*container);
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(container->getItemsCount(), c.count);
        EXPECT_EQ(container->getSize(), c.size);
        // Positions must match the slots after every change, also where nothing was stored or the
        // items moved up.
        expectPositions(*container);
        if(c.check)
            c.check(*container);
    }
}

TEST_F(ContainerTest, SlotsAreRelativeToTheFirstIndex)
{
    const ContainerPtr container = open(true, 20, 60, 20);
    const ItemPtr moved = Item::create(Stack);
    // The size goes from 60 to 61 while the item moving in is added, then drops by two to 59: one
    // takes back that addition, one counts the removed item. The events carry slots within the
    // page, 39 - 20 = 19 and 25 - 20 = 5.
    container->onRemoveItem(25, moved); // relative slot 5; the item after the page moves in at 39
    EXPECT_EQ(events(), "onSizeChange(61) onAddItem(19,item) onSizeChange(59) onRemoveItem(5,item)");
    EXPECT_EQ(container->getItem(19), moved);
    expectPositions(*container);
    container->onUpdateItem(20, moved);
    EXPECT_EQ(events(), "onUpdateItem(0,item,item)");
    // The same item now fills slots 0 and 19 but has a single position, that of the latest update.
    // expectPositions would therefore fail here.
    EXPECT_EQ(moved->getPosition(), container->getSlotPosition(0));
}

TEST_F(ContainerTest, SlotsPastTheShownItemsLogAndRaiseNothing)
{
    const ContainerPtr container = open(false, 3);
    LogLines log;
    // Slots 0 to 2 exist, so 3 is the first one past the end.
    container->onUpdateItem(3, Item::create(Stack));
    container->onUpdateItem(-1, Item::create(Stack));
    container->onRemoveItem(3, nullptr);
    EXPECT_EQ(events(), "");
    // One message for each of the three calls, and the two counts below show that it names the
    // method called.
    EXPECT_EQ(log.count("slot not found"), 3);
    EXPECT_EQ(log.count("Container::onUpdateItem"), 2);
    EXPECT_EQ(log.count("Container::onRemoveItem"), 1);
    EXPECT_EQ(container->getItemsCount(), 3);
    EXPECT_EQ(container->getSize(), 3);
}

TEST_F(ContainerTest, SlotPositions)
{
    const ContainerPtr container = open(false, 0);
    const ItemPtr item = Item::create(Plain);
    // Set by hand before the item is in the container; the update further down must arrive at the
    // same place.
    item->setPosition(container->getSlotPosition(0));
    container->appendItem(item);
    container->updateItemsPositions();
    EXPECT_EQ(item->getPosition(), Position(65535, 0x43, 0));

    // Ids beyond 16 bits keep their low bits, slots their low 8 bits.
    const auto wide = stdext::make_shared_object<Container>(65539, 20, "", nullptr, false, false, false, 0, 0);
    // 65539 is 0x10003, whose low 16 bits are 3, giving 0x43 again. 300 is 0x12C, whose low 8 bits
    // are 44.
    EXPECT_EQ(wide->getSlotPosition(300), Position(65535, 0x43, 44));
}

TEST_F(ContainerTest, LookupsAndClosing)
{
    const ContainerPtr container = open(false, 0);
    const ItemPtr full = Item::create(Fluid, 5);
    const ItemPtr empty = Item::create(Fluid, 0);
    // Slot 1 appends in all three calls, even to the empty container, so the order becomes plain,
    // empty fluid, full fluid.
    container->onAddItem(Item::create(Plain), 1);
    container->onAddItem(empty, 1);
    container->onAddItem(full, 1);
    // Throws away the events of the three adds, so the last check sees nothing but the closing.
    events();

    EXPECT_FALSE(container->getItem(-1));
    EXPECT_FALSE(container->getItem(container->getItemsCount()));
    EXPECT_EQ(container->getItem(1), empty);
    // -1 accepts any subtype and the first match wins, which is the empty fluid at slot 1. With 5
    // the search passes over it to the full one.
    EXPECT_EQ(container->findItemById(Fluid, -1), empty);
    EXPECT_EQ(container->findItemById(Fluid, 5), full);
    EXPECT_FALSE(container->findItemById(Fluid, 3));
    EXPECT_FALSE(container->findItemById(Book, -1));

    EXPECT_FALSE(container->isClosed());
    container->onClose();
    EXPECT_TRUE(container->isClosed());
    EXPECT_EQ(events(), "onClose()");
}
