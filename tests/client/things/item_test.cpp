/*
 * Checks items in memory: how ids, counts and sub types are derived, which pattern and animation
 * phase they show, and how attributes, clones and container contents behave. Items find their type
 * through the global type manager filled by load(), and some answers also depend on the session
 * version, the feature set, the map and the clock. Tests change those globals directly, so the
 * fixture loads the world before each test and empties the map and unloads it afterwards.
 */
#include "framework/core/testclock.h"
#include "itemworld.h"

#include <client/map/map.h>
#include <client/things/item.h>
#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>
#include <framework/graphics/drawqueue.h>
#include <framework/stdext/exception.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

using namespace itemworld;
using ::testing::ThrowsMessage;

namespace {

class ItemTest : public testing::Test
{
protected:
    void SetUp() override { load(); }
    // The map is emptied first, while the types of the items left on its tiles are still loaded.
    void TearDown() override
    {
        g_map.clean();
        unload();
    }

    // The patterns are passed by reference and may be left alone, so they start at -1: a -1 in the
    // result means that calculatePatterns did not write that value. The tile is looked up at the
    // item's own position and may be null.
    static std::tuple<int, int, int> patternsOf(const ItemPtr& item, std::tuple<int, int, int> start = {-1, -1, -1})
    {
        auto [x, y, z] = start;
        item->calculatePatterns(g_map.getTile(item->getPosition()).get(), x, y, z);
        return {x, y, z};
    }
};

} // namespace

TEST_F(ItemTest, InvalidClientIdsGiveNoIdsAndDrawNothing)
{
    // One below the valid range, one just above it, and one that does not fit in 16 bits: cut
    // short, 70000 would turn into 4464. The count given at creation is kept even so.
    for(int id : {0, int(LastClientId) + 1, 70000}) {
        const ItemPtr item = Item::create(id, 5);
        EXPECT_EQ(item->getId(), 0u) << id;
        EXPECT_EQ(item->getServerId(), 0) << id;
        EXPECT_EQ(item->getCountOrSubType(), 5) << id;

        DrawQueuePtr queue = std::make_shared<DrawQueue>();
        // The test's queue stands in for the global one during the draw. The second swap restores
        // the old one and hands the filled queue back for the size check.
        std::swap(currentDrawQueue, queue);
        item->draw(Point(0, 0), true, nullptr);
        std::swap(currentDrawQueue, queue);
        EXPECT_EQ(queue->size(), 0u) << id;
    }
}

TEST_F(ItemTest, IdsDeriveBothWays)
{
    const ItemPtr byClient = Item::create(Plain, 1);
    EXPECT_EQ(byClient->getId(), uint32_t(Plain));
    EXPECT_EQ(byClient->getServerId(), serverIdOf(Plain));
    EXPECT_EQ(byClient->getName(), "plain");

    const ItemPtr byServer = Item::createVkb(serverIdOf(Stack));
    EXPECT_EQ(byServer->getServerId(), serverIdOf(Stack));
    EXPECT_EQ(byServer->getId(), uint32_t(Stack));
    EXPECT_EQ(byServer->getCountOrSubType(), 1);

    // Out of the table the server id is 0 and the client id that of entry 0 (none).
    for(int id : {0, int(serverIdOf(LastClientId)) + 1, 65536 + serverIdOf(Stack) + 1000}) {
        // Of the third value the 65536 is cut off, which leaves Stack's server id plus 1000,
        // beyond the end of the table.
        const ItemPtr item = Item::createVkb(id);
        EXPECT_EQ(item->getServerId(), 0) << id;
        EXPECT_EQ(item->getId(), 0u) << id;
    }
    // The low 16 bits count.
    EXPECT_EQ(Item::createVkb(65536 + serverIdOf(Stack))->getId(), uint32_t(Stack));
}

