#pragma once

#include <cstdint>

// Graphs of counts thin out runs of small samples: after a small sample, only
// every eleventh of the small samples that follow is kept.
namespace smallsamples {

constexpr int SmallValue = 2;
constexpr uint64_t MaxSkipped = 10;

// True when `value` is to be left out of `samples` (newest at the back).
// `skipped` counts the run; it restarts whenever a value is kept.
template<class Samples>
bool skip(const Samples& samples, int value, uint64_t& skipped)
{
    if(!samples.empty() && samples.back() <= SmallValue && value <= SmallValue && ++skipped <= MaxSkipped)
        return true;
    skipped = 0;
    return false;
}

} // namespace smallsamples
