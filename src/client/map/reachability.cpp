/*
 * Floods outward from a start square in order of rising cost (Dijkstra's algorithm) and returns a
 * record for each square it reaches on that floor, keyed by "x,y,z" and naming the square before
 * it. The option strings are parsed once into flags. A square's facts are read when the flood
 * first meets it, then kept as a node, or as null if it may not be entered. Following the previous
 * keys from a record leads back to the start.
 */
#include "map.h"
#include "searchposition.h"

#include <framework/core/extras.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <queue>
#include <unordered_map>

namespace {

// Options of findEveryPath, read from their strings.
struct ReachOptions
{
    explicit ReachOptions(const std::map<std::string, std::string>& options);

    bool ignoreLastCreature, ignoreCreatures, ignoreNonPathable, ignoreNonWalkable, ignoreStairs, ignoreCost;
    bool allowUnseen, allowOnlyVisibleTiles;
    // Reaching the destination narrows maxDistance instead of ending the search.
    bool margin;
    std::optional<Position> destination;
    std::optional<Position> distanceCentre;
    int maxDistanceFrom = 0;
};

ReachOptions::ReachOptions(const std::map<std::string, std::string>& options)
{
    const auto on = [&options](const char* name) {
        const auto found = options.find(name);
        // Empty text and "0" read as off and other text as on, so "false" switches an option on.
        return found != options.end() && !found->second.empty() && found->second != "0";
    };
    const auto numbers = [&options](const char* name) {
        const auto found = options.find(name);
        return found != options.end() ? stdext::split<int>(found->second, ",") : std::vector<int>();
    };
    ignoreLastCreature = on("ignoreLastCreature");
    ignoreCreatures = on("ignoreCreatures");
    ignoreNonPathable = on("ignoreNonPathable");
    ignoreNonWalkable = on("ignoreNonWalkable");
    ignoreStairs = on("ignoreStairs");
    ignoreCost = on("ignoreCost");
    allowUnseen = on("allowUnseen");
    allowOnlyVisibleTiles = on("allowOnlyVisibleTiles");
    // The presence of either key is enough; its value, even "0", is not read.
    margin = options.contains("marginMin") || options.contains("marginMax");
    if(const std::vector<int> values = numbers("destination"); values.size() == 3)
        destination = Position(values[0], values[1], int16_t(values[2]));
    // "100,200,7,5" keeps the flood within 5 squares of (100, 200); a list of another length is
    // ignored, as it is for the destination.
    if(const std::vector<int> values = numbers("maxDistanceFrom"); values.size() == 4) {
        distanceCentre = Position(values[0], values[1], int16_t(values[2]));
        maxDistanceFrom = values[3];
    }
}

struct ReachNode
{
    float stepCost;
    float cost;
    Position position;
    ReachNode* previous;
    int steps;
};

// Holds its own copy of the cost, because the node's cost may fall while the entry waits and the
// heap's order must not change under it.
struct ReachEntry
{
    ReachNode* node;
    float cost;

    bool operator>(const ReachEntry& other) const { return cost > other.cost; }
};

// A node's cost before the flood first reaches it: more than any path's.
constexpr float UnreachedCost = 10000000.0f;
// What the record of a creature's square, a last step, adds to the cost.
constexpr int LastCreatureStepCost = 100;
// The steps the flood goes on past the destination with a margin.
constexpr int DestinationMargin = 4;
// The step cost of a square the flood does not see.
constexpr float UnseenStepCost = 1000;

// What the flood knows of a square it meets for the first time.
struct ReachSquare
{
    bool seen = false;
    bool blockedByCreature = false;
    bool walkable = false;
    bool pathable = false;
    bool floorChange = false;
    float stepCost = UnseenStepCost;
};

bool isStairsColor(int color) { return color >= 210 && color <= 213; }

std::string keyOf(const Position& position) { return stdext::format("%d,%d,%d", position.x, position.y, position.z); }

} // namespace

