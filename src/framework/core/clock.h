#pragma once

#include <atomic>
#include <cstdint>

// Nanoseconds of the monotonic clock since the program's clock origin (taken at load).
int64_t programNanos();

// Replaces where program time comes from: the function returns nanoseconds since
// the origin. Tests use it to step time; nullptr goes back to the monotonic clock.
using ProgramTimeSource = int64_t (*)();
void setProgramTimeSource(ProgramTimeSource source);

// The program's time base: values cached at each update, plus exact readings.
class Clock
{
public:
    void update();

    int64_t micros() const { return m_micros.load(std::memory_order_relaxed); }
    int64_t millis() const { return m_millis.load(std::memory_order_relaxed); }
    float seconds() const { return m_seconds.load(std::memory_order_relaxed); }

    int64_t realMicros() const { return programNanos() / 1000; }
    int64_t realMillis() const { return programNanos() / 1000000; }

private:
    std::atomic<int64_t> m_micros{0};
    std::atomic<int64_t> m_millis{0};
    std::atomic<float> m_seconds{0.0f};
};

extern Clock g_clock;
