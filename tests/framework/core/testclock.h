#pragma once

#include <framework/core/clock.h>

#include <atomic>
#include <cstdint>

// Program time that only moves when the test says so; g_clock is updated on every step.
class TestClock
{
public:
    explicit TestClock(int64_t startMillis = 1000000)
    {
        s_nanos = startMillis * 1000000;
        setProgramTimeSource(&TestClock::read);
        g_clock.update();
    }
    ~TestClock()
    {
        setProgramTimeSource(nullptr);
        g_clock.update();
    }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void advanceMillis(int64_t millis) { advanceMicros(millis * 1000); }
    void advanceMicros(int64_t micros)
    {
        s_nanos += micros * 1000;
        g_clock.update();
    }
    void setMillis(int64_t millis)
    {
        s_nanos = millis * 1000000;
        g_clock.update();
    }
    // Moves the real clock only: g_clock keeps its cached values.
    void advanceRealNanos(int64_t nanos) { s_nanos += nanos; }

private:
    static int64_t read() { return s_nanos.load(); }
    static inline std::atomic<int64_t> s_nanos{0};
};
