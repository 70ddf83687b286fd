#include "map.h"
#include "pathfindgrid.h"
#include "searchposition.h"

#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <optional>

namespace {

// The tile's colour byte reads 255 when nothing on it has a colour.
constexpr uint8_t NoTileColor = 255;

} // namespace

int Map::getMinimapColor(const Position& position) const
{
    if(const TilePtr& tile = getTile(position)) {
        if(const uint8_t color = tile->getMinimapColorByte(); color != 0 && color != NoTileColor)
            return color;
    }
    return getMinimapRecord(position).color;
}

bool Map::isPatchable(const Position& position) const
{
    if(const TilePtr& tile = getTile(position))
        return tile->isPathable();
    return !getMinimapRecord(position).hasFlag(MinimapFlagNoPath);
}

bool Map::isWalkable(const Position& position, bool ignoreCreatures) const
{
    if(const TilePtr& tile = getTile(position))
        return tile->isWalkable(ignoreCreatures);
    // The not-pathable bit, as isPatchable reads it.
    return !getMinimapRecord(position).hasFlag(MinimapFlagNoPath);
}

namespace {

constexpr int BudgetNodes = 200000;
constexpr int BudgetPops = 200000;
constexpr float UnknownSquareCost = 100.0f;
constexpr int32_t LastCoordinate = 65535;

// findPath's view of a neighbour.
struct SquareState
{
    bool seen = false;
    bool blockedByCreature = false;
    bool walkable = false;
    bool pathable = false;
    int speed = 100;
};

// What findPath keeps per square: the square's state once read, and its node
// once it has one. The previous node lies one step against the direction.
struct FindPathSquare
{
    static constexpr uint8_t Read = 1, Admitted = 2, HasNode = 4;

    float cost;
    float totalCost;
    uint16_t speed;
    uint8_t direction;
    uint8_t marks;
};

struct FindPathEntry
{
    float totalCost;
    uint32_t node; // the square's id in the grid

