#pragma once

#include <client/map/mapview.h>
#include <client/things/position.h>

#include <framework/ui/uiwidget.h>

#include <string>

class UIMap;
using UIMapPtr = stdext::shared_object_ptr<UIMap>;

// The game world in a widget. It owns a map view (listed in g_map's views
// for the widget's life), fits the map rectangle into its padding, turns its
// zoom into an odd visible dimension and records the view's passes into the
// map panes; widget points map to positions, tile offsets and tiles.
class UIMap : public UIWidget
{
public:
    UIMap();
    ~UIMap() override;

    static UIMapPtr create() { return stdext::make_shared_object<UIMap>(); }

    void drawSelf(Fw::DrawPane drawPane) override;

    // Moves the set camera by pixels; whole sprites move it by tiles. Nothing
    // moves while no sprite file gives the tile size.
    void movePixels(int x, int y);
    // Clamps to the zoom limits; always false.
    bool setZoom(int zoom);
    bool zoomIn();
    bool zoomOut();
    void followCreature(const CreaturePtr& creature) { m_mapView->followCreature(creature); }
    void setCameraPosition(const Position& position) { m_mapView->setCameraPosition(position); }
    void setMaxZoomIn(int maxZoomIn) { m_maxZoomIn = maxZoomIn; }
    void setMaxZoomOut(int maxZoomOut) { m_maxZoomOut = maxZoomOut; }
    void setMultifloor(bool enable) { m_mapView->setMultifloor(enable); }
    void lockVisibleFloor(int floor) { m_mapView->lockFirstVisibleFloor(floor); }
    void unlockVisibleFloor() { m_mapView->unlockFirstVisibleFloor(); }
    // Stores the requested ratio even when the view refuses the dimension.
    void setVisibleDimension(const Size& visibleDimension);
    void setDrawFlags(Qln::DrawFlags flags) { m_mapView->setDrawFlags(flags); }
    void setDrawTexts(bool enable) { m_mapView->setDrawTexts(enable); }
    void setDrawNames(bool enable) { m_mapView->setDrawNames(enable); }
    void setDrawGuildNames(bool enable) { m_mapView->setDrawGuildNames(enable); }
    void setDrawHealthBars(bool enable) { m_mapView->setDrawHealthBars(enable); }
    void setDrawHealthBarsOnTop(bool enable) { m_mapView->setDrawHealthBarsOnTop(enable); }
    void setDrawLights(bool enable) { m_mapView->setDrawLights(enable); }
    void setDrawManaBar(bool enable) { m_mapView->setDrawManaBar(enable); }
    void setDrawPlayerBars(bool enable) { m_mapView->setDrawPlayerBars(enable); }
    void setAnimated(bool animated) { m_mapView->setAnimated(animated); }
    void setKeepAspectRatio(bool enable);
    void setMinimumAmbientLight(float intensity) { m_mapView->setMinimumAmbientLight(intensity); }
    void setLimitVisibleRange(bool enable);
    void setFloorFading(int milliseconds) { m_mapView->setFloorFading(milliseconds); }
    // An empty name removes the crosshair.
    void setCrosshair(const std::string& textureName);
    void setShader(const std::string& shader) { m_shader = shader; }

    bool isMultifloor() const { return m_mapView->isMultifloor(); }
    bool isDrawingTexts() const { return m_mapView->isDrawingTexts(); }
    bool isDrawingNames() const { return m_mapView->isDrawingNames(); }
    bool isDrawingGuildNames() const { return m_mapView->isDrawingGuildNames(); }
    bool isDrawingHealthBars() const { return m_mapView->isDrawingHealthBars(); }
    bool isDrawingHealthBarsOnTop() const { return m_mapView->isDrawingHealthBarsOnTop(); }
    bool isDrawingLights() const { return m_mapView->isDrawingLights(); }
    bool isDrawingManaBar() const { return m_mapView->isDrawingManaBar(); }
    bool isAnimating() const { return m_mapView->isAnimating(); }
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    Size getVisibleDimension() const { return m_mapView->getVisibleDimension(); }
    CreaturePtr getFollowingCreature() const { return m_mapView->getFollowingCreature(); }
    Qln::DrawFlags getDrawFlags() const { return m_mapView->getDrawFlags(); }
    Position getCameraPosition() const { return m_mapView->getCameraPosition(); }
    // Invalid outside the map rectangle.
    Position getPosition(const Point& point);
    // The point's pixel offset inside its tile; (0, 0) outside the map rectangle or without a camera.
    Point getPositionOffset(const Point& point);
    // The topmost clickable tile under the point, down the view diagonal.
    TilePtr getTile(const Point& point);
    int getMaxZoomIn() const { return m_maxZoomIn; }
    int getMaxZoomOut() const { return m_maxZoomOut; }
    int getZoom() const { return m_zoom; }
    float getMinimumAmbientLight() const { return m_mapView->getMinimumAmbientLight(); }
    const std::string& getShader() const { return m_shader; }
    // Whether the spot under the point is lit for the local player.
    bool hasLight(const Point& point);

    const MapViewPtr& getMapView() const { return m_mapView; }
    const Rect& getMapRect() const { return m_mapRect; }
    float getAspectRatio() const { return m_aspectRatio; }

    void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    // Remembers the point for the tile under the mouse.
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;

private:
    void updateMapRect();
    void updateVisibleDimension();

    int m_zoom = 11;
    MapViewPtr m_mapView;
    Rect m_mapRect;
    Point m_mousePosition;
    float m_aspectRatio = 0.0f;
    bool m_keepAspectRatio = true;
    bool m_limitVisibleRange = false;
    int m_maxZoomIn = 3;
    int m_maxZoomOut = 513;
    std::string m_shader;
};
