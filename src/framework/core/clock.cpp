/*
 * Supplies program time from a replaceable source or the monotonic clock, and caches it in three
 * units on update.
 */
#include "clock.h"
#include "programclockorigin.h"

#include <chrono>

namespace {

std::atomic<ProgramTimeSource> timeSource{nullptr};

} // namespace

int64_t steadyClockNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t programNanos()
{
    // Loaded once, so a source reset in between cannot turn the call into a null one.
    if(ProgramTimeSource source = timeSource.load(std::memory_order_acquire))
        return source();
    return steadyClockNanos() - g_programClockOrigin.nanos;
}

void setProgramTimeSource(ProgramTimeSource source)
{
    timeSource.store(source, std::memory_order_release);
}

void Clock::update()
{
    // All three values derive from one reading: 1500000 microseconds give 1500 milliseconds and
    // 1.5 seconds.
    const int64_t micros = programNanos() / 1000;
    m_micros.store(micros, std::memory_order_relaxed);
    m_millis.store(micros / 1000, std::memory_order_relaxed);
    m_seconds.store(static_cast<float>(micros * 0.000001), std::memory_order_relaxed);
}
