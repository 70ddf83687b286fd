/*
 * Keeps a camera position and a separate zoom for each minimap kind, and hands them with the
 * padding rectangle to the manager's current minimap, which draws and converts points. Changes of
 * zoom or camera follow one order: store the value, update the layout so pinned children follow,
 * then raise the event. Without a current minimap nothing is drawn and conversions return default
 * values. Pinning children depends on the layout installed by the constructor.
 */
#include "uiminimap.h"

#include <client/things/scriptevents.h>
#include <client/map/minimapmanager.h>
#include <client/things/luathingcasts.h>

#include <framework/core/logger.h>
#include <framework/markup/vkmlnode.h>

#include <cmath>

namespace {

constexpr int HdMinZoom = -3;
constexpr int HdMaxZoom = 2;
// The highest HD zoom getMaxZoom reports; setZoom accepts levels up to HdMaxZoom.
constexpr int HdShownMaxZoom = 0;
constexpr int CasualMinZoom = 0;
constexpr int CasualMaxZoom = 5;
// Casual zoom z shows what HD zoom z - 3 shows.
constexpr int ModeZoomOffset = 3;

} // namespace

UIMinimap::UIMinimap()
{
    // The pinning methods look for this layout type, so another kind of layout turns them off.
    setLayout(stdext::make_shared_object<UIMapAnchorLayout>(self()));
}

bool UIMinimap::hdMode() { return g_minimapManager.isHdMod(); }

UIMapAnchorLayoutPtr UIMinimap::mapLayout() const
{
    const UILayoutPtr layout = getLayout();
    // The widget's layout can be replaced at run time, so its type is checked on each use.
    if(auto* mapLayout = dynamic_cast<UIMapAnchorLayout*>(layout.get()))
        return UIMapAnchorLayoutPtr(mapLayout);
    return nullptr;
}

void UIMinimap::updateLayoutNow()
{
    if(const UILayoutPtr layout = getLayout())
        layout->update();
}

void UIMinimap::drawSelf(Fw::DrawPane drawPane)
{
    UIWidget::drawSelf(drawPane);
    if(drawPane != Fw::ForegroundPane)
        return;
    if(Minimap* minimap = g_minimapManager.getCurrent())
        minimap->draw(getPaddingRect(), m_cameraPosition, m_scale, getColor(), m_shader);
}

void UIMinimap::toggleType()
{
    // Read before the switch, because getZoom afterwards returns the other kind's zoom.
    const int zoom = getZoom();
    if(g_minimapManager.getCurrent())
        g_minimapManager.toggleMinimapKind();
    // Also when nothing switched: the camera is clamped again and the zoom
    // of the other kind is offered, which the range may refuse.
    setCameraPosition(m_cameraPosition);
    // Casual 3 becomes HD 0, and HD -1 becomes casual 2. Force is needed because the kind now
    // shown may already hold that zoom while m_scale still belongs to the other kind; an early
    // return would keep the wrong scale.
    setZoom(hdMode() ? zoom - ModeZoomOffset : zoom + ModeZoomOffset, true);
}

bool UIMinimap::setZoom(int zoom, bool force)
{
    const bool hd = hdMode();
    // A reference, so the assignment below reaches the zoom of the shown kind and the other kind
    // keeps its own.
    int& current = hd ? m_hdZoom : m_zoom;
    if(!force && zoom == current)
        return true;
    const int low = hd ? HdMinZoom : CasualMinZoom;
    const int high = hd ? HdMaxZoom : CasualMaxZoom;
    // Refused before anything is stored: zoom, scale and layout stay as they were and no event is
    // raised.
    if(zoom < low || zoom > high)
        return false;
    const int oldZoom = current;
    current = zoom;
    // Zoom -3 gives 0.125, 0 gives 1 and 5 gives 32. It is set before the layout update because
    // getTileRect depends on it.
    m_scale = std::ldexp(1.0f, zoom);
    updateLayoutNow();
    onZoomChange(zoom, oldZoom);
    return true;
}

void UIMinimap::setCameraPosition(const Position& position)
{
    Minimap* minimap = g_minimapManager.getCurrent();
    const Position oldPosition = m_cameraPosition;
    // The argument may be m_cameraPosition itself, as in toggleType, so it must not be read as the
    // requested position after this assignment.
    m_cameraPosition = minimap ? minimap->clampPosition(position) : Position();
    updateLayoutNow();
    onCameraPositionChange(m_cameraPosition, oldPosition);
}