TEST_F(ItemTest, CountAndSubTypeFollowTheType)
{
    // The count holds 16 bits, so 65536 + 7 comes out as 7.
    const ItemPtr stack = Item::create(Stack, 65536 + 7);
    EXPECT_EQ(stack->getCountOrSubType(), 7);
    EXPECT_EQ(stack->getCount(), 7);
    // The one stored number is read according to the type: a fluid reports it as sub type and
    // counts as a single item, while for the plain item below neither getter returns the 9.
    const ItemPtr fluid = Item::create(Fluid, 9);
    EXPECT_EQ(fluid->getCount(), 1);
    EXPECT_EQ(fluid->getSubType(), 9);

    const ItemPtr plain = Item::create(Plain, 9);
    EXPECT_EQ(plain->getCount(), 1);
    // The sub type is worked out on each call from the session version, so the same item changes
    // its answer between 859 and 860.
    g_session.clientVersion = 859;
    EXPECT_EQ(plain->getSubType(), 1);
    g_session.clientVersion = 860;
    EXPECT_EQ(plain->getSubType(), 0);
}

// Stacks of 1 to 4 use the first row at x = count - 1; 5, 10, 25 and 50 select the four columns of
// the second row, and 0 looks like 1. A fluid number n lands at x = n % 4, y = n / 4, so 7 gives
// (3, 1). With feature 47 the number is translated first, so fluid 2 gives (3, 1) instead of (2,
// 0).
TEST_F(ItemTest, Patterns)
{
    struct Case
    {
        const char* what;
        uint16_t type;
        int count;
        bool feature47;
        // Expected x, y and z; z stays at the -1 it started with, since stacks and fluids do not
        // set it.
        std::tuple<int, int, int> patterns;
    } cases[] = {
        {"stack 0", Stack, 0, false, {0, 0, -1}},
        {"stack 1", Stack, 1, false, {0, 0, -1}},
        {"stack 4", Stack, 4, false, {3, 0, -1}},
        {"stack 5", Stack, 5, false, {0, 1, -1}},
        {"stack 10", Stack, 10, false, {1, 1, -1}},
        {"stack 25", Stack, 25, false, {2, 1, -1}},
        {"stack 50", Stack, 50, false, {3, 1, -1}},
        {"stack 100", Stack, 100, false, {3, 1, -1}},
        {"fluid 2, server numbering", Fluid, 2, true, {3, 1, -1}},
        {"fluid 18, server numbering", Fluid, 18, true, {0, 0, -1}},
        {"fluid 2", Fluid, 2, false, {2, 0, -1}},
        {"fluid 7", Fluid, 7, false, {3, 1, -1}},
        {"fluid without patterns", FlatSplash, 7, false, {0, 0, -1}},
    };
    for(const Case& c : cases) {
        // A feature set for one case would otherwise carry over into the next.
        writableFeatures().reset();
        if(c.feature47)
            writableFeatures().set(47, true);
        EXPECT_EQ(patternsOf(Item::create(c.type, c.count)), c.patterns) << c.what;
    }

    // A plain item takes its position modulo the pattern counts.
    const ItemPtr plain = Item::create(Plain, 1);
    // The remainders, not the coordinates, are the patterns: 5, 7 and 3 each leave 1. Unlike
    // stacks and fluids, a plain item sets z too.
    plain->setPosition(Position(5, 7, 3));
    EXPECT_EQ(patternsOf(plain), std::make_tuple(1, 1, 1));
    // No valid client id: nothing is written.
    EXPECT_EQ(patternsOf(Item::create(0, 1)), std::make_tuple(-1, -1, -1));
}

