// Map::getTile over an area of 256 x 256 squares on 8 floors, about 60 %
// filled, in row order, in random order and in absent blocks, beside a flat
// array of tile pointers over the same area (the limit of any lookup), the
// random order also timed in turn with the flat array;
// Map::getSpectatorsInRange over a rectangle of the area beside the same
// walk over the flat array, and over a rectangle of a crowded area (a
// creature on every eighth tile, more outside the rectangle and on the floor
// above) beside a flat array collecting the same creatures, apart and in
// turn within one run; and
// Map::getOrCreateTile filling the area.
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/creature.h>
#include <client/things/item.h>
#include <client/things/thingtypemanager.h>

#include <benchmark/benchmark.h>
#if __has_include("benchgoal.h")
#include "benchgoal.h"
#endif

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Side = 256;
constexpr int Floors = 8;
constexpr int OriginX = 32010; // not on a block edge
constexpr int OriginY = 31990;
constexpr int FirstFloor = 4;

struct Area
{
    std::vector<Position> filled;    // the squares that hold a tile
    std::vector<Position> rowOrder;  // every square, floor by floor, row by row
    std::vector<Position> randomOrder;
    std::vector<Position> misses;    // squares of blocks that hold no tile
};

const Area& area()
{
    static const Area built = [] {
        Area a;
        std::mt19937 random(37);
        for(int z = FirstFloor; z < FirstFloor + Floors; ++z) {
            for(int y = OriginY; y < OriginY + Side; ++y) {
                for(int x = OriginX; x < OriginX + Side; ++x) {
                    const Position position(x, y, int16_t(z));
                    a.rowOrder.push_back(position);
                    if(random() % 10 < 6)
                        a.filled.push_back(position);
                }
            }
        }
        a.randomOrder = a.rowOrder;
        std::shuffle(a.randomOrder.begin(), a.randomOrder.end(), random);
        for(const Position& position : a.randomOrder)
            a.misses.emplace_back(position.x + 4096, position.y, position.z);
        return a;
    }();
    return built;
}

Map& filledMap()
{
    static Map* map = [] {
        auto* m = new Map;
        for(const Position& position : area().filled)
            m->getOrCreateTile(position);
        return m;
    }();
    return *map;
}

// The limit: one index into an array covering exactly the area.
struct FlatArea
{
    std::vector<TilePtr> tiles = std::vector<TilePtr>(size_t(Side) * Side * Floors);

    FlatArea()
    {
        const Map& map = filledMap();
        for(const Position& position : area().filled)
            at(position) = map.getTile(position);
    }
    TilePtr& at(const Position& p)
    {
        return tiles[(size_t(p.z - FirstFloor) * Side + size_t(p.y - OriginY)) * Side + size_t(p.x - OriginX)];
    }
};

FlatArea& flatArea()
{
    static FlatArea* flat = new FlatArea;
    return *flat;
}

