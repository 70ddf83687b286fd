// Colour parsing beside a hand-written sscanf of the hexadecimal form.
#include "framework/stdext/cast.h"
#include "framework/stdext/color.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Each pass parses into a Color made anew, and both the cast's result and the colour go through
// DoNotOptimize, so the compiler cannot drop the parse as unused.
void BM_ColorParseHex(benchmark::State& state)
{
    const std::string text = "#ff8000c0";
    for(auto _ : state) {
        Color color;
        benchmark::DoNotOptimize(stdext::cast(text, color));
        benchmark::DoNotOptimize(color);
    }
}

void BM_ColorParseHex_sscanf(benchmark::State& state)
{
    const std::string text = "#ff8000c0";
    for(auto _ : state) {
        unsigned r = 0, g = 0, b = 0, a = 0;
        Color color;
        // Each %2x takes at most two digits, so the text yields 255, 128, 0 and 192, which the
        // division by 255 scales into 0 to 1. With fewer than four fields read, the colour stays
        // as default-constructed.
        if(std::sscanf(text.c_str(), "#%2x%2x%2x%2x", &r, &g, &b, &a) == 4)
            color = Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
        benchmark::DoNotOptimize(color);
    }
}

void BM_ColorParseName(benchmark::State& state)
{
    const std::string text = "lightGray";
    for(auto _ : state) {
        Color color;
        benchmark::DoNotOptimize(stdext::cast(text, color));
        benchmark::DoNotOptimize(color);
    }
}

void BM_ColorToString(benchmark::State& state)
{
    const Color color(1.0f, 0.5f, 0.25f, 1.0f);
    for(auto _ : state)
        benchmark::DoNotOptimize(color.toString());
}

} // namespace

BENCHMARK(BM_ColorParseHex);
BENCHMARK(BM_ColorParseHex_sscanf);
BENCHMARK(BM_ColorParseName);
BENCHMARK(BM_ColorToString);
