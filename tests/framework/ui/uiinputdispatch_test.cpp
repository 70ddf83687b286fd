/*
 * Feeds synthetic input events to g_ui and checks which widgets hear them and in what order:
 * presses, clicks, hover, drags, grabs and the Lua hooks. The recording widgets write entries into
 * the fixture's journal and return true for the events a test chose to consume, which steers how
 * far an event travels. The helpers send() and take() form the usual cycle, sending some events
 * and then comparing and emptying the journal. g_ui, the window's mouse position and the Lua
 * globals outlive a test, so the fixture and the tests reset what they changed.
 */
#include "../core/testclock.h"
#include "uitest.h"

#include <framework/core/extras.h>
#include <framework/lua/luainterface.h>
#include <framework/platform/platformwindow.h>

#include <set>
#include <vector>

namespace {

// The window's remembered mouse position, which the hover update reads.
struct WindowMouse : PlatformWindow
{
    // Naming the member through the derived struct gets past its protected access. The resulting
    // pointer still belongs to PlatformWindow, so it applies to g_window, and no WindowMouse
    // object is ever made.
    static void set(const Point& pos) { (g_window.*(&WindowMouse::m_inputEvent)).mousePos = pos; }
};

// Journals the mouse events it receives as "id:event"; the events named in `consume` return true.
class InputWidget : public UIWidget
{
public:
    // The journal is borrowed and must outlive the widget. The Lua class is bound when the first
    // instance is constructed, once per process.
    explicit InputWidget(std::vector<std::string>& journal) : m_journal(journal)
    {
        static const bool bound = [] {
            luabinder::registerClass<InputWidget, UIWidget>();
            return true;
        }();
        (void)bound;
    }

    bool onMousePress(const Point& pos, Fw::MouseButton button) override
    {
        // The base handler still runs, but its result is dropped, so consume alone decides what
        // the press returns.
        UIWidget::onMousePress(pos, button);
        return note("press");
    }
    bool onMouseRelease(const Point&, Fw::MouseButton) override { return note("release"); }
    bool onMouseMove(const Point&, const Point&) override { return note("move"); }
    bool onMouseWheel(const Point&, Fw::MouseWheelDirection) override { return note("wheel"); }
    bool onClick(const Point&) override { return note("click"); }
    bool onDragEnter(const Point&) override { return note("dragenter"); }
    bool onDragMove(const Point&, const Point&) override { return note("dragmove"); }
    bool onDragLeave(UIWidgetPtr dropped, const Point&) override
    {
        return note("dragleave(" + (dropped ? dropped->getId() : "none") + ")");
    }
    bool onDrop(UIWidgetPtr dragged, const Point&) override { return note("drop(" + dragged->getId() + ")"); }
    void onHoverChange(bool hovered) override { note(hovered ? "hover" : "unhover"); }
    bool onKeyDown(uint8_t keyCode, int) override { return note("key" + std::to_string(keyCode)); }

