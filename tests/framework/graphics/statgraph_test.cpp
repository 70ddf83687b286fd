/*
 * Checks how StatGraph stores and lays out values, and how the frame graphs are placed and fed.
 * addValue keeps a limited history, from which plot takes the newest values that fit the width and
 * turns them into labels and points. The last test works on the global graphs and dispatchers, so
 * it takes the event count sinks out again at the end.
 */
#include <framework/core/eventdispatcher.h>
#include <framework/graphics/statgraph.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

std::vector<int> valuesOf(StatGraph& graph)
{
    const std::deque<int> values = graph.getValues();
    return {values.begin(), values.end()};
}

TEST(StatGraph, ThinningKeepsOneInElevenOfARunOfSmallValues)
{
    StatGraph graph("g");
    // Thinning drops small values, here 0 to 2, that follow another small one; 3 already counts as
    // large. After the stored 1, ten zeros are dropped and the eleventh is kept.
    graph.addValue(1, true);
    for(int i = 0; i < 10; ++i)
        graph.addValue(0, true);
    EXPECT_EQ(valuesOf(graph), std::vector<int>({1}));
    graph.addValue(0, true);
    EXPECT_EQ(valuesOf(graph), std::vector<int>({1, 0}));
    // The count starts again after a stored value.
    for(int i = 0; i < 10; ++i)
        graph.addValue(2, true);
    EXPECT_EQ(valuesOf(graph).size(), 2u);

    // Large values, unthinned adds and the first value are always kept; a large value resets the count.
    StatGraph other("h");
    other.addValue(0, true);
    other.addValue(5, true);
    other.addValue(0, true);
    other.addValue(0, false);
    other.addValue(3, true);
    EXPECT_EQ(valuesOf(other), std::vector<int>({0, 5, 0, 0, 3}));
    // The first 1 is stored because it follows the large 3. The other eight and the 0 after them
    // make nine drops, still within the ten allowed.
    for(int i = 0; i < 9; ++i)
        other.addValue(1, true);
    other.addValue(0, true);
    EXPECT_EQ(valuesOf(other), std::vector<int>({0, 5, 0, 0, 3, 1}));
}

TEST(StatGraph, KeepsTheNewestHundredValues)
{
    StatGraph graph("g");
    for(int i = 1; i <= 101; ++i)
        graph.addValue(i);
    const std::vector<int> values = valuesOf(graph);
    ASSERT_EQ(values.size(), 100u);
    EXPECT_EQ(values.front(), 2);
    EXPECT_EQ(values.back(), 101);
}

TEST(StatGraph, NarrowRectsShowNothingAndWidthBoundsTheValuesShown)
{
    StatGraph graph("g");
    for(int i = 0; i < 60; ++i)
        graph.addValue(i * 10);
    EXPECT_EQ(graph.plot(Rect(0, 0, 49, 60)).count, 0);
    const StatGraph::Plot plot = graph.plot(Rect(0, 0, 50, 60));
    // The 23 newest values are 370 to 590. The labels come from these alone, not from the 0 at the
    // start.
    ASSERT_EQ(plot.count, 23);
    EXPECT_EQ(plot.newest, 590);
    EXPECT_EQ(plot.minLabel, 370);
    EXPECT_EQ(plot.maxLabel, 600);
    EXPECT_EQ(graph.plot(Rect(0, 0, 200, 60)).count, 60);

    StatGraph empty("e");
    EXPECT_EQ(empty.plot(Rect(0, 0, 200, 60)).count, 0);
}

TEST(StatGraph, LabelsAndPointHeights)
{
    struct Case
    {
        std::vector<int> values;
        int64_t minLabel, maxLabel;
    };
    // The lower label cuts the last digit towards zero; the upper one does the same and adds 10,
    // so -12 gives -10 + 10 = 0 and 20 gives 30. The largest int gives 2147483650, which needs the
    // 64-bit labels.
    const std::vector<Case> cases = {
        {{7, 7, 7}, 0, 10},
        {{10, 20}, 10, 30},
        {{-15, 3}, -10, 10},
        {{-15, -12}, -10, 0},
        {{0}, 0, 10},
        {{2147483647, -2147483647 - 1}, -2147483640, 2147483650},
    };
    for(const Case& c : cases) {
        StatGraph graph("g");
        for(int value : c.values)
            graph.addValue(value);
        const StatGraph::Plot plot = graph.plot(Rect(60, 30, 200, 60));
        EXPECT_EQ(plot.minLabel, c.minLabel) << c.values.front();
        EXPECT_EQ(plot.maxLabel, c.maxLabel) << c.values.front();
    }

    // Rect (60, 30)-(259, 90): y2 - y1 - 20 is 40.
    StatGraph graph("g");
    // The 10 makes the upper label 20, not 10. Points start two pixels right of the rect's left
    // edge and move on by two a value.
    for(int value : {7, 7, 0, 10})
        graph.addValue(value);
    const StatGraph::Plot plot = graph.plot(Rect(60, 30, 200, 61));
    ASSERT_EQ(plot.points.size(), 4u);
    // Labels 0 and 20 over 40 rows: 2 rows a unit, counted down from y 48.
    EXPECT_EQ(plot.points[0], PointF(62, 48 + 13 * 2));
    EXPECT_EQ(plot.points[1], PointF(64, 48 + 13 * 2));
    EXPECT_EQ(plot.points[2], PointF(66, 48 + 20 * 2));
    EXPECT_EQ(plot.points[3], PointF(68, 48 + 10 * 2));
}

TEST(StatGraph, ValuesFromManyThreadsAreAllCounted)
{
    StatGraph graph("g");
    std::vector<std::thread> threads;
    for(int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for(int i = 0; i < 1000; ++i)
                graph.addValue(50);
        });
    for(std::thread& thread : threads)
        thread.join();
    // All 4000 values are equal, so the order of the threads does not matter; the history limit
    // leaves 100.
    EXPECT_EQ(graph.getValues().size(), 100u);
}

TEST(FrameStatGraphs, NamesPlacementAndDispatcherCounts)
{
    const char* names[] = {"Total frame time",  "CPU render time",   "GPU calls",
                           "GPU draws",         "Processing poll time", "Graphics poll time",
                           "Dispatcher events", "Graphics events",   "Latency"};
    for(int i = 0; i < FrameStatCount; ++i)
        EXPECT_EQ(frameStatGraphs[size_t(i)].getName(), names[i]);

    // Six fit under 480 rows; the seventh starts the next column.
    const std::vector<Rect> rects = frameStatGraphRects(480);
    ASSERT_EQ(rects.size(), 9u);
    EXPECT_EQ(rects[0], Rect(Point(60, 30), Point(259, 89)));
    EXPECT_EQ(rects[5], Rect(60, 380, 200, 60));
    EXPECT_EQ(rects[6], Rect(280, 30, 200, 60));
    EXPECT_EQ(rects[8], Rect(280, 170, 200, 60));

    recordDispatcherEventCounts();
    StatGraph& graph = frameStatGraphs[FrameStatGraphicsEvents];
    // The graph is global and may hold values already. One poll adds a single value, the number of
    // events, not one value per event.
    const size_t before = graph.getValues().size();
    for(int i = 0; i < 3; ++i)
        graphicsDispatcher.addEvent("e", [] {});
    graphicsDispatcher.poll();
    ASSERT_EQ(graph.getValues().size(), before + 1);
    EXPECT_EQ(graph.getValues().back(), 3);
    graphicsDispatcher.setEventCountSink(nullptr);
    g_dispatcher.setEventCountSink(nullptr);
}

} // namespace
