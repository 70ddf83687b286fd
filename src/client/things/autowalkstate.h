#pragma once

#include "position.h"

#include <framework/core/scheduledevent.h>

#include <cstdint>

// An auto-walk of the local player as the player keeps it. Whoever starts
// the walk runs its searches, and a fresh one once the player stands at the
// end of a partial path.
struct AutoWalkState
{
    Position destination; // invalid while no auto-walk runs
    Position pathEnd; // the end of a partial path, valid while one is walked
    int32_t retries = 0;
    uint64_t searchId = 0; // the latest search; results of older ones change nothing
    ScheduledEventPtr retryEvent;
};
