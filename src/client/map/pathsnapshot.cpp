/*
 * Copies a floor's path data into an immutable snapshot that a worker can search while the map
 * goes on changing. makePathSnapshot shares the copy pathCopyOf keeps per tile block, gives the
 * start's and goal's blocks private edited copies, then lays the aware rectangle over them. Chunks
 * stay sorted by row, then column, because chunkAt finds them by binary search. A block's copy is
 * reused while the pathfacts count stands still, so repeated searches on an unchanged map read no
 * tiles for it.
 */
#include "map.h"
#include "tileblock.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <tuple>

// The start is kept as chunk and slot so that it can be left out of the aware part: (70, 40) gives
// chunk (2, 1) and slot 8 * 32 + 6 = 262. The size is summed from the chunks, whose counts must be
// final by now.
PathSnapshot::PathSnapshot(int16_t floor, std::vector<PathSnapshotChunk> chunks, float cheapestStep, const Position& start)
    : m_cheapestStep(cheapestStep), m_floor(floor), m_chunks(std::move(chunks)),
      m_startCx(uint32_t(start.x) / ChunkSide), m_startCy(uint32_t(start.y) / ChunkSide),
      m_startSlot(uint32_t(start.y) % ChunkSide * ChunkSide + uint32_t(start.x) % ChunkSide)
{
    for(const PathSnapshotChunk& chunk : m_chunks)
        m_size += chunk.named;
}

const PathSnapshotChunk* PathSnapshot::chunkAt(int16_t floor, uint32_t cx, uint32_t cy) const
{
    if(floor != m_floor)
        return nullptr;
    // Keys compare y first, matching the chunks' order. For a missing chunk the bound lands on the
    // following one or the end, hence the equality test afterwards.
    const auto found = std::lower_bound(m_chunks.begin(), m_chunks.end(), std::make_pair(cy, cx),
                                        [](const PathSnapshotChunk& chunk, const std::pair<uint32_t, uint32_t>& key) {
                                            return std::make_pair(chunk.cy, chunk.cx) < key;
                                        });
    return found != m_chunks.end() && found->cx == cx && found->cy == cy ? &*found : nullptr;
}

void Map::forgetPathFacts(const Position& position)
{
    // The check comes first because z indexes the floors.
    if(!isMapPosition(position))
        return;
    if(TileBlock* block = m_floors[static_cast<size_t>(position.z)].find(TileBlock::keyOf(position)))
        block->forgetPathFacts(TileBlock::slotOf(position));
}

namespace {

// The block's squares as the floor copy writes them for a search that
// neither starts nor ends there; a new copy where the kept one is stale.
const std::shared_ptr<const PathBlockCopy>& pathCopyOf(TileBlock& block)
{
    // A reference into the block, so the assignment at the end replaces the block's own copy.
    std::shared_ptr<const PathBlockCopy>& kept = block.pathCopy();
    // Taken before the tiles are read: should the count move on meanwhile, the copy is stored
    // under the old count and rebuilt on the next call.
    const uint64_t epoch = pathfacts::current();
    if(kept && block.pathCopyEpoch() == epoch)
        return kept;
    // Snapshots may still read the old copy on the worker: it is left as it is.
    auto copy = std::make_shared_for_overwrite<PathBlockCopy>();
    PathSnapshotSquares& squares = copy->squares;
    // The allocation leaves the fields uninitialised, so the squares and the three cheapest fields
    // must be set here. Costs of squares without a tile stay unset and may not be read.
    squares.clear();
    copy->cheapest = std::numeric_limits<float>::infinity();
    copy->cheapestCount = 0;
    copy->nextCheapest = std::numeric_limits<float>::infinity();
    const auto& slots = block.slots();
    for(std::size_t slot = 0; slot < slots.size(); ++slot) {
        if(!slots[slot])
            continue;
        const Tile::PathFacts& facts = slots[slot]->getPathFacts();
        // Ground speeds 0 and 1 both cost 1, which keeps every step cost at least 1.
        const float cost = facts.groundSpeed < 2 ? 1.0f : float(facts.groundSpeed);
        const bool passable = facts.walkable && facts.pathable;
        squares.name(uint32_t(slot), passable ? PathSnapshotSquares::PassableTile : PathSnapshotSquares::BlockedTile, cost);
        if(!passable || cost > copy->nextCheapest)
            continue;
        // Tracks the two lowest distinct costs in one pass. Costs 150, 100, 100, 120 end with
        // cheapest 100, count 2 and next 120: the first 100 moves 150 to next, and 120 then
        // replaces it.
        if(cost < copy->cheapest) {
            copy->nextCheapest = copy->cheapest;
            copy->cheapest = cost;
            copy->cheapestCount = 1;
        } else if(cost == copy->cheapest) {
            ++copy->cheapestCount;
        } else {
            copy->nextCheapest = cost;
        }
    }
    kept = std::move(copy);
    block.pathCopyEpoch() = epoch;
    return kept;
}
} // namespace

