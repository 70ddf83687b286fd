#pragma once

#include <client/things/position.h>

#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uiwidget.h>

class UIMapAnchorLayout;
using UIMapAnchorLayoutPtr = stdext::shared_object_ptr<UIMapAnchorLayout>;

// The anchor layout of a minimap: children may also be pinned to map positions.
class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    explicit UIMapAnchorLayout(UIWidgetPtr parentWidget) : UIAnchorLayout(std::move(parentWidget)) {}

    // Ties the widget's edge to an edge of the position's square, replacing
    // its anchor on that edge; a null widget is ignored.
    void addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& position,
                           Fw::AnchorEdge hookedEdge);
};
