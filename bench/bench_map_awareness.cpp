// One step of the local player, Map::setCentralPosition one square east with
// its removeUnawareThings, on a map filled as a game in progress fills it (the
// aware area of floors 0 to 7, two items per tile, 50 known creatures), with
// game feature 96 off and on; and Map::getSpectators over all aware floors.
// Beside both: a loop over a flat array that visits as many tile slots as the
// map's blocks hold, with the same rectangle test (the cost of a plain scan).
#include <client/game/game.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/creature.h>
#include <client/things/item.h>
#include <client/things/thingtypemanager.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

constexpr int CentreX = 1000;
constexpr int CentreY = 1000;
constexpr int CentreZ = 7;
const AwareRange Range{8, 11, 9, 10};

// The squares of floor z that project into the removal range around x.
void fillColumn(int x, int z)
{
    const int shift = z - CentreZ;
    for(int y = CentreY - Range.top - 1 - shift; y <= CentreY + Range.bottom + 1 - shift; ++y) {
        const Position position(x - shift, y, int16_t(z));
        g_map.addThing(Item::create(0), position);
        g_map.addThing(Item::create(0), position);
    }
}

void fillWorld()
{
    static const bool filled = [] {
        g_things.init();
        g_map.setAwareRange(Range);
        g_map.setCentralPosition(Position(CentreX, CentreY, CentreZ));
        for(int z = 0; z <= 7; ++z) {
            for(int x = CentreX - Range.left - 1; x <= CentreX + Range.right + 1; ++x)
                fillColumn(x, z);
        }
        for(uint32_t id = 1; id <= 50; ++id) {
            auto creature = stdext::make_shared_object<Creature>();
            creature->setId(id);
            g_map.addCreature(creature);
            g_map.addThing(creature, Position(CentreX - 9 + int(id % 20), CentreY - 7 + int(id / 20) * 5, CentreZ));
        }
        return true;
    }();
    (void)filled;
}

// The slots of the blocks that hold the filled squares (32 x 32 each).
size_t slotCount()
{
    std::set<uint64_t> blocks;
    for(const TilePtr& tile : g_map.getTiles()) {
        const Position& p = tile->getPosition();
        blocks.insert((uint64_t(p.z) << 32) | TileBlock::keyOf(p));
    }
    return blocks.size() * size_t(TileBlock::Side * TileBlock::Side);
}

void stepEast(benchmark::State& state, bool wideRange)
{
    fillWorld();
    g_game.setFeature(96, wideRange);
    const Position home(CentreX, CentreY, CentreZ);
    const Position east(CentreX + 1, CentreY, CentreZ);
    for(auto _ : state) {
        g_map.setCentralPosition(east);
        state.PauseTiming();
        // Back home; the server would send the column that the step released.
        g_map.setCentralPosition(home);
        if(!wideRange) {
            for(int z = 0; z <= 7; ++z) {
                if(!g_map.getTile(Position(CentreX - Range.left - 1 - (z - CentreZ), CentreY, int16_t(z))))
                    fillColumn(CentreX - Range.left - 1, z);
            }
        }
        state.ResumeTiming();
    }
    g_game.setFeature(96, false);
}

void BM_StepEast(benchmark::State& state) { stepEast(state, false); }
void BM_StepEastWideRange(benchmark::State& state) { stepEast(state, true); }

void BM_Spectators(benchmark::State& state)
{
    fillWorld();
    for(auto _ : state) {
        auto spectators = g_map.getSpectators(Position(CentreX, CentreY, CentreZ), true);
        benchmark::DoNotOptimize(spectators.data());
    }
}

// The plain scan: every slot of as many blocks, each with the rectangle test.
void BM_BaselineScan(benchmark::State& state)
{
    fillWorld();
    const size_t slots = slotCount();
    std::vector<TilePtr> flat(slots);
    const std::vector<TilePtr> tiles = g_map.getTiles();
    for(size_t i = 0; i < tiles.size() && i < slots; ++i)
        flat[i * (slots / tiles.size())] = tiles[i];
    for(auto _ : state) {
        size_t inside = 0;
        for(size_t i = 0; i < flat.size(); ++i) {
            if(!flat[i])
                continue;
            const int64_t x = int64_t(i % 32) + CentreX - 32;
            const int64_t y = int64_t(i / 32 % 32) + CentreY - 32;
            inside += (x >= CentreX - Range.left - 1 && x <= CentreX + Range.right + 1 && y >= CentreY - Range.top - 1 &&
                       y <= CentreY + Range.bottom + 1)
                          ? 1
                          : 0;
        }
        benchmark::DoNotOptimize(inside);
    }
    state.counters["slots"] = double(slots);
}

} // namespace

BENCHMARK(BM_StepEast);
BENCHMARK(BM_StepEastWideRange);
BENCHMARK(BM_Spectators);
BENCHMARK(BM_BaselineScan);