// Only x is written for a hanging item: 2 for an east hook, 1 for a south hook. The hanging item
// itself is not put on the map; its position alone leads to the tile, which the hook items are
// added to one after the other.
TEST_F(ItemTest, HangingItemsFollowTheHooksOnTheirTile)
{
    const Position position(100, 100, 7);
    const ItemPtr hanging = Item::create(Hangable, 1);
    hanging->setPosition(position);
    EXPECT_EQ(patternsOf(hanging), std::make_tuple(-1, -1, -1)) << "no tile";

    g_map.addThing(Item::create(Plain, 1), position);
    EXPECT_EQ(patternsOf(hanging), std::make_tuple(-1, -1, -1)) << "no hook";
    g_map.addThing(Item::create(HookEast, 1), position);
    EXPECT_EQ(patternsOf(hanging), std::make_tuple(2, -1, -1)) << "east";
    // The east hook is still on the tile, so this shows which of the two wins.
    g_map.addThing(Item::create(HookSouth, 1), position);
    EXPECT_EQ(patternsOf(hanging), std::make_tuple(1, -1, -1)) << "south before east";

    // A type without enough x patterns for the hook variants gets 0 written, which differs from
    // the -1 of an untouched value.
    const ItemPtr narrow = Item::create(HangableNarrow, 1);
    narrow->setPosition(position);
    EXPECT_EQ(patternsOf(narrow), std::make_tuple(0, -1, -1)) << "too few patterns";
}

TEST_F(ItemTest, AnimationPhasesOnTheClock)
{
    TestClock clock(1000000); // 1000000 mod 1500 = 1000: phase 2
    const ItemPtr animated = Item::create(Animated, 1);
    EXPECT_EQ(animated->calculateAnimationPhase(true), 2);
    // 1000600 mod 1500 is 100, phase 0; 500 ms later it is 600, and 600 / 500 gives phase 1.
    clock.advanceMillis(600);
    EXPECT_EQ(animated->calculateAnimationPhase(true), 0);
    clock.advanceMillis(500);
    EXPECT_EQ(animated->calculateAnimationPhase(true), 1);
    EXPECT_EQ(animated->calculateAnimationPhase(false), 2) << "the last phase without animation";
    EXPECT_EQ(Item::create(Plain, 1)->calculateAnimationPhase(true), 0) << "one phase";
}

TEST_F(ItemTest, AnimationPhasesFromTheAnimator)
{
    // The fixture has loaded the types without an animator, so they are dropped and loaded again
    // with one; the unload in TearDown then belongs to this second load.
    unload();
    load(true);
    TestClock clock(1000000);
    const ItemPtr animated = Item::create(Animated, 1);
    ASSERT_TRUE(animated->getRawThingType()->getAnimator());
    // The result is ignored: this call lets the animator begin at the present time, and the phase
    // to compare with is read 600 ms later.
    animated->calculateAnimationPhase(true);
    clock.advanceMillis(600);
    const int phase = animated->calculateAnimationPhase(true);
    // Each phase lasts 10 s on the animator; the clock rule would move every 500 ms.
    for(int step = 0; step < 3; ++step) {
        // The three steps add 1800 ms, well within one 10 s phase, while by the clock rule each
        // step of 600 ms would change the phase.
        clock.advanceMillis(600);
        EXPECT_EQ(animated->calculateAnimationPhase(true), phase) << step;
    }
    EXPECT_EQ(animated->calculateAnimationPhase(false), 2);
}

TEST_F(ItemTest, AttributesAndCustomValues)
{
    const ItemPtr item = Item::create(Plain, 1);
    EXPECT_EQ(item->getActionId(), 0);
    EXPECT_EQ(item->getText(), "");
    EXPECT_FALSE(item->getTeleportDestination().isValid());
    EXPECT_EQ(item->getCustomAttribute(9), 0u);

    item->setActionId(42);
    item->setActionId(43);
    // The key does not fit in a byte nor the value in 32 bits. Custom values are kept apart from
    // the attributes, which is why the size below is 1: the second action id replaced the first.
    item->setCustomAttribute(300, 1ull << 40);
    EXPECT_EQ(item->getActionId(), 43);
    EXPECT_EQ(item->getAttributes().size(), 1u);
    EXPECT_EQ(item->getCustomAttribute(300), 1ull << 40);
}