    // Holds bare event names such as "drop", without the id in parentheses.
    std::set<std::string> consume;

private:
    bool note(const std::string& event)
    {
        m_journal.push_back(getId() + ":" + event);
        // Cuts off an argument, so "drop(a)" is looked up as "drop". Without a parenthesis find()
        // returns npos and the whole name is kept.
        const std::string name = event.substr(0, event.find('('));
        return consume.count(name) > 0;
    }
    // The fixture declares its journal before a and b, so it is destroyed after them.
    std::vector<std::string>& m_journal;
};
using InputWidgetPtr = stdext::shared_object_ptr<InputWidget>;

class UIInputDispatchTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_ui.getRootWidget()->setRect(Rect(0, 0, 800, 600));
        root->setRect(Rect(0, 0, 800, 600));
        // a (10..49) and b (60..99) side by side; c over the right half of b.
        a = add("a", Rect(10, 10, 40, 40));
        b = add("b", Rect(60, 10, 40, 40));
        // Parks the mouse away from both widgets and settles the hover state before the journal is
        // cleared, so a test starts with no hovered child and no leftover entries.
        WindowMouse::set(Point(700, 500));
        g_ui.updateHoveredWidget(true);
        journal.clear();
    }
    void TearDown() override
    {
        WindowMouse::set(Point());
        UITest::TearDown();
        // Runs after the base class has torn down its widgets, so that g_ui does not go on holding
        // one of them as hovered.
        g_ui.updateHoveredWidget(true);
    }
    // The rectangle is set after the widget is in the tree. Later siblings lie in front of earlier
    // ones, which the disabled widget test relies on.
    InputWidgetPtr add(const std::string& id, const Rect& rect, const UIWidgetPtr& parent = nullptr)
    {
        InputWidgetPtr widget = stdext::make_shared_object<InputWidget>(journal);
        widget->setId(id);
        (parent ? parent : root)->addChild(widget);
        widget->setRect(rect);
        return widget;
    }
    // Delivers one event to g_ui. Moves alone update the remembered position, both here and in the
    // window, so a press or release elsewhere does not by itself move the hover. Wheel events
    // always turn upwards.
    void send(Fw::InputEventType type, const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        InputEvent event;
        event.type = type;
        event.mousePos = pos;
        event.mouseButton = button;
        if(type == Fw::MouseMoveInputEvent) {
            event.mouseMoved = pos - mousePos;
            mousePos = pos;
            WindowMouse::set(pos);
        }
        if(type == Fw::MouseWheelInputEvent)
            event.wheelDirection = Fw::MouseWheelUp;
        g_ui.inputEvent(event);
    }
    void press(const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton) { send(Fw::MousePressInputEvent, pos, button); }
    void release(const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton) { send(Fw::MouseReleaseInputEvent, pos, button); }
    void move(const Point& pos) { send(Fw::MouseMoveInputEvent, pos); }
    // The journal's entries of the given widgets' events since the last call.
    std::string take(const std::string& ids = "ab")
    {
        // Widgets are matched by the first letter of their id. The journal is emptied completely,
        // so entries of widgets that were not asked for are lost as well.
        std::string all;
        for(const std::string& entry : journal)
            if(ids.find(entry[0]) != std::string::npos)
                all += (all.empty() ? "" : " ") + entry;
        journal.clear();
        return all;
    }

    std::vector<std::string> journal;
    Point mousePos;
    InputWidgetPtr a, b;
};

TEST_F(UIInputDispatchTest, HooksObserveButCannotStopEvents)
{
    // Key events follow the focus, so the chain from the root widget down to a has to be set
    // first.
    g_ui.getRootWidget()->focusChild(root, Fw::ActiveFocusReason);
    root->focusChild(a, Fw::ActiveFocusReason);
    // Three kinds of hook are covered: one that returns true, one that returns nothing and one
    // that raises an error. The widget must receive its event in all three cases.
    runLua("g_ui = { onKeyDown = function(key, mods) hooked = key .. '/' .. mods return true end,\n"
           "         onMousePress = function(pos, button) pressedAt = pos.x .. ',' .. pos.y .. '/' .. button end,\n"
           "         onMouseWheel = function() error('broken hook') end }");
    InputEvent key;
    key.type = Fw::KeyDownInputEvent;
    key.keyCode = Fw::KeyA;
    key.keyboardModifiers = Fw::KeyboardShiftModifier;
    g_ui.inputEvent(key);
    EXPECT_EQ(runLua("return hooked"), "65/4");
    press(Point(20, 20));
    EXPECT_EQ(runLua("return pressedAt"), "20,20/1");
    // Wrapped in logOf() so that the hook's error is captured instead of printed.
    logOf([&] { send(Fw::MouseWheelInputEvent, Point(20, 20)); });
    EXPECT_EQ(take(), "a:key65 a:press a:wheel");
    release(Point(20, 20));
    // The Lua state is shared, so a leftover g_ui table would hook the events of later tests.
    runLua("g_ui, hooked, pressedAt = nil, nil, nil");
}

