/*
 * Fits a map view's picture into the widget's padding and translates widget points back into map
 * positions and tiles. Zoom and aspect ratio are the inputs: updateVisibleDimension turns them
 * into the tiles the view shows, updateMapRect into the rectangle it fills. Each of the two calls
 * the other, but under opposite values of m_keepAspectRatio, so a change passes through both and
 * stops. Drawing and point lookups then read the resulting rectangle, and the last mouse point is
 * kept for the next background pass.
 */
#include "uimap.h"

#include <client/game/game.h>
#include <client/things/scriptevents.h>
#include <client/map/map.h>
#include <client/things/localplayer.h>
#include <client/things/spritemanager.h>

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/texturemanager.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/math.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

constexpr int MaxCoordinate = 65535;
constexpr int LastFloor = 15;
constexpr int SurfaceFloor = 7;

// Edges computed in 64 bits can lie beyond int for extreme zooms or ratios; they stop at the limit
// instead of wrapping.
int clampedInt(int64_t value) { return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

// Takes plain ints so that a step to -1 or 65536 is caught before a Position is built from it.
bool inBounds(int x, int y, int z) { return x >= 0 && x <= MaxCoordinate && y >= 0 && y <= MaxCoordinate && z >= 0 && z <= LastFloor; }

} // namespace

UIMap::UIMap()
{
    setDraggable(true);
    m_mapView = stdext::make_shared_object<MapView>();
    const Size dimension = m_mapView->getVisibleDimension();
    // The view's own dimension decides the starting zoom and ratio, replacing the member defaults.
    m_zoom = dimension.height();
    m_aspectRatio = float(dimension.width()) / float(dimension.height());
    // One pixel each way keeps later divisions by the rectangle's size away from zero until the
    // first geometry change.
    m_mapRect.resize(1, 1);
    g_map.addMapView(m_mapView);
}

UIMap::~UIMap() { g_map.removeMapView(m_mapView); }

void UIMap::drawSelf(Fw::DrawPane drawPane)
{
    // Outside a pass (a script's call) there is no queue to record into.
    if(!currentDrawQueue)
        return;
    UIWidget::drawSelf(drawPane);
    switch(drawPane) {
    case Fw::ForegroundPane: {
        Rect border;
        border.setCoords(m_mapRect.left() - 1, m_mapRect.top() - 1, m_mapRect.right() + 1, m_mapRect.bottom() + 1);
        currentDrawQueue->addBoundingRect(border, 1, Color::black);
        currentDrawQueue->mark = currentDrawQueue->items.size();
        break;
    }
    case Fw::MapBackgroundPane:
        // The tile is looked up anew on each pass, so it stays right when the camera moves under a
        // resting mouse.
        m_mapView->drawMapBackground(m_mapRect, getTile(m_mousePosition));
        if(!m_shader.empty())
            currentDrawQueue->shader = m_shader;
        break;
    case Fw::MapForegroundPane: {
        // Taken before the view records, so that the clip starts with this pass's first entry.
        const size_t start = currentDrawQueue->size();
        m_mapView->drawMapForeground(m_mapRect, g_game.getWalkCounter());
        // Names and texts end at the map's edges, however long they are.
        currentDrawQueue->addClip(start, m_mapRect);
        break;
    }
    }
}

void UIMap::movePixels(int x, int y)
{
    const int64_t spriteSize = g_sprites.getSpriteSize();
    if(spriteSize <= 0) // no sprites loaded: no tile to move by, nothing shown to move
        return;
    // Summed wide: the offset stays within a tile, the move is any int a script gives.
    const int64_t sumX = int64_t(m_mapView->getPixelOffset().x) + x;
    const int64_t sumY = int64_t(m_mapView->getPixelOffset().y) + y;
    // Division and remainder both round toward zero, so tiles and offset add up to the sum for
    // either sign. With 32-pixel sprites, offset 20 and a move of 50 give 70: two tiles and offset
    // 6. A sum of -40 gives -1 tile and offset -8.
    const int tilesX = int(sumX / spriteSize);
    const int tilesY = int(sumY / spriteSize);
    m_mapView->setPixelOffset(Point(int(sumX % spriteSize), int(sumY % spriteSize)));
    if(tilesX != 0 || tilesY != 0)
        m_mapView->moveCustomCameraPosition(tilesX, tilesY);
}

bool UIMap::setZoom(int zoom)
{
    // The zoom counts tiles in height, so the closest view is the smallest number: with limits 3
    // and 513, 1 becomes 3 and 600 becomes 513.
    m_zoom = std::min(std::max(zoom, m_maxZoomIn), m_maxZoomOut);
    updateVisibleDimension();
    return false;
}

