/*
 * Exercises how a parent widget passes focus, locks, input grabs and destruction on to its
 * children. Many tests start with makeFamily, which builds p with children a, b and c, all of them
 * FocusWidgets writing to the fixture's one journal. takeJournal reads that journal and empties
 * it, so a comparison covers only what happened since the previous call. The other state is read
 * back as short strings of ids through focusedId and enabledIds, and the destruction order is
 * collected in a Lua global.
 */
#include "uitest.h"

#include <framework/lua/luainterface.h>
#include <framework/ui/uitextedit.h>

#include <vector>

namespace {

// Journals its focus events as "id+reason", "id-reason" and "id:new/old/reason".
class FocusWidget : public UIWidget
{
public:
    explicit FocusWidget(std::vector<std::string>& journal) : m_journal(journal)
    {
        // The function-local static registers the class with Lua on the first construction only,
        // so later widgets don't register it again.
        static const bool bound = [] {
            luabinder::registerClass<FocusWidget, UIWidget>();
            return true;
        }();
        (void)bound;
    }

    // The reason is written as its number, so gaining the focus with Fw::MouseFocusReason gives
    // "b+0" and losing it with Fw::ActiveFocusReason gives "b-2".
    void onFocusChange(bool focused, Fw::FocusReason reason) override
    {
        m_journal.push_back(getId() + (focused ? "+" : "-") + std::to_string(reason));
    }
    // Either pointer may be null, when no child had the focus before or none has it now, and is
    // then written as "none".
    void onChildFocusChange(const UIWidgetPtr& focused, const UIWidgetPtr& unfocused, Fw::FocusReason reason) override
    {
        m_journal.push_back(getId() + ":" + (focused ? focused->getId() : "none") + "/" +
                            (unfocused ? unfocused->getId() : "none") + "/" + std::to_string(reason));
    }

private:
    std::vector<std::string>& m_journal;
};

class UIWidgetLifecycleTest : public UITest
{
protected:
    UIWidgetPtr focusWidget(const std::string& id)
    {
        UIWidgetPtr widget = stdext::make_shared_object<FocusWidget>(journal);
        widget->setId(id);
        return widget;
    }
    // Children a, b, c under a journaling parent p (a child of root).
    void makeFamily()
    {
        p = focusWidget("p");
        root->addChild(p);
        // Must come before the children are added: a child could otherwise take the focus on being
        // added, and the tests count on starting with none focused.
        p->setAutoFocusPolicy(Fw::AutoFocusNone);
        for(const char* id : {"a", "b", "c"})
            p->addChild(focusWidget(id));
        a = p->getChildById("a");
        b = p->getChildById("b");
        c = p->getChildById("c");
    }
    std::string focusedId() const { return p->getFocusedChild() ? p->getFocusedChild()->getId() : "none"; }
    // Lists the ids in child order, so "c" after a lock means that a and b are disabled.
    std::string enabledIds() const
    {
        std::string ids;
        for(const UIWidgetPtr& child : p->getChildren())
            if(child->isExplicitlyEnabled())
                ids += child->getId();
        return ids;
    }
    std::string takeJournal()
    {
        std::string all;
        for(const std::string& entry : journal)
            all += (all.empty() ? "" : " ") + entry;
        journal.clear();
        return all;
    }

