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
    // Moves the start earlier, as if the timer had run that much longer.
    void rewind(int64_t millis) { m_start -= millis; }

private:
    int64_t m_start = 0;
};