bool UIMap::zoomIn()
{
    // Wide: near the int range a step must not wrap past its limit.
    const int64_t zoom = m_zoom;
    // Steps by two, or by one when two would pass the limit: with limit 3, zoom 4 goes to 3, and
    // at 3 the call returns false and changes nothing.
    const int step = zoom - 2 >= m_maxZoomIn ? 2 : 1;
    if(zoom - step < m_maxZoomIn)
        return false;
    m_zoom = int(zoom - step);
    updateVisibleDimension();
    return true;
}

bool UIMap::zoomOut()
{
    const int64_t zoom = m_zoom;
    // Mirrors zoomIn: with limit 513, zoom 512 goes to 513 by a single step.
    const int step = zoom + 2 <= m_maxZoomOut ? 2 : 1;
    if(zoom + step > m_maxZoomOut)
        return false;
    m_zoom = int(zoom + step);
    updateVisibleDimension();
    return true;
}

void UIMap::setVisibleDimension(const Size& visibleDimension)
{
    // m_zoom is not touched, so the next updateVisibleDimension replaces this dimension with one
    // computed from the zoom.
    m_mapView->setVisibleDimension(visibleDimension);
    // A zero height would make the ratio infinite: the old one stays.
    if(visibleDimension.height() != 0)
        m_aspectRatio = float(visibleDimension.width()) / float(visibleDimension.height());
    if(m_keepAspectRatio)
        updateMapRect();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    // The ratio is taken from what the view shows now, which may have followed the widget's shape
    // while the ratio was free.
    if(enable) {
        const Size dimension = m_mapView->getVisibleDimension();
        m_aspectRatio = float(dimension.width()) / float(dimension.height());
    }
    updateMapRect();
}

void UIMap::setLimitVisibleRange(bool enable)
{
    m_limitVisibleRange = enable;
    updateVisibleDimension();
}

void UIMap::setCrosshair(const std::string& textureName)
{
    m_mapView->setCrosshairTexture(textureName.empty() ? TexturePtr() : g_textures.getTexture(textureName));
}

Position UIMap::getPosition(const Point& point)
{
    if(!m_mapRect.contains(point))
        return Position();
    return m_mapView->getPosition(point - m_mapRect.topLeft(), m_mapRect.size());
}

Point UIMap::getPositionOffset(const Point& point)
{
    const int spriteSize = g_sprites.getSpriteSize();
    if(!m_mapRect.contains(point) || !m_mapView->getCameraPosition().isValid() || spriteSize <= 0)
        return Point();
    const Point relative = point - m_mapRect.topLeft();
    // The source is the part of the framebuffer stretched over the map rectangle. A point is
    // scaled into it and shifted by its origin before the remainder is taken: source width 480 at
    // left 32, shown 960 wide, turns x 100 into 50 + 32 = 82, which is 18 pixels into a 32-pixel
    // tile.
    const Rect source = m_mapView->calcFramebufferSource(m_mapRect.size());
    const int x = int(float(source.width()) / float(m_mapRect.width()) * float(relative.x)) + source.left();
    const int y = int(float(source.height()) / float(m_mapRect.height()) * float(relative.y)) + source.top();
    return Point(x % spriteSize, y % spriteSize);
}

TilePtr UIMap::getTile(const Point& point)
{
    Position position = getPosition(point);
    if(!position.isValid())
        return nullptr;

    const int first = m_mapView->getFirstVisibleFloor();
    const int last = m_mapView->getLastVisibleFloor();
    // Squares on one view diagonal cover each other: a floor up adds one to x and y. From (100,
    // 100, 7) with first floor 0 the search starts at (107, 107, 0).
    const int up = position.z - first;
    if(inBounds(position.x + up, position.y + up, first))
        position = Position(position.x + up, position.y + up, int16_t(first));

    // Runs from the highest visible floor downward, so an upper clickable tile wins over those it
    // covers.
    for(int z = first; z <= last; ++z) {
        const TilePtr& tile = g_map.getTile(position);
        if(tile && tile->isClickable())
            return tile;
        if(inBounds(position.x - 1, position.y - 1, position.z + 1))
            position = Position(position.x - 1, position.y - 1, int16_t(position.z + 1));
    }
    return nullptr;
}

