#pragma once

// Counts the bytes the process holds on the heap: through the sanitizer's
// allocation hooks in a sanitizer build, else by replacing the global
// operator new and delete (the allocations of C++ code; malloc called
// directly is not seen). Link heapwatch.cpp into the program that uses it.
#include <cstdint>

namespace heapwatch {

// The bytes held now.
uint64_t live();

// From now on, peak() is the most held at once above the bytes held now.
void startPeak();
uint64_t peak();

// Calls onOver (once until the next setLimit) from the allocation that makes
// the bytes held pass limit; 0 takes the limit away. onOver must not allocate.
using OverLimit = void (*)(uint64_t held, uint64_t limit);
void setLimit(uint64_t limit, OverLimit onOver);

} // namespace heapwatch

namespace heapwatch {

// The most heap the call held at once, above what was held before it.
template<class Call> uint64_t peakOf(Call&& call)
{
    startPeak();
    call();
    return peak();
}

} // namespace heapwatch
