/*
 * Checks how widgets pass input to their Lua handlers and to each other: whether a handler
 * consumes an event, when two presses make a double click, how key events travel down the focus
 * chain, which widgets lie under the mouse and how hovering changes the cursor. Handlers are set
 * from Lua on widgets exposed as globals, the event is raised from C++, and the result is read
 * from the return value or from Lua globals. A fake clock and a fake window stand in for time and
 * for the system cursor.
 */
#include "../core/testclock.h"
#include "../platform/fakewindow.h"
#include "uitest.h"

#include <framework/lua/luainterface.h>
#include <framework/platform/mouse.h>
#include <framework/ui/uihovercursor.h>

namespace {

class UIWidgetEventsTest : public UITest
{
protected:
    // Makes the widget the Lua global `name`.
    static void expose(const UIWidgetPtr& widget, const std::string& name)
    {
        luaInterface.pushObject(widget);
        luaInterface.setGlobal(name);
    }
    // A global holding a widget is a reference to it from Lua, so the tests drop these before they
    // destroy the widget or end.
    static void clearGlobals(std::initializer_list<const char*> names)
    {
        for(const char* name : names)
            runLua(std::string(name) + " = nil");
    }
};

TEST_F(UIWidgetEventsTest, HandlersConsumeByLuaTruth)
{
    const UIWidgetPtr w = newWidget();
    expose(w, "w");
    struct Case { const char* body; bool consumed; };
    // Only nil and false are false in Lua, so 0 and '' consume the event. A handler that raises an
    // error does not consume, and of several return values the first decides: `return false, true`
    // counts as false.
    for(const Case& c : {Case{"", false}, Case{"return nil", false}, Case{"return false", false},
                         Case{"return 0", true}, Case{"return ''", true}, Case{"return true", true},
                         Case{"error('broken')", false}, Case{"return false, true", true}}) {
        runLua(std::string("w.onClick = function(self, pos) ") + c.body + " end");
        // Starts as the opposite of the expected value, so the check fails if the result is never
        // assigned.
        bool consumed = !c.consumed;
        logOf([&] { consumed = w->onClick(Point(1, 2)); });
        EXPECT_EQ(consumed, c.consumed) << c.body;
    }
    runLua("w.onClick = 5");
    EXPECT_NE(logOf([&] { EXPECT_FALSE(w->onClick(Point())); }).find("attempt to call a non function value"),
              std::string::npos);
    clearGlobals({"w"});
    w->destroy();
}

TEST_F(UIWidgetEventsTest, HandlerTableStopsAtTheFirstTrue)
{
    const UIWidgetPtr w = newWidget();
    expose(w, "w");
    // The first handler appends 'a', the key and the modifiers, giving "a654" for key 65 and
    // modifiers 4. The second appends 'b' and returns 1, which is true in Lua, so the third never
    // runs.
    runLua("calls = ''\n"
           "w.onKeyDown = { function(self, key, mods) calls = calls .. 'a' .. key .. mods return false end,\n"
           "                function() calls = calls .. 'b' return 1 end,\n"
           "                function() calls = calls .. 'c' return true end }");
    EXPECT_TRUE(w->onKeyDown(65, 4));
    EXPECT_EQ(runLua("return calls"), "a654b");

    // Handlers without a return value give nil, so the whole table runs and the event stays
    // unconsumed.
    runLua("calls = ''\nw.onKeyDown = { function() calls = calls .. 'a' end, function() calls = calls .. 'b' end }");
    EXPECT_FALSE(w->onKeyDown(65, 0));
    EXPECT_EQ(runLua("return calls"), "ab");
    clearGlobals({"w", "calls"});
    w->destroy();
}

// Counts presses and double clicks of one widget in Lua while the test moves the clock. The global
// `consumeDouble` is what the double click handler returns. Left unset it is nil, so the double
// click is refused.
class DoubleClickTest : public UIWidgetEventsTest
{
protected:
    void SetUp() override
    {
        UIWidgetEventsTest::SetUp();
        w = newWidget();
        expose(w, "w");
        runLua("presses, doubles = 0, 0\n"
               "w.onMousePress = function() presses = presses + 1 end\n"
               "w.onDoubleClick = function() doubles = doubles + 1 return consumeDouble end");
    }
    void TearDown() override
    {
        clearGlobals({"w", "presses", "doubles", "consumeDouble"});
        w->destroy();
        UIWidgetEventsTest::TearDown();
    }
    // Presses the left button after `wait` milliseconds; gives "presses/doubles" so far.
    std::string pressAfter(int wait, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        // The clock moves before the press, so `wait` is the time since the previous press.
        clock.advanceMillis(wait);
        // The wait doubles as the x coordinate, so the last click position tells which press was
        // remembered.
        w->onMousePress(Point(wait, 1), button);
        return runLua("return presses .. '/' .. doubles");
    }

