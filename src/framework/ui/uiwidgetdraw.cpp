/*
 * Queues a widget and its children into currentDrawQueue. draw notes the queue size on entry, lets
 * drawSelf and drawChildren append items, then applies opacity and rotation to the whole range
 * from that index, children included. Clips work on index ranges too, with a narrower one for the
 * children. drawChildren recurses through draw, so these effects nest.
 */
#include "uiwidget.h"
#include "uimanager.h"

#include <framework/graphics/drawqueue.h>

#include <algorithm>
#include <memory>

namespace {

// Puts the edges in order: left 10 and right 4 become 4 and 10.
Rect normalized(const Rect& r)
{
    Rect n;
    n.setCoords(std::min(r.left(), r.right()), std::min(r.top(), r.bottom()), std::max(r.left(), r.right()),
                std::max(r.top(), r.bottom()));
    return n;
}

// The common part of two rects; a null operand gives the other one. The result may be invalid.
Rect visibleIntersection(const Rect& a, const Rect& b)
{
    if(a.isNull())
        return b;
    if(b.isNull())
        return a;
    const Rect na = normalized(a), nb = normalized(b);
    Rect r;
    // Separate rects give crossed edges: 0 to 9 against 20 to 29 yields left 20 and right 9.
    // drawChildren relies on this to skip children out of view.
    r.setCoords(std::max(na.left(), nb.left()), std::max(na.top(), nb.top()), std::min(na.right(), nb.right()),
                std::min(na.bottom(), nb.bottom()));
    return r;
}

} // namespace

void UIWidget::draw(const Rect& visibleRect, Fw::DrawPane drawPane)
{
    if(!currentDrawQueue)
        return;
    DrawQueue& queue = *currentDrawQueue;
    const size_t start = queue.size();

    drawSelf(drawPane);
    if(m_clipping)
        queue.addClip(start, visibleRect);

    if(hasChildren()) {
        const size_t childStart = queue.size();
        drawChildren(visibleRect, drawPane);
        if(m_clipping)
            queue.addClip(childStart, visibleIntersection(visibleRect, getPaddingRect()));
    }

    // Children have already scaled their own items, so the factors multiply: 0.5 inside 0.5 gives
    // 0.25.
    if(m_opacity < 0.99f)
        for(size_t i = start; i < queue.size(); ++i)
            queue.items[i]->color.a *= m_opacity;

    if(m_rotation < -0.1f || m_rotation > 0.1f) {
        // Degrees to radians: 90 becomes about 1.5708.
        const auto angle = static_cast<float>(static_cast<double>(m_rotation) * 0.0174532925);
        const Point center((m_rect.left() + m_rect.right()) / 2, (m_rect.top() + m_rect.bottom()) / 2);
        if(queue.size() > start && angle != 0.0f)
            queue.conditions.push_back(std::make_unique<DrawQueueConditionRotation>(start, queue.size(), center, angle));
    }
}

void UIWidget::drawSelf(Fw::DrawPane drawPane)
{
    if(drawPane != Fw::ForegroundPane)
        return;
    if(m_backgroundColor.a > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);
}

void UIWidget::drawChildren(const Rect& visibleRect, Fw::DrawPane drawPane)
{
    // Loops over a copy, so a change to m_children while drawing does not disturb the iteration.
    for(const UIWidgetPtr& child : UIWidgetList(m_children)) {
        if(!child->isAutoDraw() || !child->isExplicitlyVisible() || !child->getRect().isValid() ||
           child->getOpacity() < 0.003f)
            continue;
        const Rect childVisibleRect = visibleIntersection(visibleRect, child->getRect());
        if(!childVisibleRect.isValid())
            continue;
        child->draw(childVisibleRect, drawPane);

        if(g_ui.isDrawingDebugBoxes() && drawPane == Fw::ForegroundPane)
            currentDrawQueue->addBoundingRect(child->getRect(), 1, Color(0.0f, 1.0f, 0.0f, 1.0f));
    }
}