PathSnapshotPtr Map::makePathSnapshot(const Position& start, const Position& goal) const
{
    // A start off the map has no floor to copy and yields an empty snapshot.
    if(!isMapPosition(start))
        return std::make_shared<const PathSnapshot>();
    const FloorBlocks& floor = m_floors[static_cast<size_t>(start.z)];
    static_assert(PathSnapshotSquares::Side == uint32_t(TileBlock::Side));
    constexpr uint32_t Side = PathSnapshotSquares::Side;

    // The rectangle is clamped to the map in 64 bits: a centre at x 5 with a left range of 8
    // begins at 0, not at a wrapped coordinate.
    const int64_t left = std::max<int64_t>(int64_t(m_centralPosition.x) - m_awareRange.left, 0);
    const int64_t right = std::min<int64_t>(int64_t(m_centralPosition.x) + m_awareRange.right, LastCoordinate - 1);
    const int64_t top = std::max<int64_t>(int64_t(m_centralPosition.y) - m_awareRange.top, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(m_centralPosition.y) + m_awareRange.bottom, LastCoordinate - 1);
    // The rectangle counts only on the start's floor, and clamping can leave it empty when the
    // centre lies outside the map.
    const bool aware = m_centralPosition.z == start.z && left <= right && top <= bottom;

    std::vector<PathSnapshotChunk> chunks;
    // An upper bound, as a block with tiles may also lie in the rectangle. Columns 20 to 70 touch
    // 70 / 32 - 20 / 32 + 1 = 3 chunks.
    chunks.reserve(floor.blocks().size() +
                   (aware ? std::size_t(right / Side - left / Side + 1) * std::size_t(bottom / Side - top / Side + 1) : 0));
    float cheapestStep = 10;

    // The floor's tiles, block by block in key order: each block's kept copy,
    // shared; the start's and the goal's blocks get their own, written over.
    const uint32_t startKey = TileBlock::keyOf(start);
    // All bits set stands for no goal block, when the goal is off the map or on another floor.
    const uint32_t goalKey = goal.z == start.z && isMapPosition(goal) ? TileBlock::keyOf(goal) : ~uint32_t(0);
    for(const auto& [key, block] : floor.blocks()) {
        const std::shared_ptr<const PathBlockCopy>& copy = pathCopyOf(*block);
        PathSnapshotChunk& chunk = chunks.emplace_back();
        chunk.cx = key % TileBlock::KeysPerRow;
        chunk.cy = key / TileBlock::KeysPerRow;
        if(key != startKey && key != goalKey) {
            // Points at the squares but shares ownership of the whole copy, which thus survives
            // the block replacing it.
            chunk.squares = std::shared_ptr<const PathSnapshotSquares>(copy, &copy->squares);
            chunk.named = copy->squares.named;
            cheapestStep = std::min(cheapestStep, copy->cheapest);
            continue;
        }
        // The kept copy may be shared with earlier snapshots, so edits go to a private one.
        auto own = std::make_shared<PathSnapshotSquares>(copy->squares);
        float cheapest = copy->cheapest;
        if(key == startKey) {
            const std::size_t slot = TileBlock::slotOf(start);
            if(block->get(slot)) {
                // The start's own cost must not count. If it alone costs 100 and the next is 150,
                // the cheapest becomes 150; with a second square at 100 it stays.
                if(own->kinds[slot] == PathSnapshotSquares::PassableTile && own->costs[slot] == copy->cheapest &&
                   copy->cheapestCount == 1)
                    cheapest = copy->nextCheapest;
                own->unname(uint32_t(slot));
            }
        }
        // A goal equal to the start is skipped, since that square was just unnamed and must stay
        // so.
        if(key == goalKey && goal != start) {
            const std::size_t slot = TileBlock::slotOf(goal);
            // A walkable goal becomes passable even when it is not pathable. Its cost was recorded
            // with its tile, but a blocked square was left out of the cheapest, so it is compared
            // now.
            if(const TilePtr& tile = block->get(slot); tile && tile->getPathFacts().walkable) {
                own->kinds[slot] = PathSnapshotSquares::PassableTile;
                cheapest = std::min(cheapest, own->costs[slot]);
            }
        }
        // An infinite cheapest, from a block with nothing passable, changes nothing here.
        cheapestStep = std::min(cheapestStep, cheapest);
        chunk.named = own->named;
        chunk.squares = std::move(own);
    }

    // The aware rectangle's squares without a tile, block by block: each
    // chunk keeps its part of the rectangle and counts the squares it adds.
    if(aware) {
        // Chunks appended below land past this index, so the sorted tile chunks stay searchable
        // while the vector grows.
        const std::size_t tileChunks = chunks.size();
        std::size_t next = 0; // the first tile chunk not before the block, in key order
        // Rounds down to the chunk's edge, so top 40 begins at 32. Blocks are visited in the tile
        // chunks' order, which lets next move only forward.
        for(int64_t blockTop = top - top % Side; blockTop <= bottom; blockTop += Side) {
            for(int64_t blockLeft = left - left % Side; blockLeft <= right; blockLeft += Side) {
                const auto cx = uint32_t(blockLeft / Side);
                const auto cy = uint32_t(blockTop / Side);
                while(next < tileChunks && std::tie(chunks[next].cy, chunks[next].cx) < std::tie(cy, cx))
                    ++next;
                const bool hasTiles = next < tileChunks && chunks[next].cx == cx && chunks[next].cy == cy;
                PathSnapshotChunk& chunk = hasTiles ? chunks[next] : chunks.emplace_back();
                if(!hasTiles) {
                    chunk.cx = cx;
                    chunk.cy = cy;
                    chunk.named = 0;
                }
                chunk.aware = true;
                // Bounds are relative to the chunk: columns 40 to 70 become 8 to 31 in the chunk
                // at 32 and 0 to 6 in the chunk at 64.
                chunk.awareLeft = uint8_t(std::max(blockLeft, left) - blockLeft);
                chunk.awareRight = uint8_t(std::min(blockLeft + Side - 1, right) - blockLeft);
                chunk.awareTop = uint8_t(std::max(blockTop, top) - blockTop);
                chunk.awareBottom = uint8_t(std::min(blockTop + Side - 1, bottom) - blockTop);
                const uint32_t width = chunk.awareRight - chunk.awareLeft + 1u;
                const uint32_t height = chunk.awareBottom - chunk.awareTop + 1u;
                // The branches give the same kind of count, the squares named by a tile or by the
                // aware part. Whole rows or columns use the kept tallies instead of testing bits.
                if(!chunk.squares) {
                    chunk.named = width * height;
                } else if(width == Side && height == Side) {
                    chunk.named = Side * Side; // every square: a tile or the aware part's
                } else if(width == Side) {
                    for(uint32_t y = chunk.awareTop; y <= chunk.awareBottom; ++y)
                        chunk.named += Side - chunk.squares->rowNamed[y];
                } else if(height == Side) {
                    for(uint32_t x = chunk.awareLeft; x <= chunk.awareRight; ++x)
                        chunk.named += Side - chunk.squares->columnNamed[x];
                } else {
                    // With aware columns 8 to 31 and tiles at columns 0 to 9, a row adds 22: the
                    // mask drops the tiles outside the rectangle.
                    const uint32_t columns = chunk.awareColumns();
                    for(uint32_t y = chunk.awareTop; y <= chunk.awareBottom; ++y)
                        chunk.named += uint32_t(std::popcount(~chunk.squares->rows[y] & columns));
                }
                // The start is never named; its square holds no tile in the copy.
                const auto startX = uint32_t(start.x) % Side;
                const auto startY = uint32_t(start.y) % Side;
                // Each branch above counted the start as a square without a tile, so it comes off
                // once. forEachNamed skips it too, which keeps size() equal to its visits.
                if(cx == uint32_t(start.x) / Side && cy == uint32_t(start.y) / Side && startX >= chunk.awareLeft &&
                   startX <= chunk.awareRight && startY >= chunk.awareTop && startY <= chunk.awareBottom)
                    --chunk.named;
            }
        }
        // Both halves are sorted already and share no chunk, so one merge restores the order
        // chunkAt needs.
        if(chunks.size() != tileChunks)
            std::inplace_merge(chunks.begin(), chunks.begin() + std::ptrdiff_t(tileChunks), chunks.end(),
                               [](const auto& a, const auto& b) { return std::tie(a.cy, a.cx) < std::tie(b.cy, b.cx); });
    }
    // A chunk can end up naming nothing, for instance when its only tile was the start's and it
    // lies outside the rectangle. Removal keeps the order of the rest.
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(), [](const auto& chunk) { return chunk.named == 0; }),
                 chunks.end());
    return std::make_shared<const PathSnapshot>(start.z, std::move(chunks), cheapestStep, start);
}
