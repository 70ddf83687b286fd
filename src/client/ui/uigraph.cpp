#include "uigraph.h"

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/smallsamples.h>

#include <algorithm>
#include <climits>

namespace {

// Towards zero, held to the int range (a line running far past the rectangle).
int toInt(double v)
{
    return int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

} // namespace

void UIGraph::addValue(int value, bool ignoreSmallValues)
{
    if(ignoreSmallValues && smallsamples::skip(m_values, value, m_skipped))
        return;
    m_values.push_back(value);
    while(m_values.size() > m_capacity)
        m_values.pop_front();
}

UIGraph::Plot UIGraph::plot() const
{
    Plot plot;
    const Rect padding = getPaddingRect();
    const int64_t L = padding.left(), T = padding.top(), R = padding.right(), B = padding.bottom();
    const int64_t w = m_lineWidth;
    if(w == 0)
        return plot;
    const int64_t k = (R - L + 1) / (2 * w) - 1;
    const uint64_t count = m_values.size();
    const uint64_t n = std::min(uint64_t(k), count);
    if(n == 0)
        return plot;

    const auto first = m_values.end() - int64_t(n);
    const auto [lo, hi] = std::minmax_element(first, m_values.end());
    plot.top = (int64_t(*hi) / 10 + 1) * 10;
    plot.bottom = int64_t(*lo) / 10 * 10;
    const float f = float(B - T + 1) / float(plot.top - plot.bottom);

    plot.points.reserve(n);
    int64_t i = 0;
    for(auto it = first; it != m_values.end(); ++it, ++i) {
        const int x = toInt(double(float(2 * i * w) + float(L)));
        const int y = toInt(double(float(plot.top - *it) * f) + (double(T) + 1.0));
        plot.points.emplace_back(x, y);
    }
    return plot;
}

void UIGraph::drawSelf(Fw::DrawPane drawPane)
{
    if(drawPane != Fw::ForegroundPane || !currentDrawQueue)
        return;
    UIWidget::drawSelf(drawPane);
    const Plot shown = plot();
    if(shown.points.empty())
        return;

    DrawQueue& queue = *currentDrawQueue;
    queue.addLine(shown.points, m_lineWidth, m_color);
    const Rect padding = getPaddingRect();
    if(!m_title.empty())
        queue.addText(m_font, m_title, padding, Fw::AlignTopCenter, Color::white, false, "");
    if(m_showLabels) {
        queue.addText(m_font, std::to_string(m_values.back()), padding, Fw::AlignTopRight, Color::white, false, "");
        queue.addText(m_font, std::to_string(shown.top), padding, Fw::AlignTopLeft, Color::white, false, "");
        queue.addText(m_font, std::to_string(shown.bottom), padding, Fw::AlignBottomLeft, Color::white, false, "");
    }
}

void UIGraph::onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const VKMLNodePtr& node : styleNode->children()) {
        if(!node)
            continue;
        const std::string& tag = node->tag();
        if(tag == "line-width")
            setLineWidth(node->value<int>());
        else if(tag == "capacity")
            setCapacity(node->value<int>());
        else if(tag == "title")
            setTitle(node->value<std::string>());
        else if(tag == "show-labels")
            setShowLabels(node->value<bool>());
    }
}
