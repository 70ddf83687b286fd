#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Time-outs of the HTTP and WebSocket sessions are counted in seconds; tests
// shorten the second so that waits of several "seconds" stay quick.
namespace httptimeout {

inline std::atomic<int64_t> secondMillis{1000};

inline std::chrono::milliseconds duration(int32_t seconds)
{
    return std::chrono::milliseconds(int64_t(seconds) * secondMillis.load());
}

inline void setSecondLength(std::chrono::milliseconds length) { secondMillis = length.count(); }

} // namespace httptimeout
