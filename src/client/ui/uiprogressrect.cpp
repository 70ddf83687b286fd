/*
 * Draws a progress sweep by covering what remains with up to five triangles that share the padding
 * rectangle's centre. setPercent keeps the stored value within range, and drawSelf compares it
 * with the table of triangles: finished ones are skipped, the current one shrinks and later ones
 * are drawn whole. Image, border, icon and text go on top of them.
 */
#include "uiprogressrect.h"

#include <framework/graphics/drawqueue.h>

#include <algorithm>
#include <array>

namespace {

// The padding rectangle's edges (inclusive) and centre.
struct Frame
{
    int L, T, R, B, cx, cy;
};

// One of the five triangles: drawn while the percent is below `until`; the
// point moves `steps` whole percents from where the triangle starts.
struct Sweep
{
    float until;
    double from;
    Point (*moving)(const Frame& f, int steps);
    Point (*fixed)(const Frame& f);
};

int trunc(double v) { return int(v); }

// The stretches cover 12.5, 25, 25, 25 and 12.5 percent, so a step moves 0.08 of half a side or
// 0.04 of a whole one. R and B are inclusive, which is why the corners there lie at R + 1 and B +
// 1.
const std::array<Sweep, 5> sweeps{{
    {12.5f, 0.0, [](const Frame& f, int n) { return Point(f.cx + trunc(0.08 * (((f.R - f.L) - (f.R - f.L) / 2) * n)), f.T); },
     [](const Frame& f) { return Point(f.R + 1, f.T); }},
    {37.5f, 12.5, [](const Frame& f, int n) { return Point(f.R + 1, f.T + trunc(0.04 * ((f.B - f.T) * n))); },
     [](const Frame& f) { return Point(f.R + 1, f.B + 1); }},
    {62.5f, 37.5, [](const Frame& f, int n) { return Point(f.R + 1 - trunc(0.04 * ((f.R - f.L) * n)), f.B + 1); },
     [](const Frame& f) { return Point(f.L, f.B + 1); }},
    {87.5f, 62.5, [](const Frame& f, int n) { return Point(f.L, f.B + 1 - trunc(0.04 * ((f.B - f.T) * n))); },
     [](const Frame& f) { return Point(f.L, f.T); }},
    {100.0f, 87.5, [](const Frame& f, int n) { return Point(f.L + trunc(0.08 * (((f.R - f.L) / 2) * n)), f.T); },
     [](const Frame& f) { return Point(f.cx, f.T); }},
}};

} // namespace

void UIProgressRect::setPercent(float percent)
{
    // Written so that NaN, which fails every comparison, becomes 100.
    const float atMost = percent < 100.0f ? percent : 100.0f;
    m_percent = atMost > 0.0f ? atMost : 0.0f;
}

void UIProgressRect::drawSelf(Fw::DrawPane drawPane)
{
    if(drawPane != Fw::ForegroundPane || !currentDrawQueue)
        return;
    const Rect padding = getPaddingRect();
    Frame f{padding.left(), padding.top(), padding.right(), padding.bottom(), 0, 0};
    f.cx = (f.L + f.R) / 2;
    f.cy = (f.T + f.B) / 2;
    const Point centre(f.cx, f.cy);
    for(const Sweep& sweep : sweeps) {
        if(!(m_percent < sweep.until))
            continue;
        // At 50 percent the third triangle gets int(50 - 37.5) = 12 steps, so its point is 0.48 of
        // the way along the bottom; the fourth would get -12, which becomes 0 and leaves it whole.
        const int steps = std::max(0, int(double(m_percent) - sweep.from));
        currentDrawQueue->addFilledTriangle(centre, sweep.fixed(f), sweep.moving(f, steps), m_backgroundColor);
    }
    drawImage(m_rect);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIProgressRect::onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const VKMLNodePtr& node : styleNode->children())
        if(node && node->tag() == "percent")
            setPercent(node->value<float>());
}
