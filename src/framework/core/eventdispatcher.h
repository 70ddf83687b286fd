#pragma once

#include "event.h"
#include "scheduledevent.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Queue of plain events (run in order) and of timed events (run when due),
// polled by the one thread that owns it; any thread may post.
class StatsRunTimer;

class EventDispatcher
{
public:
    EventPtr addEvent(const std::string& name, std::function<void()> callback, bool pushFront = false);
    // Runs once, delay milliseconds from now.
    ScheduledEventPtr scheduleEvent(const std::string& name, std::function<void()> callback, int delay);
    // Runs every delay milliseconds until cancelled.
    ScheduledEventPtr cycleEvent(const std::string& name, std::function<void()> callback, int delay);

    void poll();
    // Runs what is queued, cancels what is scheduled and refuses later posts.
    void shutdown();

    // Receives the number of events each poll ran (the on-screen statistics graph).
    void setEventCountSink(std::function<void(int)> sink);

private:
    ScheduledEventPtr newScheduledEvent(const std::string& name, std::function<void()> callback, int delay, int maxCycles);
    void runTimed(Event& event, StatsRunTimer& timer);
    int pollScheduledEvents(StatsRunTimer& timer);
    int pollEventList(std::string& overflowReport, StatsRunTimer& timer);
    int runRound(StatsRunTimer& timer);

    std::deque<EventPtr> m_eventList;
    int m_pollEventsSize = 0;
    std::atomic<bool> m_disabled{false};
    // An event went to the front of the list since the current round was taken out.
    std::atomic<bool> m_frontPosted{false};
    std::recursive_mutex m_mutex;
    std::vector<ScheduledEventPtr> m_scheduledEventList;
    std::function<void(int)> m_eventCountSink;
};

extern EventDispatcher g_dispatcher;
extern EventDispatcher graphicsDispatcher;
