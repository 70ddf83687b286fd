#pragma once

#include "uimapanchorlayout.h"

#include <client/things/position.h>

#include <framework/ui/uiwidget.h>

#include <initializer_list>
#include <string>
#include <utility>

class UIMinimap;
using UIMinimapPtr = stdext::shared_object_ptr<UIMinimap>;

// Shows the minimap manager's current minimap around a camera position.
// Zoom levels run -3..2 while the HD minimap is shown and 0..5 otherwise;
// the scale is 2 to the power of the zoom. Children can be pinned to map
// positions through the widget's map anchor layout.
class UIMinimap : public UIWidget
{
public:
    UIMinimap();
    ~UIMinimap() override = default;

    static UIMinimapPtr create() { return stdext::make_shared_object<UIMinimap>(); }

    void drawSelf(Fw::DrawPane drawPane) override;

    bool zoomIn() { return setZoom(getZoom() + 1, false); }
    bool zoomOut() { return setZoom(getZoom() - 1, false); }
    // Switches the shown minimap between casual and HD, then sets the camera
    // again and the zoom of the kind now shown (3 lower in HD), forced; with
    // nothing to switch to, the zoom plus 3 is offered all the same.
    void toggleType();
    // False outside the mode's range; an unchanged zoom without force does nothing.
    bool setZoom(int zoom, bool force);
    void setMixZoom(int minZoom) { m_minZoom = minZoom; }
    void setMaxZoom(int maxZoom) { m_maxZoom = maxZoom; }
    // Clamped by the shown minimap; invalid without one.
    void setCameraPosition(const Position& position);
    bool floorUp();
    bool floorDown();

    Position getTilePosition(const Point& point);
    Rect getTileRect(const Position& position);
    Position getCameraPosition() const { return m_cameraPosition; }
    int getMinZoom() const;
    int getMaxZoom() const;
    int getZoom() const { return hdMode() ? m_hdZoom : m_zoom; }
    float getScale() const { return m_scale; }
    void setShader(const std::string& shader) { m_shader = shader; }
    const std::string& getShader() const { return m_shader; }

    // Position anchors; nothing is added (and an error is logged) while a script
    // has removed the layout or installed one of another kind.
    void anchorPosition(const UIWidgetPtr& child, Fw::AnchorEdge anchoredEdge, const Position& position,
                        Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& child, const Position& position);
    void centerInPosition(const UIWidgetPtr& child, const Position& position);

protected:
    void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode) override;
    virtual void onZoomChange(int newZoom, int oldZoom);
    virtual void onCameraPositionChange(const Position& newPosition, const Position& oldPosition);

private:
    static bool hdMode();
    UIMapAnchorLayoutPtr mapLayout() const;
    // The (anchored, hooked) edge pairs, in order, for the child and the position.
    void addPositionAnchors(const UIWidgetPtr& child, const Position& position,
                            std::initializer_list<std::pair<Fw::AnchorEdge, Fw::AnchorEdge>> edges);
    void updateLayoutNow();

    Position m_cameraPosition;
    float m_scale = 1.0f;
    int m_hdZoom = 0;
    int m_zoom = 3;
    int m_minZoom = 0;
    int m_maxZoom = 5;
    std::string m_shader;
};
