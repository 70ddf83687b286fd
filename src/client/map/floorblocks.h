#pragma once

#include "tileblock.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>

// The tile blocks of one floor: owned in ascending key order (the order of
// every walk over the tiles) and found through a two-level index, pages of
// 32 x 32 block keys. Absent pages and blocks point at shared empty ones, so
// that a lookup is three dependent reads and no test on the way. The page
// index comes first and the floors lie a power of two apart, so that a map
// finds a floor's index by a shift (the padding is never written).
class alignas(65536) FloorBlocks
{
public:
    FloorBlocks();
    ~FloorBlocks();
    FloorBlocks(const FloorBlocks&) = delete;
    FloorBlocks& operator=(const FloorBlocks&) = delete;

    // Null when the floor has no block of that key.
    TileBlock* find(uint32_t key) const { return stored((*m_pages[pageOf(key)])[entryOf(key)]); }
    // The slot of a square (x and y 0..65535); a null tile where no block is stored.
    const TilePtr& tileAt(uint32_t x, uint32_t y) const
    {
        const Page& page = *m_pages[(y >> PageShift) * PagesPerRow + (x >> PageShift)];
        return page[((y >> BlockShift) % PageSide) * PageSide + (x >> BlockShift) % PageSide]->get(
            TileBlock::slotOfSquare(x, y));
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
    static constexpr uint32_t BlockShift = 5;             // log2 of TileBlock::Side
    static constexpr uint32_t PageShift = BlockShift + 5; // log2 of the squares across a page
    static_assert(uint32_t(TileBlock::Side) == 1u << BlockShift && PageSide == 1u << (PageShift - BlockShift));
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
    static TileBlock* stored(TileBlock* block) { return block == &s_noBlock ? nullptr : block; }
    static Page* emptyPage();

    // Every slot null; never written.
    static TileBlock s_noBlock;

    // The empty page where none was made; the others are owned.
    std::array<Page*, size_t(PagesPerRow) * PagesPerRow> m_pages;
    std::map<uint32_t, std::unique_ptr<TileBlock>> m_blocks;
};