// Each position once per iteration through the lookup, counting the tiles found.
template<class Lookup>
void lookUpAll(benchmark::State& state, const std::vector<Position>& positions, Lookup lookup)
{
    for(auto _ : state) {
        size_t found = 0;
        for(const Position& position : positions)
            found += lookup(position) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
}

void lookUpOnMap(benchmark::State& state, const std::vector<Position>& positions)
{
    const Map& map = filledMap();
    lookUpAll(state, positions, [&map](const Position& position) -> const TilePtr& { return map.getTile(position); });
}

void lookUpInFlatArray(benchmark::State& state, const std::vector<Position>& positions)
{
    FlatArea& flat = flatArea();
    lookUpAll(state, positions, [&flat](const Position& position) -> const TilePtr& { return flat.at(position); });
}

void BM_MapGetTileRowOrder(benchmark::State& state) { lookUpOnMap(state, area().rowOrder); }
void BM_FlatArrayRowOrder(benchmark::State& state) { lookUpInFlatArray(state, area().rowOrder); }
void BM_MapGetTileRandomOrder(benchmark::State& state) { lookUpOnMap(state, area().randomOrder); }
void BM_FlatArrayRandomOrder(benchmark::State& state) { lookUpInFlatArray(state, area().randomOrder); }
void BM_MapGetTileAbsentBlocks(benchmark::State& state) { lookUpOnMap(state, area().misses); }

// Both lookups over the random order in turn, a pass each, so that load on
// the machine weighs on both alike: "ratio" is the map's time over the array's.
void BM_GetTileRandomOrderInTurn(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const Map& map = filledMap();
    FlatArea& flat = flatArea();
    const std::vector<Position>& positions = area().randomOrder;
    Clock::duration mapTime{};
    Clock::duration flatTime{};
    for(auto _ : state) {
        size_t found = 0;
        const auto start = Clock::now();
        for(const Position& position : positions)
            found += map.getTile(position) ? 1 : 0;
        const auto mapped = Clock::now();
        for(const Position& position : positions)
            found += flat.at(position) ? 1 : 0;
        flatTime += Clock::now() - mapped;
        mapTime += mapped - start;
        benchmark::DoNotOptimize(found);
    }
    const double lookups = double(state.iterations()) * double(positions.size());
    state.counters["map_ns"] = std::chrono::duration<double, std::nano>(mapTime).count() / lookups;
    state.counters["flat_ns"] = std::chrono::duration<double, std::nano>(flatTime).count() / lookups;
    state.counters["ratio"] = flatTime.count() > 0 ? double(mapTime.count()) / double(flatTime.count()) : 0.0;
}

// A rectangle of 41 x 31 squares on one floor, across block edges.
constexpr int RangeX = 20;
constexpr int RangeY = 15;
const Position RangeCentre(OriginX + 100, OriginY + 120, FirstFloor + 3);

void BM_MapSpectatorsInRange(benchmark::State& state)
{
    const Map& map = filledMap();
    for(auto _ : state)
        benchmark::DoNotOptimize(map.getSpectatorsInRange(RangeCentre, false, RangeX, RangeY));
    state.SetItemsProcessed(int64_t(state.iterations()) * (2 * RangeX + 1) * (2 * RangeY + 1));
}

// The baseline: the rectangle's squares read from the flat array, row by
// row, the creatures of each tile collected the same way.
void BM_FlatArraySpectatorsInRange(benchmark::State& state)
{
    FlatArea& flat = flatArea();
    for(auto _ : state) {
        std::vector<CreaturePtr> creatures;
        for(int y = RangeCentre.y - RangeY; y <= RangeCentre.y + RangeY; ++y) {
            for(int x = RangeCentre.x - RangeX; x <= RangeCentre.x + RangeX; ++x) {
                if(const TilePtr& tile = flat.at(Position(x, y, RangeCentre.z))) {
                    for(const ThingPtr& thing : tile->stack()) {
                        if(Creature* creature = Tile::asCreature(thing))
                            creatures.emplace_back(creature);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(creatures);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (2 * RangeX + 1) * (2 * RangeY + 1));
}

// The crowded area: 96 x 96 squares around the rectangle's centre on its
// floor and the floor above, 60 % of them tiles with a ground item, a
// creature on every eighth tile; beside it the same tiles in a flat array.
constexpr int CrowdSide = 96;
constexpr int CrowdFirstFloor = FirstFloor + 2; // the floor above the rectangle's

struct Crowd
{
    Map map;
    std::vector<TilePtr> flat = std::vector<TilePtr>(size_t(CrowdSide) * CrowdSide * 2);
    size_t inRange = 0;

    Crowd()
    {
        g_things.init();
        std::mt19937 random(41);
        const int x0 = RangeCentre.x - CrowdSide / 2, y0 = RangeCentre.y - CrowdSide / 2;
        uint32_t tiles = 0;
        for(int z = CrowdFirstFloor; z <= RangeCentre.z; ++z) {
            for(int y = y0; y < y0 + CrowdSide; ++y) {
                for(int x = x0; x < x0 + CrowdSide; ++x) {
                    if(random() % 10 >= 6)
                        continue;
                    const Position position(x, y, int16_t(z));
                    const TilePtr& tile = map.getOrCreateTile(position);
                    tile->addThing(Item::create(0), -1);
                    if(++tiles % 8 == 0) {
                        auto creature = stdext::make_shared_object<Creature>();
                        creature->setId(0x40000000u + tiles);
                        tile->addThing(creature, -1);
                        inRange += z == RangeCentre.z && std::abs(x - RangeCentre.x) <= RangeX &&
                                   std::abs(y - RangeCentre.y) <= RangeY;
                    }
                    at(position) = tile;
                }
            }
        }
    }
    TilePtr& at(const Position& p)
    {
        const int x0 = RangeCentre.x - CrowdSide / 2, y0 = RangeCentre.y - CrowdSide / 2;
        return flat[(size_t(p.z - CrowdFirstFloor) * CrowdSide + size_t(p.y - y0)) * CrowdSide + size_t(p.x - x0)];
    }
};

Crowd& crowd()
{
    static Crowd* built = new Crowd;
    return *built;
}

void BM_MapSpectatorsInCrowd(benchmark::State& state)
{
    const Crowd& area = crowd();
    size_t found = 0;
    for(auto _ : state) {
        const std::vector<CreaturePtr> creatures = area.map.getSpectatorsInRange(RangeCentre, false, RangeX, RangeY);
        found = creatures.size();
        benchmark::DoNotOptimize(creatures.data());
    }
    if(found != area.inRange)
        state.SkipWithError("the map did not find the creatures in range");
    state.counters["creatures"] = double(found);
    state.SetItemsProcessed(int64_t(state.iterations()) * (2 * RangeX + 1) * (2 * RangeY + 1));
}

// The baseline: the rectangle's squares read from the flat array, row by
// row, each creature of a tile's stack taken by its kind and collected.
std::vector<CreaturePtr> flatSpectators(Crowd& area)
{
    std::vector<CreaturePtr> creatures;
    for(int y = RangeCentre.y - RangeY; y <= RangeCentre.y + RangeY; ++y) {
        for(int x = RangeCentre.x - RangeX; x <= RangeCentre.x + RangeX; ++x) {
            if(const TilePtr& tile = area.at(Position(x, y, RangeCentre.z))) {
                for(const ThingPtr& thing : tile->stack()) {
                    if(thing->isCreature())
                        creatures.emplace_back(static_cast<Creature*>(thing.get()));
                }
            }
        }
    }
    return creatures;
}

void BM_FlatArraySpectatorsInCrowd(benchmark::State& state)
{
    Crowd& area = crowd();
    size_t found = 0;
    for(auto _ : state) {
        const std::vector<CreaturePtr> creatures = flatSpectators(area);
        found = creatures.size();
        benchmark::DoNotOptimize(creatures.data());
    }
    if(found != area.inRange)
        state.SkipWithError("the flat array did not find the creatures in range");
    state.SetItemsProcessed(int64_t(state.iterations()) * (2 * RangeX + 1) * (2 * RangeY + 1));
}

// Both collections in turn, so that load on the machine and the state of
// the allocator weigh on both alike: "ratio" is the map's time over the array's.
void BM_SpectatorsInCrowdInTurn(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Crowd& area = crowd();
    Clock::duration mapTime{};
    Clock::duration flatTime{};
    // A batch of each side in turn: one walk does not pay for the other's
    // reads having pushed its own out of the cache.
    constexpr int Batch = 16;
    for(auto _ : state) {
        const auto start = Clock::now();
        for(int i = 0; i < Batch; ++i)
            benchmark::DoNotOptimize(area.map.getSpectatorsInRange(RangeCentre, false, RangeX, RangeY).size());
        const auto mapped = Clock::now();
        for(int i = 0; i < Batch; ++i)
            benchmark::DoNotOptimize(flatSpectators(area).size());
        flatTime += Clock::now() - mapped;
        mapTime += mapped - start;
    }
    const double runs = double(state.iterations()) * Batch;
    state.counters["map_us"] = std::chrono::duration<double, std::micro>(mapTime).count() / runs;
    state.counters["flat_us"] = std::chrono::duration<double, std::micro>(flatTime).count() / runs;
    state.counters["ratio"] = flatTime.count() > 0 ? double(mapTime.count()) / double(flatTime.count()) : 0.0;
}

void BM_MapGetOrCreateTileFill(benchmark::State& state)
{
    const std::vector<Position>& positions = area().filled;
    for(auto _ : state) {
        auto map = std::make_unique<Map>();
        for(const Position& position : positions)
            benchmark::DoNotOptimize(map->getOrCreateTile(position).get());
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
}

} // namespace

BENCHMARK(BM_MapGetTileRowOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatArrayRowOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapGetTileRandomOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatArrayRandomOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapGetTileAbsentBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetTileRandomOrderInTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapSpectatorsInRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatArraySpectatorsInRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapSpectatorsInCrowd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatArraySpectatorsInCrowd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectatorsInCrowdInTurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapGetOrCreateTileFill)->Unit(benchmark::kMillisecond);

#if __has_include("benchgoal.h")
VK_BENCH_GOAL("BM_MapGetTileRowOrder", "BM_FlatArrayRowOrder", 2.0);
VK_BENCH_RATIO("BM_MapGetTileRandomOrder", "BM_FlatArrayRandomOrder");
VK_BENCH_REPORTED_GOAL("BM_GetTileRandomOrderInTurn", "ratio", "the flat array in turn (in the run)", 2.0);
VK_BENCH_GOAL("BM_MapSpectatorsInRange", "BM_FlatArraySpectatorsInRange", 2.0);
// Apart, the pair's ratio moves between runs of the program (0.85x to 1.4x);
// in turn it reads about 1.2x, and a walk that takes a reference to each
// thing it looks at reads 2.5x.
VK_BENCH_RATIO("BM_MapSpectatorsInCrowd", "BM_FlatArraySpectatorsInCrowd");
VK_BENCH_REPORTED_GOAL("BM_SpectatorsInCrowdInTurn", "ratio", "the flat array in turn (in the run)", 1.4);
#endif
