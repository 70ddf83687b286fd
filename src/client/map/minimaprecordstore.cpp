/*
 * Keeps the records in one hash map of blocks per floor: getBlock creates what is missing,
 * findBlock never does. Writes, copy and clean take the mutex, while get runs without it and
 * belongs on the writing thread. copy wraps get, so get must not lock.
 */
#include "minimaprecordstore.h"

const MinimapTile& MinimapRecordStore::defaultTile()
{
    static const MinimapTile tile;
    return tile;
}

bool MinimapRecordStore::store(const Position& position, const MinimapTile& tile)
{
    // The writing thread reads without the lock: a record that stays the same is not written again.
    if(const MinimapBlock* block = findBlock(position); block && block->hasData && block->tiles[indexOf(position)] == tile)
        return false;
    std::lock_guard lock(m_mutex);
    MinimapBlock& block = getBlock(position);
    MinimapTile& slot = block.tiles[indexOf(position)];
    // Compared before the slot is overwritten; a new flag or speed alone leaves the texture as it
    // is.
    const bool colorChanged = slot.color != tile.color;
    if(colorChanged)
        block.textureDirty = true;
    slot = tile;
    block.hasData = true;
    return colorChanged;
}

const MinimapTile& MinimapRecordStore::get(const Position& position) const
{
    const MinimapBlock* block = findBlock(position);
    return block ? block->tiles[indexOf(position)] : defaultTile();
}

MinimapTile MinimapRecordStore::copy(const Position& position) const
{
    std::lock_guard lock(m_mutex);
    return get(position);
}

void MinimapRecordStore::clean()
{
    std::lock_guard lock(m_mutex);
    for(Floor& floor : m_floors) {
        // Both branches empty the floor; erasing keeps the bucket array, swapping frees it. With
        // 1024 buckets, up to 127 blocks are erased singly.
        if(floor.size() < floor.bucket_count() / 8) {
            for(auto it = floor.begin(); it != floor.end();)
                it = floor.erase(it);
        } else {
            Floor().swap(floor);
        }
    }
}

MinimapBlock& MinimapRecordStore::getBlock(const Position& position)
{
    return m_floors[size_t(position.z)][keyOf(position)];
}

MinimapBlock* MinimapRecordStore::findBlock(const Position& position)
{
    // Lets get answer any floor with the default record.
    if(!isFloor(position.z))
        return nullptr;
    Floor& floor = m_floors[size_t(position.z)];
    const auto it = floor.find(keyOf(position));
    return it == floor.end() ? nullptr : &it->second;
}

const MinimapBlock* MinimapRecordStore::findBlock(const Position& position) const
{
    return const_cast<MinimapRecordStore*>(this)->findBlock(position);
}