    bool operator>(const FindPathEntry& other) const { return totalCost > other.totalCost; }
};

// The directions from the start (the node without a direction) to the node at the position, in walking order.
template<class Square>
std::vector<Qln::Direction> directionsTo(PathFindGrid<Square>& squares, Position at)
{
    std::vector<Qln::Direction> directions;
    for(const Square* node = &squares.at(at.x, at.y); node->direction != Qln::InvalidDirection;
        node = &squares.at(at.x, at.y)) {
        const auto direction = Qln::Direction(node->direction);
        directions.push_back(direction);
        const auto [dx, dy] = stepOffset(direction);
        at = Position(at.x - dx, at.y - dy, at.z);
    }
    std::reverse(directions.begin(), directions.end());
    return directions;
}

float tileDistance(const Position& a, const Position& b)
{
    const float dx = float(int64_t(a.x) - b.x);
    const float dy = float(int64_t(a.y) - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

int64_t manhattan(const Position& a, const Position& b)
{
    return std::llabs(int64_t(a.x) - b.x) + std::llabs(int64_t(a.y) - b.y);
}

} // namespace

uint32_t Map::packedPathFacts(const Position& position) const
{
    const IndexedSquare at(position);
    if(!at.indexed())
        return PathBlockFacts::Read;
    TileBlock* block = m_floors[at.z].find(TileBlock::keyOfSquare(at.x, at.y));
    if(!block)
        return PathBlockFacts::Read;
    std::unique_ptr<PathBlockFacts>& kept = block->pathFacts();
    const uint64_t epoch = pathfacts::current();
    if(!kept || kept->epoch != epoch) [[unlikely]] {
        if(!kept)
            kept = std::make_unique<PathBlockFacts>();
        kept->squares.fill(0);
        kept->epoch = epoch;
    }
    const size_t slot = TileBlock::slotOfSquare(at.x, at.y);
    uint32_t& square = kept->squares[slot];
    if(square == 0) {
        square = PathBlockFacts::Read;
        if(const TilePtr& tile = block->get(slot)) {
            const Tile::PathFacts& facts = tile->getPathFacts();
            square |= PathBlockFacts::HasTile | facts.groundSpeed | (facts.walkable ? PathBlockFacts::Walkable : 0) |
                      (facts.walkableIgnoringCreatures ? PathBlockFacts::WalkableIgnoringCreatures : 0) |
                      (facts.pathable ? PathBlockFacts::Pathable : 0) | (facts.hasCreature ? PathBlockFacts::HasCreature : 0);
        }
    }
    return square;
}

std::tuple<std::vector<Qln::Direction>, Qln::PathFindResult> Map::findPath(const Position& start, const Position& goal,
                                                                           int maxComplexity, int flags) const
{
    std::vector<Qln::Direction> directions;
    if(start == goal)
        return {directions, Qln::PathFindResultSamePosition};
    if(start.z != goal.z)
        return {directions, Qln::PathFindResultImpossible};

    const bool ignoreCreatures = (flags & PathFindIgnoreCreatures) != 0;
    if(isAwareOfPosition(goal)) {
        const TilePtr& tile = getTile(goal);
        if(!tile || !tile->isWalkable(ignoreCreatures))
            return {directions, Qln::PathFindResultNoWay};
    } else if(getMinimapRecord(goal).hasFlag(MinimapFlagNoWalk)) {
        return {directions, Qln::PathFindResultNoWay};
    }

    const auto stateOf = [&](const Position& position) {
        SquareState state;
        if(isAwareOfPosition(position)) {
            state.seen = true;
            if(const uint32_t facts = packedPathFacts(position); (facts & PathBlockFacts::HasTile) != 0) {
                state.blockedByCreature = !ignoreCreatures && (facts & PathBlockFacts::HasCreature) != 0;
                state.walkable =
                    (facts & (ignoreCreatures ? PathBlockFacts::WalkableIgnoringCreatures : PathBlockFacts::Walkable)) != 0;
                state.pathable = (facts & PathBlockFacts::Pathable) != 0;
                state.speed = int(facts & 0xFFFF);
            }
            return state;
        }
        const MinimapTile& record = getMinimapRecord(position);
        state.seen = record.hasFlag(MinimapFlagSeen | MinimapFlagNoPath | MinimapFlagNoWalk);
        state.pathable = !record.hasFlag(MinimapFlagNoPath);
        state.walkable = !record.hasFlag(MinimapFlagNoWalk);
        state.speed = record.speed * 10;
        return state;
    };
    const auto admitted = [flags, &goal](const Position& position, const SquareState& state) {
        const bool allowUnseen = (flags & PathFindAllowNotSeenTiles) != 0;
        const bool allowNonWalkable = (flags & PathFindAllowNonWalkable) != 0;
        if(position == goal) {
            if(allowUnseen)
                return !state.seen || allowNonWalkable || state.walkable;
            return state.seen && (allowNonWalkable || state.walkable);
        }
        if(!state.seen)
            return allowUnseen;
        if(state.blockedByCreature && (flags & PathFindAllowCreatures) == 0)
            return false;
        if(!state.pathable && (flags & PathFindAllowNonPathable) == 0)
            return false;
        return allowNonWalkable || state.walkable;
    };

    // Each square's state is read once: the map does not change during the search.
    PathFindGrid<FindPathSquare> squares;
    std::priority_queue<FindPathEntry, std::vector<FindPathEntry>, std::greater<>> open;
    FindPathSquare* current = &squares.at(start.x, start.y);
    *current = {0, 0, 0, uint8_t(Qln::InvalidDirection), FindPathSquare::HasNode};
    Position currentPosition = start;
    int64_t nodeCount = 1;
    FindPathSquare* found = nullptr;
    Qln::PathFindResult result = Qln::PathFindResultNoWay;

    for(;;) {
        if(nodeCount > int64_t(maxComplexity)) {
            result = Qln::PathFindResultTooFar;
            break;
        }
        if(currentPosition == goal && (!found || found->cost > current->cost))
            found = current;
        if(found && found->cost <= current->totalCost)
            break;

        forEachNeighbour(currentPosition, [&](int dx, int dy, const Position& neighbour) {
            const auto [square, id] = squares.locate(neighbour.x, neighbour.y);
            FindPathSquare& node = *square;
            if((node.marks & FindPathSquare::Read) == 0) {
                const SquareState state = stateOf(neighbour);
                node.marks |= FindPathSquare::Read | (admitted(neighbour, state) ? FindPathSquare::Admitted : 0);
                node.speed = uint16_t(state.speed);
            }
            if((node.marks & FindPathSquare::Admitted) == 0)
                return;

            const float stepFactor = dx != 0 && dy != 0 ? 0.03f : 0.01f;
            const float cost = current->cost + float(node.speed) * stepFactor;
            if((node.marks & FindPathSquare::HasNode) != 0 && node.cost <= cost)
                return;
            if((node.marks & FindPathSquare::HasNode) == 0) {
                node.marks |= FindPathSquare::HasNode;
                ++nodeCount;
            }
            node.cost = cost;
            node.direction = uint8_t(stepDirection(dx, dy));
            node.totalCost = cost + tileDistance(neighbour, goal);
            open.push({node.totalCost, id});
        });

        // An entry left behind by a cheaper one for its square reads
        // nothing new: its square was expanded at that cost already.
        bool leftBehind = false;
        while(!open.empty() && open.top().totalCost != squares.byId(open.top().node).totalCost) {
            open.pop();
            leftBehind = true;
        }
        if(open.empty()) {
            // Popping them one by one would have tested the budget once more.
            if(leftBehind && nodeCount > int64_t(maxComplexity))
                result = Qln::PathFindResultTooFar;
            break;
        }
        current = &squares.byId(open.top().node);
        const auto [x, y] = squares.positionOf(open.top().node);
        currentPosition = Position(x, y, start.z);
        open.pop();
    }

    if(found) {
        directions = directionsTo(squares, goal);
        result = Qln::PathFindResultOk;
    }
    return {directions, result};
}

PathSnapshot::PathSnapshot(std::vector<PathSnapshotEntry> entries)
    : m_entries(std::move(entries)), m_size(m_entries.size())
{
    std::vector<Range>* ranges = nullptr;
    ChunkKey last{};
    for(std::size_t i = 0; i < m_entries.size(); ++i) {
        const PathSnapshotEntry& entry = m_entries[i];
        if(entry.passable != 0)
            m_cheapestStep = std::min(m_cheapestStep, std::max(entry.cost, 1.0f));
        const ChunkKey key{entry.position.z, uint32_t(entry.position.x) / ChunkSide, uint32_t(entry.position.y) / ChunkSide};
        if(!ranges || key != last) {
            ranges = &m_chunks[key];
            last = key;
        }
        if(ranges->empty() || ranges->back().second != i)
            ranges->emplace_back(i, i);
        ++ranges->back().second;
    }
}

PathSnapshot::PathSnapshot(int16_t floor, std::vector<PathSnapshotChunk> chunks, float cheapestStep, const Position& start)
    : m_cheapestStep(cheapestStep), m_squaresFloor(floor), m_floorChunks(std::move(chunks)),
      m_startCx(uint32_t(start.x) / ChunkSide), m_startCy(uint32_t(start.y) / ChunkSide),
      m_startSlot(uint32_t(start.y) % ChunkSide * ChunkSide + uint32_t(start.x) % ChunkSide)
{
    for(const PathSnapshotChunk& chunk : m_floorChunks)
        m_size += chunk.named;
}

const PathSnapshotChunk* PathSnapshot::chunkAt(int16_t floor, uint32_t cx, uint32_t cy) const
{
    if(floor != m_squaresFloor)
        return nullptr;
    const auto found = std::lower_bound(m_floorChunks.begin(), m_floorChunks.end(), std::make_pair(cy, cx),
                                        [](const PathSnapshotChunk& chunk, const std::pair<uint32_t, uint32_t>& key) {
                                            return std::make_pair(chunk.cy, chunk.cx) < key;
                                        });
    return found != m_floorChunks.end() && found->cx == cx && found->cy == cy ? &*found : nullptr;
}

bool PathSnapshot::isStart(const PathSnapshotChunk& chunk, uint32_t slot) const
{
    return slot == m_startSlot && chunk.cx == m_startCx && chunk.cy == m_startCy;
}

PathSnapshotSquares::Kind PathSnapshot::kindAt(const PathSnapshotChunk& chunk, uint32_t slot) const
{
    if(chunk.squares && chunk.squares->kinds[slot] != PathSnapshotSquares::None)
        return PathSnapshotSquares::Kind(chunk.squares->kinds[slot]);
    const uint32_t x = slot % ChunkSide;
    const uint32_t y = slot / ChunkSide;
    if(!chunk.aware || x < chunk.awareLeft || x > chunk.awareRight || y < chunk.awareTop || y > chunk.awareBottom ||
       isStart(chunk, slot))
        return PathSnapshotSquares::None;
    return PathSnapshotSquares::BlockedUnknown;
}

const std::vector<PathSnapshotEntry>& PathSnapshot::listed() const
{
    if(m_floorChunks.empty())
        return m_entries;
    std::call_once(m_listed, [this] {
        m_entries.reserve(m_size);
        const auto list = [this](bool tiles) {
            for(const PathSnapshotChunk& chunk : m_floorChunks) {
                for(uint32_t slot = 0; slot < PathSnapshotSquares::Side * PathSnapshotSquares::Side; ++slot) {
                    const PathSnapshotSquares::Kind kind = kindAt(chunk, slot);
                    if(kind == PathSnapshotSquares::None || (kind == PathSnapshotSquares::BlockedUnknown) == tiles)
                        continue;
                    const Position position(int32_t(chunk.cx * PathSnapshotSquares::Side + slot % PathSnapshotSquares::Side),
                                            int32_t(chunk.cy * PathSnapshotSquares::Side + slot / PathSnapshotSquares::Side),
                                            m_squaresFloor);
                    const float cost = kind == PathSnapshotSquares::BlockedUnknown ? UnknownSquareCost : chunk.squares->costs[slot];
                    m_entries.push_back({cost, kind == PathSnapshotSquares::PassableTile ? PathSnapshotEntry::Passable : 0.0f,
                                         position});
                }
            }
        };
        list(true);
        list(false);
    });
    return m_entries;
}

void Map::forgetPathFacts(const Position& position)
{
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
    std::shared_ptr<const PathBlockCopy>& kept = block.pathCopy();
    const uint64_t epoch = pathfacts::current();
    if(kept && block.pathCopyEpoch() == epoch)
        return kept;
    // Snapshots may still read the old copy on the worker: it is left as it is.
    auto copy = std::make_shared_for_overwrite<PathBlockCopy>();
    PathSnapshotSquares& squares = copy->squares;
    squares.kinds.fill(PathSnapshotSquares::None);
    squares.rows.fill(0);
    squares.rowNamed.fill(0);
    squares.columnNamed.fill(0);
    squares.named = 0;
    copy->cheapest = std::numeric_limits<float>::infinity();
    copy->cheapestCount = 0;
    copy->nextCheapest = std::numeric_limits<float>::infinity();
    const auto& slots = block.slots();
    for(std::size_t slot = 0; slot < slots.size(); ++slot) {
        if(!slots[slot])
            continue;
        const Tile::PathFacts& facts = slots[slot]->getPathFacts();
        const float cost = facts.groundSpeed < 2 ? 1.0f : float(facts.groundSpeed);
        const bool passable = facts.walkable && facts.pathable;
        squares.kinds[slot] = passable ? PathSnapshotSquares::PassableTile : PathSnapshotSquares::BlockedTile;
        squares.costs[slot] = cost;
        squares.rows[slot / TileBlock::Side] |= 1u << (slot % TileBlock::Side);
        ++squares.rowNamed[slot / TileBlock::Side];
        ++squares.columnNamed[slot % TileBlock::Side];
        ++squares.named;
        if(!passable || cost > copy->nextCheapest)
            continue;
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
    if(!isMapPosition(start))
        return std::make_shared<const PathSnapshot>();
    const FloorBlocks& floor = m_floors[static_cast<size_t>(start.z)];
    static_assert(PathSnapshotSquares::Side == uint32_t(TileBlock::Side));
    constexpr uint32_t Side = PathSnapshotSquares::Side;

    const int64_t left = std::max<int64_t>(int64_t(m_centralPosition.x) - m_awareRange.left, 0);
    const int64_t right = std::min<int64_t>(int64_t(m_centralPosition.x) + m_awareRange.right, LastCoordinate - 1);
    const int64_t top = std::max<int64_t>(int64_t(m_centralPosition.y) - m_awareRange.top, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(m_centralPosition.y) + m_awareRange.bottom, LastCoordinate - 1);
    const bool aware = m_centralPosition.z == start.z && left <= right && top <= bottom;

    std::vector<PathSnapshotChunk> chunks;
    chunks.reserve(floor.blocks().size() +
                   (aware ? std::size_t(right / Side - left / Side + 1) * std::size_t(bottom / Side - top / Side + 1) : 0));
    float cheapestStep = 10;

    // The floor's tiles, block by block in key order: each block's kept copy,
    // shared; the start's and the goal's blocks get their own, written over.
    const uint32_t startKey = TileBlock::keyOf(start);
    const uint32_t goalKey = goal.z == start.z && isMapPosition(goal) ? TileBlock::keyOf(goal) : ~uint32_t(0);
    for(const auto& [key, block] : floor.blocks()) {
        const std::shared_ptr<const PathBlockCopy>& copy = pathCopyOf(*block);
        PathSnapshotChunk& chunk = chunks.emplace_back();
        chunk.cx = key % TileBlock::KeysPerRow;
        chunk.cy = key / TileBlock::KeysPerRow;
        if(key != startKey && key != goalKey) {
            chunk.squares = std::shared_ptr<const PathSnapshotSquares>(copy, &copy->squares);
            chunk.named = copy->squares.named;
            cheapestStep = std::min(cheapestStep, copy->cheapest);
            continue;
        }
        auto own = std::make_shared<PathSnapshotSquares>(copy->squares);
        float cheapest = copy->cheapest;
        if(key == startKey) {
            const std::size_t slot = TileBlock::slotOf(start);
            if(block->get(slot)) {
                if(own->kinds[slot] == PathSnapshotSquares::PassableTile && own->costs[slot] == copy->cheapest &&
                   copy->cheapestCount == 1)
                    cheapest = copy->nextCheapest;
                own->kinds[slot] = PathSnapshotSquares::None;
                own->rows[slot / Side] &= ~(1u << (slot % Side));
                --own->rowNamed[slot / Side];
                --own->columnNamed[slot % Side];
                --own->named;
            }
        }
        if(key == goalKey && goal != start) {
            const std::size_t slot = TileBlock::slotOf(goal);
            if(const TilePtr& tile = block->get(slot); tile && tile->getPathFacts().walkable) {
                own->kinds[slot] = PathSnapshotSquares::PassableTile;
                cheapest = std::min(cheapest, own->costs[slot]);
            }
        }
        cheapestStep = std::min(cheapestStep, cheapest);
        chunk.named = own->named;
        chunk.squares = std::move(own);
    }

    // The aware rectangle's squares without a tile, block by block: each
    // chunk keeps its part of the rectangle and counts the squares it adds.
    if(aware) {
        const std::size_t tileChunks = chunks.size();
        std::size_t next = 0; // the first tile chunk not before the block, in key order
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
                chunk.awareLeft = uint8_t(std::max(blockLeft, left) - blockLeft);
                chunk.awareRight = uint8_t(std::min(blockLeft + Side - 1, right) - blockLeft);
                chunk.awareTop = uint8_t(std::max(blockTop, top) - blockTop);
                chunk.awareBottom = uint8_t(std::min(blockTop + Side - 1, bottom) - blockTop);
                const uint32_t width = chunk.awareRight - chunk.awareLeft + 1u;
                const uint32_t height = chunk.awareBottom - chunk.awareTop + 1u;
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
                    const uint32_t columns = chunk.awareColumns();
                    for(uint32_t y = chunk.awareTop; y <= chunk.awareBottom; ++y)
                        chunk.named += uint32_t(std::popcount(~chunk.squares->rows[y] & columns));
                }
                // The start is never named; its square holds no tile in the copy.
                const auto startX = uint32_t(start.x) % Side;
                const auto startY = uint32_t(start.y) % Side;
                if(cx == uint32_t(start.x) / Side && cy == uint32_t(start.y) / Side && startX >= chunk.awareLeft &&
                   startX <= chunk.awareRight && startY >= chunk.awareTop && startY <= chunk.awareBottom)
                    --chunk.named;
            }
        }
        if(chunks.size() != tileChunks)
            std::inplace_merge(chunks.begin(), chunks.begin() + std::ptrdiff_t(tileChunks), chunks.end(),
                               [](const auto& a, const auto& b) { return std::tie(a.cy, a.cx) < std::tie(b.cy, b.cx); });
    }
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(), [](const auto& chunk) { return chunk.named == 0; }),
                 chunks.end());
    return std::make_shared<const PathSnapshot>(start.z, std::move(chunks), cheapestStep, start);
}

