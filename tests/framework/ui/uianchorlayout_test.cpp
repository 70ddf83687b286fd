/*
 * Checks where anchored widgets end up inside a 200 by 100 panel, and how the layout copes with
 * missing hooks and cycles. Rects are inclusive: a widget at column 10 with width 30 has its right
 * edge at column 39, and an anchor to that edge lands on 39 itself. Most tests add children with a
 * starting rect, anchor them and compare the resulting corners. Changes made by moving a widget
 * show after pollEvents, while adding anchors or children shows at once.
 */
#include "recordedqueue.h"
#include "uitest.h"

#include <framework/ui/uianchorlayout.h>

namespace {

// The search resumes one character after each match, so overlapping matches count as well.
int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for(size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++count;
    return count;
}

class UIAnchorLayoutTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        parent = newWidget("panel");
        root->addChild(parent);
        parent->setRect(Rect(0, 0, 200, 100));
    }

    // The rect is set before the widget joins the panel, so it already has its size and starting
    // place when anchors are added.
    UIWidgetPtr child(const std::string& id, const Rect& rect)
    {
        UIWidgetPtr widget = newWidget(id);
        widget->setRect(rect);
        parent->addChild(widget);
        return widget;
    }

    UIWidgetPtr parent;
};

TEST_F(UIAnchorLayoutTest, EdgeToSiblingEdgeSharesAColumnUnlessAMarginSeparatesThem)
{
    const UIWidgetPtr first = child("first", Rect(10, 10, 30, 20));
    const UIWidgetPtr second = child("second", Rect(0, 0, 5, 5));
    second->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
    second->addAnchor(Fw::AnchorTop, "first", Fw::AnchorBottom);
    // The first widget covers columns 10 to 39 and rows 10 to 29, so the second starts at 39, 29
    // and keeps its size of 5 by 5.
    EXPECT_EQ(second->getRect(), corners(39, 29, 43, 33));

    second->setMarginLeft(1);
    EXPECT_EQ(second->getX(), 40);

    // Moving the hooked widget moves the anchored one at the next poll.
    first->setX(20);
    pollEvents();
    // The hooked right edge is now 20 + 30 - 1 = 49, and the margin adds 1.
    EXPECT_EQ(second->getX(), 50);
}

TEST_F(UIAnchorLayoutTest, ParentEdgesLieInsideThePaddingAndFollowTheVirtualOffset)
{
    parent->setPaddingRight(7);
    parent->setPaddingTop(3);
    parent->setVirtualOffset(Point(4, 2));
    const UIWidgetPtr widget = child("w", Rect(0, 0, 10, 10));
    widget->setMarginRight(5);
    widget->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    widget->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    EXPECT_EQ(widget->getRect().right(), 199 - 7 - 5 - 4);
    EXPECT_EQ(widget->getRect().top(), 3 - 2);
    // One anchor on each axis moves the widget without resizing it.
    EXPECT_EQ(widget->getSize(), Size(10, 10));
}

TEST_F(UIAnchorLayoutTest, TheFirstAnchorOnAnAxisMovesAndTheSecondStretches)
{
    struct Case
    {
        Fw::AnchorEdge firstEdge, firstHooked, secondEdge, secondHooked;
        Rect expected;
        // Zero by default, so the vertical cases can leave the margins out.
        int marginLeft = 0, marginRight = 0;
    };
    // The parent's rows are 0 to 99, its centre row 49; its columns 0 to 199, the centre 99.
    const Case cases[] = {
        {Fw::AnchorTop, Fw::AnchorTop, Fw::AnchorBottom, Fw::AnchorVerticalCenter, corners(0, 0, 9, 49)},
        {Fw::AnchorBottom, Fw::AnchorBottom, Fw::AnchorTop, Fw::AnchorVerticalCenter, corners(0, 49, 9, 99)},
        // A centre anchor moves even after another anchor on its axis.
        {Fw::AnchorTop, Fw::AnchorTop, Fw::AnchorVerticalCenter, Fw::AnchorBottom, corners(0, 95, 9, 104)},
        {Fw::AnchorLeft, Fw::AnchorLeft, Fw::AnchorRight, Fw::AnchorHorizontalCenter, corners(3, 30, 95, 39), 3, 4},
        {Fw::AnchorRight, Fw::AnchorRight, Fw::AnchorLeft, Fw::AnchorLeft, corners(3, 30, 195, 39), 3, 4},
    };
    // The widget starts on rows 30 to 39. In the first case the top anchor moves it to rows 0 to
    // 9, then the bottom anchor stretches it to 49. In the third the centre anchor moves it
    // instead: 99 - 4 = 95, height still 10. In the fourth the margins give 0 + 3 = 3 and 99 - 4 =
    // 95.
    for(const Case& c : cases) {
        const UIWidgetPtr widget = child("w", Rect(0, 30, 10, 10));
        widget->setMarginLeft(c.marginLeft);
        widget->setMarginRight(c.marginRight);
        widget->addAnchor(c.firstEdge, "parent", c.firstHooked);
        widget->addAnchor(c.secondEdge, "parent", c.secondHooked);
        EXPECT_EQ(widget->getRect(), c.expected) << c.firstEdge << " then " << c.secondEdge;
        // Removed so that the next case, which uses the same id, starts with an empty panel.
        widget->destroy();
    }
}

TEST_F(UIAnchorLayoutTest, CentringPutsTheExtraColumnOfAnEvenWidthOnTheRight)
{
    const UIWidgetPtr widget = child("w", Rect(0, 0, 10, 7));
    widget->setMarginLeft(6);
    widget->setMarginRight(2);
    widget->centerIn("parent");
    // Centre column 99: w = 9, x1 = 99 + 6 - 2 - 4.
    EXPECT_EQ(widget->getRect(), corners(99, 46, 108, 52));

    // Margins would inset the filled rect, so they are cleared first to reach the panel's full
    // area.
    widget->setMargin(0);
    widget->fill("parent");
    EXPECT_EQ(widget->getRect(), corners(0, 0, 199, 99));
}

