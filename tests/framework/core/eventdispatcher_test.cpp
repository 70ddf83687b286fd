/*
 * Checks when and in what order the dispatcher runs plain, scheduled and cyclic events. Callbacks
 * record into local variables, and nothing runs until poll() is called, or shutdown() for plain
 * events still queued. Where time matters, a TestClock is created ahead of the dispatcher and
 * moved by hand between polls, so due times can be tested to the millisecond. The statistics table
 * and the time of the last overflow warning belong to the process, so the tests using them allow
 * for earlier runs.
 */
#include "testclock.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/stats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

TEST(EventDispatcher, RunsPlainEventsInOrderAndScheduledWhenDue)
{
    TestClock clock;
    EventDispatcher dispatcher;
    std::vector<std::string> ran;
    // Posted first but due 10 ms later, so the first poll must pass over it and run only a and b.
    ScheduledEventPtr timed = dispatcher.scheduleEvent("t", [&] { ran.push_back("timed"); }, 10);
    dispatcher.addEvent("a", [&] { ran.push_back("a"); });
    dispatcher.addEvent("b", [&] { ran.push_back("b"); });
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(timed->remainingTicks(), 10);

    // At 9 ms the event is one short of due; at exactly 10 it runs.
    clock.advanceMillis(9);
    dispatcher.poll();
    EXPECT_EQ(ran.size(), 2u);
    clock.advanceMillis(1);
    dispatcher.poll();
    EXPECT_EQ(ran.back(), "timed");
    EXPECT_TRUE(timed->isExecuted());
    EXPECT_EQ(timed->cyclesExecuted(), 1);

    clock.advanceMillis(100);
    dispatcher.poll();
    EXPECT_EQ(ran.size(), 3u);
    // Ticks keep counting after the run: due at 10, now at 110, which leaves -100.
    EXPECT_EQ(timed->remainingTicks(), -100);
}

TEST(EventDispatcher, TimedEventsDueTogetherRunEarliestFirst)
{
    TestClock clock(0);
    EventDispatcher dispatcher;
    std::vector<int> ran;
    for(const int delay : {30, 10, 45, 20, 5, 25})
        dispatcher.scheduleEvent("t", [&ran, delay] { ran.push_back(delay); }, delay);
    // With the clock started at 0 each delay is also the due time, so five events are due at 30,
    // that moment included, and 45 waits.
    clock.setMillis(30);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<int>{5, 10, 20, 25, 30}));
    clock.setMillis(45);
    dispatcher.poll();
    EXPECT_EQ(ran.back(), 45);
    EXPECT_EQ(ran.size(), 6u);
}

TEST(EventDispatcher, ZeroDelayCycleRunsOncePerPoll)
{
    TestClock clock;
    EventDispatcher dispatcher;
    int runs = 0;
    // A zero delay makes the cycle due again as soon as it has run. The poll must still leave it
    // for the next one, or it would not return.
    dispatcher.cycleEvent("c", [&] { ++runs; }, 0);
    for(int i = 1; i <= 3; ++i) {
        dispatcher.poll();
        EXPECT_EQ(runs, i);
    }
}

TEST(EventDispatcher, CycleCountsFromPreviousDueTime)
{
    TestClock clock(0);
    EventDispatcher dispatcher;
    int runs = 0;
    ScheduledEventPtr cycle = dispatcher.cycleEvent("c", [&] { ++runs; }, 10);
    clock.setMillis(15);
    dispatcher.poll();
    EXPECT_EQ(runs, 1);
    // Due at 10 but polled at 15, the cycle is next due at 10 + 10 = 20, not at 25. A late poll
    // therefore does not shift the rhythm.
    EXPECT_EQ(cycle->ticks(), 20);
    clock.setMillis(20);
    dispatcher.poll();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(cycle->cyclesExecuted(), 2);
    // The cycle has run twice with a maximum of 0, so 0 does not limit it.
    EXPECT_EQ(cycle->maxCycles(), 0);
}

TEST(EventDispatcher, CycleCancelledInsideItsCallbackIsDropped)
{
    TestClock clock;
    EventDispatcher dispatcher;
    int runs = 0;
    ScheduledEventPtr cycle;
    // The callback captures cycle by reference. That lets it see the pointer assigned after the
    // lambda is built, and adds no owner to the use count checked below.
    cycle = dispatcher.cycleEvent("c", [&] {
        ++runs;
        cycle->cancel();
    }, 0);
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(cycle->isCanceled());
    EXPECT_FALSE(cycle->nextCycle());
    // Only the test's pointer is left: the dispatcher dropped it.
    EXPECT_EQ(cycle.use_count(), 1);
}

TEST(EventDispatcher, PlainEventCancelledBeforeItRunsDoesNothing)
{
    EventDispatcher dispatcher;
    bool ran = false;
    EventPtr event = dispatcher.addEvent("e", [&] { ran = true; });
    event->cancel();
    dispatcher.poll();
    EXPECT_FALSE(ran);
    // A cancelled event is not marked as executed, although the poll has gone by.
    EXPECT_FALSE(event->isExecuted());
}

TEST(EventDispatcher, FrontEventsRunInTheSameRoundBackEventsInTheNext)
{
    EventDispatcher dispatcher;
    std::vector<std::string> ran;
    // The first round starts with first and second. While first runs, front is put ahead of second
    // and back behind the round, so front is next, then second, and back follows in another round
    // of the same poll.
    dispatcher.addEvent("first", [&] {
        ran.push_back("first");
        dispatcher.addEvent("back", [&] { ran.push_back("back"); });
        dispatcher.addEvent("front", [&] { ran.push_back("front"); }, true);
    });
    dispatcher.addEvent("second", [&] { ran.push_back("second"); });
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "front", "second", "back"}));
}

