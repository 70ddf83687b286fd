/*
 * Checks where the grid layout puts its cells and how it derives columns, spacing and the parent's
 * height. The fixture gives the parent 100 columns and attaches the layout before any child is
 * added. Children start at (60, 200) with a size of 5 by 5, a place none of the tested grids uses,
 * so a child that still has that rectangle was left out of the grid. Setters and applyStyle() show
 * their effect on the children immediately, whereas resizing the parent waits for pollEvents().
 */
#include "uitest.h"

#include <framework/markup/vkmldocument.h>
#include <framework/stdext/exception.h>
#include <framework/ui/uigridlayout.h>

#include <vector>

namespace {

class UIGridLayoutTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        parent = newWidget("grid");
        root->addChild(parent);
        // Content columns 0 to 99.
        parent->setRect(Rect(0, 0, 100, 300));
        layout = UIGridLayout::create(parent);
        parent->setLayout(layout);
    }

    std::vector<UIWidgetPtr> children(int count)
    {
        std::vector<UIWidgetPtr> widgets;
        for(int i = 0; i < count; ++i) {
            widgets.push_back(newWidget());
            widgets.back()->setRect(Rect(60, 200, 5, 5));
            parent->addChild(widgets.back());
        }
        return widgets;
    }

    // Reduces widgets to their top left corners, so a whole grid can be compared in one
    // expectation.
    static std::vector<Point> positions(const std::vector<UIWidgetPtr>& widgets)
    {
        std::vector<Point> points;
        for(const UIWidgetPtr& widget : widgets)
            points.push_back(widget->getPosition());
        return points;
    }

    UIWidgetPtr parent;
    UIGridLayoutPtr layout;
};

TEST_F(UIGridLayoutTest, DefaultsStackSixteenPixelCellsAndHiddenChildrenTakeNoCell)
{
    const auto widgets = children(3);
    widgets[1]->hide();
    // Put back because the widget was still visible when it was added and may have been given a
    // cell then.
    widgets[1]->setRect(Rect(60, 200, 5, 5));
    pollEvents();
    EXPECT_EQ(widgets[0]->getRect(), Rect(0, 0, 16, 16));
    EXPECT_EQ(widgets[2]->getRect(), Rect(0, 16, 16, 16));
    EXPECT_EQ(widgets[1]->getRect(), Rect(60, 200, 5, 5));
}

TEST_F(UIGridLayoutTest, FlowDerivesTheColumnsAndStoresTheGrid)
{
    const auto widgets = children(7);
    layout->setCellSize(Size(30, 10));
    layout->setCellSpacing(5);
    layout->setFlow(true);
    // Three cells of 30 and two gaps of 5 fill the 100 columns exactly; a fourth cell would need
    // 135. Seven children then take three lines.
    EXPECT_EQ(layout->getNumColumns(), 3);
    EXPECT_EQ(layout->getNumLines(), 3);
    EXPECT_EQ(positions(widgets), (std::vector<Point>{{0, 0}, {35, 0}, {70, 0}, {0, 15}, {35, 15}, {70, 15}, {0, 30}}));

    // Wider than the content: one column for the pass, the stored grid kept.
    layout->setCellWidth(150);
    EXPECT_EQ(layout->getNumColumns(), 3);
    // The second child starts the second line, 10 + 5 rows down, although getNumColumns() still
    // returns 3.
    EXPECT_EQ(widgets[1]->getPosition(), Point(0, 15));

    // No step between columns: still one column, nothing divided by zero.
    for(const int spacing : {-150, -200}) {
        layout->setCellSpacing(spacing);
        EXPECT_EQ(widgets[1]->getX(), 0) << spacing;
    }
}

TEST_F(UIGridLayoutTest, AutoSpacingSpreadsTheLeftoverWidthAlsoBetweenRows)
{
    const auto widgets = children(4);
    layout->setCellSize(Size(30, 10));
    layout->setNumColumns(3);
    VKMLNodePtr style = VKMLDocument::parse("layout\n  auto-spacing: true\n", "/test.vkui")->children().front();
    layout->applyStyle(style);
    // Three cells of 30 leave 10 columns for two gaps, 5 each. The same 5 goes between the rows,
    // hence 15 for the second line.
    EXPECT_EQ(positions(widgets), (std::vector<Point>{{0, 0}, {35, 0}, {70, 0}, {0, 15}}));
}

TEST_F(UIGridLayoutTest, CentringShiftsTheGridAndAPartialLineTwice)
{
    const auto widgets = children(3);
    layout->setCellSize(Size(30, 10));
    layout->setNumColumns(2);
    layout->applyStyle(VKMLDocument::parse("layout\n  centered: true\n", "/test.vkui")->children().front());
    // Two cells take 60 of 100 columns, so the grid moves by 20. The last line holds one cell and
    // moves by a further (100 - 30) / 2 = 35, which gives 55.
    EXPECT_EQ(positions(widgets), (std::vector<Point>{{20, 0}, {50, 0}, {55, 10}}));
}

TEST_F(UIGridLayoutTest, TheLineLimitLeavesTheRestWhereTheyWere)
{
    // The limits are set before the children are added, so no earlier pass with other limits can
    // have moved the last two.
    layout->setNumColumns(3);
    layout->setNumLines(2);
    const auto widgets = children(8);
    EXPECT_EQ(widgets[5]->getPosition(), Point(32, 16));
    EXPECT_EQ(widgets[6]->getRect(), Rect(60, 200, 5, 5));
    EXPECT_EQ(widgets[7]->getRect(), Rect(60, 200, 5, 5));
}

TEST_F(UIGridLayoutTest, MarginsShrinkTheCellAndFitChildrenSizesTheParent)
{
    const auto widgets = children(5);
    widgets[0]->setMarginLeft(2);
    widgets[0]->setMarginBottom(3);
    layout->applyStyle(VKMLDocument::parse("layout\n  cell-height: 20\n  cell-spacing: 4\n  num-columns: 2\n  fit-children: true\n",
                                           "/test.vkui")
                           ->children()
                           .front());
    // The cell is 16 by 20. The left margin moves the child by 2 and narrows it to 14, and the
    // bottom margin cuts the height to 17.
    EXPECT_EQ(widgets[0]->getRect(), Rect(2, 0, 14, 17));
    pollEvents();
    // Five children in two columns need three lines, so two gaps count: 68.
    EXPECT_EQ(parent->getHeight(), (20 + 4) * 2 + 20);
}

TEST_F(UIGridLayoutTest, AWrongValueThrowsAfterTheKeysBeforeIt)
{
    const auto widgets = children(2);
    const VKMLNodePtr style = VKMLDocument::parse("layout\n  cell-width: 40\n  flow: often\n", "/test.vkui")->children().front();
    EXPECT_THROW(layout->applyStyle(style), stdext::exception);
    EXPECT_EQ(layout->getCellSize(), Size(40, 16));
    // The new width of 40 already reached the children when the bad flow value threw; the height
    // keeps its default of 16, which is why the second child is at row 16.
    EXPECT_EQ(widgets[1]->getRect(), Rect(0, 16, 40, 16));
}

} // namespace
