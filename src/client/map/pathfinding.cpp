#include "map.h"
#include "searchposition.h"

#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>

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

struct FindPathNode
{
    float cost = 0;
    float totalCost = 0;
    Position position;
    FindPathNode* previous = nullptr;
    Qln::Direction direction = Qln::InvalidDirection;
};

struct FindPathEntry
{
    FindPathNode* node;
    float totalCost;

    bool operator>(const FindPathEntry& other) const { return totalCost > other.totalCost; }
};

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
            if(const TilePtr& tile = getTile(position)) {
                state.blockedByCreature = !ignoreCreatures && tile->hasCreature();
                state.walkable = tile->isWalkable(ignoreCreatures);
                state.pathable = tile->isPathable();
                state.speed = tile->getGroundSpeed();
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

    std::unordered_map<Position, FindPathNode, SearchPositionHash> nodes;
    nodes.reserve(std::size_t(std::clamp<int64_t>(int64_t(maxComplexity) + 1, 1, 1 << 14)));
    std::priority_queue<FindPathEntry, std::vector<FindPathEntry>, std::greater<>> open;
    FindPathNode* current = &nodes[start];
    current->position = start;
    FindPathNode* found = nullptr;
    Qln::PathFindResult result = Qln::PathFindResultNoWay;

    for(;;) {
        if(int64_t(nodes.size()) > int64_t(maxComplexity)) {
            result = Qln::PathFindResultTooFar;
            break;
        }
        if(current->position == goal && (!found || found->cost > current->cost))
            found = current;
        if(found && found->cost <= current->totalCost)
            break;

        forEachNeighbour(current->position, [&](int dx, int dy, const Position& neighbour) {
            const SquareState state = stateOf(neighbour);
            if(!admitted(neighbour, state))
                return;

            const float stepFactor = dx != 0 && dy != 0 ? 0.03f : 0.01f;
            const float cost = current->cost + float(state.speed) * stepFactor;
            auto [slot, created] = nodes.try_emplace(neighbour);
            FindPathNode& node = slot->second;
            if(!created && node.cost <= cost)
                return;
            node.position = neighbour;
            node.previous = current;
            node.cost = cost;
            node.direction = stepDirection(dx, dy);
            node.totalCost = cost + tileDistance(neighbour, goal);
            open.push({&node, node.totalCost});
        });

        if(open.empty())
            break;
        current = open.top().node;
        open.pop();
    }

    if(found) {
        for(const FindPathNode* node = found; node->previous; node = node->previous)
            directions.push_back(node->direction);
        std::reverse(directions.begin(), directions.end());
        result = Qln::PathFindResultOk;
    }
    return {directions, result};
}

