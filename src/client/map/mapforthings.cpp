/*
 * Passes the world interface's tile lookups, cache request and range query straight to g_map,
 * unwrapping tiles to raw pointers that give the caller no share in ownership.
 */
#include "mapforthings.h"
#include "map.h"

MapForThings::MapForThings() { setWorldMap(this); }

MapForThings::~MapForThings() { setWorldMap(nullptr); }

WorldTile* MapForThings::getTile(const Position& position) const { return g_map.getTile(position).get(); }

WorldTile* MapForThings::getOrCreateTile(const Position& position) { return g_map.getOrCreateTile(position).get(); }

void MapForThings::requestVisibleTilesCacheUpdate() { g_map.requestVisibleTilesCacheUpdate(); }

const AwareRange& MapForThings::getAwareRangeValues() const { return g_map.getAwareRangeValues(); }

