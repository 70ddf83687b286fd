#pragma once

#include "tileblock.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>

// The tile blocks of one floor: owned in ascending key order (the order of
// every walk over the tiles) and found through a two-level index, a page per
// row of blocks: a square's page and entry are its y and x divided by the
// block side. Absent pages and blocks point at shared empty ones, so that a
// lookup never meets a null pointer. The page index comes first and a floor
// takes 64 KiB, so the floors of a map lie a power of two apart (the padding
// is never written).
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
        return (*m_pages[y >> BlockShift])[x >> BlockShift]->get(TileBlock::slotOfSquare(x, y));
    }
    TileBlock& findOrCreate(uint32_t key);
    // Drops the block and its tiles; nothing when there is none.
    void erase(uint32_t key);
    void clear();
    bool empty() const { return m_blocks.empty(); }

    // In ascending key order.
    const std::map<uint32_t, std::unique_ptr<TileBlock>>& blocks() const { return m_blocks; }

private:
    static constexpr uint32_t BlockShift = 5; // log2 of TileBlock::Side
    static_assert(uint32_t(TileBlock::Side) == 1u << BlockShift);
    // The block rows and columns of squares 0..65535.
    static constexpr uint32_t BlockRows = 65536 / TileBlock::Side;
    static_assert(TileBlock::KeysPerRow == BlockRows);
    using Page = std::array<TileBlock*, TileBlock::KeysPerRow>;

    // A key is (block row) x 2048 + (block column).
    static constexpr size_t pageOf(uint32_t key) { return key / TileBlock::KeysPerRow; }
    static constexpr size_t entryOf(uint32_t key) { return key % TileBlock::KeysPerRow; }
    static TileBlock* stored(TileBlock* block) { return block == &s_noBlock ? nullptr : block; }
    static Page* emptyPage();

    // Every slot null; never written.
    static TileBlock s_noBlock;

    // The empty page where none was made; the others are owned.
    std::array<Page*, BlockRows> m_pages;
    uint32_t m_ownedPages = 0;
    std::map<uint32_t, std::unique_ptr<TileBlock>> m_blocks;
};
