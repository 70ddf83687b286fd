/*
 * Pins the geometry and update rules of the vertical and horizontal box layouts by laying out real
 * widgets and comparing their rectangles. The fixture hangs a parent of 50 by 200 at (0, 100)
 * under the test root, and a helper fills it with children of known sizes. Setters are expected to
 * move the children at once, while resizing the parent to fit waits for pollEvents(), so the order
 * of setters, polls and expectations matters. The parent counts layout passes, which lets one test
 * tell immediate, deferred and dropped updates apart.
 */
#include "uitest.h"

#include <framework/lua/luainterface.h>
#include <framework/markup/vkmldocument.h>
#include <framework/stdext/exception.h>
#include <framework/ui/uihorizontallayout.h>
#include <framework/ui/uiverticallayout.h>

#include <vector>

// Counts its layout updates; can ask for more from inside one.
class LayoutCountingWidget : public UIWidget
{
public:
    // Runs inside the layout's pass, so the update() calls made here are nested requests. The
    // widget must already have a layout when requestsInside is above zero.
    void onLayoutUpdate() override
    {
        ++updates;
        for(int i = 0; i < requestsInside; ++i)
            getLayout()->update();
        // Cleared so that the deferred pass these requests cause does not ask for yet another one.
        requestsInside = 0;
    }
    int updates = 0;
    int requestsInside = 0;
};

namespace {

class UIBoxLayoutTest : public UITest
{
protected:
    // The static makes the Lua registration happen once per process, although SetUp runs before
    // each test. The rectangle gives columns 0 to 49 and rows 100 to 299, the numbers the
    // expectations below start from.
    void SetUp() override
    {
        UITest::SetUp();
        static const bool registered = (luaInterface.registerClass<LayoutCountingWidget, UIWidget>(), true);
        ASSERT_TRUE(registered);
        parent = stdext::make_shared_object<LayoutCountingWidget>();
        root->addChild(parent);
        parent->setRect(Rect(0, 100, 50, 200));
    }

    // Children of the given heights (vertical) or widths (horizontal), 10 across.
    std::vector<UIWidgetPtr> children(const std::vector<int>& sizes, bool vertical)
    {
        // The returned handles keep the order of sizes, so tests can address children by index
        // even after another widget is inserted between them.
        std::vector<UIWidgetPtr> widgets;
        for(const int size : sizes) {
            UIWidgetPtr widget = newWidget();
            widget->setRect(vertical ? Rect(0, 0, 10, size) : Rect(0, 0, size, 10));
            parent->addChild(widget);
            widgets.push_back(widget);
        }
        return widgets;
    }

