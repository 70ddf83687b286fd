#pragma once

#include "pathblockfacts.h"
#include "pathsnapshot.h"
#include "tile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// A square of 32 x 32 tile slots of one floor; an empty slot is null.
class TileBlock final
{
public:
    // Blocks lie together in a pool of their own.
    static void* operator new(size_t);
    static void operator delete(void* block);

    static constexpr int32_t Side = 32;
    // The rows of blocks are this many keys apart.
    static constexpr uint32_t KeysPerRow = 2048;

    // The block of a map position: (y div 32) x 2048 + (x div 32).
    static constexpr uint32_t keyOf(const Position& position)
    {
        return static_cast<uint32_t>(position.y / Side) * KeysPerRow + static_cast<uint32_t>(position.x / Side);
    }
    // The slot of a map position in its block: (y mod 32) x 32 + (x mod 32).
    static constexpr size_t slotOf(const Position& position)
    {
        return static_cast<size_t>(position.y % Side) * Side + static_cast<size_t>(position.x % Side);
    }

    // The block of a square (x and y 0..65535); never all ones.
    static constexpr uint32_t keyOfSquare(uint32_t x, uint32_t y) { return y / Side * KeysPerRow + x / Side; }
    // The slot of a square in its block (x and y 0..65535).
    static constexpr size_t slotOfSquare(uint32_t x, uint32_t y) { return size_t(y % Side) * Side + x % Side; }

    const TilePtr& get(size_t slot) const { return m_tiles[slot]; }
    // For writing: what path searches keep of the slot goes stale.
    TilePtr& slot(size_t slot)
    {
        forgetPathFacts(slot);
        return m_tiles[slot];
    }
    const std::array<TilePtr, Side * Side>& slots() const { return m_tiles; }

    // The floor copy's squares of the block (pathsnapshot.cpp), kept between
    // copies and shared with them: never changed, made again once stale.
    std::shared_ptr<const PathBlockCopy>& pathCopy() { return m_pathCopy; }
    // The pathfacts count the copy was made at; 0 while stale.
    uint64_t& pathCopyEpoch() { return m_pathCopyEpoch; }
    // findPath's facts of the block's squares (pathfinding.cpp).
    std::unique_ptr<PathBlockFacts>& pathFacts() { return m_pathFacts; }
    // The slot's tile or its path facts changed.
    void forgetPathFacts(size_t slot)
    {
        m_pathCopyEpoch = 0;
        if(m_pathFacts)
            m_pathFacts->squares[slot] = 0;
    }

private:
    std::array<TilePtr, Side * Side> m_tiles;
    std::shared_ptr<const PathBlockCopy> m_pathCopy;
    uint64_t m_pathCopyEpoch = 0;
    std::unique_ptr<PathBlockFacts> m_pathFacts;
};

// The packed facts are indexed by the block's slots.
static_assert(PathBlockFacts::Side == uint32_t(TileBlock::Side));
