#pragma once

#include <client/things/position.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

// What the asynchronous search knows of one square, copied from the map on
// the processing thread.
struct PathSnapshotEntry
{
    static constexpr float Passable = 10000000.0f;

    float cost;     // of entering the square
    float passable; // Passable or 0
    Position position;
};

// A tile block's squares as the floor copy writes them: a cost and a kind
// per square.
struct PathSnapshotSquares
{
    static constexpr uint32_t Side = 32;
    // Not named; a tile that blocks; a passable tile; a square of the aware
    // rectangle without a tile (blocked), named after every tile: never kept
    // in the squares, a chunk's aware part names it.
    enum Kind : uint8_t { None, BlockedTile, PassableTile, BlockedUnknown };

    uint32_t named = 0;              // squares whose kind is not None
    std::array<uint32_t, Side> rows; // bit x of row y: the kind at (x, y) is not None
    // The squares whose kind is not None, per row and per column.
    std::array<uint8_t, Side> rowNamed, columnNamed;
    std::array<uint8_t, Side * Side> kinds;
    std::array<float, Side * Side> costs; // set where the kind is not None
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

// A tile block's squares as findPath reads them, packed: each read from its
// tile on first use and kept until the tile or the slot changes. 0 while not
// read; the low 16 bits hold the ground speed.
struct PathBlockFacts
{
    static constexpr uint32_t Read = 1u << 31, HasTile = 1u << 30, Walkable = 1u << 16,
                              WalkableIgnoringCreatures = 1u << 17, Pathable = 1u << 18, HasCreature = 1u << 19;

    std::array<uint32_t, PathSnapshotSquares::Side * PathSnapshotSquares::Side> squares{};
    uint64_t epoch = 0; // the pathfacts count the squares were read at
};

// The entries in their list order, and where they lie: for each square of
// 32 x 32 of a floor (aligned on multiples of 32), the ranges of its entries,
// so that a search reads only the entries of the squares it reaches. A floor
// copy holds its squares' arrays instead, and lists its entries when asked.
class PathSnapshot
{
public:
    static constexpr uint32_t ChunkSide = 32;
    using Range = std::pair<std::size_t, std::size_t>; // [first, last) in list order
    // (floor, x / 32, y / 32), coordinates taken as unsigned.
    using ChunkKey = std::tuple<int16_t, uint32_t, uint32_t>;

    PathSnapshot() = default;
    explicit PathSnapshot(std::vector<PathSnapshotEntry> entries);
    // One floor's chunks, each naming something, in ascending (y / 32, x / 32)
    // order; the tiles list first, then the squares without one. The start
    // lies on the floor; the aware rectangle never names it.
    PathSnapshot(int16_t floor, std::vector<PathSnapshotChunk> chunks, float cheapestStep, const Position& start);

    const std::vector<PathSnapshotEntry>& entries() const { return listed(); }
    std::size_t size() const { return m_size; }
    const PathSnapshotEntry& operator[](std::size_t index) const { return listed()[index]; }
    auto begin() const { return listed().begin(); }
    auto end() const { return listed().end(); }

    // The smallest step cost (at least 1) of a passable entry, at most 10.
    float cheapestStep() const { return m_cheapestStep; }
    // The ranges of each chunk that has entries, in list order; empty for a floor copy.
    const std::map<ChunkKey, std::vector<Range>>& chunks() const { return m_chunks; }
    // Null when the chunk has no entries.
    const std::vector<Range>* chunk(int16_t floor, uint32_t cx, uint32_t cy) const
    {
        const auto found = m_chunks.find(ChunkKey{floor, cx, cy});
        return found != m_chunks.end() ? &found->second : nullptr;
    }

    // A floor copy's chunks; none otherwise.
    bool hasSquares() const { return !m_floorChunks.empty(); }
    int16_t squaresFloor() const { return m_squaresFloor; }
    const std::vector<PathSnapshotChunk>& floorChunks() const { return m_floorChunks; }
    // Null when the floor copy names nothing there.
    const PathSnapshotChunk* chunkAt(int16_t floor, uint32_t cx, uint32_t cy) const;
    // The chunk's kind of a square, the start left out of the aware part.
    PathSnapshotSquares::Kind kindAt(const PathSnapshotChunk& chunk, uint32_t slot) const;
    // Whether the chunk's square is the start's.
    bool isStart(const PathSnapshotChunk& chunk, uint32_t slot) const;

private:
    const std::vector<PathSnapshotEntry>& listed() const;

    mutable std::vector<PathSnapshotEntry> m_entries;
    std::map<ChunkKey, std::vector<Range>> m_chunks;
    std::size_t m_size = 0;
    float m_cheapestStep = 10;

    int16_t m_squaresFloor = 0;
    std::vector<PathSnapshotChunk> m_floorChunks;
    uint32_t m_startCx = 0, m_startCy = 0, m_startSlot = 0;
    mutable std::once_flag m_listed;
};

using PathSnapshotPtr = std::shared_ptr<const PathSnapshot>;
