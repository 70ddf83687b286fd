/*
 * Tests an item widget: the change events it raises, the texts it draws over the item and how it
 * draws the item's frame. Setters change the held item and raise onItemChange, which the fixture
 * counts. Texts and frames are checked by emptying the draw queue, drawing once and reading what
 * was queued. Durations depend on three things outside the widget, namely the item's custom
 * attributes, the local player's inventory and a replaceable clock. The player and the clock are
 * global, so TearDown resets them for the next test.
 */
#include "widgettest.h"
#include "framework/ui/stylenode.h"
#include "client/things/itemworld.h"
#include "client/game/gametest.h"
#include "support/luarun.h"

#include <client/game/game.h>
#include <client/things/drawqueueitemthingwithshader.h>
#include <client/ui/uiitem.h>

#include <framework/lua/luainterface.h>

#include <functional>
#include <string>

using namespace itemworld;

namespace {

constexpr Color Grey(231 / 255.0f, 231 / 255.0f, 231 / 255.0f, 1.0f);
// The colour of durations below one minute; the other texts are expected in Grey.
constexpr Color ShortRed(1.0f, 0.4f, 0.4f, 1.0f);

class UIItemTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // Item types and sprites have to be loaded before a test creates items and draws them.
        load();
        loadSprites();
        widget = UIItem::create();
        widget->setRect(Rect(0, 0, 40, 40));
        // Counting starts last, so a test begins with no events from the setup.
        countEvents(*widget, "onItemChange");
    }
    void TearDown() override
    {
        // Both outlive the widget: a clock or player left behind would make durations in a later
        // test count down.
        UIItem::setEpochSource(nullptr);
        GameStateAccess::localPlayer(g_game) = nullptr;
        widget->destroy();
        widget = nullptr;
        unload();
        WidgetTest::TearDown();
    }

    // The texts of one foreground draw.
    std::vector<QueuedText> drawnTexts()
    {
        queue().items.clear();
        widget->drawSelf(Fw::ForegroundPane);
        return texts();
    }
    // The item's frame of one foreground draw.
    const DrawQueueItemTexturedRect* drawnFrame()
    {
        queue().items.clear();
        widget->drawSelf(Fw::ForegroundPane);
        // The pointer refers to an entry of the queue, which the next helper call empties. Copy
        // what has to outlast another draw.
        return item<DrawQueueItemTexturedRect>(0);
    }
    // Makes an item whose duration is stored in custom attributes. The units differ: 7003 holds
    // milliseconds, while takenAt in 7004 is in seconds like the clock. In these tests mode 0
    // shows no duration, mode 1 counts down while the item is worn, and mode 2 shows the stored
    // time.
    ItemPtr withDuration(uint64_t mode, uint64_t millis, uint64_t takenAt = 0, uint64_t slot = 0)
    {
        const ItemPtr item = Item::create(Plain);
        item->setCustomAttribute(7002, mode);
        item->setCustomAttribute(7003, millis);
        item->setCustomAttribute(7004, takenAt);
        item->setCustomAttribute(7005, slot);
        return item;
    }

    UIItemPtr widget;
};

} // namespace

TEST_F(UIItemTest, EveryChangeOfTheItemIsRaised)
{
    widget->setItemId(0);
    EXPECT_EQ(eventCount(), 1) << "even on an empty widget";
    EXPECT_FALSE(widget->getItem());
    widget->setItem(nullptr);
    widget->setItemCount(4);
    widget->setItemSubType(4);
    EXPECT_EQ(eventCount(), 1) << "no item: nothing happens";

    widget->setItemId(Stack);
    // Kept to show below that a new id changes this same object and does not replace it.
    const ItemPtr made = widget->getItem();
    ASSERT_TRUE(made);
    EXPECT_EQ(widget->getItemId(), Stack);
    EXPECT_EQ(widget->getItemCountOrSubType(), 1);
    widget->setItemCount(7);
    EXPECT_EQ(widget->getItemCount(), 7);
    widget->setItemId(Plain);
    EXPECT_EQ(widget->getItem(), made) << "the same item gets the new id";
    // The raw value 7 survives the change of type, while getItemCount reports 1 for an item that
    // cannot be stacked.
    EXPECT_EQ(widget->getItemCountOrSubType(), 7);
    EXPECT_EQ(widget->getItemCount(), 1) << "not stackable";
    widget->setItemShader("outline");
    // One event from the start, then one each for the id, the count, the second id and the shader.
    EXPECT_EQ(eventCount(), 5);

    widget->clearItem();
    EXPECT_FALSE(widget->getItem());
    EXPECT_EQ(widget->getItemId(), 0);
    EXPECT_EQ(widget->getItemCount(), 0);
    widget->setItemShader("outline");
    EXPECT_EQ(eventCount(), 6) << "a shader without an item raises nothing";

    widget->setItem(Item::create(Fluid, 3));
    EXPECT_EQ(eventCount(), 7);
    EXPECT_EQ(widget->getItemSubType(), 3);
}

