/*
 * Checks the rects of a widget: how moves and resizes change them, how margins, padding and
 * children give derived rects, and when a geometry event is sent. Rect changes take effect at
 * once, but the event waits until the pending events are polled, so the event test polls before it
 * looks at what was received. Corner points are inclusive: a rect at 5 with width 7 ends at 11. A
 * few flags, the opacity range and the replacement of a layout are checked as well.
 */
#include "uitest.h"

#include <framework/stdext/exception.h>
#include <framework/ui/uianchorlayout.h>

#include <vector>

#include <framework/lua/luainterface.h>

// Records the geometry events it receives.
class GeometryWidget : public UIWidget
{
public:
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override { changes.push_back({oldRect, newRect}); }
    std::vector<std::pair<Rect, Rect>> changes;
};

namespace {

using UIWidgetGeometryTest = UITest;

TEST_F(UIWidgetGeometryTest, SetRectCoalescesIntoOneGeometryEvent)
{
    // The comma expression registers the class with Lua and yields true, and being the initialiser
    // of a static it runs once even if the test is repeated.
    static const bool registered = (luaInterface.registerClass<GeometryWidget, UIWidget>(), true);
    ASSERT_TRUE(registered);
    const auto widget = stdext::make_shared_object<GeometryWidget>();
    root->addChild(widget);
    const Rect a(0, 0, 10, 10), b(5, 5, 10, 10), c(5, 5, 20, 20);
    widget->setRect(a);
    // Delivers the event of the first setRect so that it can be discarded. Otherwise it would
    // merge with the changes below and the old rect would not be `a`.
    pollEvents();
    widget->changes.clear();

    EXPECT_TRUE(widget->setRect(b));
    EXPECT_TRUE(widget->setRect(c));
    pollEvents();
    ASSERT_EQ(widget->changes.size(), 1u);
    // The one event spans both changes, from the rect before the first to the rect after the last;
    // `b` is never reported.
    EXPECT_EQ(widget->changes[0].first, a);
    EXPECT_EQ(widget->changes[0].second, c);

    // There and back again before the event runs: nothing to report.
    widget->setRect(b);
    widget->setRect(c);
    pollEvents();
    EXPECT_EQ(widget->changes.size(), 1u);

    // Setting the rect the widget already has returns false and queues no event.
    EXPECT_FALSE(widget->setRect(c));
    pollEvents();
    EXPECT_EQ(widget->changes.size(), 1u);
}

TEST_F(UIWidgetGeometryTest, MovingAndResizingKeepTheOtherPair)
{
    const UIWidgetPtr widget = newWidget();
    root->addChild(widget);
    widget->setRect(Rect(10, 20, 30, 40));
    widget->move(1, 2);
    EXPECT_EQ(widget->getRect(), Rect(1, 2, 30, 40));
    widget->setX(5);
    EXPECT_EQ(widget->getRect(), Rect(5, 2, 30, 40));
    widget->resize(7, 8);
    EXPECT_EQ(widget->getRect(), Rect(5, 2, 7, 8));
    widget->setHeight(9);
    EXPECT_EQ(widget->getSize(), Size(7, 9));

    widget->setMargin(1);
    widget->setMarginLeft(3);
    // The rect covers (5, 2) to (11, 10). The left margin of 3 gives x 2, and the margins of 1 on
    // the other sides give y 1 and the corner (12, 11).
    EXPECT_EQ(widget->getMarginRect(), Rect(Point(2, 1), Point(12, 11)));
    widget->setPaddingHorizontal(2);
    // Horizontal padding of 2 moves the sides in from 5 and 11 to 7 and 9 and leaves top and
    // bottom alone.
    EXPECT_EQ(widget->getPaddingRect(), Rect(Point(7, 2), Point(9, 10)));
}

TEST_F(UIWidgetGeometryTest, ChildrenRect)
{
    root->setRect(Rect(0, 0, 100, 100));
    root->setPadding(10);
    EXPECT_EQ(root->getChildrenRect(), root->getPaddingRect()) << "no children";

    const UIWidgetPtr hidden = newWidget();
    // Large enough to decide the result if hidden children were counted.
    hidden->setRect(Rect(0, 0, 500, 500));
    hidden->hide();
    root->addChild(hidden);
    const UIWidgetPtr unsized = newWidget();
    root->addChild(unsized);
    EXPECT_EQ(root->getChildrenRect(), root->getPaddingRect()) << "hidden and invalid children do not count";

    // Small children: their top-left corner, at least the padding rect's size.
    const UIWidgetPtr one = newWidget();
    one->setRect(Rect(20, 30, 10, 10));
    one->setMargin(2);
    root->addChild(one);
    // The margin of 2 moves the corner from (20, 30) to (18, 28). The child with its margins is
    // just 14 x 14, so the size is that of the padding rect, 100 - 2 * 10 = 80 each way.
    EXPECT_EQ(root->getChildrenRect(), Rect(18, 28, 80, 80));

    // Larger children: the union of their margin rects.
    const UIWidgetPtr two = newWidget();
    two->setRect(Rect(50, 0, 100, 150));
    root->addChild(two);
    // The first child's margin rect starts at x 18, and the second spans (50, 0) to (149, 149).
    // Their union is 132 x 150, above the minimum of 80 x 80, so it is used as it is.
    EXPECT_EQ(root->getChildrenRect(), Rect(Point(18, 0), Point(149, 149)));
}

TEST_F(UIWidgetGeometryTest, BindRectToParent)
{
    root->setRect(Rect(0, 0, 100, 100));
    const UIWidgetPtr child = newWidget();
    root->addChild(child);

    struct Case { Rect start; Rect bound; };
    // In turn: pushed right to the parent's edge; wider than the parent, so it is aligned left and
    // sticks out on the right; moved back by 30 and 5 to end at the parent's far corner; already
    // inside and left alone. The size never changes.
    for(const Case& c : {Case{Rect(-10, 5, 50, 10), Rect(0, 5, 50, 10)},
                         Case{Rect(-10, 5, 150, 10), Rect(0, 5, 150, 10)},
                         Case{Rect(80, 95, 50, 10), Rect(50, 90, 50, 10)},
                         Case{Rect(10, 10, 20, 20), Rect(10, 10, 20, 20)}}) {
        child->setRect(c.start);
        child->bindRectToParent();
        EXPECT_EQ(child->getRect(), c.bound);
    }

    // A null rect on either side is left alone.
    child->setRect(Rect());
    child->bindRectToParent();
    EXPECT_EQ(child->getRect(), Rect());
}

TEST_F(UIWidgetGeometryTest, FlagsAndOpacity)
{
    const UIWidgetPtr widget = newWidget();
    root->addChild(widget);
    // Opacity is clamped to the range 0 to 1.
    widget->setOpacity(2.0f);
    EXPECT_EQ(widget->getOpacity(), 1.0f);
    widget->setOpacity(-1.0f);
    EXPECT_EQ(widget->getOpacity(), 0.0f);
    widget->setChecked(true);
    widget->setOn(true);
    EXPECT_TRUE(widget->isChecked());
    EXPECT_TRUE(widget->isOn());
    widget->disable();
    EXPECT_FALSE(widget->isExplicitlyEnabled());
}

TEST_F(UIWidgetGeometryTest, SetLayoutRefusesNull)
{
    EXPECT_THROW(root->setLayout(nullptr), stdext::exception);
    const UIWidgetPtr child = newWidget();
    root->addChild(child);
    // Holding the old layout keeps it alive after the swap, so the test can see that it lost its
    // parent widget.
    const UILayoutPtr old = root->getLayout();
    // Created without a parent; setLayout is what ties it to the root.
    const auto layout = stdext::make_shared_object<UILayout>(nullptr);
    root->setLayout(layout);
    EXPECT_EQ(root->getLayout(), layout);
    EXPECT_EQ(layout->getParentWidget(), root);
    EXPECT_FALSE(old->getParentWidget());
    EXPECT_FALSE(child->getAnchoredLayout());
}

} // namespace
