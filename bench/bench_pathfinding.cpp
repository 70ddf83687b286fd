// The map's path searches on a generated floor of 320 x 320 squares (ground
// speeds 100 to 250, walls every 16 squares with a gap in each segment;
// about 93,000 tiles), the aware range covering it:
// - findPath across the floor (about 300 squares apart), with a budget that
//   lets it finish, and a short search (about 14 squares, through a gap);
//   both again cold, as after a thing-type change: every kept path fact
//   stale before each search;
// - Map::newFindPath over the same floor's snapshot: the same long and short
//   reachable goals (no minimap: nothing around the floor), and a walled-off
//   goal that spends its 200,000-pop budget (a minimap remembers open ground
//   around the floor);
// beside a plain A* over a flat array of step costs with std::priority_queue,
// same neighbour costs, same start and goal (one per search's costs), its
// arrays made once and reset where a search wrote; for the cold searches the
// same A* reading the tiles' own answers: the whole floor first for the long
// one, each square as it first touches it for the short one; and the floor
// copy of findPathAsync beside the searches that then read it.
#include "client/support/datwriter.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/item.h>
#include <client/things/pathfactsepoch.h>
#include <client/things/thingtypemanager.h>
#include <framework/core/filestream.h>

#include <benchmark/benchmark.h>
#if __has_include("benchgoal.h")
#include "benchgoal.h"
#endif

#include <cmath>
#include <cstdint>
#include <tuple>
#include <limits>
#include <queue>
#include <random>
#include <vector>

namespace {

constexpr int Side = 320;
constexpr int OriginX = 1000;
constexpr int OriginY = 1000;
constexpr int16_t Floor = 7;
constexpr uint16_t GroundType = 100;
constexpr int Version = 860;

const Position Start(OriginX + 10, OriginY + 10, Floor);
const Position Goal(OriginX + 310, OriginY + 300, Floor);
// In the next cell east, through the gap of rows 5 to 7 in the first wall.
const Position ShortGoal(OriginX + 22, OriginY + 8, Floor);
// Inside a closed ring of wall squares.
const Position WalledGoal(OriginX + 200, OriginY + 150, Floor);

// The open ground a minimap remembers around the floor.
class OpenMinimap : public MinimapRecordSource
{
public:
    const MinimapTile& getTile(const Position&) override { return m_open; }
    MinimapTile copyTile(const Position&) override { return m_open; }

private:
    const MinimapTile m_open{MinimapFlagSeen, 100, 15};
};

struct Floorplan
{
    // Ground speed per square, 0 for a wall square (no tile).
    std::vector<uint16_t> speeds = std::vector<uint16_t>(size_t(Side) * Side);

