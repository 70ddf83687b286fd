#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// How the output of an inflate grows: at first to at most `first` bytes,
// then by `factor` times what it holds, never past the size wanted.
struct InflateGrowth
{
    uint64_t first;
    uint64_t factor;
};

enum class Inflated
{
    Whole,   // exactly the size wanted
    Damaged, // bad data, or more or fewer bytes than wanted
    NoStart, // zlib could not start
};

// Inflates input (windowBits as zlib's inflateInit2 takes them) into exactly
// size bytes. The output grows as zlib gives bytes: a size that the input
// only declares is not trusted with memory. resize(n) makes the output n
// bytes long, keeping what it holds, and tells where it starts.
Inflated inflateToSize(std::string_view input, int windowBits, uint64_t size, InflateGrowth growth,
                       const std::function<uint8_t*(uint64_t)>& resize);
