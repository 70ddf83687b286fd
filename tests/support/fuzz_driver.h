#pragma once

// A fuzz target defines its body with VK_FUZZ_TARGET, may define seeds with
// VK_FUZZ_SEEDS and options with VK_FUZZ_OPTIONS. Under clang with VK_FUZZ=ON
// it builds as a libFuzzer program; otherwise the replay driver runs every
// seed, every file named on the command line, and a fixed number of
// deterministic mutations of the seeds.
//
// Either way an input fails (a message, then abort) once the heap it holds at
// once passes its bound: perInputByte x its size + fixed, plus, for a target
// whose format compresses, perInflatedByte x the bytes it inflates to (as the
// target reports them with inflatedTo; until then the most a gzip stream of
// that size gives: 1032 times, at most 512 MiB).
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
int vkFuzzTestOneInput(const uint8_t* data, size_t size);

namespace vkfuzz {
using Seeds = std::vector<std::string>;
struct SeedRegistrar { explicit SeedRegistrar(Seeds (*make)()); };

struct Options
{
    uint64_t perInputByte = 64;
    uint64_t fixed = uint64_t(64) << 20;
    uint64_t perInflatedByte = 0;
    // The longest input libFuzzer makes (its -max_len); 0 leaves its choice.
    size_t maxLen = 0;
};
struct OptionsRegistrar { explicit OptionsRegistrar(const Options& options); };

// The input inflates to this many bytes: its heap bound follows them from now on.
void inflatedTo(uint64_t bytes);

// Silences what the logger writes to standard output, for the rest of the run:
// a line for every refused input would flood the output.
inline void quietLog() { std::cout.setstate(std::ios::failbit); }

// 20 bytes that a file stream takes for gzip (the magic and a plausible size
// in the trailer) and fails to inflate, after the target's header bytes.
inline std::string gzipLooking(const std::string& header)
{
    std::string bytes = header + "\x1F\x8B\x08";
    bytes.resize(16, '\0');
    return bytes + std::string("\x40\0\0\0", 4);
}
} // namespace vkfuzz

#define VK_FUZZ_TARGET(data, size) int vkFuzzTestOneInput(const uint8_t* data, size_t size)

#define VK_FUZZ_OPTIONS(...) static vkfuzz::OptionsRegistrar vkFuzzOptionsRegistrar(vkfuzz::Options{__VA_ARGS__})

#define VK_FUZZ_SEEDS static vkfuzz::Seeds vkFuzzSeeds(); \
    static vkfuzz::SeedRegistrar vkFuzzSeedRegistrar(&vkFuzzSeeds); \
    static vkfuzz::Seeds vkFuzzSeeds()