TEST_F(UIInputDispatchTest, ClickNeedsTheReleaseOverThePressedWidget)
{
    press(Point(20, 20));
    EXPECT_EQ(g_ui.getPressedWidget(), a);
    EXPECT_TRUE(a->isPressed());
    EXPECT_TRUE(a->isFocused()) << "a press focuses the widgets under the mouse";
    release(Point(20, 20));
    EXPECT_EQ(take(), "a:press a:release a:click");
    EXPECT_FALSE(a->isPressed());
    EXPECT_FALSE(g_ui.getPressedWidget());

    press(Point(20, 20));
    release(Point(70, 20));
    // Press and release hit different widgets. The release goes to the pressed one first and then
    // to the one under the mouse.
    EXPECT_EQ(take(), "a:press a:release b:release") << "the pressed widget hears first, no click";

    press(Point(20, 20), Fw::MouseRightButton);
    // The right button delivers its events but does not record a pressed widget, which is why no
    // click follows.
    EXPECT_FALSE(g_ui.getPressedWidget(Fw::MouseRightButton));
    EXPECT_FALSE(a->isPressed());
    release(Point(20, 20), Fw::MouseRightButton);
    EXPECT_EQ(take(), "a:press a:release");

    a->consume = {"release"};
    press(Point(20, 20));
    release(Point(70, 20));
    EXPECT_EQ(take(), "a:press a:release") << "a consumed release stops there";
}

TEST_F(UIInputDispatchTest, DisabledWidgetIsNeitherHoveredNorPressed)
{
    const InputWidgetPtr front = add("c", Rect(10, 10, 40, 40));
    // The disabled widget covers a completely. Hover picks the front widget and gives up when it
    // is disabled, while press and release pass through it.
    front->disable();
    move(Point(20, 20));
    EXPECT_FALSE(g_ui.getHoveredWidget());
    EXPECT_FALSE(a->isHovered()) << "the widget behind is not chosen";
    press(Point(20, 20));
    EXPECT_FALSE(g_ui.getPressedWidget());
    release(Point(20, 20));
    EXPECT_EQ(take("abc"), "a:press a:release") << "events skip it and reach the one behind, without a click";
}

TEST_F(UIInputDispatchTest, HoverFollowsTheMouse)
{
    move(Point(20, 20));
    EXPECT_EQ(g_ui.getHoveredWidget(), a);
    EXPECT_TRUE(a->isHovered());
    move(Point(70, 20));
    EXPECT_TRUE(b->isHovered());
    EXPECT_FALSE(a->isHovered());
    // The old widget loses the hover before the new one gains it.
    EXPECT_EQ(take(), "a:hover a:unhover b:hover") << "move events reach only containers, once per child";

    b->destroy();
    EXPECT_EQ(g_ui.getHoveredWidget(), b) << "the update is deferred";
    pollEvents();
    EXPECT_EQ(g_ui.getHoveredWidget(), root);
}

TEST_F(UIInputDispatchTest, DragStartsFromFourPixels)
{
    a->setDraggable(true);
    // Returning true from the drag enter handler is what accepts the drag.
    a->consume = {"dragenter"};
    press(Point(20, 20));
    move(Point(23, 20));
    // The distance is measured from the press at (20, 20), not from the previous move: squared it
    // is 9 here and 18 after the next one.
    EXPECT_FALSE(g_ui.getDraggingWidget()) << "3 pixels";
    move(Point(23, 23));
    EXPECT_EQ(g_ui.getDraggingWidget(), a) << "squared distance 18";
    EXPECT_TRUE(a->isDragging());
    EXPECT_EQ(take(), "a:press a:hover a:move a:dragenter a:dragmove a:move")
        << "the pressed widget hears the moves the drag did not take";

    b->consume = {"drop"};
    move(Point(70, 20));
    take();
    release(Point(70, 20));
    EXPECT_FALSE(g_ui.getDraggingWidget());
    EXPECT_FALSE(a->isDragging());
    // The widget under the mouse is offered the drop before the dragged one hears that the drag
    // ended. Since a did not accept the drag leave, the ordinary release follows.
    EXPECT_EQ(take(), "b:drop(a) a:dragleave(b) a:release b:release");
}

