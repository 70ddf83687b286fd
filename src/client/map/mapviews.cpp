/*
 * Removes a view from the map's list and passes requests on to each view in it; a sprite mode call
 * that answers true sets every view's visible dimension again to its own value.
 */
#include "map.h"

#include <client/things/spritemanager.h>

#include <algorithm>

void Map::removeMapView(const MapViewPtr& mapView)
{
    const auto it = std::find(m_mapViews.begin(), m_mapViews.end(), mapView);
    // A view that is not listed is ignored, as erasing end() is undefined.
    if(it != m_mapViews.end())
        m_mapViews.erase(it);
}

void Map::requestVisibleTilesCacheUpdate()
{
    for(const MapViewPtr& mapView : m_mapViews)
        mapView->requestVisibleTilesCacheUpdate();
}

void Map::resetVisibleDimensions()
{
    for(const MapViewPtr& mapView : m_mapViews)
        mapView->setVisibleDimension(mapView->getVisibleDimension());
}

void Map::setSpritesHDMode(bool enabled)
{
    if(g_sprites.setHDMode(enabled))
        resetVisibleDimensions();
}
