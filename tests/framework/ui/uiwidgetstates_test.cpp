/*
 * Checks which states a widget derives from its place in the tree, its own switches and the
 * application's mobile mode, and how style blocks tagged with states follow them. Recording
 * widgets append entries such as "a:style" or "a1:hidden" to the fixture's journal, which tests
 * clear after their setup so that only the step at hand is compared. Styles are parsed from inline
 * text by styleNode, and the colour a widget ends up with tells which block was applied.
 */
#include "recordingwidget.h"
#include "stylenode.h"
#include "uitest.h"

#include <framework/ui/uimobilemode.h>

namespace {

class UIWidgetStatesTest : public UITest
{
protected:
    UIWidgetPtr recording(const std::string& id)
    {
        UIWidgetPtr widget = stdext::make_shared_object<RecordingWidget>(journal);
        widget->setId(id);
        return widget;
    }
    // The position states as letters: f(irst), m(iddle), l(ast), a(lternate).
    static std::string positions(const UIWidgetPtr& w)
    {
        // The letters come in a fixed order, so a widget that is first, last and alternate at once
        // reads "fla".
        return std::string(w->isFirst() ? "f" : "") + (w->isMiddle() ? "m" : "") + (w->isLast() ? "l" : "") +
               (w->isAlternate() ? "a" : "");
    }
    std::string positionsOfChildren()
    {
        std::string all;
        for(const UIWidgetPtr& child : root->getChildren())
            all += (all.empty() ? "" : " ") + positions(child);
        return all;
    }