// A handler of onItemChange that clears the item, destroys the widget, or
// changes the item again: the change that raised it goes on and draws.
TEST_F(UIItemTest, HandlersThatClearOrDestroyDuringTheirChangeLeaveItSound)
{
    // One setter that raises onItemChange, to be run with each of the handlers below.
    struct Change
    {
        const char* name;
        std::function<void(UIItem&)> apply;
    };
    const Change changes[] = {
        {"setItemId", [](UIItem& w) { w.setItemId(Plain); }},
        {"setItemCount", [](UIItem& w) { w.setItemCount(1500); }},
        {"setItemSubType", [](UIItem& w) { w.setItemSubType(3); }},
        {"setItem", [](UIItem& w) { w.setItem(Item::create(Stack, 2)); }},
        {"setItemShader", [](UIItem& w) { w.setItemShader("outline"); }},
    };
    // What the handler does while the setter is still at work. The third kind calls the same
    // setter again, so it also tests nesting.
    const struct Work
    {
        const char* name;
        std::function<void(UIItem&, const Change&)> run;
    } works[] = {
        {"clears the item", [](UIItem& w, const Change&) { w.clearItem(); }},
        {"destroys the widget", [](UIItem& w, const Change&) { w.destroy(); }},
        {"changes it again", [](UIItem& w, const Change& c) { c.apply(w); }},
    };
    UIItemPtr target;
    std::function<void()> reenter;
    // Bound once for the 15 combinations. The Lua function forwards to the local reenter, which
    // each pass replaces with its own work.
    luaInterface.bindGlobalFunction("reenter", [&] { reenter(); });
    for(const Change& change : changes) {
        for(const Work& work : works) {
            SCOPED_TRACE(std::string(change.name) + ", a handler that " + work.name);
            target = UIItem::create();
            target->setRect(Rect(0, 0, 40, 40));
            // Set before the handler is attached, so this change does not reach it.
            target->setItem(Item::create(Stack, 4));
            reenter = [&] { work.run(*target, change); };
            // The inside flag stops the handler from entering itself. Without it the handler that
            // changes the item again would raise the event without end.
            luaInterface.loadBuffer("if not inside then inside = true reenter() inside = false end", "=onItemChange");
            // Takes the chunk that loadBuffer left on the Lua stack and stores it as the widget's
            // handler.
            target->setField("onItemChange");
            change.apply(*target);
            // inside reads false only after a handler has run to its end: it is nil before the
            // first run and stays true if a handler breaks off midway.
            EXPECT_EQ(runLuaChunk("return tostring(inside)"), "false");
            queue().items.clear();
            // Drawn even after the handler destroyed the widget; target still holds a reference,
            // so the object itself exists.
            target->drawSelf(Fw::ForegroundPane);
            if(!target->getItem()) {
                EXPECT_TRUE(texts().empty());
            }
            target->destroy();
            target = nullptr;
        }
    }
    // The bound function refers to local variables of this test, so the global must not stay
    // callable after it returns.
    runLuaChunk("reenter, inside = nil, nil");
}