TEST(EventDispatcher, ShutdownRunsTheQueueCancelsTheScheduleAndMakesPostsInert)
{
    TestClock clock;
    EventDispatcher dispatcher;
    bool queuedRan = false;
    bool timedRan = false;
    dispatcher.addEvent("q", [&] { queuedRan = true; });
    ScheduledEventPtr timed = dispatcher.scheduleEvent("t", [&] { timedRan = true; }, 1000);
    // Plain events already queued still get their run, while the timed one is cancelled and not
    // run early.
    dispatcher.shutdown();
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(timed->isCanceled());

    bool lateRan = false;
    // Posting after shutdown still returns an event object, with an empty name and no delay, so
    // callers can use the result as usual.
    EventPtr late = dispatcher.addEvent("late", [&] { lateRan = true; });
    ScheduledEventPtr lateTimed = dispatcher.cycleEvent("lateTimed", [&] { lateRan = true; }, 0);
    // Moves past the 1000 ms due time, so only the cancellation can have kept the timed event from
    // running.
    clock.advanceMillis(2000);
    dispatcher.poll();
    EXPECT_FALSE(timedRan);
    EXPECT_FALSE(lateRan);
    EXPECT_FALSE(late->isExecuted());
    EXPECT_EQ(late->getName(), "");
    EXPECT_EQ(lateTimed->getName(), "");
    EXPECT_EQ(lateTimed->delay(), 0);
    EXPECT_EQ(lateTimed->maxCycles(), 0);
}

TEST(EventDispatcher, ReportsEventCountsAndTimesEveryEvent)
{
    // The table is the process's: counted from empty, and left so.
    g_stats.clear(StatsEvents);
    EventDispatcher dispatcher;
    std::vector<int> counts;
    // The sink gets one number per poll: two events in the first, none in the second.
    dispatcher.setEventCountSink([&](int count) { counts.push_back(count); });
    // Each event takes measurable time: a table whose times sum to zero reports nothing.
    auto work = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    dispatcher.addEvent("Timed::one", work);
    dispatcher.addEvent("Timed::one", work);
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(counts, (std::vector<int>{2, 0}));
    // Events of the same name share one row, here with a count of 2.
    EXPECT_NE(g_stats.get(StatsEvents, 100, false).find("\nTimed::one|2|"), std::string::npos);
    g_stats.clear(StatsEvents);
}

// A poll never empties a list whose events re-post themselves: it stops after
// 101 rounds and warns, at most once per 500 ms, with a bounded list of names.
TEST(EventDispatcher, EndlessListStopsAfterRoundLimitAndWarnsRateLimited)
{
    // The time of the last warning is process-wide: a repeated run starts later.
    static int64_t start = 0;
    // Static like start, because only the first overflow in a process is silent. A repeated run in
    // the same process gets its warning from the first poll.
    static bool firstOverflowInProcess = true;
    start += 10000000;
    TestClock clock(start);
    EventDispatcher dispatcher;
    constexpr int reposters = 60;
    int runs = 0;
    // Sized once and not grown, so the callbacks can refer to their own slot by reference and post
    // it again.
    std::vector<std::function<void()>> repost(reposters);
    for(int i = 0; i < reposters; ++i) {
        const std::string name = "Reposter::event" + std::to_string(i);
        // i and name are copied because they end with the loop pass, long before the callback
        // runs.
        repost[i] = [&, i, name] {
            ++runs;
            dispatcher.addEvent(name, repost[i]);
        };
        dispatcher.addEvent(name, repost[i]);
    }

    auto pollOutput = [&] {
        testing::internal::CaptureStdout();
        dispatcher.poll();
        return testing::internal::GetCapturedStdout();
    };

    std::string warning = pollOutput();
    // Each round runs all 60 events and each posts itself again, so one poll makes 101 * 60 = 6060
    // runs.
    EXPECT_EQ(runs, 101 * reposters);
    if(firstOverflowInProcess) {
        firstOverflowInProcess = false;
        EXPECT_EQ(warning, "") << "the first overflow only starts the clock";
        // More than 500 ms must pass: at 500 the poll is still silent, at 501 it warns.
        clock.advanceMillis(500);
        EXPECT_EQ(pollOutput(), "");
        clock.advanceMillis(1);
        warning = pollOutput();
    }
    const std::string header = "ERROR: ATTENTION the event list is not getting empty, this could be caused by some bad code.\nLog:\n";
    ASSERT_EQ(warning.substr(0, header.size()), header);
    EXPECT_NE(warning.find("Reposter::event0\nReposter::event1\n"), std::string::npos);
    // The list (without the level prefix) stops at the first name past 512 characters.
    const std::string text = warning.substr(7, warning.size() - 8);
    EXPECT_GT(text.size(), 512u);
    // The last name may overshoot by its own length at most: "Reposter::event00" and its line
    // break make 18 characters, so the text has 513 to 530.
    EXPECT_LE(text.size(), 512u + std::string("Reposter::event00\n").size());

    // The wait now counts from the warning just printed, with the same limit at 500 and 501.
    clock.advanceMillis(500);
    EXPECT_EQ(pollOutput(), "");
    clock.advanceMillis(1);
    EXPECT_NE(pollOutput(), "");
}
