#pragma once

#include <client/things/position.h>

#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uiwidget.h>

// An edge of a minimap's child tied to an edge of the square a map position
// covers on that minimap.
class UIPositionAnchor : public UIAnchor
{
public:
    UIPositionAnchor(Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
        : UIAnchor(anchoredEdge, std::string(), hookedEdge), m_hookedPosition(hookedPosition) {}

    // The minimap that owns the layout.
    UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) override;
    // The hooked edge of the position's square; 0 for an invalid square, any
    // other edge, or a hooked widget that is no minimap.
    int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) override;

    const Position& getHookedPosition() const { return m_hookedPosition; }

private:
    Position m_hookedPosition;
};