    std::vector<std::string> journal;
};

TEST_F(UIWidgetStatesTest, PositionStatesFollowTheChildList)
{
    const UIWidgetPtr a = newWidget("a");
    EXPECT_EQ(positions(a), "") << "detached";
    root->addChild(a);
    // An only child is first and last at the same time. Alternate holds for odd positions counted
    // from one, here position 1.
    EXPECT_EQ(positionsOfChildren(), "fla");

    root->addChild(newWidget("b"));
    root->addChild(newWidget("c"));
    EXPECT_EQ(positionsOfChildren(), "fa m la");

    const UIWidgetPtr x = newWidget("x");
    root->insertChild(1, x);
    // The order is now a, x, b, c. The insertion also changes the children behind it: b moves to
    // position 3 and stays alternate only as a middle child, while c at position 4 is last but no
    // longer alternate.
    EXPECT_EQ(positionsOfChildren(), "fa m ma l");

    root->removeChild(x);
    EXPECT_EQ(positionsOfChildren(), "fa m la");
    EXPECT_EQ(positions(x), "");
    x->destroy();

    // Raising moves a to the end, so its "fa" becomes "la" and b takes over as the first child.
    root->raiseChild(a);
    EXPECT_EQ(childIds(root), "b c a");
    EXPECT_EQ(positionsOfChildren(), "fa m la");
    EXPECT_EQ(positions(a), "la");
}

TEST_F(UIWidgetStatesTest, DetachedWidgetIsActiveWhenEnabled)
{
    const UIWidgetPtr w = newWidget();
    w->updateAllStates();
    // With no parent there is no focus chain to satisfy, so being enabled is enough to be active
    // even though the widget is not focused.
    EXPECT_TRUE(w->isActive());
    EXPECT_FALSE(w->isFocused());
    w->disable();
    EXPECT_FALSE(w->isActive());
    EXPECT_TRUE(w->isDisabled());
    w->destroy();
}

TEST_F(UIWidgetStatesTest, ActiveFollowsTheFocusChain)
{
    const UIWidgetPtr a = newWidget("a"), b = newWidget("b");
    // Set before the children are added, so that neither gets the focus until the test gives it.
    root->setAutoFocusPolicy(Fw::AutoFocusNone);
    root->addChild(a);
    root->addChild(b);
    a->focus();
    EXPECT_TRUE(a->isFocused());
    // Compared with root and not with true, because a focused child is only as active as the chain
    // above it. The unfocused b is inactive whatever root is.
    EXPECT_EQ(a->isActive(), root->isActive());
    EXPECT_FALSE(b->isActive());
    b->focus();
    EXPECT_FALSE(a->isFocused());
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(b->isFocused());
}

TEST_F(UIWidgetStatesTest, MobileStateFollowsTheApplication)
{
    const UIWidgetPtr w = newWidget();
    setMobileMode(true);
    w->updateState(Fw::MobileState);
    EXPECT_TRUE(w->hasState(Fw::MobileState));
    // The mode belongs to the application and not to the widget, so leaving it on would carry over
    // into later tests.
    setMobileMode(false);
    w->updateState(Fw::MobileState);
    EXPECT_FALSE(w->hasState(Fw::MobileState));
    w->destroy();
}

// p holds a (with a1) and b, which is disabled on its own.
TEST_F(UIWidgetStatesTest, DisablingReachesEachDescendantOnceChildrenFirst)
{
    const UIWidgetPtr p = recording("p"), a = recording("a"), a1 = recording("a1"), b = recording("b");
    root->addChild(p);
    p->addChild(a);
    a->addChild(a1);
    p->addChild(b);
    b->disable();
    for(const UIWidgetPtr& w : {p, a, a1, b})
        w->setStyleFromNode(styleNode("S\n  color: white\n  $disabled:\n    color: red\n"));
    // Setting the styles has journaled entries of its own, which must not mix with those of the
    // disabling.
    journal.clear();

    p->disable();
    // b has no entry because it was disabled already, so its state does not change and it is not
    // restyled.
    EXPECT_EQ(journal, (std::vector<std::string>{"a1:style", "a:style", "p:style"}));
    EXPECT_EQ(a1->getColor(), Color::red);
    EXPECT_TRUE(a1->isDisabled());

    journal.clear();
    // Only the widget's own flag changes here, and back again; the resulting state stays disabled
    // through p, so nothing is restyled.
    a->disable();
    a->enable();
    EXPECT_TRUE(journal.empty()) << "the parent still disables it";
    EXPECT_TRUE(a->isDisabled());

    // a comes back because its own flag was switched on again above, while b stays disabled
    // through its own flag.
    p->enable();
    EXPECT_EQ(journal, (std::vector<std::string>{"a1:style", "a:style", "p:style"}));
    EXPECT_EQ(a1->getColor(), Color::white);
    EXPECT_TRUE(b->isDisabled());
}

TEST_F(UIWidgetStatesTest, HidingRaisesVisibilityChangesInPostOrder)
{
    const UIWidgetPtr p = recording("p"), a = recording("a"), a1 = recording("a1"), b = recording("b"),
                      b1 = recording("b1");
    root->addChild(p);
    p->addChild(a);
    a->addChild(a1);
    p->addChild(b);
    b->addChild(b1);
    // Hidden before the journal is cleared, so b and b1 are already invisible when p is hidden or
    // shown and neither step raises an event for them.
    b->hide();
    journal.clear();

    p->hide();
    EXPECT_EQ(journal, (std::vector<std::string>{"a1:hidden", "a:hidden", "p:hidden"}));
    EXPECT_TRUE(b1->isHidden());

    journal.clear();
    p->show();
    EXPECT_EQ(journal, (std::vector<std::string>{"a1:shown", "a:shown", "p:shown"}));
    EXPECT_TRUE(b1->isHidden());
}

TEST_F(UIWidgetStatesTest, StateConditions)
{
    struct Case { const char* tag; bool on, checked, disabled, applies; };
    // Conditions in a tag are separated by spaces and must all hold, and "!" negates one:
    // "$checked !disabled" fails for a checked widget that is also disabled. Letter case and a
    // space after "$" don't matter, and a bare "$" applies in every state. The "$focused" row has
    // the other three switches set, yet a detached widget has no focus.
    const Case cases[] = {
        {"$on", true, false, false, true},
        {"$on", false, false, false, false},
        {"$!on", false, false, false, true},
        {"$!on", true, false, false, false},
        {"$checked !disabled", false, true, false, true},
        {"$checked !disabled", false, true, true, false},
        {"$on checked", true, true, false, true},
        {"$on checked", true, false, false, false},
        {"$ CHECKED", false, true, false, true},
        {"$focused", true, true, true, false},
        {"$!focused", false, false, false, true},
        {"$", false, false, false, true},
    };
    for(const Case& c : cases) {
        const UIWidgetPtr w = newWidget();
        w->setOn(c.on);
        w->setChecked(c.checked);
        w->setEnabled(!c.disabled);
        // Styled after the states are set, so the block has to be matched when the style is
        // applied and not only on a later state change.
        w->setStyleFromNode(styleNode(std::string("S\n  color: white\n  ") + c.tag + ":\n    color: red\n"));
        EXPECT_EQ(w->getColor() == Color::red, c.applies)
            << c.tag << " on " << c.on << " checked " << c.checked << " disabled " << c.disabled;
        w->destroy();
    }
}

TEST_F(UIWidgetStatesTest, LaterMatchWinsAndBaseKeysComeBack)
{
    const UIWidgetPtr w = newWidget();
    w->setStyleFromNode(styleNode("S\n  color: white\n"
                                  "  $on:\n    color: red\n    background-color: blue\n"
                                  "  $checked:\n    color: green\n"));
    w->setOn(true);
    w->setChecked(true);
    // Both blocks match now, and the one written later overrides the colour of the earlier. Once
    // unchecked, "$on" alone matches and its red returns.
    EXPECT_EQ(w->getColor(), Color::green);
    w->setChecked(false);
    EXPECT_EQ(w->getColor(), Color::red);
    EXPECT_EQ(w->getBackgroundColor(), Color::blue);

    w->setOn(false);
    EXPECT_EQ(w->getColor(), Color::white) << "a base key is restored";
    EXPECT_EQ(w->getBackgroundColor(), Color::blue) << "a key only a state sets keeps its value";
    w->destroy();
}

TEST_F(UIWidgetStatesTest, RestylingDuringStyleApplicationIsQueuedOnce)
{
    const UIWidgetPtr w = recording("w");
    w->setStyleFromNode(styleNode("S\n  color: white\n  $checked:\n    color: red\n"));
    journal.clear();

    // One entry below comes from applying this fragment and the other from the restyle that the
    // "on" key causes; the update queued by "checked" waits for pollEvents.
    w->applyStyle(styleNode("S\n  checked: true\n  on: true\n"));
    // checked queues the update; on, with one queued, restyles at once.
    EXPECT_EQ(journal, (std::vector<std::string>{"w:style", "w:style"}));
    EXPECT_EQ(w->getColor(), Color::red);

    pollEvents();
    EXPECT_EQ(journal.size(), 3u) << "the queued update still runs";

    journal.clear();
    pollEvents();
    EXPECT_TRUE(journal.empty());
    w->destroy();
}

TEST_F(UIWidgetStatesTest, DirectStatesAndNonStatesAreNotRecomputed)
{
    const UIWidgetPtr w = recording("w");
    // A bare "$" block matches in any state, so the style has a state block to apply whichever
    // flags are set.
    w->setStyleFromNode(styleNode("S\n  color: white\n  $:\n    color: red\n"));
    w->setChecked(true);
    w->setOn(true);
    journal.clear();
    // Checked and on are set by their setters and have nothing to be derived from, so updateState
    // must leave them as they are. The remaining values are plain numbers cast to the flag type
    // and must be ignored without a restyle.
    for(int state : {int(Fw::CheckedState), int(Fw::OnState), 3, 0, -1, 16384})
        w->updateState(static_cast<Fw::WidgetStateFlag>(state));
    EXPECT_TRUE(w->isChecked());
    EXPECT_TRUE(w->isOn());
    EXPECT_TRUE(journal.empty());
    w->destroy();
}

} // namespace