    // Declared before the widget pointers so that it is destroyed after them, since the widgets
    // hold a reference to it and not a copy.
    std::vector<std::string> journal;
    UIWidgetPtr p, a, b, c;
};

TEST_F(UIWidgetLifecycleTest, FocusChildRaisesEventsOnce)
{
    makeFamily();
    // The child hears of the change before its parent does, and the parent gets the new child, the
    // old child and the reason in one event.
    p->focusChild(b, Fw::MouseFocusReason);
    EXPECT_EQ(takeJournal(), "b+0 p:b/none/0");
    EXPECT_TRUE(b->isFocused());

    // Focusing the child that already has the focus is a no-op: no event, and the reason stored
    // the first time stays.
    p->focusChild(b, Fw::ActiveFocusReason);
    EXPECT_EQ(takeJournal(), "");
    EXPECT_EQ(b->getLastFocusReason(), Fw::MouseFocusReason);

    p->focusChild(nullptr, Fw::ActiveFocusReason);
    EXPECT_EQ(takeJournal(), "b-2 p:none/b/2");
    EXPECT_FALSE(b->isFocused());

    const UIWidgetPtr stranger = newWidget("stranger");
    EXPECT_NE(logOf([&] { p->focusChild(stranger, Fw::ActiveFocusReason); })
                  .find("attempt to focus an unknown child in a UIWidget"),
              std::string::npos);
    EXPECT_EQ(focusedId(), "none");
    stranger->destroy();
}

TEST_F(UIWidgetLifecycleTest, NextAndPreviousChild)
{
    makeFamily();
    struct Case { const char* start; bool next; bool rotate; const char* expected; };
    // Without rotation the search stops at the end of the list, so next from c stays on c. With no
    // child focused, next starts at the front and previous at the back, whether rotating or not.
    for(const Case& t : {Case{"b", true, false, "c"}, Case{"c", true, false, "c"}, Case{"c", true, true, "a"},
                         Case{"a", false, true, "c"}, Case{"a", false, false, "a"}, Case{"b", false, false, "a"},
                         Case{"", false, true, "c"}, Case{"", true, true, "a"}, Case{"", true, false, "a"},
                         Case{"", false, false, "c"}}) {
        // Setting the start anew makes the rows independent of each other; an empty start passes
        // nullptr, which clears the focus.
        p->focusChild(t.start[0] ? p->getChildById(t.start) : nullptr, Fw::ActiveFocusReason);
        if(t.next)
            p->focusNextChild(Fw::ActiveFocusReason, t.rotate, false);
        else
            p->focusPreviousChild(Fw::ActiveFocusReason, t.rotate, false);
        EXPECT_EQ(focusedId(), t.expected) << "from '" << t.start << "' " << (t.next ? "next" : "previous")
                                           << (t.rotate ? " rotating" : "");
    }
}

TEST_F(UIWidgetLifecycleTest, SearchSkipsIneligibleChildren)
{
    makeFamily();
    const UIWidgetPtr d = focusWidget("d");
    p->addChild(d);
    // Each of the three is ruled out for a different reason: b is hidden, c disabled and d not
    // focusable. The rotating search therefore comes back round to a.
    b->hide();
    c->disable();
    d->setFocusable(false);
    p->focusChild(a, Fw::ActiveFocusReason);
    p->focusNextChild(Fw::ActiveFocusReason, true, false);
    EXPECT_EQ(focusedId(), "a") << "nothing else is eligible";

    const UIWidgetPtr edit = UITextEdit::create();
    edit->setId("edit");
    // Index 1 puts the edit in front of a, and e is appended at the end. From a the search passes
    // the focusable e, because its last argument limits it to text edits, and reaches the edit
    // only by wrapping.
    p->insertChild(1, edit);
    p->addChild(focusWidget("e"));
    p->focusNextChild(Fw::KeyboardFocusReason, true, true);
    EXPECT_EQ(focusedId(), "edit") << "text edits only, wrapping round";
    p->focusNextChild(Fw::KeyboardFocusReason, true, true);
    EXPECT_EQ(focusedId(), "edit");
}

TEST_F(UIWidgetLifecycleTest, SetFocusableTakesOrGivesUpTheFocus)
{
    makeFamily();
    b->setFocusable(false);
    p->setAutoFocusPolicy(Fw::AutoFocusFirst);
    b->setFocusable(true);
    EXPECT_EQ(focusedId(), "b") << "no child had the focus";
    b->setFocusable(false);
    EXPECT_EQ(focusedId(), "a") << "the previous one, rotating";
}

TEST_F(UIWidgetLifecycleTest, LocksNestLikeAStack)
{
    makeFamily();
    a->disable();
    p->lockChild(b);
    p->lockChild(c);
    // The lock on c sits on top of the one on b, so b is disabled too although it still counts as
    // locked.
    EXPECT_EQ(enabledIds(), "c");
    EXPECT_EQ(focusedId(), "c");
    EXPECT_TRUE(p->isChildLocked(b));

    // Removing the top lock hands both the enabled state and the focus back to the child locked
    // before it.
    p->unlockChild(c);
    EXPECT_EQ(enabledIds(), "b");
    EXPECT_EQ(focusedId(), "b");
    p->unlockChild(b);
    EXPECT_EQ(enabledIds(), "abc") << "even the child disabled before the first lock";
    EXPECT_FALSE(p->isChildLocked(b));

    p->lockChild(b);
    p->lockChild(b);
    EXPECT_EQ(enabledIds(), "b");
    p->unlockChild(b);
    EXPECT_EQ(enabledIds(), "abc") << "locking twice leaves one entry";

    const UIWidgetPtr stranger = newWidget("stranger");
    EXPECT_NE(logOf([&] { p->lockChild(stranger); }).find("cannot find child"), std::string::npos);
    EXPECT_NE(logOf([&] { p->unlockChild(stranger); }).find("cannot find child"), std::string::npos);
    stranger->destroy();
}

TEST_F(UIWidgetLifecycleTest, DestroyingTheFocusedLockedChild)
{
    makeFamily();
    p->setAutoFocusPolicy(Fw::AutoFocusLast);
    // Locking gives b the focus and disables a and c, so its destruction has to undo the lock as
    // well as find a new focused child.
    p->lockChild(b);
    b->destroy();
    EXPECT_FALSE(p->isChildLocked(b));
    EXPECT_EQ(enabledIds(), "ac");
    EXPECT_EQ(focusedId(), "c") << "the auto-focus policy moves the focus on";
    EXPECT_EQ(childIds(p), "a c");
}

TEST_F(UIWidgetLifecycleTest, DestructionRunsChildrenFirstAndTellsTheManager)
{
    const UIWidgetPtr parent = newWidget("parent");
    const UIWidgetPtr child = newWidget("child");
    const UIWidgetPtr grandchild = newWidget("grandchild");
    root->addChild(parent);
    parent->addChild(child);
    child->addChild(grandchild);
    for(const UIWidgetPtr& w : {parent, child, grandchild}) {
        // Publishing each widget as a global under its own id lets the Lua chunk below attach an
        // onDestroy function that appends that id to destroyOrder.
        luaInterface.pushObject(w);
        luaInterface.setGlobal(w->getId());
        runLua(w->getId() + ".onDestroy = function() destroyOrder = (destroyOrder or '') .. '" + w->getId() + " ' end");
    }
    grandchild->grabKeyboard();
    child->grabMouse();
    EXPECT_TRUE(g_ui.isKeyboardGrabbed());

    parent->destroy();
    EXPECT_EQ(runLua("return destroyOrder"), "grandchild child parent ");
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());
    EXPECT_FALSE(g_ui.isMouseGrabbed());
    for(const UIWidgetPtr& w : {parent, child, grandchild}) {
        EXPECT_TRUE(w->isDestroyed());
        EXPECT_EQ(w->getFieldsTableRef(), -1) << w->getId();
    }
    // The globals hold references to the widgets and would keep them alive, and destroyOrder is
    // only ever appended to, so a leftover value would show up in a later run.
    runLua("parent, child, grandchild, destroyOrder = nil, nil, nil, nil");
}