    TestClock clock;
    UIWidgetPtr w;
};

TEST_F(DoubleClickTest, SecondPressWithin200Milliseconds)
{
    runLua("consumeDouble = true");
    EXPECT_EQ(pressAfter(0), "1/0");
    EXPECT_EQ(pressAfter(200), "1/1") << "a consumed double click raises no press";
    // The position is still that of the press that started the timer, not of the second one, which
    // was at (200, 1).
    EXPECT_EQ(w->getLastClickPosition(), Point(0, 1));
    // A consumed double click leaves the timer running, so a third press at the same moment, 200
    // ms after the first, is one more double click.
    EXPECT_EQ(pressAfter(0), "1/2") << "still within 200 ms of the first press";
    // Now 401 ms after the first press, this is a plain press that starts the timer again. The
    // next comes 201 ms later, just past the limit.
    EXPECT_EQ(pressAfter(201), "2/2");
    EXPECT_EQ(pressAfter(201), "3/2");
}

TEST_F(DoubleClickTest, RefusedDoubleClickStartsOver)
{
    EXPECT_EQ(pressAfter(0), "1/0");
    // The refused double click falls through to an ordinary press, so both counts rise.
    EXPECT_EQ(pressAfter(100), "2/1");
    // Only 10 ms later, but the refusal stopped the timer. This press starts it anew, and the next
    // one is a double click again.
    EXPECT_EQ(pressAfter(10), "3/1") << "the timer stopped";
    EXPECT_EQ(pressAfter(10), "4/2");
}

TEST_F(DoubleClickTest, OtherButtonsLeaveTheTimerAlone)
{
    EXPECT_EQ(pressAfter(0), "1/0");
    // A right press is passed on as a press, but it neither completes the double click nor
    // replaces the remembered position. The left press at 100 ms still pairs with the one at 0.
    EXPECT_EQ(pressAfter(50, Fw::MouseRightButton), "2/0");
    EXPECT_EQ(w->getLastClickPosition(), Point(0, 1));
    EXPECT_EQ(pressAfter(50), "3/1");
}

TEST_F(UIWidgetEventsTest, KeyPressDelaysApplyPerLevel)
{
    const UIWidgetPtr parent = newWidget("parent"), child = newWidget("child");
    root->addChild(parent);
    parent->addChild(child);
    parent->focusChild(child, Fw::ActiveFocusReason);
    parent->setAutoRepeatDelay(100);
    expose(parent, "p");
    expose(child, "c");
    // One function serves both widgets and stores the id of its `self`, so `handled` names the
    // widget that took the key.
    runLua("p.onKeyPress = function(self) handled = self:getId() return true end\n"
           "c.onKeyPress = p.onKeyPress");

    struct Case { int ticks; bool consumed; const char* by; };
    // Zero ticks is the first press and reaches the child at once. A repeat at 200 is too early
    // for the child's own delay and falls to the parent, whose delay is 100; at 100 the parent
    // still takes it, and at 50 neither does.
    for(const Case& c : {Case{0, true, "child"}, Case{600, true, "child"}, Case{200, true, "parent"},
                         Case{100, true, "parent"}, Case{50, false, "nil"}}) {
        runLua("handled = nil");
        EXPECT_EQ(parent->routeKeyPress(65, 0, c.ticks), c.consumed) << c.ticks;
        EXPECT_EQ(runLua("return handled"), c.by) << c.ticks;
    }

    // An unfocused or disabled child is passed over.
    runLua("handled = nil");
    child->disable();
    // No onKeyDown handler exists yet, so nothing can consume the event.
    EXPECT_FALSE(parent->routeKeyDown(65, 0));
    runLua("p.onKeyDown = p.onKeyPress c.onKeyDown = p.onKeyPress");
    EXPECT_TRUE(parent->routeKeyDown(65, 0));
    EXPECT_EQ(runLua("return handled"), "parent");
    clearGlobals({"p", "c", "handled"});
}

// A 100 x 100 container with padding 10, holding `low` and, on top of it, `high`.
class MouseTargetsTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        container = newWidget("container");
        low = newWidget("low");
        high = newWidget("high");
        root->addChild(container);
        container->addChild(low);
        container->addChild(high);
        container->setRect(Rect(0, 0, 100, 100));
        container->setPadding(10);
        low->setRect(Rect(10, 10, 50, 50));
        // Both children cover the same rect, so the order in which they were added decides which
        // one is on top.
        high->setRect(Rect(10, 10, 50, 50));
    }
    static std::string ids(const UIWidgetList& list)
    {
        std::string text;
        for(const UIWidgetPtr& w : list)
            text += (text.empty() ? "" : " ") + w->getId();
        return text;
    }
    UIWidgetPtr container, low, high;
};

