/*
 * Finds where a thing stands by asking the global map for the tile at the thing's own position and
 * passing the question on to that tile.
 */
#include "thingplace.h"
#include "map.h"

#include <framework/core/logger.h>

const TilePtr& thingplace::tileOf(const Thing& thing) { return g_map.getTile(thing.getPosition()); }

int thingplace::stackPosOf(Thing& thing)
{
    // Tested before any tile lookup, since such a position is no map square.
    const Position position = thing.getPosition();
    if(position.x == 65535 && thing.isItem())
        return position.z;
    if(const TilePtr& tile = tileOf(thing))
        return tile->getThingStackPos(&thing);
    g_logger.logFunc(Fw::LogError, "got a thing with invalid stackpos", "Thing::getStackPos");
    return -1;
}

bool thingplace::canShoot(const Creature& creature, int distance)
{
    const TilePtr& tile = tileOf(creature);
    return tile && tile->canShoot(distance);
}