TEST_F(UIWidgetLifecycleTest, DestroyChildrenKeepsTheParent)
{
    makeFamily();
    // Gives b the lock and the focus, so that destroyChildren has both to clear on the parent.
    p->lockChild(b);
    p->destroyChildren();
    EXPECT_FALSE(p->hasChildren());
    EXPECT_FALSE(p->getFocusedChild());
    EXPECT_FALSE(p->isChildLocked(b));
    EXPECT_TRUE(b->isDestroyed());
    EXPECT_FALSE(p->isDestroyed());
}

TEST_F(UIWidgetLifecycleTest, WidgetDroppedWithoutDestroyWarns)
{
    // Raising "onIdChange" lent the widget to Lua until the next collection.
    const std::string log = logOf([&] {
        stdext::make_shared_object<UIWidget>()->setId("forgotten");
        // The collection has to run inside the captured call, because the warning is logged when
        // Lua lets go of the last reference.
        luaInterface.collectGarbage();
    });
    EXPECT_NE(log.find("widget 'forgotten' was not explicitly destroyed"), std::string::npos) << log;
}

TEST_F(UIWidgetLifecycleTest, GrabsAndUngrabs)
{
    makeFamily();
    a->grabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), a);
    b->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), a) << "only the receiver ungrabs";
    a->ungrabMouse();
    EXPECT_FALSE(g_ui.isMouseGrabbed());

    b->grabKeyboard();
    EXPECT_EQ(g_ui.getKeyboardReceiver(), b);
    b->ungrabKeyboard();
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());

    c->destroy();
    c->grabMouse();
    EXPECT_FALSE(g_ui.isMouseGrabbed()) << "a destroyed widget grabs nothing";
}

} // namespace
