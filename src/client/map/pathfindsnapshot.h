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

// The squares of one floor's 32 x 32 square (aligned on multiples of 32) as
// the floor copy writes them: a cost and a kind per square.
struct PathSnapshotSquares
{
    static constexpr uint32_t Side = 32;
    // Not named; a tile that blocks; a passable tile; a square of the aware
    // rectangle without a tile (blocked), named after every tile.
    enum Kind : uint8_t { None, BlockedTile, PassableTile, BlockedUnknown };

    uint32_t cx, cy; // square / 32
    uint32_t named = 0;
    std::array<uint8_t, Side * Side> kinds;
    std::array<float, Side * Side> costs; // set where the kind is not None
};

// A tile block's squares as the floor copy writes them when neither the
// start nor the goal lies there, and the cheapest passable cost among them.
// The block keeps it until its slots, its tiles or their things change.
struct PathBlockCopy
{
    PathSnapshotSquares squares;
    float cheapest;
    uint64_t epoch = 0; // the pathfacts count it was made at; 0 while stale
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
    // One floor's squares, in ascending (y / 32, x / 32) order; the tiles
    // list first, then the squares without one.
    PathSnapshot(int16_t floor, std::vector<std::unique_ptr<PathSnapshotSquares>> squares, float cheapestStep);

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

    // A floor copy's squares; none otherwise.
    bool hasSquares() const { return !m_squares.empty(); }
    int16_t squaresFloor() const { return m_squaresFloor; }
    const std::vector<std::unique_ptr<PathSnapshotSquares>>& squares() const { return m_squares; }
    // Null when the floor copy names nothing there.
    const PathSnapshotSquares* squaresAt(int16_t floor, uint32_t cx, uint32_t cy) const;

private:
    const std::vector<PathSnapshotEntry>& listed() const;

    mutable std::vector<PathSnapshotEntry> m_entries;
    std::map<ChunkKey, std::vector<Range>> m_chunks;
    std::size_t m_size = 0;
    float m_cheapestStep = 10;

    int16_t m_squaresFloor = 0;
    std::vector<std::unique_ptr<PathSnapshotSquares>> m_squares;
    std::map<uint64_t, const PathSnapshotSquares*> m_squaresByChunk; // (cx << 32 | cy)
    mutable std::once_flag m_listed;
};

using PathSnapshotPtr = std::shared_ptr<const PathSnapshot>;
