#include "worldmap.h"

namespace {

class NoWorldMap final : public WorldMap
{
public:
    WorldTile* getTile(const Position&) const override { return nullptr; }
    WorldTile* getOrCreateTile(const Position&) override { return nullptr; }
    void requestVisibleTilesCacheUpdate() override {}
    const AwareRange& getAwareRangeValues() const override { return m_range; }

private:
    AwareRange m_range;
};

constinit NoWorldMap s_none;

} // namespace

constinit WorldMap* worldmap::current = &s_none;

WorldMap& worldmap::none() { return s_none; }