void Map::findPathAsync(const Position& start, const Position& goal,
                        std::function<void(const PathFindResultPtr&)> callback)
{
    PathSnapshotPtr snapshot = makePathSnapshot(start, goal);
    // The callback may hold the last reference to a script object: it only
    // moves on the worker, and is released by the processing thread.
    g_asyncDispatcher.dispatch([start, goal, snapshot = std::move(snapshot), callback = std::move(callback)]() mutable {
        PathFindResultPtr result = newFindPath(start, goal, snapshot);
        std::function<void(const PathFindResultPtr&)> handOver = std::move(callback);
        callback = nullptr;
        g_dispatcher.addEvent("Map::findPathAsync::<lambda_1>::operator ()",
                              [result = std::move(result), handOver = std::move(handOver)] { handOver(result); });
    });
}

namespace {

// What newFindPath keeps per square of start's floor. The previous node lies
// one step against the direction.
struct NewPathSquare
{
    enum State : uint8_t { Unknown, Blocked, Node };

    float stepCost;
    float cost;
    uint8_t direction;
    State state;
};

struct NewPathEntry
{
    float priority;
    float costAtPush;
    uint32_t node; // the square's id in the grid

    // Smaller priority first, then the smaller cost at push.
    bool operator>(const NewPathEntry& other) const
    {
        if(priority != other.priority)
            return priority > other.priority;
        return costAtPush > other.costAtPush;
    }
};

static_assert(PathSnapshot::ChunkSide == PathFindGrid<NewPathSquare>::Side);

// Writes the snapshot's entries of one floor into the search grid's chunks
// when the search first touches them: a short search reads little of a large
// snapshot. The first entry of a position wins.
class SnapshotChunks
{
public:
    using Chunk = PathFindGrid<NewPathSquare>::Chunk;

