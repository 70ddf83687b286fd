/*
 * Tests the sample queue of a graph widget and the plot computed from it. Samples enter through
 * addValue, which may leave out small ones and drops the oldest beyond the capacity. plot() then
 * picks the newest that fit the width, derives a scale in steps of ten and turns them into points,
 * and drawSelf queues that line with a title and labels. Most tests read plot() directly, as it
 * needs no draw queue; the drawing tests compare the kinds and texts of the queued items.
 */
#include "widgettest.h"
#include "framework/ui/stylenode.h"

#include <client/ui/uigraph.h>

#include <climits>
#include <deque>

namespace {

class UIGraphTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        graph = UIGraph::create();
        graph->setRect(Rect(0, 0, 100, 100));
    }
    void TearDown() override
    {
        graph->destroy();
        graph = nullptr;
        WidgetTest::TearDown();
    }

    // Samples go in one by one, so trimming and the leaving out of small ones apply to each, as
    // they would over time.
    void add(std::initializer_list<int> values, bool ignoreSmall = false)
    {
        for(int value : values)
            graph->addValue(value, ignoreSmall);
    }
    std::deque<int> values() const { return graph->getValues(); }

    UIGraphPtr graph;
};

} // namespace

TEST_F(UIGraphTest, TheQueueKeepsTheNewestUpToTheCapacity)
{
    graph->setCapacity(3);
    add({1, 5, 9, 12});
    EXPECT_EQ(values(), (std::deque<int>{5, 9, 12}));

    // A smaller capacity trims only at the next sample.
    add({13, 14, 15});
    graph->setCapacity(2);
    EXPECT_EQ(values().size(), 3u);
    // One new sample removes two old ones here: 13 and 14 go, since the queue is cut until it fits
    // the capacity of 2.
    add({16});
    EXPECT_EQ(values(), (std::deque<int>{15, 16}));

    // A negative capacity widens to a huge one: nothing falls out.
    graph->setCapacity(-1);
    EXPECT_EQ(graph->getCapacity(), UINT64_MAX);
    for(int i = 0; i < 500; ++i)
        graph->addValue(i);
    // The two samples left from before plus the 500 new ones.
    EXPECT_EQ(values().size(), 502u);
}

TEST_F(UIGraphTest, RunsOfSmallSamplesKeepOneInEleven)
{
    // The 1 is small too, but it meets an empty queue and is therefore kept.
    add({1}, true);
    for(int i = 0; i < 10; ++i)
        graph->addValue(0, true);
    EXPECT_EQ(values(), (std::deque<int>{1})) << "ten small samples after a small one are left out";
    graph->addValue(0, true);
    EXPECT_EQ(values(), (std::deque<int>{1, 0})) << "the eleventh is kept";
    // 2 still counts as small. It is left out as the first of a new run, because keeping the
    // eleventh sample started the count again.
    graph->addValue(2, true);
    EXPECT_EQ(values().size(), 2u) << "the run restarted";

    add({3}, true);
    add({3}, true);
    EXPECT_EQ(values(), (std::deque<int>{1, 0, 3, 3})) << "samples above 2 are always kept";
    add({0, 0}, false);
    EXPECT_EQ(values().size(), 6u) << "without the flag every sample is kept";

    // After clear the queue is empty, so the next sample is kept.
    graph->clear();
    add({0}, true);
    EXPECT_EQ(values(), (std::deque<int>{0}));
}

// The expected ends follow integer division, which drops the fraction towards zero. The top is the
// largest sample / 10, plus 1, times 10: 25 gives 30, 10 gives 20 and -15 gives 0. The bottom is
// the smallest sample / 10, times 10: -25 gives -20 and -7 gives 0.
TEST_F(UIGraphTest, TheScaleRoundsOutwardsFromTheDrawnSamples)
{
    struct Case
    {
        std::initializer_list<int> samples;
        int64_t top, bottom;
    };
    for(const Case& c : {Case{{0, 25}, 30, 0}, Case{{-7, -3}, 10, 0}, Case{{-25, -15}, 0, -20}, Case{{10}, 20, 10}}) {
        // The graph is reused, and samples of the previous case would otherwise take part in the
        // scale.
        graph->clear();
        add(c.samples);
        const UIGraph::Plot plot = graph->plot();
        EXPECT_EQ(plot.top, c.top) << *c.samples.begin();
        EXPECT_EQ(plot.bottom, c.bottom) << *c.samples.begin();
    }
}

TEST_F(UIGraphTest, PointsAreTwoWidthsApartAndHigherForLargerValues)
{
    graph->setPadding(10); // padding rectangle (10, 10)-(89, 89)
    add({2, 7, 0});
    const UIGraph::Plot plot = graph->plot();
    // top 10, bottom 0, f = 80 / 10; y = (10 - v) * 8 + 11
    EXPECT_EQ(plot.points, (std::vector<Point>{Point(10, 75), Point(12, 35), Point(14, 91)}));

    // The step becomes 2 x 3 = 6 pixels, so the points lie at x 10, 16 and 22; the first stays on
    // the padding's left edge.
    graph->setLineWidth(3);
    EXPECT_EQ(graph->plot().points.front().x, 10);
    EXPECT_EQ(graph->plot().points.back().x, 22);
}

