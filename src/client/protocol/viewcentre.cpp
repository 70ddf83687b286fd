/*
 * Moves the map's centre at once and queues a check that pulls the local player along if no tile
 * holds it by then.
 */
#include "viewcentre.h"

#include <client/map/map.h>
#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <utility>

namespace {

void pullLostPlayerToCentre(const PulledToCentre& pulled)
{
    // Read when the event runs, not when it is queued, because the player may be gone by then.
    const LocalPlayerPtr player = g_session.localPlayer;
    if(!player || player->getPosition() == g_map.getCentralPosition())
        return;
    const TilePtr tile = g_map.getTile(player->getPosition());
    if(tile && tile->getThingStackPos(player) != -1)
        return;
    if(!player->isRemoved())
        player->onDisappear();
    // Two quick moves queue two checks; both read the latest centre, so once the first has pulled
    // the player the second returns early.
    player->setPosition(g_map.getCentralPosition());
    player->onAppear(g_map);
    g_logger.debug("forced player position update");
    if(pulled)
        pulled(player);
}

} // namespace

void centreView(const Position& centre) { centreView(centre, nullptr); }

void centreView(const Position& centre, PulledToCentre pulled)
{
    if(centre == g_map.getCentralPosition())
        return;
    g_map.setCentralPosition(centre);
    // Traced under the name event profiles have always shown for it.
    g_dispatcher.addEvent("Map::setCentralPosition", [pulled = std::move(pulled)] { pullLostPlayerToCentre(pulled); });
}
