#pragma once

#include <cstdint>

// The counters of the walking protocol of feature 90: one pair for the
// session, whichever connection reads the server's walk messages.
struct WalkCounters
{
    // The step number: one more for each refused step, raised by the server's walk ids.
    uint32_t steps = 0;
    // The server's predictive refusals.
    uint32_t predictiveCancels = 0;
};
