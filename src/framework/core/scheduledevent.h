#pragma once

#include "event.h"

#include <cstdint>

// An event due at a time of the program clock, optionally repeated every delay.
class ScheduledEvent : public Event
{
public:
    // maxCycles 0 repeats until cancelled.
    ScheduledEvent(std::string name, std::function<void()> callback, int64_t ticks, int32_t delay, int32_t maxCycles);

    void execute() override;
    // Moves the due time one delay on; false when the event is finished.
    bool nextCycle();

    int32_t ticks() const { return static_cast<int32_t>(m_ticks); }
    int64_t fullTicks() const { return m_ticks; }
    // Due time minus now, negative when overdue.
    int32_t remainingTicks() const;
    // Due time minus `now` as a wrapping 32-bit difference.
    int32_t ticksUntil(int64_t now) const { return static_cast<int32_t>(static_cast<uint32_t>(m_ticks) - static_cast<uint32_t>(now)); }
    int32_t delay() const { return m_delay; }
    int32_t cyclesExecuted() const { return m_cyclesExecuted; }
    int32_t maxCycles() const { return m_maxCycles; }

private:
    bool hasCyclesLeft() const { return m_maxCycles == 0 || m_cyclesExecuted < m_maxCycles; }

    int64_t m_ticks;
    int32_t m_delay;
    int32_t m_maxCycles;
    int32_t m_cyclesExecuted = 0;
};

using ScheduledEventPtr = stdext::shared_object_ptr<ScheduledEvent>;
