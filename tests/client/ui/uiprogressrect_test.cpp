/*
 * Draws a progress rectangle at chosen percentages and compares the triangles it queues with
 * expected ones. The sweep runs clockwise from the middle of the top edge, and the part not yet
 * reached stays filled. A fixture helper sets the percent, draws the foreground pane and turns
 * each fill's six floats into three points; the whole triangles are named constants, and the cut
 * one is worked out by hand. Further tests hold the percent to its range and check the order of
 * fill, border and text.
 */
#include "widgettest.h"
#include "framework/ui/stylenode.h"

#include <client/ui/uiprogressrect.h>

namespace {

using Triangle = std::array<Point, 3>;

class UIProgressRectTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        rect = UIProgressRect::create();
        rect->setRect(Rect(0, 0, 100, 100)); // padding rectangle 0..99
        rect->setBackgroundColor(Color::blue);
    }
    void TearDown() override
    {
        rect->destroy();
        rect = nullptr;
        WidgetTest::TearDown();
    }

    std::vector<Triangle> triangles(float percent)
    {
        // Items pile up in the queue between draws, so it is emptied first and the result covers
        // this percent alone.
        queue().items.clear();
        rect->setPercent(percent);
        rect->drawSelf(Fw::ForegroundPane);
        std::vector<Triangle> out;
        for(const auto& queued : queue().items) {
            const auto* fill = dynamic_cast<const DrawQueueItemFillCoords*>(queued.get());
            if(!fill)
                continue;
            EXPECT_EQ(fill->color, Color::blue);
            const VertexArray& v = *fill->coords.vertices();
            EXPECT_EQ(v.floatCount(), 6u);
            const float* f = v.vertices();
            out.push_back({Point(int(f[0]), int(f[1])), Point(int(f[2]), int(f[3])), Point(int(f[4]), int(f[5]))});
        }
        return out;
    }

    UIProgressRectPtr rect;
};

// The middle of 0..99 in whole pixels is 99 / 2 = 49, while the far edges of the triangles lie at
// 100, one past the last pixel.
const Point C(49, 49);
// The triangles of an untouched sweep, clockwise from the top's right half.
const Triangle TopRight{C, Point(100, 0), Point(49, 0)};
const Triangle Right{C, Point(100, 100), Point(100, 0)};
const Triangle Bottom{C, Point(0, 100), Point(100, 100)};
const Triangle Left{C, Point(0, 0), Point(0, 100)};
const Triangle TopLeft{C, Point(49, 0), Point(0, 0)};

} // namespace

TEST_F(UIProgressRectTest, TheSweepLeavesTheUnreachedPartCovered)
{
    struct Case
    {
        float percent;
        std::vector<Triangle> expected;
    };
    // Each half of the top takes 12.5 percent and each other side 25. At 12.5 the first triangle
    // is therefore gone, and at 50 the bottom one is half swept, with its moving corner at 100 -
    // 47 = 53.
    const std::vector<Case> cases{
        {0.0f, {TopRight, Right, Bottom, Left, TopLeft}},
        // 49 + trunc(0.08 x (50 x 5))
        {5.0f, {{C, Point(100, 0), Point(69, 0)}, Right, Bottom, Left, TopLeft}},
        {12.5f, {Right, Bottom, Left, TopLeft}},
        // 0 + trunc(0.04 x (99 x 12)) = 47
        {25.0f, {{C, Point(100, 100), Point(100, 47)}, Bottom, Left, TopLeft}},
        {50.0f, {{C, Point(0, 100), Point(53, 100)}, Left, TopLeft}},
        {75.0f, {{C, Point(0, 0), Point(0, 53)}, TopLeft}},
        // 0 + trunc(0.08 x (49 x 2))
        {90.0f, {{C, Point(49, 0), Point(7, 0)}}},
        {100.0f, {}},
    };
    for(const Case& c : cases)
        EXPECT_EQ(triangles(c.percent), c.expected) << c.percent;
}

TEST_F(UIProgressRectTest, PercentIsHeldWithinRange)
{
    rect->setPercent(150.0f);
    EXPECT_EQ(rect->getPercent(), 100.0f);
    rect->setPercent(-3.0f);
    EXPECT_EQ(rect->getPercent(), 0.0f);
    rect->setStyleFromNode(styleNode("UIProgressRect\n  percent: 42.5\n"));
    EXPECT_EQ(rect->getPercent(), 42.5f);
    // The style key passes through the same limits as setPercent, so 400 ends at 100.
    rect->setStyleFromNode(styleNode("UIProgressRect\n  percent: 400\n"));
    EXPECT_EQ(rect->getPercent(), 100.0f);
}

TEST_F(UIProgressRectTest, NoBackgroundAndTheBorderBeforeTheText)
{
    rect->setBorderWidth(1);
    rect->setText("x");
    // At 90 percent a single triangle is left, which accounts for the one fill in the list.
    rect->setPercent(90.0f);
    rect->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(kinds(), "fill rect rect rect rect text") << "the triangle, the border, the text";

    queue().items.clear();
    rect->drawSelf(Fw::MapForegroundPane);
    EXPECT_EQ(kinds(), "");
}