    SnapshotChunks(const PathSnapshot* snapshot, int16_t floor)
        : m_snapshot(snapshot), m_floor(floor), m_pending(snapshot ? snapshot->size() : 0)
    {
    }

    float cheapestStep() const { return m_snapshot ? m_snapshot->cheapestStep() : 10.0f; }

    void fill(uint32_t cx, uint32_t cy, Chunk& chunk)
    {
        if(m_snapshot && m_snapshot->hasSquares()) {
            fillSquares(cx, cy, chunk);
            return;
        }
        const std::vector<PathSnapshot::Range>* ranges = m_snapshot ? m_snapshot->chunk(m_floor, cx, cy) : nullptr;
        if(!ranges)
            return;
        for(const auto& [first, last] : *ranges) {
            m_pending -= last - first;
            for(std::size_t i = first; i < last; ++i) {
                const PathSnapshotEntry& entry = (*m_snapshot)[i];
                const auto x = uint32_t(entry.position.x);
                const auto y = uint32_t(entry.position.y);
                NewPathSquare& square = chunk[(y % Side) * Side + x % Side];
                if(square.state != NewPathSquare::Unknown)
                    continue;
                ++m_filledPositions;
                if(entry.passable != 0)
                    square = {std::max(entry.cost, 1.0f), std::numeric_limits<float>::infinity(), 0, NewPathSquare::Node};
                else
                    square.state = NewPathSquare::Blocked;
            }
        }
    }

