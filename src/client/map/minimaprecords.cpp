#include "minimaprecords.h"

const MinimapTile& MinimapRecords::defaultTile()
{
    static const MinimapTile tile;
    return tile;
}

bool MinimapRecords::store(const Position& position, const MinimapTile& tile)
{
    std::lock_guard lock(m_mutex);
    MinimapBlock& block = getBlock(position);
    MinimapTile& slot = block.tiles[indexOf(position)];
    const bool colorChanged = slot.color != tile.color;
    if(colorChanged)
        block.textureDirty = true;
    slot = tile;
    block.hasData = true;
    return colorChanged;
}

const MinimapTile& MinimapRecords::get(const Position& position) const
{
    const MinimapBlock* block = findBlock(position);
    return block ? block->tiles[indexOf(position)] : defaultTile();
}

MinimapTile MinimapRecords::copy(const Position& position) const
{
    std::lock_guard lock(m_mutex);
    return get(position);
}

void MinimapRecords::clean()
{
    std::lock_guard lock(m_mutex);
    for(Floor& floor : m_floors) {
        if(floor.size() < floor.bucket_count() / 8) {
            for(auto it = floor.begin(); it != floor.end();)
                it = floor.erase(it);
        } else {
            Floor().swap(floor);
        }
    }
}

MinimapBlock& MinimapRecords::getBlock(const Position& position)
{
    return m_floors[size_t(position.z)][keyOf(position)];
}

MinimapBlock* MinimapRecords::findBlock(const Position& position)
{
    if(!isFloor(position.z))
        return nullptr;
    Floor& floor = m_floors[size_t(position.z)];
    const auto it = floor.find(keyOf(position));
    return it == floor.end() ? nullptr : &it->second;
}

const MinimapBlock* MinimapRecords::findBlock(const Position& position) const
{
    return const_cast<MinimapRecords*>(this)->findBlock(position);
}
