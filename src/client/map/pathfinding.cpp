/*
 * Answers what a square allows for walking and finds paths, from held tiles where they apply and
 * from minimap records elsewhere. Tile facts are packed and cached per block until the pathfacts
 * count moves on; squareFacts unpacks them or turns a record into the same form. Both searches run
 * on PathSearch and differ in their square source and rules. findPath reads the map directly and
 * answers at once, while findPathAsync takes a snapshot first, lets a worker run newFindPath on it
 * and returns the result through the dispatcher.
 */
#include "map.h"
#include "pathsearch.h"
#include "tileblock.h"

#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>

#include <algorithm>
#include <array>
#include <limits>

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
    // Reached without a tile and also with one whose colour is 0 or 255, so a remembered colour
    // shows through a colourless tile.
    return getMinimapRecord(position).color;
}

bool Map::isPatchable(const Position& position) const
{
    // WhereHeld uses a tile even outside the aware area; without one the record's not-pathable
    // flag decides.
    return squareFacts(position, SquareTiles::WhereHeld).pathable;
}

bool Map::isWalkable(const Position& position, bool ignoreCreatures) const
{
    // ignoreCreatures matters only where a tile is held, because a record knows nothing of
    // creatures.
    const SquareFacts facts = squareFacts(position, SquareTiles::WhereHeld);
    // A record's not-pathable bit, as isPatchable reads it.
    return facts.source == SquareFacts::Tile ? facts.walkableWith(ignoreCreatures) : facts.pathable;
}

namespace {

constexpr int AsyncNodeBudget = 200000;
constexpr int AsyncPopBudget = 200000;
// Switches a limit off by setting it out of reach.
constexpr int64_t NoLimit = std::numeric_limits<int64_t>::max();

// The Read bit keeps a read square from ever being 0, which means unread. The speed must fit the
// low 16 bits: a tile of speed 150 that is pathable and walkable both ways, with no creature,
// packs to 0xC0070096.
uint32_t packedFactsOf(const Tile& tile)
{
    const Tile::PathFacts& facts = tile.getPathFacts();
    return PathBlockFacts::Read | PathBlockFacts::HasTile | facts.groundSpeed |
           (facts.walkable ? PathBlockFacts::Walkable : 0) |
           (facts.walkableIgnoringCreatures ? PathBlockFacts::WalkableIgnoringCreatures : 0) |
           (facts.pathable ? PathBlockFacts::Pathable : 0) | (facts.hasCreature ? PathBlockFacts::HasCreature : 0);
}

// Squares not read yet are read a group at a time: a search that reads one
// soon reads its neighbours, and the group's tiles, their stacks and their
// things are fetched from memory together instead of one after another.
constexpr uint32_t GroupSide = 4;

void readGroup(const TileBlock& block, PathBlockFacts& kept, size_t slot)
{
    // Rounds down to the group's corner: with 32 squares a side, slot 205 is column 13, row 6, so
    // the group starts at column 12, row 4.
    const size_t left = slot % TileBlock::Side / GroupSide * GroupSide;
    const size_t top = slot / TileBlock::Side / GroupSide * GroupSide;
    std::array<const Tile*, GroupSide * GroupSide> tiles{};
    std::array<size_t, GroupSide * GroupSide> slots{};
    size_t count = 0;
    for(size_t y = top; y < top + GroupSide; ++y) {
        for(size_t x = left; x < left + GroupSide; ++x) {
            const size_t at = y * TileBlock::Side + x;
            // Squares read earlier keep their value; only zeroed ones are read again.
            if(kept.squares[at] != 0)
                continue;
            if(const Tile* tile = block.get(at).get()) {
                tile->prefetchSelf();
                tiles[count] = tile;
                slots[count++] = at;
            } else {
                // Read without HasTile records that the square is empty, so it is not looked up
                // again.
                kept.squares[at] = PathBlockFacts::Read;
            }
        }
    }
    // One loop per stage rather than one per tile: each stage follows pointers the previous one
    // fetched, and the fetches for all tiles can overlap.
    for(size_t k = 0; k < count; ++k)
        tiles[k]->prefetchStack();
    for(size_t k = 0; k < count; ++k)
        tiles[k]->prefetchThings();
    for(size_t k = 0; k < count; ++k)
        kept.squares[slots[k]] = packedFactsOf(*tiles[k]);
}

} // namespace

