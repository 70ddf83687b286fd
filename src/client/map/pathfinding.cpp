#include "map.h"

namespace {

// The tile's colour byte reads 255 when nothing on it has a colour.
constexpr uint8_t NoTileColor = 255;

} // namespace

int Map::getMinimapColor(const Position& position) const
{
    if(const TilePtr& tile = getTile(position)) {
        if(const uint8_t color = tile->getMinimapColorByte(); color != 0 && color != NoTileColor)
            return color;
    }
    return getMinimapRecord(position).color;
}

bool Map::isPatchable(const Position& position) const
{
    if(const TilePtr& tile = getTile(position))
        return tile->isPathable();
    return !getMinimapRecord(position).hasFlag(MinimapFlagNoPath);
}

bool Map::isWalkable(const Position& position, bool ignoreCreatures) const
{
    if(const TilePtr& tile = getTile(position))
        return tile->isWalkable(ignoreCreatures);
    // The not-pathable bit, as isPatchable reads it.
    return !getMinimapRecord(position).hasFlag(MinimapFlagNoPath);
}