TEST_F(UIItemTest, TheCountTextAndWhenItIsDrawn)
{
    struct Case
    {
        bool thousands;
        int count;
        std::string text;
    };
    // printf rounds halves to even.
    for(const Case& c : {Case{true, 1000, "1k"}, Case{true, 999, "999"}, Case{true, 1499, "1k"}, Case{true, 1500, "2k"},
                         Case{true, 2500, "2k"}, Case{true, 65535, "66k"}, Case{false, 1000, "1000"}}) {
        // Set before the item, because the text is built when an item or count is set and not at
        // the draw.
        g_game.setFeature(108, c.thousands);
        widget->setItem(Item::create(Stack, c.count));
        EXPECT_EQ(widget->getCountText(), c.text) << c.count;
        const auto shown = drawnTexts();
        // The count is the one text here: the server id is not switched on and the item has no
        // duration.
        ASSERT_EQ(shown.size(), 1u) << c.count;
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].rect, corners(0, 0, 36, 39)) << "3 px off the right edge";
        EXPECT_EQ(shown[0].align, Fw::AlignBottomRight);
        EXPECT_EQ(shown[0].color, Grey);
    }
    g_game.setFeature(108, false);

    // setItemCount rebuilds the text; a changed subtype or an outside change does not.
    widget->setItemCount(12);
    EXPECT_EQ(widget->getCountText(), "12");
    // The item's value is now 30, yet the draw still shows the stored text 12.
    widget->setItemSubType(30);
    EXPECT_EQ(widget->getCountText(), "12");
    EXPECT_EQ(drawnTexts()[0].text, "12");

    widget->setItemCount(1);
    EXPECT_TRUE(drawnTexts().empty()) << "a count of 1";
    widget->setItem(Item::create(Plain, 5));
    EXPECT_TRUE(drawnTexts().empty()) << "neither stackable nor chargeable";
    // A stack of 5 would show its count, so the empty result below is due to setShowCount alone.
    widget->setItem(Item::create(Stack, 5));
    widget->setShowCount(false);
    EXPECT_TRUE(drawnTexts().empty());
}

TEST_F(UIItemTest, ServerIdAndCustomNumber)
{
    const ItemPtr item = Item::create(Plain);
    // The number needs more than 32 bits, so a narrower conversion on the way to the text would
    // show.
    item->setCustomAttribute(7001, 12345678901234ull);
    widget->setItem(item);
    widget->setShowId(true);
    const auto shown = drawnTexts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, std::to_string(serverIdOf(Plain)));
    EXPECT_EQ(shown[1].text, "12345678901234");
    for(const auto& text : shown) {
        EXPECT_EQ(text.rect, corners(0, 0, 39, 39));
        EXPECT_EQ(text.align, Fw::AlignBottomRight);
        EXPECT_EQ(text.color, Grey);
    }
    // The server id remains as the single text.
    widget->setShowCount(false);
    EXPECT_EQ(drawnTexts().size(), 1u) << "the custom number goes with the count";
}

TEST_F(UIItemTest, DurationsNotWornShowTheStoredTime)
{
    struct Case
    {
        uint64_t mode, millis;
        std::string text;
        Color color;
    };
    // Milliseconds are cut to whole seconds: 7999 gives 7 and 500 gives 0, shown as "<1s". From 60
    // seconds on the text has minutes and turns grey, and there are no hours, so 3600 seconds read
    // 60:00.
    for(const Case& c : {Case{1, 65000, "1:05", Grey}, Case{1, 59000, "59s", ShortRed}, Case{1, 500, "<1s", ShortRed},
                         Case{1, 7999, "07s", ShortRed}, Case{2, 3600000, "60:00", Grey}, Case{1, 60000, "1:00", Grey}}) {
        // Mode 1 would count down, but no local player is set, so the item cannot be worn.
        widget->setItem(withDuration(c.mode, c.millis, 1));
        const auto shown = drawnTexts();
        ASSERT_EQ(shown.size(), 1u) << c.text;
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].color, c.color) << c.text;
        EXPECT_EQ(shown[0].rect, corners(0, 0, 39, 39));
    }
    widget->setItem(withDuration(0, 65000));
    EXPECT_TRUE(drawnTexts().empty()) << "mode 0 has no duration";
}