uint32_t Map::packedPathFacts(const Position& position) const
{
    const IndexedSquare at(position);
    // A position outside the index gives the same answer as a square without a tile.
    if(!at.indexed())
        return PathBlockFacts::Read;
    TileBlock* block = m_floors[at.z].find(TileBlock::keyOfSquare(at.x, at.y));
    if(!block)
        return PathBlockFacts::Read;
    // The cache is filled without a lock although the method is const, so calls must stay on one
    // thread.
    std::unique_ptr<PathBlockFacts>& kept = block->pathFacts();
    const uint64_t epoch = pathfacts::current();
    // A changed count empties the whole block's facts, not just this square's; the allocation is
    // kept for reuse.
    if(!kept || kept->epoch != epoch) [[unlikely]] {
        if(!kept)
            kept = std::make_unique<PathBlockFacts>();
        kept->squares.fill(0);
        kept->epoch = epoch;
    }
    const size_t slot = TileBlock::slotOfSquare(at.x, at.y);
    // The slot lies inside its own group, so it is non-zero after this call.
    if(kept->squares[slot] == 0)
        readGroup(*block, *kept, slot);
    return kept->squares[slot];
}

SquareFacts Map::squareFacts(const Position& position, SquareTiles tiles) const
{
    SquareFacts facts;
    // With WhereAware, a tile still held outside the aware area is passed over in favour of the
    // record.
    if(tiles == SquareTiles::WhereHeld || isAwareOfPosition(position)) {
        if(const uint32_t packed = packedPathFacts(position); (packed & PathBlockFacts::HasTile) != 0) {
            facts.source = SquareFacts::Tile;
            facts.walkable = (packed & PathBlockFacts::Walkable) != 0;
            facts.walkableIgnoringCreatures = (packed & PathBlockFacts::WalkableIgnoringCreatures) != 0;
            facts.pathable = (packed & PathBlockFacts::Pathable) != 0;
            facts.hasCreature = (packed & PathBlockFacts::HasCreature) != 0;
            facts.speed = uint16_t(packed & PathBlockFacts::GroundSpeed);
            return facts;
        }
        // In the aware area a missing tile is a fact in itself, so an old record must not stand in
        // for it. WhereHeld goes on to the record.
        if(tiles == SquareTiles::WhereAware)
            return facts;
    }
    const MinimapTile& record = getMinimapRecord(position);
    facts.source = SquareFacts::Record;
    // hasFlag is true for any one of the bits, so a square marked only as not pathable or not
    // walkable also counts as seen. MinimapFlagNoTile alone does not.
    facts.seen = record.hasFlag(MinimapFlagSeen | MinimapFlagNoPath | MinimapFlagNoWalk);
    facts.walkable = facts.walkableIgnoringCreatures = !record.hasFlag(MinimapFlagNoWalk);
    facts.pathable = !record.hasFlag(MinimapFlagNoPath);
    // Records hold tens of ground speed: the default 10 becomes 100.
    facts.speed = uint16_t(record.speed * 10);
    return facts;
}

// The held tiles where the map is aware, the minimap's records elsewhere;
// the flags decide which squares may be entered.
class Map::HeldSquares final : public SquareSource
{
public:
    HeldSquares(const Map& map, const Position& goal, int flags) : m_map(map), m_goal(goal), m_flags(flags) {}

    bool read(const Position& position, SearchSquare& square) override
    {
        const SquareFacts facts = m_map.squareFacts(position, SquareTiles::WhereAware);
        if(admitted(position, facts))
            square.open(float(facts.speed));
        else
            square.state = SearchSquare::Blocked;
        // This source refuses no square; a closed one is marked Blocked instead.
        return true;
    }

private:
    bool has(int flag) const { return (m_flags & flag) != 0; }

    bool admitted(const Position& position, const SquareFacts& facts) const
    {
        const bool ignoreCreatures = has(PathFindIgnoreCreatures);
        const bool walkable = facts.walkableWith(ignoreCreatures);
        const bool allowUnseen = has(PathFindAllowNotSeenTiles);
        const bool allowNonWalkable = has(PathFindAllowNonWalkable);
        // The goal is judged apart: neither a creature on it nor a missing pathable flag rules it
        // out by itself. If unseen, it passes only with PathFindAllowNotSeenTiles.
        if(position == m_goal) {
            if(allowUnseen)
                return !facts.seen || allowNonWalkable || walkable;
            return facts.seen && (allowNonWalkable || walkable);
        }
        // For an unseen square the flag alone decides; its other facts are not consulted.
        if(!facts.seen)
            return allowUnseen;
        // PathFindAllowCreatures lifts only this test, and the walkable test at the end still
        // applies. PathFindIgnoreCreatures affects both.
        if(facts.hasCreature && !ignoreCreatures && !has(PathFindAllowCreatures))
            return false;
        if(!facts.pathable && !has(PathFindAllowNonPathable))
            return false;
        return allowNonWalkable || walkable;
    }

