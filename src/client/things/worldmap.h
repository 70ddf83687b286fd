#pragma once

#include "awarerange.h"
#include "position.h"

class WorldTile;

// The map as the things on it reach it. The program installs the map's own;
// until then, and in programs without a map, there are no tiles and requests
// do nothing.
class WorldMap
{
public:
    virtual ~WorldMap() = default;

    // Null where no tile is stored.
    virtual WorldTile* getTile(const Position& position) const = 0;
    // Null outside the map.
    virtual WorldTile* getOrCreateTile(const Position& position) = 0;
    // Every view rebuilds its visible tiles before its next draw.
    virtual void requestVisibleTilesCacheUpdate() = 0;
    virtual const AwareRange& getAwareRangeValues() const = 0;
};

namespace worldmap {
// The do-nothing map; every program starts with it.
WorldMap& none();
extern constinit WorldMap* current;
} // namespace worldmap

inline WorldMap& worldMap() { return *worldmap::current; }
// Null puts the do-nothing map back.
inline void setWorldMap(WorldMap* map) { worldmap::current = map ? map : &worldmap::none(); }
