#pragma once

#include <atomic>
#include <cstdint>
#include <list>

// Counts the ticks of the last second: one stamp per tick, stamps older than
// a second dropped at each tick. Ticked by one thread, read by any.
class FrameCounter
{
public:
    void tick(int64_t nowMillis);
    int getCount() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::list<int64_t> m_stamps;
    std::atomic<int> m_count{0};
};
