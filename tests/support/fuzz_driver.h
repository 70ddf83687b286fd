#pragma once

// A fuzz target defines LLVMFuzzerTestOneInput and may define seeds with
// VK_FUZZ_SEEDS. Under clang with VK_FUZZ=ON it builds as a libFuzzer
// program; otherwise the replay driver runs every seed, every file named on
// the command line, and a fixed number of deterministic mutations of the seeds.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vkfuzz {
using Seeds = std::vector<std::string>;
struct SeedRegistrar { explicit SeedRegistrar(Seeds (*make)()); };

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

#define VK_FUZZ_SEEDS static vkfuzz::Seeds vkFuzzSeeds(); \
    static vkfuzz::SeedRegistrar vkFuzzSeedRegistrar(&vkFuzzSeeds); \
    static vkfuzz::Seeds vkFuzzSeeds()