    // A floor copy's chunk: every square it names is new to the grid.
    void fillSquares(uint32_t cx, uint32_t cy, Chunk& chunk)
    {
        const PathSnapshotChunk* part = m_snapshot->chunkAt(m_floor, cx, cy);
        if(!part)
            return;
        m_pending -= part->named;
        m_filledPositions += part->named;
        if(part->squares) {
            const PathSnapshotSquares& squares = *part->squares;
            for(std::size_t slot = 0; slot < chunk.size(); ++slot) {
                switch(squares.kinds[slot]) {
                case PathSnapshotSquares::None:
                    break;
                case PathSnapshotSquares::PassableTile:
                    chunk[slot] = {std::max(squares.costs[slot], 1.0f), std::numeric_limits<float>::infinity(), 0,
                                   NewPathSquare::Node};
                    break;
                default:
                    chunk[slot].state = NewPathSquare::Blocked;
                    break;
                }
            }
        }
        if(!part->aware)
            return;
        const uint32_t columns = part->awareColumns();
        for(uint32_t y = part->awareTop; y <= part->awareBottom; ++y) {
            for(uint32_t free = ~(part->squares ? part->squares->rows[y] : 0u) & columns; free != 0; free &= free - 1) {
                const uint32_t slot = y * Side + uint32_t(std::countr_zero(free));
                if(!m_snapshot->isStart(*part, slot))
                    chunk[slot].state = NewPathSquare::Blocked;
            }
        }
    }