TEST_F(UIAnchorLayoutTest, AMissingHookIsSkippedUntilTheWidgetAppears)
{
    const UIWidgetPtr last = child("last", Rect(5, 5, 10, 10));
    last->addAnchor(Fw::AnchorLeft, "next", Fw::AnchorRight);
    last->addAnchor(Fw::AnchorTop, "nobody", Fw::AnchorTop);
    // The last child has no next sibling and no widget is called "nobody" yet, so both anchors are
    // skipped and the rect stays.
    EXPECT_EQ(last->getRect(), Rect(5, 5, 10, 10));

    child("nobody", Rect(50, 60, 20, 10));
    // The new child answers both hooks, as next sibling and by name. Its right edge is 50 + 20 - 1
    // = 69 and its top is 60.
    EXPECT_EQ(last->getRect(), corners(69, 60, 78, 69));

    // An anchor to the edge none is inert.
    last->removeAnchor(Fw::AnchorLeft);
    // With the left anchor gone, a layout pass must not pull the widget back to column 69.
    last->setX(0);
    pollEvents();
    EXPECT_EQ(last->getX(), 0);
}

TEST_F(UIAnchorLayoutTest, ReplacingAnAnchorKeepsItsEdgesPlaceInTheGroup)
{
    UIAnchorGroup group;
    group.addAnchor(stdext::make_shared_object<UIAnchor>(Fw::AnchorTop, "parent", Fw::AnchorTop));
    group.addAnchor(stdext::make_shared_object<UIAnchor>(Fw::AnchorLeft, "parent", Fw::AnchorLeft));
    group.addAnchor(stdext::make_shared_object<UIAnchor>(Fw::AnchorTop, "prev", Fw::AnchorBottom));
    // The third anchor has the same anchored edge as the first and takes over its slot, so the
    // group still holds two.
    ASSERT_EQ(group.getAnchors().size(), 2u);
    EXPECT_EQ(group.getAnchors()[0]->getHookedWidgetId(), "prev");
    EXPECT_EQ(group.getAnchors()[1]->getAnchoredEdge(), Fw::AnchorLeft);
}

TEST_F(UIAnchorLayoutTest, ATwoWidgetCycleIsReportedOncePerPassAndEnds)
{
    const UIWidgetPtr a = child("a", Rect(0, 0, 10, 10));
    const UIWidgetPtr b = child("b", Rect(50, 0, 10, 10));
    const UILayoutPtr layout = parent->getLayout();
    // Held back so that no pass moves a widget before both anchors exist; the positions expected
    // below start from the original rects.
    layout->disableUpdates();
    a->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight);
    b->addAnchor(Fw::AnchorLeft, "a", Fw::AnchorRight);
    layout->enableUpdates();

    const std::string log = logOf([&] { layout->update(); });
    EXPECT_EQ(countOf(log, "is recursively anchored to itself, please fix this"), 1) << log;
    // The widget named started the chain: the other one was placed against its old rect, then it against the new one.
    const bool aStarted = log.find("child 'a' of parent widget 'panel'") != std::string::npos;
    const UIWidgetPtr started = aStarted ? a : b, other = aStarted ? b : a;
    // If a started, b is placed against a's old right edge, 0 + 9 = 9, and a then lands on b's new
    // one, 18. If b started, a goes to 50 + 9 = 59 and b to 68.
    EXPECT_EQ(other->getX(), aStarted ? 9 : 59);
    EXPECT_EQ(started->getX(), other->getRect().right());
}

TEST_F(UIAnchorLayoutTest, ACycleReachedFromOutsideItEnds)
{
    const UIWidgetPtr widgets[] = {child("a", Rect(0, 0, 10, 10)), child("b", Rect(20, 0, 10, 10)),
                                   child("c", Rect(40, 0, 10, 10))};
    const UILayoutPtr layout = parent->getLayout();
    // Every widget takes the outside role, its group made first and last, so that some pass
    // reaches the cycle from outside it whatever the layout's order of groups.
    for(int pass = 0; pass < 6; ++pass) {
        // The remainder rotates the roles: in pass 0 a is outside and b and c form the cycle, in
        // pass 1 b is outside.
        const UIWidgetPtr& outside = widgets[pass % 3];
        const UIWidgetPtr& x = widgets[(pass + 1) % 3];
        const UIWidgetPtr& y = widgets[(pass + 2) % 3];
        layout->disableUpdates();
        // Clears the anchors of the pass before, so each pass builds its groups anew in the order
        // under test.
        for(const UIWidgetPtr& widget : widgets)
            widget->breakAnchors();
        if(pass < 3)
            outside->addAnchor(Fw::AnchorLeft, x->getId(), Fw::AnchorRight);
        x->addAnchor(Fw::AnchorLeft, y->getId(), Fw::AnchorRight);
        y->addAnchor(Fw::AnchorLeft, x->getId(), Fw::AnchorRight);
        if(pass >= 3)
            outside->addAnchor(Fw::AnchorLeft, x->getId(), Fw::AnchorRight);
        layout->enableUpdates();

        const std::string log = logOf([&] { layout->update(); });
        EXPECT_EQ(countOf(log, "is recursively anchored to itself"), 1) << log;
        EXPECT_EQ(log.find("child '" + outside->getId() + "'"), std::string::npos) << "outside the cycle";
        // The outside widget must follow the place x finally gets, not one it held while the cycle
        // was being worked out.
        EXPECT_EQ(outside->getX(), x->getRect().right());
    }
}

} // namespace
