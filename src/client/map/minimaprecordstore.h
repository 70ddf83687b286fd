#pragma once

#include "minimaptile.h"

#include <client/things/position.h>
#include <framework/graphics/texture.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

// 64 x 64 squares of one floor.
struct MinimapBlock
{
    static constexpr int Side = 64;
    static constexpr int Squares = Side * Side;
    static constexpr int Bytes = Squares * int(sizeof(MinimapTile));

    std::array<MinimapTile, Squares> tiles{};
    // Only the casual minimap keeps one: null while no square has a colour.
    TexturePtr texture;
    bool textureDirty = true;
    // Set by every update and load; only such blocks are saved.
    bool hasData = false;
};

// The records of every seen square, in blocks per floor. Blocks come with the
// first update or load of their area and stay, at the same address, until
// clean. The mutex serialises copy against everything that changes the maps
// or the records; the other reads are for the thread that writes.
class MinimapRecordStore
{
public:
    static constexpr int Floors = 16;
    using Floor = std::unordered_map<uint32_t, MinimapBlock>;

    // (y / 64) << 10 | (x / 64) over the coordinates as u16.
    static uint32_t keyOf(const Position& position)
    {
        return uint32_t(uint16_t(position.y) / 64) << 10 | uint32_t(uint16_t(position.x) / 64);
    }
    static size_t indexOf(const Position& position)
    {
        return size_t(uint16_t(position.y) % 64) * 64 + size_t(uint16_t(position.x) % 64);
    }
    static bool isFloor(int z) { return z >= 0 && z < Floors; }
    static const MinimapTile& defaultTile();

    // Stores the record (the floor must be 0..15); true when the square's
    // colour changed, which dirties the block's texture.
    bool store(const Position& position, const MinimapTile& tile);
    const MinimapTile& get(const Position& position) const;
    MinimapTile copy(const Position& position) const;
    void clean();

    // The block, created with default contents when missing; floor 0..15.
    // Caller holds the mutex.
    MinimapBlock& getBlock(const Position& position);
    // Null when missing or on a floor outside 0..15.
    MinimapBlock* findBlock(const Position& position);
    const MinimapBlock* findBlock(const Position& position) const;
    bool hasBlock(const Position& position) const { return findBlock(position) != nullptr; }

    const Floor& floor(int z) const { return m_floors[size_t(z)]; }
    std::mutex& mutex() const { return m_mutex; }

private:
    mutable std::mutex m_mutex;
    std::array<Floor, Floors> m_floors;
};