    // The positions written so far: the grid's squares that came from the snapshot.
    std::size_t filledPositions() const { return m_filledPositions; }
    // At least the positions held back (entries not yet written, and those of other floors).
    std::size_t pendingAtMost() const { return m_pending; }
    // The positions held back, counted exactly: every chunk of the floor is written.
    std::size_t pending(PathFindGrid<NewPathSquare>& squares)
    {
        if(m_exact || !m_snapshot)
            return m_pending;
        if(m_snapshot->hasSquares()) {
            // One floor, each position named once.
            m_exact = true;
            if(m_snapshot->squaresFloor() != m_floor)
                return m_pending;
            // In the order of the entries' chunks: x / 32 first.
            std::vector<std::pair<uint32_t, uint32_t>> order;
            for(const PathSnapshotChunk& chunk : m_snapshot->floorChunks())
                order.emplace_back(chunk.cx, chunk.cy);
            std::sort(order.begin(), order.end());
            for(const auto& [cx, cy] : order)
                squares.at(int32_t(cx * Side), int32_t(cy * Side));
            return m_pending = 0;
        }
        std::vector<Position> otherFloors;
        for(const auto& [key, ranges] : m_snapshot->chunks()) {
            const auto& [floor, cx, cy] = key;
            if(floor == m_floor) {
                squares.at(int32_t(cx * Side), int32_t(cy * Side));
                continue;
            }
            for(const auto& [first, last] : ranges) {
                for(std::size_t i = first; i < last; ++i)
                    otherFloors.push_back((*m_snapshot)[i].position);
            }
        }
        std::sort(otherFloors.begin(), otherFloors.end());
        m_pending = std::size_t(std::unique(otherFloors.begin(), otherFloors.end()) - otherFloors.begin());
        m_exact = true;
        return m_pending;
    }

private:
    static constexpr uint32_t Side = PathFindGrid<NewPathSquare>::Side;

