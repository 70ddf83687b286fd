/*
 * Runs posted callbacks on the thread that polls. A poll first runs the timed events that are due,
 * taken from a heap, and then works through the plain queue in rounds. One recursive mutex guards
 * both lists and is released around each callback, so callbacks and other threads can post
 * meanwhile. m_pollEventsSize counts the events at the head of the queue that belong to the
 * current round; an event posted to the back waits for a later one. Shutdown polls until the queue
 * is empty, then cancels the heap and turns later posts away.
 */
#include "eventdispatcher.h"
#include "clock.h"
#include "logger.h"
#include "stats.h"

#include <algorithm>

namespace {

// Bounds one poll when callbacks keep posting to the back: rounds 0 to 100 run, and what is left
// stays queued for the next poll.
constexpr int maxPollRounds = 101;
constexpr int64_t overflowWarningInterval = 500;
constexpr size_t overflowReportLimit = 512;

// Earliest due time on top.
bool laterDue(const ScheduledEventPtr& a, const ScheduledEventPtr& b)
{
    // The standard heap functions keep the greatest element in front, so the comparison is
    // reversed. Each push and pop must use this same function, or the order breaks.
    return a->fullTicks() > b->fullTicks();
}

constexpr int64_t noWarningYet = INT64_MIN;
// Shared by both dispatchers, so they have one rate limit between them; atomic because they may be
// polled on different threads.
std::atomic<int64_t> lastOverflowWarning{noWarningYet};

// Text of the warning for a list that does not empty, or "" while rate-limited.
std::string overflowReport(const std::deque<EventPtr>& events)
{
    const int64_t now = g_clock.millis();
    int64_t last = noWarningYet;
    // The first overflow only starts the interval and reports nothing. Otherwise the failed
    // exchange loads the stored time into last, so the subtraction below never meets INT64_MIN,
    // which would overflow it.
    if(lastOverflowWarning.compare_exchange_strong(last, now))
        return {};
    if(now - last <= overflowWarningInterval)
        return {};
    lastOverflowWarning = now;

    std::string text = "ATTENTION the event list is not getting empty, this could be caused by some bad code.\nLog:\n";
    for(const EventPtr& event : events) {
        text += event->getName();
        text += "\n";
        // Tested after appending, so the text may pass the limit by part of one name and its line
        // break.
        if(text.size() > overflowReportLimit)
            break;
    }
    return text;
}

} // namespace

EventPtr EventDispatcher::addEvent(const std::string& name, std::function<void()> callback, bool pushFront)
{
    // Callers still get an event they can hold or cancel, but it is not queued and has no
    // callback.
    if(m_disabled)
        return EventPtr(new Event("", nullptr));

    EventPtr event(stdext::shared_object::adopt_new_t{}, new Event(name, std::move(callback)));
    std::lock_guard lock(m_mutex);
    if(pushFront) {
        m_eventList.push_front(event);
        // Makes the event part of the round in progress. Between polls the count has no effect, as
        // pollEventList sets it afresh.
        ++m_pollEventsSize;
        m_frontPosted.store(true, std::memory_order_relaxed);
    } else {
        m_eventList.push_back(event);
    }
    return event;
}

ScheduledEventPtr EventDispatcher::scheduleEvent(const std::string& name, std::function<void()> callback, int delay)
{
    return newScheduledEvent(name, std::move(callback), delay, 1);
}

ScheduledEventPtr EventDispatcher::cycleEvent(const std::string& name, std::function<void()> callback, int delay)
{
    return newScheduledEvent(name, std::move(callback), delay, 0);
}

ScheduledEventPtr EventDispatcher::newScheduledEvent(const std::string& name, std::function<void()> callback, int delay, int maxCycles)
{
    if(m_disabled)
        return ScheduledEventPtr(new ScheduledEvent("", nullptr, g_clock.millis() + delay, delay, maxCycles));

    std::lock_guard lock(m_mutex);
    ScheduledEventPtr event(new ScheduledEvent(name, std::move(callback), g_clock.millis() + delay, delay, maxCycles));
    m_scheduledEventList.push_back(event);
    std::push_heap(m_scheduledEventList.begin(), m_scheduledEventList.end(), laterDue);
    return event;
}

void EventDispatcher::setEventCountSink(std::function<void(int)> sink)
{
    std::lock_guard lock(m_mutex);
    m_eventCountSink = std::move(sink);
}

// Called with the lock held; runs the event with it released.
void EventDispatcher::runTimed(Event& event, StatsRunTimer& timer)
{
    // The mutex is recursive, so one unlock frees it only if this thread holds it exactly once; a
    // caller that locked it again would keep posters out while the callback runs.
    m_mutex.unlock();
    timer.next(event.getName());
    event.execute();
    m_mutex.lock();
}

