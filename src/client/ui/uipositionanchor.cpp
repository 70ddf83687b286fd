/*
 * Turns a map position into a pixel coordinate for the layout: the parent serves as the hooked
 * widget, and if it is a minimap, one edge or centre line of the position's current tile rectangle
 * is read from it.
 */
#include "uipositionanchor.h"

#include "uiminimap.h"

UIWidgetPtr UIPositionAnchor::getHookedWidget(const UIWidgetPtr& /*widget*/, const UIWidgetPtr& parentWidget)
{
    return parentWidget;
}

int UIPositionAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& /*parentWidget*/)
{
    auto* minimap = dynamic_cast<UIMinimap*>(hookedWidget.get());
    if(!minimap)
        return 0;
    const Rect r = minimap->getTileRect(m_hookedPosition);
    if(!r.isValid())
        return 0;
    switch(m_hookedEdge) {
    case Fw::AnchorTop:
        return r.top();
    case Fw::AnchorBottom:
        return r.bottom();
    case Fw::AnchorLeft:
        return r.left();
    case Fw::AnchorRight:
        return r.right();
    case Fw::AnchorVerticalCenter:
        // Top 10 and bottom 21 give 10 + 11 / 2 = 15.
        return r.top() + (r.bottom() - r.top()) / 2;
    case Fw::AnchorHorizontalCenter:
        return r.left() + (r.right() - r.left()) / 2;
    default:
        return 0;
    }
}