    stdext::shared_object_ptr<LayoutCountingWidget> parent;
};

TEST_F(UIBoxLayoutTest, VerticalStacksVisibleChildrenWithSpacingAndFitsTheParent)
{
    const auto layout = UIVerticalLayout::create(parent);
    parent->setLayout(layout);
    const auto widgets = children({10, 20, 30}, true);
    const UIWidgetPtr hidden = newWidget();
    hidden->setRect(Rect(3, 4, 5, 6));
    hidden->hide();
    // Placed between the second and third child, where a counted widget would push the last one
    // down.
    parent->insertChild(2, hidden);
    layout->setSpacing(5);

    EXPECT_EQ(widgets[0]->getY(), 100);
    EXPECT_EQ(widgets[1]->getY(), 115);
    // 100 + 10 + 5 + 20 + 5: the hidden child adds neither its height nor a second gap.
    EXPECT_EQ(widgets[2]->getY(), 140);
    EXPECT_EQ(hidden->getRect(), Rect(3, 4, 5, 6)) << "hidden children take no room and keep their rect";
    EXPECT_EQ(widgets[0]->getRect().left(), 0);
    EXPECT_EQ(widgets[0]->getWidth(), 50) << "stretched across";

    layout->setFitChildren(true);
    EXPECT_EQ(parent->getHeight(), 200) << "the parent is resized later";
    pollEvents();
    // 10 + 20 + 30 plus two gaps of 5; the top edge stays at 100, so the parent shrinks from
    // below.
    EXPECT_EQ(parent->getHeight(), 70);
    EXPECT_EQ(parent->getRect().top(), 100);
}

TEST_F(UIBoxLayoutTest, CrossPlacementOfStretchedAndFixedSizeChildren)
{
    parent->setPaddingLeft(10);
    parent->setPaddingRight(5);
    parent->setLayout(UIVerticalLayout::create(parent));
    const auto widgets = children({10, 10, 10}, true);
    // Content columns 10 to 44.
    widgets[0]->setMarginLeft(4);
    widgets[1]->setFixedSize(true);
    widgets[1]->setWidth(10);
    widgets[2]->setFixedSize(true);
    widgets[2]->setWidth(80);
    pollEvents();

    EXPECT_EQ(widgets[0]->getRect().left(), 12) << "half of the margins";
    // The content is 35 columns wide, and the left margin of 4 leaves 31. The remaining 4 columns
    // are split evenly, which puts the left edge at 10 + 2 = 12 rather than at 14.
    EXPECT_EQ(widgets[0]->getWidth(), 31);
    // Edges are inclusive, so a width of 10 counts as 9 in the difference: 10 + 25 / 2 gives 22
    // with integer division.
    EXPECT_EQ(widgets[1]->getRect().left(), 10 + (44 - 10 - 9) / 2);
    EXPECT_EQ(widgets[1]->getWidth(), 10);
    // Centring 80 columns in 35 would give a negative offset, which is clamped to the content's
    // left edge.
    EXPECT_EQ(widgets[2]->getRect().left(), 10) << "never left of the content";

    // The text alignment is read at the next update.
    widgets[1]->setTextAlign(Fw::AlignLeft);
    // Changing the margin is what triggers the pass that picks up the new alignment: 10 + 3 = 13.
    widgets[1]->setMarginLeft(3);
    EXPECT_EQ(widgets[1]->getRect().left(), 13);
    widgets[1]->setTextAlign(Fw::AlignRight);
    // A new text alignment alone does not move the child, so the pass is requested by hand. The
    // child is then centred with the margin taken off, at 10 + 22 / 2 = 21.
    parent->getLayout()->update();
    EXPECT_EQ(widgets[1]->getRect().left(), 10 + (44 - 10 - 9 - 3) / 2) << "only the left side is honoured";
}

// With bottom alignment the last child is placed first and the others go above it. The bottom row
// 299 acts as an exclusive end here, so a child of 10 rows covers 289 to 298.
TEST_F(UIBoxLayoutTest, BottomAlignedChildrenEndOneRowAboveTheContentAndSpacingOverlapsThem)
{
    const auto layout = UIVerticalLayout::create(parent);
    parent->setLayout(layout);
    const auto widgets = children({10, 10}, true);
    layout->setAlignBottom(true);
    // pB = 299.
    EXPECT_EQ(widgets[1]->getRect().top(), 289);
    EXPECT_EQ(widgets[1]->getRect().bottom(), 298);
    EXPECT_EQ(widgets[0]->getRect().top(), 279);
    EXPECT_EQ(widgets[0]->getRect().bottom(), 288);

    layout->setSpacing(3);
    // Spacing is added while moving upwards, so it pushes the first child down into the second: it
    // covers 282 to 291 while the second starts at 289, which makes 3 shared rows.
    EXPECT_EQ(widgets[0]->getRect().bottom() - widgets[1]->getRect().top() + 1, 3);

    // Fitting takes the children's real extent: 10 + 10 + 3.
    layout->setFitChildren(true);
    pollEvents();
    EXPECT_EQ(parent->getHeight(), 23);
}

TEST_F(UIBoxLayoutTest, HorizontalLinesChildrenUpInBothDirections)
{
    parent->setRect(Rect(100, 0, 200, 40));
    parent->setPaddingTop(5);
    const auto layout = UIHorizontalLayout::create(parent);
    parent->setLayout(layout);
    const auto widgets = children({10, 20}, false);
    widgets[1]->setMarginLeft(2);
    layout->setSpacing(4);
    pollEvents();
    EXPECT_EQ(widgets[0]->getRect(), Rect(100, 5, 10, 35));
    // 100 + 10 + 4 + 2: the spacing and the child's own left margin add up. Across, the top
    // padding of 5 leaves 35 of the 40 rows.
    EXPECT_EQ(widgets[1]->getRect(), Rect(116, 5, 20, 35));

    widgets[0]->setFixedSize(true);
    widgets[0]->setHeight(10);
    layout->setAlignRight(true);
    // pR = 299: the last child is placed first, at the right; the fixed one is centred across.
    EXPECT_EQ(widgets[1]->getRect().left(), 299 - 20);
    // From the last child's left edge, 279, its margin of 2 goes off, the spacing of 4 is added
    // and the width of 10 goes off, which gives 271.
    EXPECT_EQ(widgets[0]->getRect().left(), 279 - 2 + 4 - 10);
    // Same centring as in the vertical layout, turned by 90 degrees: 5 + 25 / 2 = 17.
    EXPECT_EQ(widgets[0]->getRect().top(), 5 + (39 - 5 - 9) / 2);
    widgets[0]->setTextAlign(Fw::AlignBottom);
    layout->update();
    EXPECT_EQ(widgets[0]->getRect().top(), 39 - 10);
    widgets[0]->setTextAlign(Fw::AlignTopLeft);
    widgets[0]->setMarginTop(2);
    EXPECT_EQ(widgets[0]->getRect().top(), 7);
    widgets[0]->setMarginTop(0);

    layout->setFitChildren(true);
    pollEvents();
    // The margin counts towards the fitted width, 36 in all, and the left edge stays put even
    // though the children are aligned to the right.
    EXPECT_EQ(parent->getWidth(), 10 + 2 + 20 + 4);
    EXPECT_EQ(parent->getRect().left(), 100);
}

TEST_F(UIBoxLayoutTest, VirtualOffsetShiftsEveryChild)
{
    parent->setLayout(UIVerticalLayout::create(parent));
    const auto widgets = children({10}, true);
    parent->setVirtualOffset(Point(3, 7));
    // Without the offset the child would be at (0, 100); the offset is subtracted from the
    // position and leaves the size alone.
    EXPECT_EQ(widgets[0]->getRect(), Rect(-3, 93, 50, 10));
}

TEST_F(UIBoxLayoutTest, UpdatesFromInsideAnUpdateCoalesceIntoOneDeferredUpdate)
{
    const auto layout = UIVerticalLayout::create(parent);
    parent->setLayout(layout);
    // Attaching the layout may already have run passes, so the count starts again here.
    parent->updates = 0;
    parent->requestsInside = 3;
    layout->update();
    EXPECT_EQ(parent->updates, 1);
    pollEvents();
    // Three nested requests lead to one more pass, not three.
    EXPECT_EQ(parent->updates, 2);

    // A setter runs an update even without a change.
    layout->setSpacing(0);
    EXPECT_EQ(parent->updates, 3);

    layout->disableUpdates();
    layout->update();
    layout->updateLater();
    layout->enableUpdates();
    pollEvents();
    EXPECT_EQ(parent->updates, 3) << "disabled updates are dropped";
    layout->enableUpdates();
    // Were the counter below zero after the surplus enableUpdates(), this update would not be the
    // plain immediate pass that is expected.
    layout->update();
    EXPECT_EQ(parent->updates, 4) << "more enables than disables do not go below zero";
}

TEST_F(UIBoxLayoutTest, StyleKeysAreReadBoxFirstAndAWrongValueThrows)
{
    const auto layout = UIVerticalLayout::create(parent);
    parent->setLayout(layout);
    const auto widgets = children({10, 10}, true);
    const VKMLNodePtr style =
        VKMLDocument::parse("layout\n  align-bottom: true\n  spacing: 2\n  unknown: 1\n", "/test.vkui")->children().front();
    layout->applyStyle(style);
    EXPECT_TRUE(layout->isAlignBottom());
    // Bottom alignment ends the first child at 288, and the spacing of 2 moves it down to 290. The
    // unknown key is ignored without an error.
    EXPECT_EQ(widgets[0]->getRect().bottom(), 298 - 10 + 2);

    const VKMLNodePtr bad =
        VKMLDocument::parse("layout\n  spacing: 9\n  fit-children: maybe\n", "/test.vkui")->children().front();
    EXPECT_THROW(layout->applyStyle(bad), stdext::exception);
    // Spacing 9 took effect before fit-children threw, and align-bottom is still on from the first
    // style: 279 + 9 = 288.
    EXPECT_EQ(widgets[0]->getRect().top(), 299 - 10 + 9 - 10) << "keys before the error stay applied";
}

} // namespace
