#pragma once

#include "tile.h"

#include <client/things/creature.h>

// Where a thing stands on the map.
namespace thingplace {

// The tile at the thing's position; null where no tile is stored.
const TilePtr& tileOf(const Thing& thing);
// The index in the tile's stack, the slot for an item in the belongings, else
// -1 (and an error in the log).
int stackPosOf(Thing& thing);
// Whether a missile from the creature's tile reaches the distance.
bool canShoot(const Creature& creature, int distance);

} // namespace thingplace