bool UIMinimap::floorUp()
{
    Position position = m_cameraPosition;
    // Up means a smaller z: floor 7 goes to 6, while at floor 0 the call fails without an event.
    // True tells that the move was requested; the minimap may still clamp it.
    if(position.z - 1 < 0 || position.z - 1 > 15)
        return false;
    position.z -= 1;
    setCameraPosition(position);
    return true;
}

bool UIMinimap::floorDown()
{
    Position position = m_cameraPosition;
    // Floor 15 is the lowest, so from there the call returns false and the camera stays.
    if(position.z + 1 < 0 || position.z + 1 > 15)
        return false;
    position.z += 1;
    setCameraPosition(position);
    return true;
}

Position UIMinimap::getTilePosition(const Point& point)
{
    Minimap* minimap = g_minimapManager.getCurrent();
    // Uses the same rectangle, camera and scale as drawSelf, so the answer matches the picture on
    // screen.
    return minimap ? minimap->getTilePosition(point, getPaddingRect(), m_cameraPosition, m_scale) : Position();
}

Rect UIMinimap::getTileRect(const Position& position)
{
    Minimap* minimap = g_minimapManager.getCurrent();
    return minimap ? minimap->getTileRect(position, getPaddingRect(), m_cameraPosition, m_scale) : Rect();
}

int UIMinimap::getMinZoom() const { return hdMode() ? HdMinZoom : m_minZoom; }
int UIMinimap::getMaxZoom() const { return hdMode() ? HdShownMaxZoom : m_maxZoom; }

void UIMinimap::anchorPosition(const UIWidgetPtr& child, Fw::AnchorEdge anchoredEdge, const Position& position,
                               Fw::AnchorEdge hookedEdge)
{
    addPositionAnchors(child, position, {{anchoredEdge, hookedEdge}});
}

void UIMinimap::fillPosition(const UIWidgetPtr& child, const Position& position)
{
    // With all four edges tied, the child takes the size of the position's square and grows or
    // shrinks with the zoom.
    addPositionAnchors(child, position,
                       {{Fw::AnchorLeft, Fw::AnchorLeft},
                        {Fw::AnchorRight, Fw::AnchorRight},
                        {Fw::AnchorTop, Fw::AnchorTop},
                        {Fw::AnchorBottom, Fw::AnchorBottom}});
}

void UIMinimap::centerInPosition(const UIWidgetPtr& child, const Position& position)
{
    // Only the centres are tied, so these anchors do not set the child's size.
    addPositionAnchors(child, position,
                       {{Fw::AnchorHorizontalCenter, Fw::AnchorHorizontalCenter},
                        {Fw::AnchorVerticalCenter, Fw::AnchorVerticalCenter}});
}

void UIMinimap::addPositionAnchors(const UIWidgetPtr& child, const Position& position,
                                   std::initializer_list<std::pair<Fw::AnchorEdge, Fw::AnchorEdge>> edges)
{
    if(!child)
        return;
    // Looked up once before the loop, so either every pair is handed over or none is.
    const UIMapAnchorLayoutPtr layout = mapLayout();
    if(!layout) {
        g_logger.error("minimap position anchors need the minimap's own map anchor layout");
        return;
    }
    // Each call updates the layout too, so fillPosition updates it four times, with the earlier
    // edges already tied.
    for(const auto& [anchoredEdge, hookedEdge] : edges)
        layout->addPositionAnchor(child, anchoredEdge, position, hookedEdge);
}

void UIMinimap::onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const VKMLNodePtr& node : styleNode->children()) {
        if(!node)
            continue;
        // Forced, so the scale is computed and the event raised even for an unchanged zoom. The
        // level is checked against the kind shown at this moment, and one outside its range is
        // ignored.
        if(node->tag() == "zoom")
            setZoom(node->value<int>(), true);
        else if(node->tag() == "max-zoom")
            m_maxZoom = node->value<int>();
        else if(node->tag() == "min-zoom")
            m_minZoom = node->value<int>();
        else if(node->tag() == "shader")
            m_shader = node->value<std::string>();
    }
}

void UIMinimap::onZoomChange(int newZoom, int oldZoom) { raiseObjectEvent(*this, "onZoomChange", newZoom, oldZoom); }

void UIMinimap::onCameraPositionChange(const Position& newPosition, const Position& oldPosition)
{
    raiseObjectEvent(*this, "onCameraPositionChange", newPosition, oldPosition);
}