// Guards against state left over from freed items if their memory is used again. Eight items are
// filled with values in many fields and freed, four of them on another thread, and then eight new
// ones must look untouched.
TEST_F(ItemTest, ItemsMadeAfterOthersWereFreedStartNew)
{
    // Freed on this thread and on one that then ends: the next items begin as new ones.
    std::vector<ItemPtr> used;
    for(int i = 0; i < 8; ++i) {
        const ItemPtr item = Item::create(Stack, 30);
        item->setText("a letter");
        item->setCustomAttribute(7, 99);
        item->setTooltip("tip");
        item->setShader("outline");
        item->setPosition(Position(10, 11, 7));
        item->setColor(Color::red);
        item->setMarked("red");
        item->hide();
        item->setRarityId(3);
        item->setQuickLootFlags(5);
        item->addContainerItem(Item::create(Plain, 1));
        used.push_back(item);
    }
    std::vector<ItemPtr> elsewhere(used.begin() + 4, used.end());
    // Drops the second reference to the last four items, so that clearing the other vector really
    // frees them, and does so on the thread. The join makes sure this is finished before new items
    // are created.
    used.resize(4);
    std::thread([&elsewhere] { elsewhere.clear(); }).join();
    used.clear();

    for(int i = 0; i < 8; ++i) {
        const ItemPtr item = Item::create(Plain, 1);
        EXPECT_EQ(item->getId(), uint32_t(Plain));
        EXPECT_EQ(item->getCountOrSubType(), 1);
        EXPECT_EQ(item->getAttributes().size(), 0u);
        EXPECT_EQ(item->getCustomAttribute(7), 0u);
        EXPECT_EQ(item->getTooltip(), "");
        EXPECT_EQ(item->getShader(), "");
        EXPECT_FALSE(item->getPosition().isValid());
        EXPECT_EQ(item->getColor(), Color(0.0f, 0.0f, 0.0f, 0.0f));
        EXPECT_FALSE(item->isMarked());
        EXPECT_FALSE(item->isHidden());
        EXPECT_EQ(item->getRarityId(), 0);
        EXPECT_EQ(item->getQuickLootFlags(), 0u);
        EXPECT_TRUE(item->getContainerItems().empty());
        EXPECT_EQ(item->getUseCount(), 1);
        EXPECT_EQ(item->getFieldsTableRef(), -1);
        // Keeping the new items alive forces each further one into memory of its own, so that more
        // than one freed place can come into use.
        used.push_back(item);
    }
}