    const PathSnapshot* m_snapshot;
    int16_t m_floor;
    std::size_t m_pending;
    std::size_t m_filledPositions = 0;
    bool m_exact = false;
};

} // namespace

PathFindResultPtr Map::newFindPath(const Position& start, const Position& goal, const PathSnapshotPtr& snapshot)
{
    auto result = std::make_shared<PathFindResult>();
    result->start = start;
    result->destination = goal;
    if(start == goal) {
        result->status = Qln::PathFindResultSamePosition;
        return result;
    }
    if(start.z != goal.z || !isMapPosition(start) || !isMapPosition(goal)) {
        result->status = Qln::PathFindResultImpossible;
        return result;
    }

    SnapshotChunks fromSnapshot(snapshot.get(), start.z);
    PathFindGrid<NewPathSquare> squares([&fromSnapshot](uint32_t cx, uint32_t cy, PathFindGrid<NewPathSquare>::Chunk& chunk) {
        fromSnapshot.fill(cx, cy, chunk);
    });
    const float cheapestStep = fromSnapshot.cheapestStep();
    // The node budget counts every position the snapshot names, on any
    // floor, and every other position given a node.
    std::size_t nodeCount = 0;
    const auto overBudget = [&] {
        if(nodeCount + fromSnapshot.filledPositions() + fromSnapshot.pendingAtMost() < std::size_t(BudgetNodes))
            return false;
        const std::size_t pending = fromSnapshot.pending(squares);
        return nodeCount + fromSnapshot.filledPositions() + pending >= std::size_t(BudgetNodes);
    };
    const auto newNode = [&squares, &nodeCount](const Position& position) -> NewPathSquare& {
        NewPathSquare& square = squares.at(position.x, position.y);
        if(square.state == NewPathSquare::Unknown)
            ++nodeCount;
        return square;
    };

    bool goalSeen = true;
    if(const NewPathSquare& square = squares.at(goal.x, goal.y); square.state == NewPathSquare::Unknown) {
        const MinimapTile record = copyMinimapRecord(goal);
        if(record.hasFlag(MinimapFlagNoWalk | MinimapFlagNoTile))
            return result;
        goalSeen = record.hasFlag(MinimapFlagSeen) || record.color != 255;
    } else if(square.state == NewPathSquare::Blocked) {
        return result;
    }

    NewPathSquare& startNode = newNode(start);
    startNode = {1, 0, uint8_t(Qln::InvalidDirection), NewPathSquare::Node};

    std::priority_queue<NewPathEntry, std::vector<NewPathEntry>, std::greater<>> open;
    int64_t bestDistance = manhattan(start, goal);
    open.push({float(bestDistance) * cheapestStep, 0, squares.locate(start.x, start.y).id});
    std::optional<Position> closest;
    const NewPathSquare* closestNode = nullptr;
    bool reached = false;
    bool tooComplex = false;
    int pops = 0;

    while(!open.empty() && pops < BudgetPops) {
        const NewPathEntry entry = open.top();
        open.pop();
        ++pops;
        NewPathSquare* node = &squares.byId(entry.node);
        if(node->cost != entry.costAtPush)
            continue;

        const auto [x, y] = squares.positionOf(entry.node);
        const Position position(x, y, start.z);
        const int64_t distance = manhattan(position, goal);
        if(distance < bestDistance || (distance == bestDistance && closestNode && node->cost < closestNode->cost)) {
            closest = position;
            closestNode = node;
            bestDistance = distance;
        }
        if(position == goal) {
            reached = true;
            break;
        }

        // Every node lies on start's floor.
        forEachNeighbour(position, [&](int dx, int dy, const Position& next) {
            if(next.x >= LastCoordinate || next.y >= LastCoordinate)
                return;
            const auto [square, id] = squares.locate(next.x, next.y);
            NewPathSquare& neighbour = *square;
            if(neighbour.state == NewPathSquare::Unknown) {
                if(overBudget()) {
                    tooComplex = true;
                    return;
                }
                const MinimapTile record = copyMinimapRecord(next);
                const bool blocked = (!record.hasFlag(MinimapFlagSeen) && record.color == 255) ||
                                     record.hasFlag(MinimapFlagNoWalk | MinimapFlagNoTile) ||
                                     (record.hasFlag(MinimapFlagNoPath) && next != goal);
                ++nodeCount;
                if(blocked)
                    neighbour.state = NewPathSquare::Blocked;
                else
                    neighbour = {record.speed == 0 ? UnknownSquareCost : float(record.speed) * 10.0f,
                                 std::numeric_limits<float>::infinity(), 0, NewPathSquare::Node};
            }
            if(neighbour.state != NewPathSquare::Node)
                return;
            const float cost = (dx != 0 && dy != 0 ? 3.0f : 1.0f) * neighbour.stepCost + node->cost;
            if(cost < neighbour.cost) {
                neighbour.cost = cost;
                neighbour.direction = uint8_t(stepDirection(dx, dy));
                open.push({float(manhattan(next, goal)) * cheapestStep + cost, cost, id});
            }
        });
    }

    result->complexity = pops;
    if(!reached && pops >= BudgetPops && !open.empty())
        tooComplex = true;

    if(reached) {
        result->path = directionsTo(squares, goal);
        result->status = Qln::PathFindResultOk;
    } else if(tooComplex || !goalSeen) {
        if(closest) {
            result->path = directionsTo(squares, *closest);
            result->status = Qln::PathFindResultOk;
        } else if(tooComplex) {
            result->status = Qln::PathFindResultTooFar;
        }
    }
    return result;
}
