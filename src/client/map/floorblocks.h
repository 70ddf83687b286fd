#pragma once

#include "tileblock.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The tile blocks of one floor: owned in ascending key order (the order of
// every walk over the tiles) and found through a two-level index, pages of
// 32 x 32 block keys, so that a lookup is three array reads.
class FloorBlocks
{
public:
    FloorBlocks();

    // Null when the floor has no block of that key.
    TileBlock* find(uint32_t key) const
    {
        const Page* page = m_pages[pageOf(key)].get();
        return page ? (*page)[entryOf(key)] : nullptr;
    }
    TileBlock& findOrCreate(uint32_t key);
    // Drops the block and its tiles; nothing when there is none.
    void erase(uint32_t key);
    void clear();
    bool empty() const { return m_blocks.empty(); }

    // In ascending key order.
    const std::map<uint32_t, std::unique_ptr<TileBlock>>& blocks() const { return m_blocks; }

private:
    static constexpr uint32_t PageSide = 32;
    static constexpr uint32_t PagesPerRow = TileBlock::KeysPerRow / PageSide;
    using Page = std::array<TileBlock*, PageSide * PageSide>;

    // A key is (block row) x 2048 + (block column).
    static constexpr size_t pageOf(uint32_t key)
    {
        return size_t(key / TileBlock::KeysPerRow / PageSide) * PagesPerRow + (key % TileBlock::KeysPerRow) / PageSide;
    }
    static constexpr size_t entryOf(uint32_t key)
    {
        return size_t(key / TileBlock::KeysPerRow % PageSide) * PageSide + (key % TileBlock::KeysPerRow) % PageSide;
    }

    std::map<uint32_t, std::unique_ptr<TileBlock>> m_blocks;
    std::vector<std::unique_ptr<Page>> m_pages;
};