bool UIMap::hasLight(const Point& point)
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if(!player)
        return false;
    // Smaller z is higher: floor 7 and everything above it counts as lit without a lookup.
    if(player->getPosition().z <= SurfaceFloor)
        return true;
    const TilePtr tile = getTile(point);
    if(!tile)
        return true;

    const Position camera = m_mapView->getCameraPosition();
    const Point virtualCenter = m_mapView->getVirtualCenterOffset();
    const Position& at = tile->getPosition();
    // Adding the floor difference undoes the diagonal shift, so (99, 99, 8) lands on the same spot
    // as (100, 100, 7).
    const int dz = at.z - camera.z;
    const int spriteSize = g_sprites.getSpriteSize();
    if(spriteSize <= 0) // no sprites loaded: nothing was lit
        return false;
    // Scales to 32-pixel tiles whatever the sprite size; the 16 added below then points to the
    // tile's middle. Six tiles from the edge with 64-pixel sprites: 6 * 64 * 0.5 + 16 = 208.
    const float k = 32.0f / float(spriteSize);
    const int cx = int(float((virtualCenter.x - camera.x + at.x + dz) * spriteSize) * k) + 16;
    const int cy = int(float((virtualCenter.y - camera.y + at.y + dz) * spriteSize) * k) + 16;
    return g_map.isNearLitPoint(Point(cx, cy), k);
}

void UIMap::onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const VKMLNodePtr& node : styleNode->children()) {
        if(!node)
            continue;
        if(node->tag() == "multifloor")
            m_mapView->setMultifloor(node->value<bool>());
        else if(node->tag() == "draw-texts")
            m_mapView->setDrawTexts(node->value<bool>());
        else if(node->tag() == "draw-lights")
            m_mapView->setDrawLights(node->value<bool>());
        else if(node->tag() == "animated")
            m_mapView->setAnimated(node->value<bool>());
    }
}

void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapRect();
}

bool UIMap::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    m_mousePosition = mousePos;
    return UIWidget::onMouseMove(mousePos, mouseMoved);
}

void UIMap::updateMapRect()
{
    const Rect padding = getPaddingRect();
    // Leaves a pixel on each side for the border that drawSelf puts around the map.
    const int availableWidth = padding.width() - 2;
    const int availableHeight = padding.height() - 2;

    // Products and edges are computed wide: zoom and ratio may be any a script gives.
    int64_t width = availableWidth;
    int64_t height = availableHeight;
    if(m_keepAspectRatio) {
        const int64_t mapWidth = stdext::saturating_int(float(m_zoom) * m_aspectRatio);
        const int64_t mapHeight = m_zoom;
        // A zero side has no usable ratio, so the map then fills the whole available area.
        if(mapWidth != 0 && mapHeight != 0) {
            // Tries the full height first and falls back to the full width. For 800x600 with zoom
            // 10 and ratio 1.5, the width would be 900, so it becomes 800 and the height 10 * 800
            // / 15 = 533.
            width = availableHeight * mapWidth / mapHeight;
            if(width > availableWidth) {
                width = availableWidth;
                height = mapHeight * availableWidth / mapWidth;
            }
        }
    }

    const int64_t centerX = (int64_t(padding.left()) + padding.right()) / 2;
    const int64_t centerY = (int64_t(padding.top()) + padding.bottom()) / 2;
    // Right and bottom are inclusive, hence the -1 terms: padding from 0 to 801 has centre 400,
    // and a width of 800 runs from 1 to 800.
    const int64_t x1 = centerX - (width - 1) / 2;
    const int64_t y1 = centerY - (height - 1) / 2;
    m_mapRect.setCoords(clampedInt(x1), clampedInt(y1), clampedInt(x1 + width - 1), clampedInt(y1 + height - 1));

    m_mapView->updateGeometry(m_mapView->getVisibleDimension());
    // Must follow setCoords: with a free ratio the dimension is computed from the new rectangle.
    if(!m_keepAspectRatio)
        updateVisibleDimension();
}

void UIMap::updateVisibleDimension()
{
    float ratio = m_aspectRatio;
    // The rectangle's shape counts only when neither the range limit nor the fixed ratio is on;
    // otherwise the stored ratio holds.
    if(!m_limitVisibleRange && m_mapRect.isValid() && !m_keepAspectRatio)
        ratio = float(m_mapRect.width()) / float(m_mapRect.height());

    // Both sides are made odd so that one tile is in the middle. The width comes from the zoom
    // before rounding: zoom 12 with ratio 1.5 gives height 13 and width 18, raised to 19.
    int height = m_zoom;
    if(height % 2 == 0)
        ++height;
    int width = stdext::saturating_int(float(m_zoom) * ratio);
    if(width % 2 == 0)
        ++width;

    m_mapView->setVisibleDimension(Size(width, height));
    if(m_keepAspectRatio)
        updateMapRect();
    // Raised last, so handlers find the rectangle already refitted; the numbers are those
    // requested from the view.
    raiseObjectEvent(*this, "onVisibleDimensionChange", width, height);
}