std::map<std::string, Map::ReachRecord> Map::findEveryPath(const Position& start, int maxDistance,
                                                           const std::map<std::string, std::string>& options) const
{
    if(g_extras.debugPathfinding) {
        g_logger.info(stdext::format("findEveryPath: %i %i %i - %i", start.x, start.y, start.z, maxDistance));
        for(const auto& [name, value] : options)
            g_logger.info(stdext::format("%s - %s", name, value));
    }
    const ReachOptions opts(options);

    const auto squareAt = [this, &opts](const Position& position) {
        ReachSquare square;
        const SquareFacts facts = squareFacts(position, SquareTiles::WhereAware);
        // The default square is unseen, not walkable and not pathable, so allowUnseen alone does
        // not open it: ignoreNonWalkable is needed too, and ignoreNonPathable unless it is the
        // destination.
        if(facts.source == SquareFacts::NoTile || (facts.source == SquareFacts::Record && opts.allowOnlyVisibleTiles))
            return square;
        square.seen = facts.seen;
        // A ground and no thing that is not walkable, creatures aside.
        square.walkable = facts.walkableIgnoringCreatures;
        square.pathable = facts.pathable;
        square.stepCost = float(facts.speed);
        if(facts.source == SquareFacts::Tile) {
            // The stack is read again only for a creature or a square that is not pathable.
            if(facts.hasCreature || !square.pathable) {
                const TilePtr& tile = getTile(position);
                square.blockedByCreature = facts.hasCreature && tile->hasBlockingCreature();
                square.floorChange = !square.pathable && isStairsColor(tile->getMinimapColorByte());
            }
        } else {
            square.floorChange = !square.pathable && isStairsColor(getMinimapRecord(position).color);
        }
        return square;
    };
    // Measured in a straight line on x and y: with a limit of 5 an offset of (3, 4) is inside and
    // (4, 4), about 5.66, is not. No centre, or a limit of 0, sets no bound.
    const auto tooFar = [&opts](const Position& position) {
        if(!opts.distanceCentre || !opts.distanceCentre->isValid() || opts.maxDistanceFrom == 0)
            return false;
        const double dx = double(position.x) - opts.distanceCentre->x;
        const double dy = double(position.y) - opts.distanceCentre->y;
        return std::sqrt(dx * dx + dy * dy) > opts.maxDistanceFrom;
    };

    std::map<std::string, ReachRecord> records;
    // Null marks a blocked square.
    std::unordered_map<Position, ReachNode*, SearchPositionHash> nodes;
    // A deque, since push_back leaves earlier elements in place and the map, the queue and the
    // previous links hold pointers to them.
    std::deque<ReachNode> storage;
    std::priority_queue<ReachEntry, std::vector<ReachEntry>, std::greater<>> open;

    storage.push_back(ReachNode{1, 0, start, nullptr, 0});
    nodes.emplace(start, &storage.back());
    open.push({&storage.back(), 0});

    while(!open.empty()) {
        ReachNode* node = open.top().node;
        open.pop();

        // A node whose cost fell while it waited is queued more than once. Its cheapest entry
        // comes first and step costs are not negative, so the later ones write the same record
        // again and improve no neighbour.
        const ReachNode* previous = node->previous;
        records[keyOf(node->position)] = ReachRecord{
            int(node->cost), node->steps,
            previous
                ? int(stepDirection(node->position.x - previous->position.x, node->position.y - previous->position.y))
                : -1,
            previous ? keyOf(previous->position) : std::string()};

        // Tested after the record is written, so the result includes the destination. With a
        // margin, a destination 6 steps away lowers a maxDistance of 50 to 10.
        if(opts.destination && node->position == *opts.destination) {
            if(!opts.margin)
                break;
            maxDistance = std::min(maxDistance, node->steps + DestinationMargin);
        }
        // The steps are those of the cheapest path, which need not be the shortest; at the limit a
        // square is recorded but not expanded.
        if(node->steps >= maxDistance)
            continue;

        forEachNeighbour(node->position, [&](int dx, int dy, const Position& position) {
            auto slot = nodes.find(position);
            if(slot == nodes.end()) {
                const ReachSquare square = squareAt(position);
                // The destination may be a floor change or not pathable, but the tests for seen,
                // walkable and distance still apply to it.
                const bool isDestination = opts.destination && position == *opts.destination;
                const bool blocked = (!square.seen && !opts.allowUnseen) ||
                                     (square.floorChange && !opts.ignoreStairs && !isDestination) ||
                                     (!square.pathable && !opts.ignoreNonPathable && !isDestination) ||
                                     (!square.walkable && !opts.ignoreNonWalkable) || tooFar(position);
                // Stays null for a creature's square too. With ignoreLastCreature such a square
                // gets one record, from the first and so cheapest node to meet it; as it never
                // enters the queue, a destination there does not end the flood.
                ReachNode* created = nullptr;
                if(!blocked && (!square.blockedByCreature || opts.ignoreCreatures)) {
                    storage.push_back(ReachNode{square.stepCost, UnreachedCost, position, node, node->steps + 1});
                    created = &storage.back();
                } else if(!blocked && opts.ignoreLastCreature) {
                    // A creature's square is a last step, never expanded.
                    records[keyOf(position)] = ReachRecord{int(node->cost + LastCreatureStepCost), node->steps + 1,
                                                           int(stepDirection(dx, dy)), keyOf(node->position)};
                }
                slot = nodes.emplace(position, created).first;
            }
            ReachNode* neighbour = slot->second;
            if(!neighbour)
                return;
            // At a step cost of 100 a diagonal costs 300 and two straight steps 200, so on even,
            // open ground the flood prefers to go round the corner.
            const float step = opts.ignoreCost ? 1.0f : (dx != 0 && dy != 0 ? 3.0f : 1.0f) * neighbour->stepCost;
            const float cost = node->cost + step;
            if(cost < neighbour->cost) {
                neighbour->cost = cost;
                neighbour->previous = node;
                neighbour->steps = node->steps + 1;
                open.push({neighbour, cost});
            }
        });
    }
    return records;
}