TEST_F(MouseTargetsTest, DeepestFirstAndPhantomsLetThrough)
{
    UIWidgetList list;
    EXPECT_TRUE(container->collectMouseTargets(Point(20, 20), list));
    // `high` stops the search among the children, so `low` is not listed. The container follows
    // its children.
    EXPECT_EQ(ids(list), "high container");

    high->setPhantom(true);
    list.clear();
    EXPECT_TRUE(container->collectMouseTargets(Point(20, 20), list));
    // A phantom is still listed, but the search goes on to the sibling beneath it.
    EXPECT_EQ(ids(list), "high low container");

    low->setPhantom(true);
    list.clear();
    EXPECT_TRUE(container->collectMouseTargets(Point(20, 20), list));
    // Both children are phantoms, yet the result is true because the container itself is not. Once
    // it becomes a phantom too, the result is false.
    EXPECT_EQ(ids(list), "high low container");
    container->setPhantom(true);
    list.clear();
    EXPECT_FALSE(container->collectMouseTargets(Point(20, 20), list));

    high->setPhantom(false);
    high->disable();
    list.clear();
    container->setPhantom(false);
    EXPECT_TRUE(container->collectMouseTargets(Point(20, 20), list));
    EXPECT_EQ(ids(list), "low container") << "a disabled child is not visited";
}

TEST_F(MouseTargetsTest, PaddingKeepsTheChildrenOut)
{
    UIWidgetList list;
    // The point is inside the container but within its padding of 10, so neither child is asked.
    EXPECT_TRUE(container->collectMouseTargets(Point(5, 5), list));
    EXPECT_EQ(ids(list), "container");

    list.clear();
    EXPECT_TRUE(container->collectMouseMoveTargets(Point(5, 5), Point(1, 1), list));
    // The call returns true although no widget was listed: the container enters a move list
    // through its children, and none is visited here.
    EXPECT_EQ(ids(list), "");
}

TEST_F(MouseTargetsTest, MoveTargetsListAContainerOncePerChild)
{
    container->addChild(newWidget("third"));
    UIWidgetList list;
    EXPECT_TRUE(container->collectMouseMoveTargets(Point(20, 20), Point(1, 1), list));
    // One entry for each of the three children. They have no children of their own, so none of
    // them adds itself.
    EXPECT_EQ(ids(list), "container container container");
}

// Cursors "a" and "b" (ids 0 and 1) on a window of no operating system.
class HoverCursorTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        window.setImageLoader([](const std::string&) {
            // 32 * 32 pixels of 4 bytes, all zero: enough for a cursor to load without an image
            // file.
            return WindowImage{std::vector<std::uint8_t>(32 * 32 * 4), Size(32, 32), 4};
        });
        mouse.addCursor("a", "a.png", Point());
        mouse.addCursor("b", "b.png", Point());
        setHoverCursorStack(&mouse);
        w = newWidget();
    }
    void TearDown() override
    {
        // The hover code keeps a pointer to this fixture's mouse, so it is reset before the mouse
        // goes away with the fixture.
        setHoverCursorStack(nullptr);
        w->destroy();
        UITest::TearDown();
    }
    FakeWindow window;
    // Built on `window`, so it must be declared after it: members are constructed in order and
    // destroyed in reverse.
    Mouse mouse{window};
    UIWidgetPtr w;
};

TEST_F(HoverCursorTest, HoverPushesAndPopsTheWidgetsCursor)
{
    w->onHoverChange(true);
    EXPECT_FALSE(mouse.isCursorChanged()) << "no cursor set";

    w->setCursor("a");
    w->onHoverChange(true);
    EXPECT_EQ(window.shownCursors, (std::vector{0}));
    w->onHoverChange(false);
    // -1 in the list marks the return to the default cursor once the stack is empty.
    EXPECT_EQ(window.shownCursors, (std::vector{0, -1}));
    EXPECT_FALSE(mouse.isCursorChanged());

    w->setCursor("");
    w->onHoverChange(true);
    EXPECT_FALSE(mouse.isCursorChanged());
}

TEST_F(HoverCursorTest, AnotherPushedCursorWins)
{
    mouse.pushCursor("b");
    w->setCursor("a");
    // With b already on the stack, entering does not push a and leaving does not pop b, so b
    // remains the one cursor shown.
    w->onHoverChange(true);
    w->onHoverChange(false);
    EXPECT_EQ(window.shownCursors, (std::vector{1}));
    EXPECT_TRUE(mouse.isCursorChanged());
}

TEST_F(HoverCursorTest, UnknownCursorNamePopsTheTop)
{
    mouse.pushCursor("b");
    w->setCursor("nope");
    w->onHoverChange(true);  // b is shown: nothing is pushed, and the pop removes b
    EXPECT_FALSE(mouse.isCursorChanged());
    w->onHoverChange(true);  // nothing loaded under the name: nothing pushed
    EXPECT_FALSE(mouse.isCursorChanged());
    // The single -1 comes from the first hover, which emptied the stack. The second one changed
    // nothing.
    EXPECT_EQ(window.shownCursors, (std::vector{1, -1}));
}

} // namespace