    const Map& m_map;
    const Position m_goal;
    const int m_flags;
};

// Settles the cheap cases before any search: same square, different floors, unusable goal. The
// goal test here takes no account of PathFindAllowNonWalkable, so a goal that is not walkable ends
// in NoWay even with that flag. In the search, speed 150 costs 1.5 straight and 4.5 diagonally, so
// two straight steps at 3.0 beat one diagonal where both are open.
std::tuple<std::vector<Qln::Direction>, Qln::PathFindResult> Map::findPath(const Position& start, const Position& goal,
                                                                           int maxComplexity, int flags) const
{
    std::vector<Qln::Direction> directions;
    if(start == goal)
        return {directions, Qln::PathFindResultSamePosition};
    if(start.z != goal.z)
        return {directions, Qln::PathFindResultImpossible};

    // An aware goal needs a walkable tile; an unaware one a record not marked not walkable.
    if(const SquareFacts facts = squareFacts(goal, SquareTiles::WhereAware);
       facts.source == SquareFacts::NoTile || !facts.walkableWith((flags & PathFindIgnoreCreatures) != 0))
        return {directions, Qln::PathFindResultNoWay};

    // Steps cost the ground speed in hundredths, diagonals three times that;
    // the estimate is the straight line in squares. Equal priorities come
    // out in the heap's own order.
    const SearchRules rules{.straightStep = 0.01f,
                            .diagonalStep = 0.03f,
                            .distance = SearchRules::StraightLine,
                            .distanceFactor = 1,
                            .tiesByCost = false,
                            .staleByCost = false,
                            .reachedLimit = maxComplexity,
                            .popLimit = NoLimit};
    HeldSquares held(*this, goal, flags);
    PathSearch search(held, rules, start, goal);
    switch(search.run().end) {
    case PathSearch::End::Reached:
        return {search.directionsTo(goal), Qln::PathFindResultOk};
    // maxComplexity was exceeded; directions is still empty, so no partial path is returned.
    case PathSearch::End::OverReachedLimit:
        return {directions, Qln::PathFindResultTooFar};
    default:
        return {directions, Qln::PathFindResultNoWay};
    }
}

void Map::findPathAsync(const Position& start, const Position& goal,
                        std::function<void(const PathFindResultPtr&)> callback)
{
    // Taken on the calling thread before the dispatch, so the worker searches this copy and the
    // locked minimap records, not the map's live tiles.
    PathSnapshotPtr snapshot = makePathSnapshot(start, goal);
    // The callback may hold the last reference to a script object: it only
    // moves on the worker, and is released by the processing thread.
    g_asyncDispatcher.dispatch([start, goal, snapshot = std::move(snapshot), callback = std::move(callback)]() mutable {
        PathFindResultPtr result = newFindPath(start, goal, snapshot);
        std::function<void(const PathFindResultPtr&)> handOver = std::move(callback);
        // A moved-from std::function is in an unspecified state; clearing it makes sure the
        // worker's lambda destroys no callable.
        callback = nullptr;
        g_dispatcher.addEvent("Map::findPathAsync::<lambda_1>::operator ()",
                              [result = std::move(result), handOver = std::move(handOver)] { handOver(result); });
    });
}

namespace {

// A snapshot's squares of start's floor, written into the search's chunks as
// it first touches them; the minimap's records elsewhere, as long as the node
// budget lasts: every square the snapshot names counts, and each square read
// here.
class SnapshotSquares final : public SquareSource
{
public:
    // The snapshot's squares use up the node budget in advance: 150000 named squares leave 50000
    // record reads.
    SnapshotSquares(const PathSnapshot* snapshot, const Position& goal)
        : m_snapshot(snapshot), m_goal(goal), m_nodes(snapshot ? snapshot->size() : 0)
    {
    }

    // Without a snapshot, 10 is the least a record can cost, from speed 1. The estimate is scaled
    // by this value, so a larger one could overrate the remaining way.
    float cheapestStep() const { return m_snapshot ? m_snapshot->cheapestStep() : 10.0f; }
    // Over budget: a square had to be left unread.
    bool refused() const { return m_refused; }
    // A square that holds a node without being read: the start.
    void countNode() { ++m_nodes; }

