// The PNG decoder beside LodePNG's on the same large generated file; the ratio
// benchmark times both in turn and reports how many times faster ours is.
#include "benchgoal.h"
#include "framework/graphics/pngcodec.h"

#include <benchmark/benchmark.h>
#include <lodepng.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Side of the square picture in pixels; at four bytes a pixel one decode yields 4,194,304 bytes.
constexpr int side = 1024;

// A photo-like picture: gradients with noise, so every filter type gets used.
const std::string& pngFile()
{
    // Built on the first call and then shared. Each benchmark calls this before its loop, so
    // generating and encoding are not timed.
    static const std::string file = [] {
        // A fixed seed gives the same picture on every run, so timings can be compared.
        std::mt19937 random(3);
        std::vector<uint8_t> pixels(size_t(side) * side * 4);
        for(int y = 0; y < side; ++y)
            for(int x = 0; x < side; ++x) {
                uint8_t* p = &pixels[(size_t(y) * side + x) * 4];
                // Near the right edge the noise can pass 255 and wrap: x = 1023 gives 255 + 7 =
                // 262, stored as 6.
                p[0] = uint8_t(x / 4 + random() % 8);
                p[1] = uint8_t(y / 4 + random() % 8);
                p[2] = uint8_t((x + y) / 8);
                p[3] = uint8_t(255 - random() % 4);
            }
        std::ostringstream out;
        encodePng(out, side, side, 4, pixels.data());
        return out.str();
    }();
    return file;
}

void decodeOwn(const std::string& file)
{
    // The stream copies the file, and that copy counts in the measured time.
    std::istringstream in(file);
    DecodedPng png;
    if(decodeApng(in, png) != 0)
        throw std::runtime_error(png.error);
    benchmark::DoNotOptimize(png.pixels.data());
}

void decodeLodePng(const std::string& file)
{
    std::vector<unsigned char> pixels;
    unsigned w = 0, h = 0;
    // LodePNG's default output is 8-bit RGBA, four bytes a pixel like the source picture. It
    // appends to the vector, hence a fresh one each call.
    if(lodepng::decode(pixels, w, h, reinterpret_cast<const unsigned char*>(file.data()), file.size()) != 0)
        throw std::runtime_error("lodepng failed");
    benchmark::DoNotOptimize(pixels.data());
}

// Bytes of decoded pixels per second.
void setThroughput(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
    state.counters["file_bytes"] = double(pngFile().size());
}

void BM_PngDecode(benchmark::State& state)
{
    const std::string& file = pngFile();
    for(auto _ : state)
        decodeOwn(file);
    setThroughput(state);
}

void BM_PngDecode_lodepng(benchmark::State& state)
{
    const std::string& file = pngFile();
    for(auto _ : state)
        decodeLodePng(file);
    setThroughput(state);
}

void BM_PngDecode_ratio(benchmark::State& state)
{
    const std::string& file = pngFile();
    using Clock = std::chrono::steady_clock;
    Clock::duration own{}, lode{};
    for(auto _ : state) {
        const auto t0 = Clock::now();
        decodeOwn(file);
        // One reading ends our span and starts LodePNG's, so slow drift in machine speed weighs on
        // both alike.
        const auto t1 = Clock::now();
        decodeLodePng(file);
        own += t1 - t0;
        lode += Clock::now() - t1;
    }
    // A ratio of summed times, in which the clock's unit cancels: 15 ms against 10 ms gives 1.5.
    state.counters["speedup_over_lodepng"] = double(lode.count()) / double(own.count());
}

} // namespace

BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_lodepng)->Unit(benchmark::kMillisecond);
VK_BENCH_GOAL("BM_PngDecode", "BM_PngDecode_lodepng", 1.0);
BENCHMARK(BM_PngDecode_ratio)->Unit(benchmark::kMillisecond);
