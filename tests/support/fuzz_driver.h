#pragma once

// A fuzz target defines LLVMFuzzerTestOneInput and may define seeds with
// VK_FUZZ_SEEDS. Under clang with VK_FUZZ=ON it builds as a libFuzzer
// program; otherwise the replay driver runs every seed, every file named on
// the command line, and a fixed number of deterministic mutations of the seeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vkfuzz {
using Seeds = std::vector<std::string>;
struct SeedRegistrar { explicit SeedRegistrar(Seeds (*make)()); };
} // namespace vkfuzz

#define VK_FUZZ_SEEDS static vkfuzz::Seeds vkFuzzSeeds(); \
    static vkfuzz::SeedRegistrar vkFuzzSeedRegistrar(&vkFuzzSeeds); \
    static vkfuzz::Seeds vkFuzzSeeds()
