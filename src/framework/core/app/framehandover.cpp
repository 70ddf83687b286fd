/*
 * Passes recorded draw queues between two threads through a single set of slots: a new offer
 * replaces an untaken one, and take empties the slots once a frame is complete enough to draw. A
 * refused take leaves both the slots and the caller's queues as they were.
 */
#include "framehandover.h"

bool FrameHandover::isFramePending(bool paced)
{
    std::lock_guard lock(m_mutex);
    return paced && m_slots.foreground && m_slots.mapBackground;
}

void FrameHandover::offerMap(DrawQueuePtr background, DrawQueuePtr foreground)
{
    std::lock_guard lock(m_mutex);
    m_slots.mapBackground = std::move(background);
    m_slots.mapForeground = std::move(foreground);
}

void FrameHandover::offerForeground(DrawQueuePtr foreground)
{
    std::lock_guard lock(m_mutex);
    m_slots.foreground = std::move(foreground);
}

bool FrameHandover::take(FrameQueues& current, bool lastMap, bool rootResized)
{
    DrawQueuePtr previousForeground;
    FrameQueues previousMap;
    {
        std::lock_guard lock(m_mutex);
        const bool hasForeground = m_slots.foreground || current.foreground;
        const bool mapReady = (m_slots.mapBackground && m_slots.mapForeground) || !lastMap;
        const bool sizeReady = !rootResized || m_slots.foreground;
        if(!hasForeground || !mapReady || !sizeReady)
            return false;
        if(m_slots.foreground) {
            previousForeground = std::move(current.foreground);
            current.foreground = std::move(m_slots.foreground);
        }
        // Unlike the foreground, map queues are not reused: with lastMap false and empty slots,
        // current ends up with none.
        previousMap.mapBackground = std::move(current.mapBackground);
        previousMap.mapForeground = std::move(current.mapForeground);
        current.mapBackground = std::move(m_slots.mapBackground);
        current.mapForeground = std::move(m_slots.mapForeground);
        m_slots = {};
    }
    // The replaced queues are destroyed here, outside the lock.
    return true;
}

void FrameHandover::clear()
{
    // Declared before the lock, so it is destroyed after the unlock and the queues are released
    // outside the mutex.
    FrameQueues dropped;
    std::lock_guard lock(m_mutex);
    std::swap(dropped, m_slots);
}