TEST_F(UIItemTest, AWornItemCountsDownAgainstTheClock)
{
    // Static, because the clock function captures nothing and could not reach an ordinary local
    // variable.
    static int64_t now = 0;
    UIItem::setEpochSource([] { return now; });
    const LocalPlayerPtr player = stdext::make_shared_object<LocalPlayer>();
    GameStateAccess::localPlayer(g_game) = player;

    // 200 s stored at 1000; worn in slot 3 (the byte of a wider value).
    const ItemPtr item = withDuration(1, 200000, 1000, 0x1203);
    player->setInventoryItem(3, item);
    widget->setItem(item);
    struct Step
    {
        int64_t now;
        std::string text;
    };
    // The time left is 200 + 1000 - now: at 1075 it is 125 seconds, or 2:05, and at 1200 it is 0.
    // At 5000 it is negative and still reads "<1s".
    for(const Step& step : {Step{1000, "3:20"}, Step{1075, "2:05"}, Step{1141, "59s"}, Step{1200, "<1s"}, Step{5000, "<1s"}}) {
        now = step.now;
        const auto shown = drawnTexts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, step.text) << step.now;
    }

    // Another item in the slot, another slot, another mode, or no player: the stored time.
    now = 1075;
    // An item counts as worn only if the slot it names holds this very item. Each condition is
    // broken alone and then restored.
    player->setInventoryItem(3, Item::create(Plain));
    EXPECT_EQ(drawnTexts()[0].text, "3:20");
    player->setInventoryItem(3, item);
    // The attribute is changed without setting the item again, so the duration must be worked out
    // at every draw.
    item->setCustomAttribute(7005, 4);
    EXPECT_EQ(drawnTexts()[0].text, "3:20");
    item->setCustomAttribute(7005, 3);
    item->setCustomAttribute(7002, 2);
    EXPECT_EQ(drawnTexts()[0].text, "3:20");
    item->setCustomAttribute(7002, 1);
    // The countdown is back, which shows that the mode alone had stopped it.
    EXPECT_EQ(drawnTexts()[0].text, "2:05");
    GameStateAccess::localPlayer(g_game) = nullptr;
    EXPECT_EQ(drawnTexts()[0].text, "3:20");
}

TEST_F(UIItemTest, ASlotPastTheInventoryIsNotWorn)
{
    UIItem::setEpochSource([] { return int64_t(1075); });
    const LocalPlayerPtr player = stdext::make_shared_object<LocalPlayer>();
    GameStateAccess::localPlayer(g_game) = player;
    const ItemPtr item = withDuration(1, 200000, 1000, 16);
    // The item is put in slots 0 to 15, so a slot number that is cut down or wrapped into this
    // range would find it and show 2:05 at this clock.
    for(int slot = 0; slot < 16; ++slot)
        player->setInventoryItem(slot, item);
    widget->setItem(item);
    for(uint64_t slot : {16, 200, 255}) {
        item->setCustomAttribute(7005, slot);
        const auto shown = drawnTexts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "3:20") << slot;
    }
}

TEST_F(UIItemTest, HugeTimesWrapInsteadOfOverflowing)
{
    UIItem::setEpochSource([] { return int64_t(10); });
    const LocalPlayerPtr player = stdext::make_shared_object<LocalPlayer>();
    GameStateAccess::localPlayer(g_game) = player;
    // Taken at 2^64 - 5 seconds: t = 3 + (2^64 - 5) - 10 wraps to -12.
    const ItemPtr item = withDuration(1, 3000, UINT64_MAX - 4, 0);
    player->setInventoryItem(0, item);
    widget->setItem(item);
    // Read as a signed number the wrapped result is negative, so it falls under the shortest text.
    EXPECT_EQ(drawnTexts()[0].text, "<1s");
    item->setCustomAttribute(7003, UINT64_MAX);
    item->setCustomAttribute(7004, 0);
    // Taken out of the slot, the item shows its stored time and the clock plays no part.
    player->setInventoryItem(0, nullptr);
    // 18446744073709551 s stored: far more than any clock.
    EXPECT_EQ(drawnTexts()[0].text, "307445734561825:51");
}

TEST_F(UIItemTest, DurationTextsAtTheirLimits)
{
    struct Case
    {
        int64_t seconds;
        std::string text;
        bool isShort;
    };
    // The cases sit on both sides of the limits at 1 and 60 seconds. The largest value gives
    // 153722867280912930 minutes and 7 seconds, so minutes need 64 bits.
    for(const Case& c : {Case{-5, "<1s", true}, Case{0, "<1s", true}, Case{1, "01s", true}, Case{59, "59s", true},
                         Case{60, "1:00", false}, Case{125, "2:05", false}, Case{INT64_MAX, "153722867280912930:07", false}}) {
        const UIItem::Duration duration = UIItem::formatDuration(c.seconds);
        EXPECT_EQ(duration.text, c.text) << c.seconds;
        EXPECT_EQ(duration.isShort, c.isShort) << c.seconds;
    }
}

