#pragma once

#include <framework/core/clock.h>

#include <cstdint>

// A start tick of the frame clock (g_clock): what the game objects time their
// steps and effects with, so they move only when the frame clock does.
class ClockTimer
{
public:
    ClockTimer() { restart(); }
    void restart() { m_start = g_clock.millis(); }
    int64_t startTicks() const { return m_start; }
    int64_t ticksElapsed() const { return g_clock.millis() - m_start; }

private:
    int64_t m_start = 0;
};
