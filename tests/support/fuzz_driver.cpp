#include "fuzz_driver.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace vkfuzz {
namespace {
Seeds (*g_makeSeeds)() = nullptr;
}
SeedRegistrar::SeedRegistrar(Seeds (*make)()) { g_makeSeeds = make; }
} // namespace vkfuzz

#ifdef VK_LIBFUZZER
// libFuzzer starts from the corpus folders named on its command line, not from
// the seeds compiled in: they are written into the first folder before it reads it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if(!vkfuzz::g_makeSeeds)
        return 0;
    for(int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        std::error_code error;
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
        const size_t pos = input.empty() ? 0 : rng() % input.size();
        switch(rng() % 5) {
        case 0: if(!input.empty()) input[pos] = static_cast<char>(rng()); break;
        case 1: if(!input.empty()) input[pos] = static_cast<char>(input[pos] ^ (1 << (rng() % 8))); break;
        case 2: input.insert(input.begin() + static_cast<long>(pos), static_cast<char>(rng())); break;
        case 3: if(!input.empty()) input.erase(pos, 1 + rng() % 16); break;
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
    std::mt19937 rng(12345);
    for(int i = 0; i < mutations && !seeds.empty(); ++i) {
        run(mutate(seeds[rng() % seeds.size()], rng));
        ++runs;
    }
    std::printf("fuzz replay: %d inputs\n", runs);
    return 0;
}
#endif