TEST_F(ItemTest, CloneOwnsItsAttributesAndSharesItsContents)
{
    ItemPtr source = Item::create(Stack, 30);
    source->setText("a letter");
    source->setDescription("old");
    source->setTeleportDestination(Position(1, 2, 3));
    source->setCustomAttribute(7, 99);
    source->setTooltip("tip");
    source->setShader("outline");
    source->setMarked("#ff0000");
    source->setPosition(Position(10, 11, 7));
    const ItemPtr inner = Item::create(Plain, 1);
    source->addContainerItem(inner);

    const ItemPtr clone = source->clone();
    // Changing and then releasing the source shows that the clone has its own text, shader and
    // mark and does not need the source to live on.
    source->setText("changed");
    source->setShader("changed");
    source->setMarked("#0000ff");
    source.reset();

    EXPECT_EQ(clone->getId(), uint32_t(Stack));
    EXPECT_EQ(clone->getServerId(), serverIdOf(Stack));
    EXPECT_EQ(clone->getCountOrSubType(), 30);
    EXPECT_EQ(clone->getText(), "a letter");
    EXPECT_EQ(clone->getDescription(), "old");
    EXPECT_EQ(clone->getTeleportDestination(), Position(1, 2, 3));
    EXPECT_EQ(clone->getCustomAttribute(7), 99u);
    EXPECT_EQ(clone->getTooltip(), "tip");
    EXPECT_EQ(clone->getShader(), "outline");
    ASSERT_TRUE(clone->isMarked());
    const Color mark = clone->getMarkedColor();
    // Alpha is left out of the comparison; only the marked colour itself is expected to be copied
    // here.
    EXPECT_EQ(std::make_tuple(mark.r, mark.g, mark.b), std::make_tuple(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(clone->getPosition(), Position(10, 11, 7));
    ASSERT_EQ(clone->getContainerItems().size(), 1u);
    // The same pointer, not an equal copy: the clone has its own list, but the contained items are
    // shared.
    EXPECT_EQ(clone->getContainerItem(0), inner);
}

TEST_F(ItemTest, ContainerSlots)
{
    const ItemPtr bag = Item::create(Plain, 1);
    const ItemPtr first = Item::create(Plain, 1);
    const ItemPtr second = Item::create(Stack, 1);
    const ItemPtr third = Item::create(Fluid, 1);
    bag->addContainerItem(first);
    bag->addContainerItem(second);

    // Removal empties the slot and keeps the list's length, so the second item stays at index 1
    // and index 0 can be filled again.
    bag->removeContainerItem(0);
    ASSERT_EQ(bag->getContainerItems().size(), 2u);
    EXPECT_EQ(bag->getContainerItem(0), nullptr);
    EXPECT_EQ(bag->getContainerItem(1), second);

    bag->addContainerItemIndexed(third, 0);
    EXPECT_EQ(bag->getContainerItem(0), third);

    // Outside the list: nil, and nothing changes.
    for(int index : {-1, 2}) {
        EXPECT_EQ(bag->getContainerItem(index), nullptr);
        bag->addContainerItemIndexed(first, index);
        bag->removeContainerItem(index);
    }
    EXPECT_EQ(bag->getContainerItems(), (std::vector<ItemPtr>{third, second}));

    bag->clearContainerItems();
    EXPECT_TRUE(bag->getContainerItems().empty());
}

// A loop of items holding each other would keep their reference counts above zero and give a walk
// through the contents no end. Both ways of adding therefore throw before changing a list, also
// when the loop would close over several levels, as with bag, box, coin and bag again.
TEST_F(ItemTest, NoItemGoesIntoItselfOrIntoWhatItHolds)
{
    const ItemPtr bag = Item::create(Plain, 1);
    const ItemPtr box = Item::create(Plain, 1);
    const ItemPtr coin = Item::create(Stack, 1);
    bag->addContainerItem(box);
    box->addContainerItem(coin);
    // A null entry is accepted as an empty slot; it gives the indexed calls below a valid index 1.
    box->addContainerItem(nullptr);
    const std::string refusal = "an item cannot be put into itself or into an item it contains";
    EXPECT_THAT([&] { bag->addContainerItem(bag); }, ThrowsMessage<stdext::exception>(refusal));
    EXPECT_THAT([&] { box->addContainerItem(bag); }, ThrowsMessage<stdext::exception>(refusal));
    EXPECT_THAT([&] { coin->addContainerItem(bag); }, ThrowsMessage<stdext::exception>(refusal));
    EXPECT_THAT([&] { box->addContainerItemIndexed(bag, 1); }, ThrowsMessage<stdext::exception>(refusal));
    EXPECT_THAT([&] { box->addContainerItemIndexed(box, 0); }, ThrowsMessage<stdext::exception>(refusal));
    EXPECT_EQ(bag->getContainerItems(), (std::vector<ItemPtr>{box}));
    EXPECT_EQ(box->getContainerItems(), (std::vector<ItemPtr>{coin, nullptr}));
    EXPECT_TRUE(coin->getContainerItems().empty());

    // One item in two places is no loop.
    bag->addContainerItem(coin);
    box->addContainerItemIndexed(coin, 1);
    EXPECT_EQ(box->getContainerItems(), (std::vector<ItemPtr>{coin, coin}));
    EXPECT_TRUE(bag->containsItem(coin.get()));
    EXPECT_FALSE(coin->containsItem(bag.get()));
}

// The item keeps its id and looks the type up when asked. Once the id is no longer in the table it
// gets the shared null type, and the patterns are left as they were.
TEST_F(ItemTest, AfterASmallerReloadTheItemAnswersTheNullType)
{
    const ItemPtr book = Item::create(Book, 1);
    g_things.terminate();
    g_things.init();
    EXPECT_EQ(book->getRawThingType(), g_things.getNullThingType().get());
    int x = -1, y = -1, z = -1;
    book->calculatePatterns(nullptr, x, y, z);
    EXPECT_EQ(std::make_tuple(x, y, z), std::make_tuple(-1, -1, -1));
}