    uint16_t& at(int x, int y) { return speeds[size_t(y) * Side + size_t(x)]; }
};

const Floorplan& floorplan()
{
    static const Floorplan plan = [] {
        Floorplan p;
        std::mt19937 random(41);
        for(uint16_t& speed : p.speeds)
            speed = uint16_t(100 + random() % 151);
        // Every 16 rows and columns a wall, each segment between crossings
        // with a gap of 3 at a varying place.
        for(int i = 16; i < Side; i += 16) {
            for(int j = 0; j < Side; ++j) {
                const int gap = 3 + (i * 7 + (j / 16) * 5) % 10;
                const int along = j % 16;
                if(along < gap || along >= gap + 3) {
                    p.at(i, j) = 0;
                    p.at(j, i) = 0;
                }
            }
        }
        const int gx = WalledGoal.x - OriginX;
        const int gy = WalledGoal.y - OriginY;
        for(int dx = -2; dx <= 2; ++dx) {
            for(int dy = -2; dy <= 2; ++dy) {
                if(std::abs(dx) == 2 || std::abs(dy) == 2)
                    p.at(gx + dx, gy + dy) = 0;
                else
                    p.at(gx + dx, gy + dy) = 100;
            }
        }
        for(const Position& square : {Start, Goal, ShortGoal})
            p.at(square.x - OriginX, square.y - OriginY) = 100;
        return p;
    }();
    return plan;
}

void buildMap()
{
    static const bool built = [] {
        datwriter::File file;
        file.items.assign(1, datwriter::Entry{{datwriter::Attribute::u16(ThingAttrGround, 100)}});
        g_game.setClientVersion(Version);
        g_game.enableFeature(18);
        g_things.init();
        FileStream stream("/types.dat", datwriter::fileBytes(file, datwriter::Layout::of(Version, true, false, false)));
        g_things.readDat(stream);

        g_map.setAwareRange(AwareRange{Side / 2, Side / 2, Side / 2, Side / 2});
        g_map.setCentralPosition(Position(OriginX + Side / 2, OriginY + Side / 2, Floor));
        const Floorplan& plan = floorplan();
        for(int y = 0; y < Side; ++y) {
            for(int x = 0; x < Side; ++x) {
                const uint16_t speed = plan.speeds[size_t(y) * Side + size_t(x)];
                if(speed == 0)
                    continue;
                const Position position(OriginX + x, OriginY + y, Floor);
                g_map.addThing(Item::create(GroundType), position);
                g_map.getTile(position)->setSpeed(speed);
            }
        }
        return true;
    }();
    (void)built;
}

const PathSnapshotPtr& snapshot(const Position& goal)
{
    static const PathSnapshotPtr reachable = (buildMap(), g_map.makePathSnapshot(Start, Goal));
    static const PathSnapshotPtr walled = (buildMap(), g_map.makePathSnapshot(Start, WalledGoal));
    static const PathSnapshotPtr near = (buildMap(), g_map.makePathSnapshot(Start, ShortGoal));
    return goal == Goal ? reachable : goal == ShortGoal ? near : walled;
}

// The limit: A* over a flat array of the floor's step costs (0: blocked),
// with the search's own neighbour costs and heuristic.
struct Costs
{
    float straight, diagonal; // factors of a square's step cost
    bool euclidean;           // heuristic: straight-line squares, else Manhattan x factor
    float factor;
};

// The best cost and the previous square of every square, made once; each
// search puts back what it wrote.
struct PlainAStarSquares
{
    explicit PlainAStarSquares(size_t count)
        : best(count, std::numeric_limits<float>::infinity()), previous(count, -1)
    {
    }
    void reset()
    {
        for(const int32_t at : written) {
            best[size_t(at)] = std::numeric_limits<float>::infinity();
            previous[size_t(at)] = -1;
        }
        written.clear();
    }
    std::vector<float> best;
    std::vector<int32_t> previous;
    std::vector<int32_t> written;
};

// stepCost(index, x, y): the square's step cost, 0 when blocked.
template<class StepCost>
size_t plainAStar(StepCost&& stepCost, PlainAStarSquares& squares, const Position& start, const Position& goal,
                  const Costs& costs)
{
    const auto index = [](int x, int y) { return size_t(y) * Side + size_t(x); };
    const int sx = start.x - OriginX, sy = start.y - OriginY, gx = goal.x - OriginX, gy = goal.y - OriginY;
    const auto heuristic = [&](int x, int y) {
        const float dx = float(x - gx), dy = float(y - gy);
        return costs.euclidean ? std::sqrt(dx * dx + dy * dy) : (std::abs(dx) + std::abs(dy)) * costs.factor;
    };
    squares.reset();
    std::vector<float>& best = squares.best;
    std::vector<int32_t>& previous = squares.previous;
    using Entry = std::tuple<float, float, int32_t>; // priority, cost at push, square
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    best[index(sx, sy)] = 0;
    squares.written.push_back(int32_t(index(sx, sy)));
    open.push({heuristic(sx, sy), 0.0f, int32_t(index(sx, sy))});
    while(!open.empty()) {
        const auto [priority, pushed, at] = open.top();
        open.pop();
        const int x = at % Side, y = at / Side;
        if(pushed != best[size_t(at)])
            continue;
        if(x == gx && y == gy)
            break;
        for(int dx = -1; dx <= 1; ++dx) {
            for(int dy = -1; dy <= 1; ++dy) {
                const int nx = x + dx, ny = y + dy;
                if((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= Side || ny >= Side)
                    continue;
                const size_t next = index(nx, ny);
                const float step = stepCost(next, nx, ny);
                if(step == 0)
                    continue;
                const float cost = best[size_t(at)] + step * (dx != 0 && dy != 0 ? costs.diagonal : costs.straight);
                if(cost < best[next]) {
                    if(best[next] == std::numeric_limits<float>::infinity())
                        squares.written.push_back(int32_t(next));
                    best[next] = cost;
                    previous[next] = at;
                    open.push({cost + heuristic(nx, ny), cost, int32_t(next)});
                }
            }
        }
    }
    size_t steps = 0;
    for(int32_t at = int32_t(index(gx, gy)); previous[size_t(at)] >= 0; at = previous[size_t(at)])
        ++steps;
    return steps;
}

std::vector<float> flatCosts()
{
    std::vector<float> costs;
    for(const uint16_t speed : floorplan().speeds)
        costs.push_back(float(speed));
    return costs;
}

// Cold: as after a thing-type change, the tiles' and the map's kept path
// facts go stale before each search.
void findPath(benchmark::State& state, const Position& goal, bool cold = false)
{
    buildMap();
    size_t steps = 0;
    int code = -1;
    for(auto _ : state) {
        if(cold)
            pathfacts::changed();
        auto result = g_map.findPath(Start, goal, 10000000, 0);
        steps = std::get<0>(result).size();
        code = std::get<1>(result);
        benchmark::DoNotOptimize(result);
    }
    state.counters["steps"] = double(steps);
    state.counters["code"] = code;
}

void plainAStar(benchmark::State& state, const Position& goal, const Costs& costs)
{
    const std::vector<float> stepCosts = flatCosts();
    PlainAStarSquares squares(stepCosts.size());
    const auto stepCost = [&stepCosts](size_t at, int, int) { return stepCosts[at]; };
    size_t steps = 0;
    for(auto _ : state)
        benchmark::DoNotOptimize(steps = plainAStar(stepCost, squares, Start, goal, costs));
    state.counters["steps"] = double(steps);
}

// A square's step cost from its tile's own answers; 0 when it blocks.
float stepCostOfTile(int x, int y)
{
    const TilePtr& tile = g_map.getTile(Position(OriginX + x, OriginY + y, Floor));
    return tile && tile->isWalkable(false) && tile->isPathable() ? float(tile->getGroundSpeed()) : 0;
}

// The step costs as the plain A* reads them from the map's tiles, each
// square once, when the search first touches it.
struct MapReadCosts
{
    static constexpr float Unread = -1;

    float operator()(size_t at, int x, int y)
    {
        float& cost = costs[at];
        if(cost == Unread) {
            cost = stepCostOfTile(x, y);
            read.push_back(at);
        }
        return cost;
    }
    void reset()
    {
        for(const size_t at : read)
            costs[at] = Unread;
        read.clear();
    }

    std::vector<float> costs = std::vector<float>(size_t(Side) * Side, Unread);
    std::vector<size_t> read;
};

// The plain A* that reads each square it touches from the map's tiles.
void plainAStarReadingTheMap(benchmark::State& state, const Position& goal, const Costs& costs)
{
    buildMap();
    PlainAStarSquares squares(size_t(Side) * Side);
    MapReadCosts stepCost;
    size_t steps = 0;
    for(auto _ : state) {
        stepCost.reset();
        benchmark::DoNotOptimize(steps = plainAStar(stepCost, squares, Start, goal, costs));
    }
    state.counters["steps"] = double(steps);
}

// The plain A* over a flat array that it first fills from every tile of the
// floor, asking each tile's own answers.
void plainAStarAfterReadingTheFloor(benchmark::State& state, const Position& goal, const Costs& costs)
{
    buildMap();
    PlainAStarSquares squares(size_t(Side) * Side);
    std::vector<float> stepCosts(size_t(Side) * Side);
    const auto stepCost = [&stepCosts](size_t at, int, int) { return stepCosts[at]; };
    size_t steps = 0;
    for(auto _ : state) {
        for(int y = 0; y < Side; ++y) {
            for(int x = 0; x < Side; ++x)
                stepCosts[size_t(y) * Side + size_t(x)] = stepCostOfTile(x, y);
        }
        benchmark::DoNotOptimize(steps = plainAStar(stepCost, squares, Start, goal, costs));
    }
    state.counters["steps"] = double(steps);
}

const Costs FindPathCosts{0.01f, 0.03f, true, 0};
// The floor's cheapest step is 100: the heuristic factor stays 10.
const Costs NewFindPathCosts{1, 3, false, 10};

void BM_FindPath(benchmark::State& state) { findPath(state, Goal); }
BENCHMARK(BM_FindPath)->Unit(benchmark::kMillisecond);
void BM_PlainAStar_FindPathCosts(benchmark::State& state) { plainAStar(state, Goal, FindPathCosts); }
BENCHMARK(BM_PlainAStar_FindPathCosts)->Unit(benchmark::kMillisecond);
void BM_FindPath_Cold(benchmark::State& state) { findPath(state, Goal, true); }
BENCHMARK(BM_FindPath_Cold)->Unit(benchmark::kMillisecond);
void BM_PlainAStar_AfterReadingTheFloor(benchmark::State& state)
{
    plainAStarAfterReadingTheFloor(state, Goal, FindPathCosts);
}
BENCHMARK(BM_PlainAStar_AfterReadingTheFloor)->Unit(benchmark::kMillisecond);
void BM_FindPath_Short(benchmark::State& state) { findPath(state, ShortGoal); }
BENCHMARK(BM_FindPath_Short)->Unit(benchmark::kMicrosecond);
void BM_PlainAStar_FindPathCosts_Short(benchmark::State& state) { plainAStar(state, ShortGoal, FindPathCosts); }
BENCHMARK(BM_PlainAStar_FindPathCosts_Short)->Unit(benchmark::kMicrosecond);
void BM_FindPath_Short_Cold(benchmark::State& state) { findPath(state, ShortGoal, true); }
BENCHMARK(BM_FindPath_Short_Cold)->Unit(benchmark::kMicrosecond);
void BM_PlainAStar_ReadingTheMap_Short(benchmark::State& state)
{
    plainAStarReadingTheMap(state, ShortGoal, FindPathCosts);
}
BENCHMARK(BM_PlainAStar_ReadingTheMap_Short)->Unit(benchmark::kMicrosecond);

// With a minimap, the search may leave the floor over the open ground it remembers.
void newFindPath(benchmark::State& state, const Position& goal, bool minimap)
{
    const PathSnapshotPtr& floor = snapshot(goal);
    OpenMinimap open;
    if(minimap)
        setMinimapRecordSource(&open);
    PathFindResultPtr result;
    for(auto _ : state) {
        result = Map::newFindPath(Start, goal, floor);
        benchmark::DoNotOptimize(result);
    }
    setMinimapRecordSource(nullptr);
    state.counters["steps"] = double(result->path.size());
    state.counters["code"] = result->status;
    state.counters["pops"] = result->complexity;
}

void BM_NewFindPath_Reachable(benchmark::State& state) { newFindPath(state, Goal, false); }
BENCHMARK(BM_NewFindPath_Reachable)->Unit(benchmark::kMillisecond);
void BM_PlainAStar_NewFindPathCosts(benchmark::State& state) { plainAStar(state, Goal, NewFindPathCosts); }
BENCHMARK(BM_PlainAStar_NewFindPathCosts)->Unit(benchmark::kMillisecond);
void BM_NewFindPath_Short(benchmark::State& state) { newFindPath(state, ShortGoal, false); }
BENCHMARK(BM_NewFindPath_Short)->Unit(benchmark::kMicrosecond);
void BM_PlainAStar_NewFindPathCosts_Short(benchmark::State& state) { plainAStar(state, ShortGoal, NewFindPathCosts); }
BENCHMARK(BM_PlainAStar_NewFindPathCosts_Short)->Unit(benchmark::kMicrosecond);

void BM_NewFindPath_WalledOff(benchmark::State& state) { newFindPath(state, WalledGoal, true); }
BENCHMARK(BM_NewFindPath_WalledOff)->Unit(benchmark::kMillisecond);

void BM_FloorSnapshot(benchmark::State& state)
{
    buildMap();
    size_t entries = 0;
    for(auto _ : state) {
        const PathSnapshotPtr copy = g_map.makePathSnapshot(Start, Goal);
        entries = copy->size();
        benchmark::DoNotOptimize(copy);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_FloorSnapshot)->Unit(benchmark::kMillisecond);

// As between two requests where a creature stepped: two blocks' squares
// changed (their speeds set again to what they were).
void BM_FloorSnapshot_TwoBlocksEdited(benchmark::State& state)
{
    buildMap();
    const TilePtr first = g_map.getTile(Position(OriginX + 100, OriginY + 100, Floor));
    const TilePtr second = g_map.getTile(Position(OriginX + 200, OriginY + 100, Floor));
    const uint16_t firstSpeed = first->getGroundSpeed();
    const uint16_t secondSpeed = second->getGroundSpeed();
    size_t entries = 0;
    for(auto _ : state) {
        first->setSpeed(firstSpeed);
        second->setSpeed(secondSpeed);
        const PathSnapshotPtr copy = g_map.makePathSnapshot(Start, Goal);
        entries = copy->size();
        benchmark::DoNotOptimize(copy);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_FloorSnapshot_TwoBlocksEdited)->Unit(benchmark::kMillisecond);

#if __has_include("benchgoal.h")
VK_BENCH_GOAL("BM_FindPath", "BM_PlainAStar_FindPathCosts", 2.0);
VK_BENCH_GOAL("BM_FindPath_Short", "BM_PlainAStar_FindPathCosts_Short", 2.0);
// After a thing-type change, against the same search reading the same squares' tiles.
VK_BENCH_GOAL("BM_FindPath_Cold", "BM_PlainAStar_AfterReadingTheFloor", 1.25);
VK_BENCH_GOAL("BM_FindPath_Short_Cold", "BM_PlainAStar_ReadingTheMap_Short", 2.0);
VK_BENCH_GOAL("BM_NewFindPath_Reachable", "BM_PlainAStar_NewFindPathCosts", 2.0);
VK_BENCH_GOAL("BM_NewFindPath_Short", "BM_PlainAStar_NewFindPathCosts_Short", 2.0);
// A click's search starts with a snapshot: against the searches that read it.
VK_BENCH_RATIO("BM_FloorSnapshot", "BM_NewFindPath_Short");
VK_BENCH_RATIO("BM_FloorSnapshot", "BM_NewFindPath_Reachable");
VK_BENCH_RATIO("BM_FloorSnapshot_TwoBlocksEdited", "BM_NewFindPath_Short");
#endif

} // namespace
