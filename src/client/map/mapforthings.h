#pragma once

#include <client/things/worldmap.h>

// The map as the things on it reach it: g_map behind the world's interface,
// installed for as long as this object lives.
class MapForThings final : public WorldMap
{
public:
    MapForThings();
    ~MapForThings() override;
    MapForThings(const MapForThings&) = delete;
    MapForThings& operator=(const MapForThings&) = delete;

    WorldTile* getTile(const Position& position) const override;
    WorldTile* getOrCreateTile(const Position& position) override;
    void requestVisibleTilesCacheUpdate() override;
    const AwareRange& getAwareRangeValues() const override;
};
