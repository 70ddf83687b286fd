#pragma once

#include <cstdint>

// Current reading of the steady clock in nanoseconds.
int64_t steadyClockNanos();

// The reading of the steady clock from which every program time is measured.
struct ProgramClockOrigin
{
    ProgramClockOrigin() : nanos(steadyClockNanos()) {}
    const int64_t nanos;
};

extern const ProgramClockOrigin g_programClockOrigin;