TEST_F(UIInputDispatchTest, AcceptedDragLeaveSuppressesReleaseAndClick)
{
    a->setDraggable(true);
    a->consume = {"dragenter", "dragleave"};
    press(Point(20, 20));
    move(Point(30, 20));
    // Back over the start, where a release would otherwise count as a click on a.
    move(Point(20, 20));
    take();
    release(Point(20, 20));
    // The widget under the mouse is a itself. It does not consume the drop, so the drag leave
    // reports no target.
    EXPECT_EQ(take(), "a:drop(a) a:dragleave(none)");
    EXPECT_FALSE(g_ui.getPressedWidget());

    a->setLocked(true);
    press(Point(20, 20));
    move(Point(40, 20));
    EXPECT_FALSE(g_ui.getDraggingWidget()) << "a locked widget is not dragged";
    release(Point(40, 20));
}

TEST_F(UIInputDispatchTest, DestroyingTheDraggedWidgetEndsTheDragWithoutDrop)
{
    a->setDraggable(true);
    a->consume = {"dragenter"};
    // Set to accept, so a drop would be recorded if destroying the widget caused one.
    b->consume = {"drop"};
    press(Point(20, 20));
    move(Point(70, 20));
    take();
    a->destroy();
    EXPECT_FALSE(g_ui.getDraggingWidget());
    EXPECT_FALSE(g_ui.getPressedWidget());
    EXPECT_EQ(take(), "a:dragleave(none)");
    release(Point(70, 20));
    // The mouse is still over b, which gets a plain release; the destroyed widget hears nothing
    // more.
    EXPECT_EQ(take(), "b:release");
}

TEST_F(UIInputDispatchTest, GrabKeepsPressesUnderTheReceiverOnly)
{
    b->grabMouse();
    // The press lies over a, yet it goes to b, which holds the grab. No click follows because the
    // mouse is not over b.
    press(Point(20, 20));
    release(Point(20, 20));
    EXPECT_EQ(take(), "b:press b:release") << "outside b, b still hears; a does not";
    send(Fw::MouseWheelInputEvent, Point(20, 20));
    EXPECT_EQ(take(), "a:wheel") << "the wheel goes by the root";

    b->destroy();
    // Destroying the grabbing widget ends the grab, and presses reach a again.
    EXPECT_FALSE(g_ui.isMouseGrabbed());
    press(Point(20, 20));
    release(Point(20, 20));
    EXPECT_EQ(take(), "a:press a:release a:click");
}

TEST_F(UIInputDispatchTest, DestroyedWidgetsStillHeldAreReported)
{
    TestClock clock;
    g_extras.debugWidgets = true;
    {
        const InputWidgetPtr held = add("held", Rect(200, 200, 10, 10));
        luaInterface.pushObject(held);
        luaInterface.setGlobal("keeper");
        held->destroy();
    }
    a->destroy();
    // The fixture's own handle has to go too, otherwise a would be reported as still held.
    a = nullptr;
    pollEvents();
    // The clock is moved in two steps with a poll after each, and the log is taken over both.
    std::string log = logOf([&] {
        clock.advanceMillis(1000);
        pollEvents();
        clock.advanceMillis(1);
        pollEvents();
    });
    // A global switch, turned off before the expectations so that it does not carry over into
    // other tests.
    g_extras.debugWidgets = false;
    EXPECT_NE(log.find("widget 'held' (parent: '' (testroot), source: '"), std::string::npos) << log;
    EXPECT_NE(log.find("destroyed but still have 1 reference(s) left"), std::string::npos) << log;
    EXPECT_EQ(log.find("widget 'a'"), std::string::npos) << "only the held one";
    runLua("keeper = nil");
}

} // namespace
