// FileStream's little-endian reads over memory beside a plain memcpy loop over
// the same bytes, and reading a large node-structured file.
#include "framework/core/binarytree.h"
#include "framework/core/filestream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// 262,144 values of four bytes, so either reading loop goes through 1 MiB per pass.
constexpr uint32_t valueCount = 1 << 18;

// The fixed seed gives the same bytes on every call, so the stream and the memcpy loop read equal
// data. Each byte keeps the low eight bits of one random number.
std::string randomBytes(size_t size)
{
    std::mt19937 random(1);
    std::string data(size, '\0');
    for(char& byte : data)
        byte = static_cast<char>(random());
    return data;
}

void BM_FileStreamGetU32(benchmark::State& state)
{
    auto stream = stdext::make_shared_object<FileStream>("bench.bin", randomBytes(valueCount * 4));
    for(auto _ : state) {
        // Reading moves the position on, so without going back each later pass would start at the
        // end of the data.
        stream->seek(0);
        uint32_t sum = 0;
        for(uint32_t i = 0; i < valueCount; ++i)
            sum += stream->getU32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * valueCount * 4);
}

void BM_MemcpyU32(benchmark::State& state)
{
    const std::string data = randomBytes(valueCount * 4);
    for(auto _ : state) {
        const char* p = data.data();
        uint32_t sum = 0;
        for(uint32_t i = 0; i < valueCount; ++i) {
            uint32_t value;
            // memcpy reads the value in the machine's own byte order and needs no alignment of the
            // source. The sum may overflow, which for unsigned numbers simply wraps.
            std::memcpy(&value, p + size_t(i) * 4, 4);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * valueCount * 4);
}

// A map-like tree: areas holding tiles holding items, with escaped bytes in the data.
std::string nodeFile()
{
    auto stream = stdext::make_shared_object<FileStream>("tree.bin", std::string());
    OutputBinaryTree out(stream);
    std::mt19937 random(2);
    // The numbers tell the levels apart: 0 for the root, 4 for an area, 5 for a tile, 6 for an
    // item. Every startNode needs its endNode, or the nesting breaks. In all there are 200 areas,
    // 12,800 tiles and 38,400 items.
    out.startNode(0);
    for(int area = 0; area < 200; ++area) {
        out.startNode(4);
        out.addPos(uint16_t(area * 8), uint16_t(area * 8), 7);
        for(int tile = 0; tile < 64; ++tile) {
            out.startNode(5);
            out.addU8(uint8_t(tile));
            for(int item = 0; item < 3; ++item) {
                out.startNode(6);
                out.addU16(uint16_t(random()));
                out.addU32(uint32_t(random()));
                out.endNode();
            }
            out.endNode();
        }
        out.endNode();
    }
    out.endNode();
    std::string bytes(stream->size(), '\0');
    // Writing left the position at the end, so it must go back before the bytes are read out.
    stream->seek(0);
    stream->read(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

void BM_BinaryTreeReadAll(benchmark::State& state)
{
    const std::string bytes = nodeFile();
    for(auto _ : state) {
        // A new stream for each pass has the tree read from its start again; making it counts in
        // the measured time.
        auto stream = stdext::make_shared_object<FileStream>("tree.bin", bytes);
        uint64_t sum = 0;
        auto root = stream->getBinaryTree();
        for(const auto& area : root->getChildren()) {
            sum += area->getU8() + area->getU16();
            for(const auto& tile : area->getChildren()) {
                sum += tile->getU8();
                for(const auto& item : tile->getChildren())
                    sum += item->getU8() + item->getU16() + item->getU32();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_FileStreamGetU32);
BENCHMARK(BM_MemcpyU32);
BENCHMARK(BM_BinaryTreeReadAll);
