#pragma once

#include <client/things/position.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A tile block's squares as the floor copy writes them: a cost and a kind
// per square.
struct PathSnapshotSquares
{
    static constexpr uint32_t Side = 32;
    // Not named; a tile that blocks; a passable tile; a square of the aware
    // rectangle without a tile (blocked), never kept in the squares: a
    // chunk's aware part names it.
    enum Kind : uint8_t { None, BlockedTile, PassableTile, BlockedUnknown };
    // The cost of entering a square without a tile.
    static constexpr float UnknownCost = 100;

    uint32_t named;                  // squares whose kind is not None
    std::array<uint32_t, Side> rows; // bit x of row y: the kind at (x, y) is not None
    // The squares whose kind is not None, per row and per column.
    std::array<uint8_t, Side> rowNamed, columnNamed;
    std::array<uint8_t, Side * Side> kinds;
    std::array<float, Side * Side> costs; // set where the kind is not None

    // Names nothing.
    void clear()
    {
        named = 0;
        rows.fill(0);
        rowNamed.fill(0);
        columnNamed.fill(0);
        kinds.fill(None);
    }
    // A square not named yet gets a tile's kind and cost.
    void name(uint32_t slot, Kind kind, float cost)
    {
        kinds[slot] = kind;
        costs[slot] = cost;
        rows[slot / Side] |= 1u << (slot % Side);
        ++rowNamed[slot / Side];
        ++columnNamed[slot % Side];
        ++named;
    }
    // A named square is named no more.
    void unname(uint32_t slot)
    {
        kinds[slot] = None;
        rows[slot / Side] &= ~(1u << (slot % Side));
        --rowNamed[slot / Side];
        --columnNamed[slot % Side];
        --named;
    }
};

// A tile block's squares when neither the start nor the goal lies there,
// and the cheapest passable cost among them. Never changed once made:
// snapshots share it with the block, which makes a new one once its slots,
// its tiles or their things change.
struct PathBlockCopy
{
    PathSnapshotSquares squares;
    float cheapest;
    uint32_t cheapestCount; // the passable squares of that cost
    float nextCheapest;     // the cheapest passable cost above it
};

// One 32 x 32 square of a floor copy (aligned on multiples of 32): the
// block's squares, and the part of the aware rectangle that lies there,
// whose squares without a tile, but the start, are named BlockedUnknown.
struct PathSnapshotChunk
{
    uint32_t cx, cy; // square / 32
    uint32_t named;  // the squares' and the aware part's, the start left out
    std::shared_ptr<const PathSnapshotSquares> squares; // null: no tile there
    bool aware = false;
    // Inclusive, within the chunk; set while aware.
    uint8_t awareLeft = 0, awareRight = 0, awareTop = 0, awareBottom = 0;

    // The aware part's columns, bit x for column x.
    uint32_t awareColumns() const
    {
        const uint32_t width = awareRight - awareLeft + 1u;
        return (width == PathSnapshotSquares::Side ? ~0u : (1u << width) - 1) << awareLeft;
    }
};

// What the asynchronous search knows of start's floor, copied from the map
// on the processing thread: chunks of 32 x 32 squares, each square named
// once at most, the start never.
class PathSnapshot
{
public:
    static constexpr uint32_t ChunkSide = PathSnapshotSquares::Side;

    // Names nothing.
    PathSnapshot() = default;
    // The floor's chunks, each naming something, in ascending (y / 32, x / 32)
    // order. The start lies on the floor; the aware rectangle never names it.
    PathSnapshot(int16_t floor, std::vector<PathSnapshotChunk> chunks, float cheapestStep, const Position& start);

    // The squares named.
    std::size_t size() const { return m_size; }
    // The smallest step cost (at least 1) of a passable square, at most 10.
    float cheapestStep() const { return m_cheapestStep; }
    int16_t floor() const { return m_floor; }
    const std::vector<PathSnapshotChunk>& chunks() const { return m_chunks; }
    // Null when the snapshot names nothing there.
    const PathSnapshotChunk* chunkAt(int16_t floor, uint32_t cx, uint32_t cy) const;

    // Calls visit(slot, kind, cost) for each square the chunk names.
    template<class Visit>
    void forEachNamed(const PathSnapshotChunk& chunk, Visit&& visit) const
    {
        if(chunk.squares) {
            for(uint32_t slot = 0; slot < ChunkSide * ChunkSide; ++slot) {
                if(chunk.squares->kinds[slot] != PathSnapshotSquares::None)
                    visit(slot, PathSnapshotSquares::Kind(chunk.squares->kinds[slot]), chunk.squares->costs[slot]);
            }
        }
        if(!chunk.aware)
            return;
        const uint32_t columns = chunk.awareColumns();
        for(uint32_t y = chunk.awareTop; y <= chunk.awareBottom; ++y) {
            for(uint32_t free = ~(chunk.squares ? chunk.squares->rows[y] : 0u) & columns; free != 0; free &= free - 1) {
                const uint32_t slot = y * ChunkSide + uint32_t(std::countr_zero(free));
                if(!isStart(chunk, slot))
                    visit(slot, PathSnapshotSquares::BlockedUnknown, PathSnapshotSquares::UnknownCost);
            }
        }
    }

private:
    bool isStart(const PathSnapshotChunk& chunk, uint32_t slot) const
    {
        return slot == m_startSlot && chunk.cx == m_startCx && chunk.cy == m_startCy;
    }

    std::size_t m_size = 0;
    float m_cheapestStep = 10;
    int16_t m_floor = 0;
    std::vector<PathSnapshotChunk> m_chunks;
    uint32_t m_startCx = 0, m_startCy = 0, m_startSlot = 0;
};

using PathSnapshotPtr = std::shared_ptr<const PathSnapshot>;
