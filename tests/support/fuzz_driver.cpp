/*
 * Runs a target's body on one input at a time under a heap limit. Static registrar objects store
 * the seed function and the options in globals; LLVMFuzzerTestOneInput then records the input's
 * size and the heap held so far, sets the limit through heapwatch, calls the body and lifts the
 * limit. Inputs come from libFuzzer, whose first corpus folder receives the seeds, or from main,
 * which replays seeds, files and mutations. The record of the input is one global, so inputs must
 * run one after another.
 */
#include "fuzz_driver.h"
#include "heapwatch.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_FUZZ_STACK_TRACE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VK_FUZZ_STACK_TRACE 1
#endif
#ifdef VK_FUZZ_STACK_TRACE
#include <sanitizer/common_interface_defs.h>
#endif

namespace vkfuzz {
namespace {

constexpr uint64_t GzipRatio = 1032;
constexpr uint64_t MaxInflated = uint64_t(512) << 20;

// Both are constant-initialized, so what a registrar in another source file stores during static
// initialization is not overwritten later.
Seeds (*g_makeSeeds)() = nullptr;
Options g_options;

struct Input
{
    uint64_t size = 0;
    uint64_t inflated = 0;
    uint64_t start = 0;
};
Input g_input;

// With the default options an input of 1000 bytes gets 64 x 1000 + 67108864 = 67172864 bytes;
// perInflatedByte is 0 there, so the inflated size adds nothing.
uint64_t boundOf(const Input& input)
{
    return g_options.perInputByte * input.size + g_options.fixed + g_options.perInflatedByte * input.inflated;
}

// Called from inside an allocation: formats on the stack and writes with write(2).
void overBound(uint64_t held, uint64_t limit)
{
    char text[256];
    const int length = std::snprintf(text, sizeof text,
                                     "==fuzz== heap over bound: %" PRIu64 " bytes held for an input of %" PRIu64
                                     " bytes (inflating to %" PRIu64 "), bound %" PRIu64 "\n",
                                     held - g_input.start, g_input.size, g_input.inflated, limit - g_input.start);
    // snprintf returns the length the whole text would have, so a cut text is written only up to
    // the 255 characters the buffer holds before its null.
    if(length > 0)
        (void)!write(2, text, size_t(std::min<int>(length, int(sizeof text) - 1)));
#ifdef VK_FUZZ_STACK_TRACE
    __sanitizer_print_stack_trace();
#endif
    std::abort();
}

// heapwatch compares the limit with all bytes the process holds, so the bound is shifted by what
// was held before the input.
void setBound() { heapwatch::setLimit(g_input.start + boundOf(g_input), overBound); }

} // namespace

SeedRegistrar::SeedRegistrar(Seeds (*make)()) { g_makeSeeds = make; }
OptionsRegistrar::OptionsRegistrar(const Options& options) { g_options = options; }

void inflatedTo(uint64_t bytes)
{
    g_input.inflated = bytes;
    setBound();
}

} // namespace vkfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vkfuzz;
    g_input.size = size;
    // 100 bytes count as inflating to 103200; from 520224 bytes on, the 512 MiB cap applies.
    g_input.inflated = g_options.perInflatedByte ? std::min<uint64_t>(GzipRatio * size, MaxInflated) : 0;
    g_input.start = heapwatch::live();
    setBound();
    const int result = vkFuzzTestOneInput(data, size);
    heapwatch::setLimit(0, nullptr);
    return result;
}

#ifdef VK_LIBFUZZER
// libFuzzer starts from the corpus folders named on its command line, not from
// the seeds compiled in: they are written into the first folder before it reads it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A target's own -max_len, unless the command line gives one.
    if(vkfuzz::g_options.maxLen != 0
       && std::none_of(*argv, *argv + *argc, [](const char* arg) { return std::string(arg).starts_with("-max_len="); })) {
        // Static, because argv keeps pointing into both after this function returns.
        static std::vector<char*> args;
        static std::string maxLen = "-max_len=" + std::to_string(vkfuzz::g_options.maxLen);
        args.assign(*argv, *argv + *argc);
        args.insert(args.begin() + 1, maxLen.data());
        args.push_back(nullptr);
        *argc = int(args.size() - 1);
        *argv = args.data();
    }
    if(!vkfuzz::g_makeSeeds)
        return 0;
    for(int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        std::error_code error;
        // The error_code overload answers false for a path it cannot examine instead of throwing.
        // Options, among them the -max_len inserted above, are passed over.
        if(arg[0] == '-' || !std::filesystem::is_directory(arg, error))
            continue;
        const vkfuzz::Seeds seeds = vkfuzz::g_makeSeeds();
        for(size_t n = 0; n < seeds.size(); ++n) {
            std::ofstream out(std::filesystem::path(arg) / ("seed-" + std::to_string(n)), std::ios::binary | std::ios::trunc);
            out.write(seeds[n].data(), static_cast<std::streamsize>(seeds[n].size()));
        }
        break;
    }
    return 0;
}
#endif

#ifndef VK_LIBFUZZER
namespace {

void run(const std::string& input) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size()); }

std::string mutate(std::string input, std::mt19937& rng)
{
    const int edits = 1 + static_cast<int>(rng() % 8);
    for(int i = 0; i < edits; ++i) {
        // Taken anew for each edit, as the one before may have changed the length; an empty input
        // grows only through case 2.
        const size_t pos = input.empty() ? 0 : rng() % input.size();
        switch(rng() % 5) {
        case 0: if(!input.empty()) input[pos] = static_cast<char>(rng()); break;
        case 1: if(!input.empty()) input[pos] = static_cast<char>(input[pos] ^ (1 << (rng() % 8))); break;
        case 2: input.insert(input.begin() + static_cast<long>(pos), static_cast<char>(rng())); break;
        case 3: if(!input.empty()) input.erase(pos, 1 + rng() % 16); break;
        // Keeps the first pos bytes: of 10 bytes with pos 4, 4 remain.
        case 4: input.resize(pos); break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    const vkfuzz::Seeds seeds = vkfuzz::g_makeSeeds ? vkfuzz::g_makeSeeds() : vkfuzz::Seeds{};
    int runs = 0;
    for(const auto& seed : seeds) { run(seed); ++runs; }
    for(int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        std::vector<std::filesystem::path> files;
        if(std::filesystem::is_directory(path)) {
            for(const auto& entry : std::filesystem::directory_iterator(path))
                files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
        for(const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            run(std::string(std::istreambuf_iterator<char>(in), {}));
            ++runs;
        }
    }
    const char* env = std::getenv("VK_FUZZ_MUTATIONS");
    const int mutations = env ? std::atoi(env) : 3000;
    // The fixed seed and plain remainders give the same mutations in each run with the same seeds,
    // so a failure can be repeated.
    std::mt19937 rng(12345);
    for(int i = 0; i < mutations && !seeds.empty(); ++i) {
        run(mutate(seeds[rng() % seeds.size()], rng));
        ++runs;
    }
    std::printf("fuzz replay: %d inputs\n", runs);
    return 0;
}
#endif
