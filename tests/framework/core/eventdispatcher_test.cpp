#include "testclock.h"

#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(EventDispatcher, RunsPlainEventsInOrderAndScheduledWhenDue)
{
    TestClock clock;
    EventDispatcher dispatcher;
    std::vector<std::string> ran;
    dispatcher.scheduleEvent("t", [&] { ran.push_back("timed"); }, 10);
    dispatcher.addEvent("a", [&] { ran.push_back("a"); });
    dispatcher.addEvent("b", [&] { ran.push_back("b"); });
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    clock.advanceMillis(10);
    dispatcher.poll();
    EXPECT_EQ(ran.back(), "timed");
}
