#pragma once

#include "position.h"

#include <framework/core/scheduledevent.h>
#include <framework/stdext/shared_object.h>

#include <cstdint>

class LocalPlayer;

// An auto-walk of the local player as the player keeps it. Whoever starts
// the walk runs its searches and gives the request the player makes while it
// walks: a fresh search at the end of a partial path.
struct AutoWalkState
{
    using Resume = void (*)(const stdext::shared_object_ptr<LocalPlayer>& player);

    Position destination; // invalid while no auto-walk runs
    Position pathEnd; // the end of a partial path, valid while one is walked
    int32_t retries = 0;
    uint64_t searchId = 0; // the latest search; results of older ones change nothing
    ScheduledEventPtr retryEvent;
    Resume resume = nullptr;
};