TEST_F(UIGraphTest, TheRoomDecidesHowManyOfTheNewestAreDrawn)
{
    for(int i = 0; i < 60; ++i)
        graph->addValue(i);
    // 100 px at width 1: 100 / 2 - 1 = 49 samples, the newest.
    UIGraph::Plot plot = graph->plot();
    ASSERT_EQ(plot.points.size(), 49u);
    EXPECT_EQ(plot.bottom, 10) << "the oldest drawn sample is 11";
    EXPECT_EQ(plot.top, 60);

    // Between 2w and 4w - 1 pixels: no room at all.
    graph->setLineWidth(30);
    // 100 / 60 - 1 is 0 in whole numbers, so not one sample is drawn.
    EXPECT_TRUE(graph->plot().points.empty());
    // Narrower than 2w: every sample, running past the edge.
    graph->setLineWidth(60);
    plot = graph->plot();
    // Here 100 / 120 - 1 is -1. A negative room does not limit the samples, and the last of the 60
    // lies 59 steps of 120 pixels from the left.
    ASSERT_EQ(plot.points.size(), 60u);
    EXPECT_EQ(plot.points.back().x, 2 * 59 * 60);
}

TEST_F(UIGraphTest, ADrawQueuesTheLineTitleAndLabels)
{
    graph->setTitle("ping");
    graph->setColor(Color::red);
    graph->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(kinds(), "") << "an empty graph draws neither title nor labels";

    // The newest sample, 8, gets its own label at the top right. The scale labels come from 8 and
    // -13 and read 10 and -10.
    add({4, -13, 8});
    graph->drawSelf(Fw::MapBackgroundPane);
    EXPECT_EQ(kinds(), "") << "only the foreground pane";
    graph->drawSelf(Fw::ForegroundPane);
    ASSERT_EQ(kinds(), "line text text text text");
    const auto* line = item<DrawQueueItemLine>(0);
    EXPECT_EQ(line->width, 1);
    EXPECT_EQ(line->color, Color::red);
    EXPECT_EQ(line->points.size(), 3u);
    const auto shown = texts();
    ASSERT_EQ(shown.size(), 4u);
    const Rect padding(0, 0, 100, 100);
    const std::vector<std::pair<std::string, int>> expected{
        {"ping", Fw::AlignTopCenter}, {"8", Fw::AlignTopRight}, {"10", Fw::AlignTopLeft}, {"-10", Fw::AlignBottomLeft}};
    for(size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].text, expected[i].first);
        EXPECT_EQ(shown[i].align, expected[i].second) << shown[i].text;
        EXPECT_EQ(shown[i].rect, padding) << shown[i].text;
        EXPECT_EQ(shown[i].color, Color::white) << shown[i].text;
    }

    // Items of earlier draws stay in the queue, so it is emptied before the kinds are compared
    // again.
    queue().items.clear();
    graph->setShowLabels(false);
    graph->setTitle("");
    graph->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(kinds(), "line");
}

TEST_F(UIGraphTest, OddWidthsAndHugeSamplesRunClean)
{
    add({1, 2});
    // Width 0 has no room: nothing beyond the widget's own parts.
    graph->setLineWidth(0);
    graph->setTitle("t");
    graph->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(kinds(), "");

    // A negative width refuses the line but keeps title and labels.
    graph->setLineWidth(-2);
    graph->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(kinds(), "text text text text");

    // The scale of the largest samples needs more than 32 bits.
    queue().items.clear();
    graph->setLineWidth(1);
    graph->clear();
    add({INT_MAX, INT_MIN});
    const UIGraph::Plot plot = graph->plot();
    // 2147483647 / 10 + 1 is 214748365, and ten times that is 3 above INT_MAX.
    EXPECT_EQ(plot.top, 2147483650);
    EXPECT_EQ(plot.bottom, -2147483640);
    // The largest sample is 3 below the top, which over a span of 4294967290 on 100 pixels is less
    // than one pixel; the fixed offset of 1 remains. The smallest lies a full 100 pixels further
    // down.
    EXPECT_EQ(plot.points.front().y, 1) << "the largest lies at the top";
    EXPECT_EQ(plot.points.back().y, 101);
    graph->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(kinds(), "line text text text text");
    EXPECT_EQ(texts()[2].text, "2147483650");

    // A huge width on a narrow rectangle draws every sample far to the right.
    graph->setLineWidth(INT_MAX);
    // Twice INT_MAX does not fit an int, so the number of points is checked and not their x.
    EXPECT_EQ(graph->plot().points.size(), 2u);
}

TEST_F(UIGraphTest, StyleKeys)
{
    graph->setStyleFromNode(styleNode("UIGraph\n  line-width: 3\n  capacity: -5\n  title: \"frame time\"\n  show-labels: false\n"));
    EXPECT_EQ(graph->getLineWidth(), 3);
    // The negative number is converted modulo 2^64, as with setCapacity(-1), and so acts as a huge
    // capacity.
    EXPECT_EQ(graph->getCapacity(), uint64_t(-5));
    EXPECT_EQ(graph->getTitle(), "frame time");
    EXPECT_FALSE(graph->isShowingLabels());
}
