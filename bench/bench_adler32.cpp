// stdext::adler32 beside zlib's adler32 on the same buffer.
#include "framework/stdext/math.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> buffer(size_t size)
{
    // The fixed seed makes the bytes depend on the size alone, so both benchmarks hash equal data
    // at each size.
    std::mt19937 random(1);
    std::vector<uint8_t> data(size);
    for(uint8_t& byte : data)
        byte = static_cast<uint8_t>(random());
    return data;
}

void BM_Adler32(benchmark::State& state)
{
    std::vector<uint8_t> data = buffer(state.range(0));
    // DoNotOptimize keeps the checksum alive; with its result unused the call could be optimised
    // away.
    for(auto _ : state)
        benchmark::DoNotOptimize(stdext::adler32(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

void BM_Adler32_zlib(benchmark::State& state)
{
    std::vector<uint8_t> data = buffer(state.range(0));
    // zlib takes the running checksum as its first argument. An Adler-32 starts at 1, so each pass
    // hashes the buffer afresh.
    for(auto _ : state)
        benchmark::DoNotOptimize(::adler32(1, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

} // namespace

BENCHMARK(BM_Adler32)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Adler32_zlib)->Arg(64)->Arg(4096)->Arg(1 << 20);
