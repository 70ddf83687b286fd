#pragma once

#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// A named, bounded history of integer samples drawn as a small line graph.
// Samples may come from any thread; drawing is for the main thread.
class StatGraph
{
public:
    // Widths below this draw nothing.
    static constexpr int MinDrawWidth = 50;

    explicit StatGraph(const std::string& name);
    StatGraph(const StatGraph&) = delete;
    StatGraph& operator=(const StatGraph&) = delete;

    // With thin set, a run of small values after a small value keeps only one in eleven.
    void addValue(int value, bool thin = false);
    void draw(const Rect& rect);

    // What draw shows in a rect: the newest `count` values as points, and the
    // axis labels. Empty when the rect is too narrow or there are no values.
    struct Plot
    {
        int count = 0;
        int newest = 0;
        int64_t minLabel = 0;
        int64_t maxLabel = 0;
        std::vector<PointF> points;
    };
    Plot plot(const Rect& rect);

    const std::string& getName() const { return m_name; }
    std::deque<int> getValues();

private:
    std::string m_name;
    size_t m_capacity = 100;
    uint64_t m_skipCount = 0;
    std::deque<int> m_values;
    std::mutex m_mutex;
};

enum FrameStat {
    FrameStatTotalFrameTime = 0,
    FrameStatCpuRenderTime,
    FrameStatGpuCalls,
    FrameStatGpuDraws,
    FrameStatProcessingPollTime,
    FrameStatGraphicsPollTime,
    FrameStatDispatcherEvents,
    FrameStatGraphicsEvents,
    FrameStatLatency,
    FrameStatCount
};

extern std::array<StatGraph, FrameStatCount> frameStatGraphs;

// Feeds the event counts of g_dispatcher's and graphicsDispatcher's polls into their graphs.
void recordDispatcherEventCounts();
// The rect of each graph on a screen of that height, in index order.
std::vector<Rect> frameStatGraphRects(int screenHeight);
// Draws every graph while the debugRender switch is on. Main thread only.
void drawFrameStatGraphs();