    void fill(uint32_t cx, uint32_t cy, SearchGrid::Chunk& chunk) override
    {
        // The goal lies on start's floor.
        const PathSnapshotChunk* part = m_snapshot ? m_snapshot->chunkAt(m_goal.z, cx, cy) : nullptr;
        // The chunk's squares stay unread, and read takes them from the records when the search
        // needs them.
        if(!part)
            return;
        m_snapshot->forEachNamed(*part, [&chunk](uint32_t slot, PathSnapshotSquares::Kind kind, float cost) {
            // The floor of 1 keeps every opened square at a positive cost. Any other kind the
            // snapshot names is blocked, so no record is asked about it.
            if(kind == PathSnapshotSquares::PassableTile)
                chunk[slot].open(std::max(cost, 1.0f));
            else
                chunk[slot].state = SearchSquare::Blocked;
        });
    }

    bool read(const Position& position, SearchSquare& square) override
    {
        if(position.x >= LastCoordinate || position.y >= LastCoordinate)
            return false;
        if(m_nodes >= std::size_t(AsyncNodeBudget)) {
            // The square stays unread rather than blocked, and the flag tells newFindPath that the
            // search was cut short.
            m_refused = true;
            return false;
        }
        ++m_nodes;
        // By value and under the minimap's lock, because this runs on the worker.
        const MinimapTile record = copyMinimapRecord(position);
        // The default record, unseen with colour 255, is blocked, while a coloured one passes even
        // without the seen flag. Not pathable blocks every square but the goal.
        const bool blocked = (!record.hasFlag(MinimapFlagSeen) && record.color == 255) ||
                             record.hasFlag(MinimapFlagNoWalk | MinimapFlagNoTile) ||
                             (record.hasFlag(MinimapFlagNoPath) && position != m_goal);
        if(blocked)
            square.state = SearchSquare::Blocked;
        else
            square.open(record.speed == 0 ? PathSnapshotSquares::UnknownCost : float(record.speed) * 10.0f);
        return true;
    }

private:
    const PathSnapshot* m_snapshot;
    const Position m_goal;
    std::size_t m_nodes;
    bool m_refused = false;
};

// fill passes chunk coordinates and slots between the two grids unchanged, which is right only
// while their sides are equal.
static_assert(PathSnapshot::ChunkSide == SearchGrid::Side);

} // namespace

// Uses no Map instance, so a worker can run it. Returns that set no status leave the one the
// result was made with.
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

    // Steps cost the square's step cost, diagonals three times; the estimate
    // is the Manhattan distance times the cheapest step. Equal priorities:
    // the smaller cost first.
    SnapshotSquares squares(snapshot.get(), goal);
    // With a step cost of 100 a diagonal costs 300 and the two straight steps around it 200. A
    // goal 3 across and 2 down is estimated at 5 cheapest steps.
    const SearchRules rules{.straightStep = 1,
                            .diagonalStep = 3,
                            .distance = SearchRules::Manhattan,
                            .distanceFactor = squares.cheapestStep(),
                            .tiesByCost = true,
                            .staleByCost = true,
                            .reachedLimit = NoLimit,
                            .popLimit = AsyncPopBudget};
    PathSearch search(squares, rules, start, goal);

    bool goalSeen = true;
    // at fills the goal's chunk from the snapshot on first touch, so Unread here means the
    // snapshot does not name the goal and its record must decide.
    if(const SearchSquare& square = search.at(goal); square.state == SearchSquare::Unread) {
        const MinimapTile record = copyMinimapRecord(goal);
        // A goal that is merely not pathable goes on, matching the exception in read.
        if(record.hasFlag(MinimapFlagNoWalk | MinimapFlagNoTile))
            return result;
        // read will block an unseen goal, so the search cannot reach it; remembering this allows a
        // path to the closest square instead.
        goalSeen = record.hasFlag(MinimapFlagSeen) || record.color != 255;
    } else if(square.state == SearchSquare::Blocked) {
        return result;
    }
    // The start holds a node without passing through read, so it is counted by hand unless the
    // snapshot already included it.
    if(search.at(start).state == SearchSquare::Unread)
        squares.countNode();

    const PathSearch::Outcome outcome = search.run();
    result->complexity = int(outcome.pops);
    // Either budget can run out: squares read or nodes popped.
    const bool tooComplex = squares.refused() || outcome.end == PathSearch::End::OutOfPops;
    // Tested first, because a refused square does not matter once the goal has been reached
    // another way.
    if(outcome.end == PathSearch::End::Reached) {
        result->path = search.directionsTo(goal);
        result->status = Qln::PathFindResultOk;
    } else if(tooComplex || !goalSeen) {
        // A path to the closest square is reported as Ok, so callers must compare its end with the
        // destination. When the goal was seen and the search ran dry within budget, no partial
        // path is given.
        if(outcome.closest) {
            result->path = search.directionsTo(*outcome.closest);
            result->status = Qln::PathFindResultOk;
        } else if(tooComplex) {
            result->status = Qln::PathFindResultTooFar;
        }
    }
    return result;
}
