#pragma once

#include <client/things/position.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

// The entries in their list order, and where they lie: for each square of
// 32 x 32 of a floor (aligned on multiples of 32), the ranges of its entries,
// so that a search reads only the entries of the squares it reaches.
class PathSnapshot
{
public:
    static constexpr uint32_t ChunkSide = 32;
    using Range = std::pair<std::size_t, std::size_t>; // [first, last) in list order
    // (floor, x / 32, y / 32), coordinates taken as unsigned.
    using ChunkKey = std::tuple<int16_t, uint32_t, uint32_t>;

    PathSnapshot() = default;
    explicit PathSnapshot(std::vector<PathSnapshotEntry> entries);

    const std::vector<PathSnapshotEntry>& entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    const PathSnapshotEntry& operator[](std::size_t index) const { return m_entries[index]; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    // The smallest step cost (at least 1) of a passable entry, at most 10.
    float cheapestStep() const { return m_cheapestStep; }
    // The ranges of each chunk that has entries, in list order.
    const std::map<ChunkKey, std::vector<Range>>& chunks() const { return m_chunks; }
    // Null when the chunk has no entries.
    const std::vector<Range>* chunk(int16_t floor, uint32_t cx, uint32_t cy) const
    {
        const auto found = m_chunks.find(ChunkKey{floor, cx, cy});
        return found != m_chunks.end() ? &found->second : nullptr;
    }

private:
    std::vector<PathSnapshotEntry> m_entries;
    std::map<ChunkKey, std::vector<Range>> m_chunks;
    float m_cheapestStep = 10;
};

using PathSnapshotPtr = std::shared_ptr<const PathSnapshot>;