PathSnapshotPtr Map::makePathSnapshot(const Position& start, const Position& goal) const
{
    auto snapshot = std::make_shared<PathSnapshot>();
    if(!isMapPosition(start))
        return snapshot;
    const FloorBlocks& floor = m_floors[static_cast<size_t>(start.z)];

    // The floor's tiles, in the order of getTiles.
    for(const auto& [key, block] : floor.blocks()) {
        for(const TilePtr& tile : block->slots()) {
            if(!tile)
                continue;
            const Position& position = tile->getPosition();
            if(position == start)
                continue;
            const uint16_t speed = tile->getGroundSpeed();
            const bool passable = tile->isWalkable(false) && (tile->isPathable() || position == goal);
            snapshot->push_back(
                {speed < 2 ? 1.0f : float(speed), passable ? PathSnapshotEntry::Passable : 0.0f, position});
        }
    }

    // The aware rectangle's squares without a tile, block by block.
    if(m_centralPosition.z != start.z)
        return snapshot;
    const int64_t left = std::max<int64_t>(int64_t(m_centralPosition.x) - m_awareRange.left, 0);
    const int64_t right = std::min<int64_t>(int64_t(m_centralPosition.x) + m_awareRange.right, LastCoordinate - 1);
    const int64_t top = std::max<int64_t>(int64_t(m_centralPosition.y) - m_awareRange.top, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(m_centralPosition.y) + m_awareRange.bottom, LastCoordinate - 1);
    for(int64_t blockTop = top - top % TileBlock::Side; blockTop <= bottom; blockTop += TileBlock::Side) {
        for(int64_t blockLeft = left - left % TileBlock::Side; blockLeft <= right; blockLeft += TileBlock::Side) {
            const TileBlock* block =
                floor.find(TileBlock::keyOf(Position(int32_t(blockLeft), int32_t(blockTop), start.z)));
            for(int64_t y = std::max(blockTop, top); y <= std::min(blockTop + TileBlock::Side - 1, bottom); ++y) {
                for(int64_t x = std::max(blockLeft, left); x <= std::min(blockLeft + TileBlock::Side - 1, right); ++x) {
                    const Position position(int32_t(x), int32_t(y), start.z);
                    if(position != start && (!block || !block->get(TileBlock::slotOf(position))))
                        snapshot->push_back({UnknownSquareCost, 0.0f, position});
                }
            }
        }
    }
    return snapshot;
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

struct NewPathNode
{
    Position position;
    float stepCost = 1;
    float cost = std::numeric_limits<float>::infinity();
    NewPathNode* previous = nullptr;
};

struct NewPathEntry
{
    NewPathNode* node;
    float costAtPush;
    float priority;

    // Smaller priority first, then the smaller cost at push.
    bool operator>(const NewPathEntry& other) const
    {
        if(priority != other.priority)
            return priority > other.priority;
        return costAtPush > other.costAtPush;
    }
};

std::vector<Qln::Direction> directionsTo(const NewPathNode* end)
{
    std::vector<Qln::Direction> directions;
    for(const NewPathNode* node = end; node->previous; node = node->previous) {
        const Position& from = node->previous->position;
        directions.push_back(stepDirection(node->position.x - from.x, node->position.y - from.y));
    }
    std::reverse(directions.begin(), directions.end());
    return directions;
}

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

    // Null marks a blocked square.
    std::unordered_map<Position, NewPathNode*, SearchPositionHash> nodes;
    std::deque<NewPathNode> storage;
    const auto newNode = [&storage](const Position& position, float stepCost) {
        storage.push_back(NewPathNode{position, stepCost});
        return &storage.back();
    };
    float cheapestStep = 10;
    if(snapshot) {
        nodes.reserve(snapshot->size() + 1024);
        for(const PathSnapshotEntry& entry : *snapshot) {
            if(entry.passable != 0) {
                const float stepCost = std::max(entry.cost, 1.0f);
                cheapestStep = std::min(cheapestStep, stepCost);
                if(!nodes.contains(entry.position))
                    nodes.emplace(entry.position, newNode(entry.position, stepCost));
            } else {
                nodes.try_emplace(entry.position, nullptr);
            }
        }
    }

    bool goalSeen = true;
    if(const auto found = nodes.find(goal); found == nodes.end()) {
        const MinimapTile record = copyMinimapRecord(goal);
        if(record.hasFlag(MinimapFlagNoWalk | MinimapFlagNoTile))
            return result;
        goalSeen = record.hasFlag(MinimapFlagSeen) || record.color != 255;
    } else if(!found->second) {
        return result;
    }

    NewPathNode* startNode = newNode(start, 1);
    startNode->cost = 0;
    nodes[start] = startNode;

    std::priority_queue<NewPathEntry, std::vector<NewPathEntry>, std::greater<>> open;
    int64_t bestDistance = manhattan(start, goal);
    open.push({startNode, 0, float(bestDistance) * cheapestStep});
    NewPathNode* closest = nullptr;
    NewPathNode* reached = nullptr;
    bool tooComplex = false;
    int pops = 0;

    while(!open.empty() && pops < BudgetPops) {
        const NewPathEntry entry = open.top();
        open.pop();
        ++pops;
        NewPathNode* node = entry.node;
        if(node->cost != entry.costAtPush)
            continue;

        const int64_t distance = manhattan(node->position, goal);
        if(distance < bestDistance || (distance == bestDistance && closest && node->cost < closest->cost)) {
            closest = node;
            bestDistance = distance;
        }
        if(node->position == goal) {
            reached = node;
            break;
        }

        // Every node lies on start's floor.
        forEachNeighbour(node->position, [&](int dx, int dy, const Position& position) {
            if(position.x >= LastCoordinate || position.y >= LastCoordinate)
                return;
            auto slot = nodes.find(position);
            if(slot == nodes.end()) {
                if(nodes.size() >= std::size_t(BudgetNodes)) {
                    tooComplex = true;
                    return;
                }
                const MinimapTile record = copyMinimapRecord(position);
                const bool blocked = (!record.hasFlag(MinimapFlagSeen) && record.color == 255) ||
                                     record.hasFlag(MinimapFlagNoWalk | MinimapFlagNoTile) ||
                                     (record.hasFlag(MinimapFlagNoPath) && position != goal);
                NewPathNode* created = nullptr;
                if(!blocked)
                    created = newNode(position, record.speed == 0 ? UnknownSquareCost : float(record.speed) * 10.0f);
                slot = nodes.emplace(position, created).first;
            }
            NewPathNode* neighbour = slot->second;
            if(!neighbour)
                return;
            const float cost = (dx != 0 && dy != 0 ? 3.0f : 1.0f) * neighbour->stepCost + node->cost;
            if(cost < neighbour->cost) {
                neighbour->cost = cost;
                neighbour->previous = node;
                open.push({neighbour, cost, float(manhattan(position, goal)) * cheapestStep + cost});
            }
        });
    }

    result->complexity = pops;
    if(!reached && pops >= BudgetPops && !open.empty())
        tooComplex = true;

    if(reached) {
        result->path = directionsTo(reached);
        result->status = Qln::PathFindResultOk;
    } else if(tooComplex || !goalSeen) {
        if(closest) {
            result->path = directionsTo(closest);
            result->status = Qln::PathFindResultOk;
        } else if(tooComplex) {
            result->status = Qln::PathFindResultTooFar;
        }
    }
    return result;
}
