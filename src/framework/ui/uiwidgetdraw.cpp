#include "uiwidget.h"

void UIWidget::draw(const Rect& visibleRect, Fw::DrawPane drawPane)
{
    drawSelf(drawPane);
    if(hasChildren())
        drawChildren(visibleRect, drawPane);
}

void UIWidget::drawSelf(Fw::DrawPane) {}

void UIWidget::drawChildren(const Rect& visibleRect, Fw::DrawPane drawPane)
{
    for(const UIWidgetPtr& child : UIWidgetList(m_children)) {
        if(!child->isAutoDraw() || !child->isExplicitlyVisible() || !child->getRect().isValid())
            continue;
        const Rect childVisibleRect = visibleRect.intersection(child->getRect());
        if(childVisibleRect.isValid())
            child->draw(childVisibleRect, drawPane);
    }
}