int EventDispatcher::pollScheduledEvents(StatsRunTimer& timer)
{
    int executed = 0;
    // Fixed before the loop, so a cycle event with a delay of 0 cannot hold the poll forever: with
    // one event in the heap, it runs once.
    const size_t count = m_scheduledEventList.size();
    for(size_t i = 0; i < count && !m_scheduledEventList.empty(); ++i) {
        ScheduledEventPtr event = m_scheduledEventList.front();
        // The front is the earliest, so if it is not due, none of the others is.
        if(event->ticksUntil(g_clock.millis()) > 0)
            break;
        // Taken out before it runs, since the callback may schedule events and thereby put another
        // one in front.
        std::pop_heap(m_scheduledEventList.begin(), m_scheduledEventList.end(), laterDue);
        m_scheduledEventList.pop_back();

        runTimed(*event, timer);
        ++executed;

        // Decided while the event is outside the heap; push_heap then places it by its current due
        // time.
        if(event->nextCycle()) {
            m_scheduledEventList.push_back(std::move(event));
            std::push_heap(m_scheduledEventList.begin(), m_scheduledEventList.end(), laterDue);
        }
    }
    return executed;
}

// Called with the lock held. The round's events are taken out together and
// run with the lock released; an event posted to the front meanwhile joins
// the round and runs next, ahead of what is left of it.
int EventDispatcher::runRound(StatsRunTimer& timer)
{
    int executed = 0;
    std::vector<EventPtr> round;
    while(m_pollEventsSize > 0 && !m_eventList.empty()) {
        const size_t count = std::min(static_cast<size_t>(m_pollEventsSize), m_eventList.size());
        round.assign(std::make_move_iterator(m_eventList.begin()), std::make_move_iterator(m_eventList.begin() + count));
        m_eventList.erase(m_eventList.begin(), m_eventList.begin() + count);
        m_pollEventsSize = 0; // from here on: the events posted to the front
        m_frontPosted.store(false, std::memory_order_relaxed);

        size_t next = 0;
        m_mutex.unlock();
        while(next < round.size()) {
            EventPtr event = std::move(round[next++]);
            timer.next(event->getName());
            event->execute();
            ++executed;
            // Relaxed is enough, as the flag only ends the loop early and the list itself is read
            // under the lock. A post noticed late is still counted in m_pollEventsSize and taken
            // by the next pass.
            if(m_frontPosted.load(std::memory_order_relaxed))
                break;
        }
        m_mutex.lock();

        if(next < round.size()) {
            // The leftovers go behind the front posts and ahead of the back posts. If A of A, B, C
            // posts X to the front and Y to the back, the list becomes X, B, C, Y with a count of
            // 3, and Y waits for the next round.
            m_eventList.insert(m_eventList.begin() + m_pollEventsSize, std::make_move_iterator(round.begin() + next),
                               std::make_move_iterator(round.end()));
            m_pollEventsSize += static_cast<int>(round.size() - next);
        }
        round.clear();
    }
    return executed;
}

int EventDispatcher::pollEventList(std::string& overflow, StatsRunTimer& timer)
{
    int executed = 0;
    m_pollEventsSize = static_cast<int>(m_eventList.size());
    for(int round = 0; m_pollEventsSize > 0; ++round) {
        if(round >= maxPollRounds) {
            overflow = overflowReport(m_eventList);
            break;
        }
        executed += runRound(timer);
        m_pollEventsSize = static_cast<int>(m_eventList.size());
    }
    return executed;
}

void EventDispatcher::poll()
{
    const bool isProcessing = this == &g_dispatcher;
    StatsScopeTimer timer(isProcessing ? StatsProcessing : StatsRender, "PollDispatcher");

    std::string overflow;
    {
        std::unique_lock lock(m_mutex);
        // Events run back to back: a run of one name is timed as a whole.
        StatsRunTimer timer(StatsEvents);
        int executed = pollScheduledEvents(timer);
        executed += pollEventList(overflow, timer);
        // Ends the last timed run before the sink is called, so the sink's time is not charged to
        // an event.
        timer.finish();
        if(m_eventCountSink)
            m_eventCountSink(executed);
    }
    // Logged after the lock is released: a logger that waits (fatal levels)
    // must never wait while a poster waits for this dispatcher.
    if(!overflow.empty())
        g_logger.error(overflow);
}

void EventDispatcher::shutdown()
{
    // The check's lock is released before poll, which needs to be the sole holder to free the
    // mutex around callbacks. Posts are still accepted here, so what the last callbacks queue is
    // run as well.
    for(;;) {
        {
            std::lock_guard lock(m_mutex);
            if(m_eventList.empty())
                break;
        }
        poll();
    }

    std::lock_guard lock(m_mutex);
    while(!m_scheduledEventList.empty()) {
        std::pop_heap(m_scheduledEventList.begin(), m_scheduledEventList.end(), laterDue);
        ScheduledEventPtr event = std::move(m_scheduledEventList.back());
        m_scheduledEventList.pop_back();
        // Cancelling drops the callback with everything it captured, even if someone still holds
        // the event.
        event->cancel();
    }
    m_disabled = true;
}
