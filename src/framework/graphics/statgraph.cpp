/*
 * Keeps short histories of frame statistics and draws them as line graphs over the screen. Values
 * enter through addValue, directly or from the dispatchers' event count sinks, and plot turns the
 * newest of them into points and axis labels that draw paints. Each graph's mutex guards its
 * values and skip count, so recording can run beside drawing. drawFrameStatGraphs pairs graphs
 * with rects by index.
 */
#include "statgraph.h"

#include "fontmanager.h"
#include "painter.h"
#include "smallsamples.h"
#include "textrendercache.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>

#include <algorithm>

// The order must match the FrameStat enum, which indexes this array. A StatGraph can't be copied
// and has no default constructor, so each one is built in place and a missing entry fails to
// compile.
std::array<StatGraph, FrameStatCount> frameStatGraphs = {
    StatGraph("Total frame time"),     StatGraph("CPU render time"),   StatGraph("GPU calls"),
    StatGraph("GPU draws"),            StatGraph("Processing poll time"), StatGraph("Graphics poll time"),
    StatGraph("Dispatcher events"),    StatGraph("Graphics events"),   StatGraph("Latency"),
};

StatGraph::StatGraph(const std::string& name) : m_name(name) {}

void StatGraph::addValue(int value, bool thin)
{
    std::lock_guard lock(m_mutex);
    // An unthinned value ends the current run. With thin set, a 1 followed by eleven more 1s
    // stores the first, skips ten and stores the last.
    if(!thin)
        m_skipCount = 0;
    else if(smallsamples::skip(m_values, value, m_skipCount))
        return;
    m_values.push_back(value);
    // Values are added one at a time, so dropping one is enough to stay within the capacity.
    if(m_values.size() > m_capacity)
        m_values.pop_front();
}

std::deque<int> StatGraph::getValues()
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

StatGraph::Plot StatGraph::plot(const Rect& rect)
{
    Plot plot;
    const int64_t width = rect.width();
    if(width < MinDrawWidth)
        return plot;

    std::lock_guard lock(m_mutex);
    // Points stand two pixels apart with a small margin: a width of 200 shows at most 98 values,
    // the last at left + 196.
    plot.count = int(std::min<int64_t>(width / 2 - 2, int64_t(m_values.size())));
    if(plot.count == 0)
        return plot;

    const auto first = m_values.end() - plot.count;
    int64_t maximum = -16777215, minimum = 16777215;
    for(auto it = first; it != m_values.end(); ++it) {
        maximum = std::max<int64_t>(maximum, *it);
        minimum = std::min<int64_t>(minimum, *it);
    }
    // Division truncates toward zero, so the top label is always above the maximum.
    plot.minLabel = minimum / 10 * 10;
    // A maximum of 37 gives 40 and one of 40 gives 50. The labels thus differ by at least 10, even
    // when all values are equal.
    plot.maxLabel = (maximum / 10 + 1) * 10;
    plot.newest = m_values.back();

    // Stretches the label range over the height left below the title. With top 30, bottom 89 and
    // labels 30 and 40, one unit is 3.9 pixels, so the value 37 lands at 48 + 3 * 3.9 = 59.7.
    const float scale = float(int64_t(rect.bottom()) - rect.top() - 20) / float(std::max<int64_t>(plot.maxLabel - plot.minLabel, 1));
    plot.points.reserve(size_t(plot.count));
    int k = 0;
    for(auto it = first; it != m_values.end(); ++it, ++k)
        plot.points.emplace_back(float(rect.left() + 2 + 2 * k), float(rect.top() + 18) + float(plot.maxLabel - *it) * scale);
    return plot;
}

void StatGraph::draw(const Rect& rect)
{
    if(rect.width() < MinDrawWidth)
        return;
    Painter& painter = *currentPainter;
    const float x1 = float(rect.left()), y1 = float(rect.top()), x2 = float(rect.right()), y2 = float(rect.bottom());
    // The 17 rows above the frame hold the title.
    const float border[] = {x1, y1 + 17, x2, y1 + 17, x2, y2, x1, y2, x1, y1 + 17};
    // Five points, because the first corner is repeated to close the frame.
    painter.drawLine(border, 5, 1);

    const BitmapFontPtr font = g_fonts.getDefaultFont();
    TextRenderCache::addAndDraw(rect, m_name, font, Fw::AlignTopLeft, "");

    // Taken once, so the labels and the line show the same values even if another thread adds one
    // meanwhile.
    const Plot shown = plot(rect);
    if(shown.count > 0) {
        TextRenderCache::addAndDraw(rect, std::to_string(shown.newest), font, Fw::AlignTopRight, "");
        TextRenderCache::addAndDraw(Rect(rect.left() + 1, rect.top() + 17, 50, 15), std::to_string(shown.maxLabel), font,
                                    Fw::AlignTopLeft, "");
        TextRenderCache::addAndDraw(Rect(rect.left() + 1, rect.bottom() - 14, 50, 15), std::to_string(shown.minLabel), font,
                                    Fw::AlignTopLeft, "");
    }

    painter.setColor(Color::white);
    if(shown.count == 0)
        return;
    std::vector<float> line;
    line.reserve(shown.points.size() * 2);
    for(const PointF& point : shown.points) {
        line.push_back(point.x);
        line.push_back(point.y);
    }
    painter.drawLine(line.data(), shown.count, 1);
}

void recordDispatcherEventCounts()
{
    // Both sinks thin their counts, so long stretches of nearly idle polls don't push busier ones
    // out of the history.
    g_dispatcher.setEventCountSink([](int count) { frameStatGraphs[FrameStatDispatcherEvents].addValue(count, true); });
    graphicsDispatcher.setEventCountSink([](int count) { frameStatGraphs[FrameStatGraphicsEvents].addValue(count, true); });
}

std::vector<Rect> frameStatGraphRects(int screenHeight)
{
    std::vector<Rect> rects;
    int left = 60, top = 30;
    for(int i = 0; i < FrameStatCount; ++i) {
        rects.emplace_back(left, top, 200, 60);
        top += 70;
        // Tested after placing a graph, so each column holds at least one. At a height of 600 the
        // first column takes eight, with tops from 30 to 520, and the ninth starts the next column
        // at left 280.
        if(top + 70 > screenHeight) {
            top = 30;
            left += 220;
        }
    }
    return rects;
}

void drawFrameStatGraphs()
{
    if(!g_extras.debugRender || !currentPainter)
        return;
    const std::vector<Rect> rects = frameStatGraphRects(currentPainter->getResolution().height());
    for(size_t i = 0; i < rects.size(); ++i)
        frameStatGraphs[i].draw(rects[i]);
}