TEST_F(UIItemTest, TheFrameIsFittedIntoThePaddingWithTheWidgetsColour)
{
    widget->setPadding(4);
    widget->setColor(Color::green);
    const ItemPtr item = Item::create(Plain);
    widget->setItem(item);
    const auto* frame = drawnFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->color, Color::green);
    // With a padding of 4 the 40 x 40 widget leaves the pixels 4 to 35 for the frame.
    EXPECT_GE(frame->dest.left(), 4);
    EXPECT_GE(frame->dest.top(), 4);
    EXPECT_LE(frame->dest.right(), 35);
    EXPECT_LE(frame->dest.bottom(), 35);
    EXPECT_EQ(item->getColor(), Color::green) << "the widget's colour stays in the item";

    widget->setColor(Color::alpha);
    frame = drawnFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->color, Color::white) << "alpha draws untinted";
    // The item takes the widget's colour as it is; white is used for the drawn frame alone.
    EXPECT_EQ(item->getColor(), Color::alpha);

    widget->setItemVisible(false);
    drawnFrame();
    EXPECT_EQ(kinds(), "");
}

TEST_F(UIItemTest, RealFluidsAndShadersHoldOnlyForTheDraw)
{
    widget->setItem(Item::create(Fluid, 2));
    // The rectangle is copied, since the next draw empties the queue the frame belongs to.
    const Rect fluidTwo = drawnFrame()->src;
    widget->setItem(Item::create(Fluid, 5));
    const Rect fluidFive = drawnFrame()->src;
    // Were both frames the same, the check below could not tell a replaced subtype from an
    // unchanged one.
    ASSERT_NE(fluidTwo, fluidFive);

    widget->setRealFluidId(true);
    EXPECT_EQ(drawnFrame()->src, fluidTwo) << "subtype 5 is drawn as fluid 2";
    // The replacement is undone after the draw, so the item keeps its subtype 5.
    EXPECT_EQ(widget->getItemCountOrSubType(), 5);
    // Values past the table stand for fluid 0.
    EXPECT_EQ(UIItem::realFluid(13), 0);
    EXPECT_EQ(UIItem::realFluid(65535), 0);

    widget->getItem()->setShader("own");
    widget->setItemShader("outline");
    // The cast gives null for a plain textured rectangle, so the assertion also shows that the
    // frame was queued with a shader.
    const auto* shaded = dynamic_cast<const DrawQueueItemThingWithShader*>(drawnFrame());
    ASSERT_TRUE(shaded);
    EXPECT_EQ(shaded->shader, "outline");
    // The widget's shader went before the item's for the draw, and the item has its own back
    // afterwards.
    EXPECT_EQ(widget->getItem()->getShader(), "own");

    widget->setItemShader("");
    shaded = dynamic_cast<const DrawQueueItemThingWithShader*>(drawnFrame());
    ASSERT_TRUE(shaded);
    EXPECT_EQ(shaded->shader, "own") << "without its own, the item's";
}

TEST_F(UIItemTest, StyleKeys)
{
    widget->setStyleFromNode(styleNode("UIItem\n  item-id: 101\n  item-count: 40\n  item-visible: false\n  virtual: true\n"
                                       "  show-id: true\n  shader: outline\n"));
    // item-id comes first in the style because a count set without an item is ignored.
    EXPECT_EQ(widget->getItemId(), Stack);
    EXPECT_EQ(widget->getItemCount(), 40);
    EXPECT_EQ(widget->getCountText(), "40");
    EXPECT_FALSE(widget->isItemVisible());
    EXPECT_TRUE(widget->isVirtual());
    EXPECT_TRUE(widget->isShowingId());
    EXPECT_EQ(widget->getItemShader(), "outline");
    // The id, the count and the shader raise one event each; the visible, virtual and show-id keys
    // raise none.
    EXPECT_EQ(eventCount(), 3);
    EXPECT_TRUE(widget->isDraggable());
}
