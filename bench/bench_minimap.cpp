// The minimap records: updateTile then copyTile for every square of a full
// map description (18 x 14 x 8), beside a flat array of the same records; and
// the VKMM file's save and load of 1000 blocks, beside zlib's compress2
// (level 3) and uncompress of the same blocks alone. Each benchmark reports
// its time as a ratio to its baseline ("x_baseline").
#include <client/map/minimapcasual.h>
#include <framework/core/resourcemanager.h>

#include <benchmark/benchmark.h>

#include <physfs.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Width = 18, Height = 14, Floors = 8;
constexpr int OriginX = 32090, OriginY = 31990; // across block edges
constexpr int Blocks = 1000;

template<class F>
double nanosPerRun(F&& run, int runs)
{
    const auto start = std::chrono::steady_clock::now();
    for(int i = 0; i < runs; ++i)
        run();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / runs;
}

std::vector<Position> description()
{
    std::vector<Position> squares;
    for(int z = 0; z < Floors; ++z)
        for(int y = 0; y < Height; ++y)
            for(int x = 0; x < Width; ++x)
                squares.emplace_back(OriginX + x, OriginY + y, int16_t(z));
    return squares;
}

void flatRecords(const std::vector<Position>& squares, std::vector<MinimapTile>& flat)
{
    for(size_t i = 0; i < squares.size(); ++i) {
        flat[i] = MinimapTile{MinimapFlagNoTile, 255, 1};
        benchmark::DoNotOptimize(flat[i]);
        MinimapTile copy = flat[i];
        benchmark::DoNotOptimize(copy);
    }
}

void updateAndCopy(benchmark::State& state)
{
    const std::vector<Position> squares = description();
    std::vector<MinimapTile> flat(squares.size());
    const double baseline = nanosPerRun([&] { flatRecords(squares, flat); }, 2000);
    MinimapCasual minimap;
    const auto once = [&] {
        for(const Position& p : squares) {
            minimap.updateTile(p, nullptr);
            MinimapTile copy = minimap.copyTile(p);
            benchmark::DoNotOptimize(copy);
        }
    };
    for(auto _ : state)
        once();
    state.counters["x_baseline"] = nanosPerRun(once, 2000) / baseline;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(squares.size()));
}
BENCHMARK(updateAndCopy);

// PhysicsFS with a write directory of its own, for the file's round trip.
struct WriteDir
{
    WriteDir()
    {
        root = std::filesystem::temp_directory_path() / ("vk_bench_minimap_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        PHYSFS_init(nullptr);
        g_resources.setupWriteDir("VeldaBench", "bench");
    }
    ~WriteDir()
    {
        PHYSFS_deinit();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

void fillBlocks(MinimapCasual& minimap)
{
    // Each block holds a few coloured rows, as seen areas do.
    for(int b = 0; b < Blocks; ++b) {
        const int bx = (b % 40) * 64, by = (b / 40) * 64;
        MinimapBlock& block = minimap.getBlock(Position(bx, by, 7));
        for(int i = 0; i < MinimapBlock::Squares; ++i)
            block.tiles[size_t(i)] = MinimapTile{MinimapFlagSeen, uint8_t((i / 64 + b) % 200), uint8_t(10 + i % 3)};
        block.hasData = true;
    }
}

void vkmmSaveAndLoad(benchmark::State& state)
{
    WriteDir dir;
    MinimapCasual minimap;
    fillBlocks(minimap);

    std::vector<uint8_t> compressed(compressBound(MinimapBlock::Bytes)), inflated(MinimapBlock::Bytes);
    const auto zlibAlone = [&] {
        for(int b = 0; b < Blocks; ++b) {
            const MinimapBlock& block = minimap.getBlock(Position((b % 40) * 64, (b / 40) * 64, 7));
            uLongf length = uLongf(compressed.size());
            compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(block.tiles.data()), MinimapBlock::Bytes, 3);
            uLongf out = uLongf(inflated.size());
            uncompress(inflated.data(), &out, compressed.data(), length);
        }
    };
    const double baseline = nanosPerRun(zlibAlone, 3);
    const auto once = [&] {
        std::filesystem::remove(std::filesystem::path(g_resources.getWriteDir()) / "bench.vkmm");
        minimap.saveVkmm("bench.vkmm");
        MinimapCasual loaded;
        if(!loaded.loadVkmm("/bench.vkmm"))
            std::abort();
    };
    for(auto _ : state)
        once();
    state.counters["x_baseline"] = nanosPerRun(once, 3) / baseline;
}
BENCHMARK(vkmmSaveAndLoad)->Unit(benchmark::kMillisecond);

} // namespace
