/*
 * Runs a callback for a limited number of cycles: execute runs it once, then nextCycle moves the
 * due time on or drops the callback.
 */
#include "scheduledevent.h"
#include "clock.h"

ScheduledEvent::ScheduledEvent(std::string name, std::function<void()> callback, int64_t ticks, int32_t delay, int32_t maxCycles)
    : Event(std::move(name), std::move(callback)), m_ticks(ticks), m_delay(delay), m_maxCycles(maxCycles)
{
}

void ScheduledEvent::execute()
{
    if(!isCanceled() && m_callback && hasCyclesLeft()) {
        // Kept aside while it runs: the callback may cancel its own event.
        std::function<void()> callback = std::move(m_callback);
        m_callback = nullptr;
        callback();
        // An event cancelled by its own callback stays empty.
        if(!isCanceled() && !m_callback)
            m_callback = std::move(callback);
        ++m_cyclesExecuted;
        m_executed = true;
    } else {
        m_callback = nullptr;
        ++m_cyclesExecuted;
    }
}

bool ScheduledEvent::nextCycle()
{
    if(m_callback && !isCanceled() && hasCyclesLeft()) {
        // Counted from the previous due time, not from now: 100 plus 50 gives 150 even after
        // running at 120.
        m_ticks += m_delay;
        return true;
    }
    m_callback = nullptr;
    return false;
}

int32_t ScheduledEvent::remainingTicks() const
{
    return ticksUntil(g_clock.millis());
}
