/*
 * Checks the call statistics, which add up times per name and keep slow calls in a separate list,
 * and the timers that feed them. Times go in as microseconds, and a TestClock fixes the program
 * time, so whole reports can be compared as text. Some tests use a local Stats, but the timers
 * record into the shared g_stats, so those tests clear what they use first.
 */
#include "testclock.h"

#include <framework/core/stats.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<StatsRecord> record(int64_t time, std::string name, std::string description = "")
{
    return std::unique_ptr<StatsRecord>(new StatsRecord{time, std::move(name), std::move(description)});
}

} // namespace

TEST(Stats, OnlyCallsOverOneMillisecondAreSlow)
{
    TestClock clock(0);
    Stats stats;
    // Exactly 1000 microseconds is not slow; 1001 is. Both calls still count in the table, giving
    // the sum of 2001 below.
    stats.add(StatsEvents, record(1000, "Game::exact"));
    stats.add(StatsEvents, "Game::over", "", 1001);
    clock.setMillis(10);
    EXPECT_EQ(stats.getSlow(StatsEvents, 10, 0, false), "Slow|3|10|0|10000\nGame::over|1001|\n");
    EXPECT_EQ(stats.get(StatsEvents, 10, false), "Stats|3|10|10000|2001|10000\nGame::over|1|1001\nGame::exact|1|1000\n");
}

TEST(Stats, ReportsOnAFixture)
{
    TestClock clock(0);
    Stats stats;
    stats.add(StatsLua, record(6000, "g_game:onTick", "first"));
    stats.add(StatsLua, record(2000, "g_game:onTick", "second"));
    stats.add(StatsLua, record(3000, "UIWidget:onDraw"));
    stats.add(StatsLua, record(500, "modules.client:init"));
    clock.setMillis(20);

    // A limit of 0 still yields one row, here the name with the largest total, 6000 + 2000 = 8000.
    EXPECT_EQ(stats.get(StatsLua, 0, false), "Stats|4|0|20000|11500|20000\ng_game:onTick|2|8000\n");
    // Time is the share of the recorded 11500 microseconds and Cpu the share of the 20000 that
    // passed, both rounded down: 8000 gives 69 and 40, 500 gives 4 and 2.
    EXPECT_EQ(stats.get(StatsLua, 5, true),
              "Function                                     Calls Time (ms)  Time (%)   Cpu (%)\n"
              "g_game:onTick                                    2         8        69        40\n"
              "UIWidget:onDraw                                  1         3        26        15\n"
              "modules.client:init                              1         0         4         2\n");
    // The minimum of 3 is in milliseconds and inclusive: the call of 3000 microseconds stays, the
    // one of 2000 goes.
    EXPECT_EQ(stats.getSlow(StatsLua, 5, 3, true),
              "Function                                 Time (ms)   Extra description\n"
              "g_game:onTick                                    6               first\n"
              "UIWidget:onDraw                                  3                    \n");
    EXPECT_EQ(stats.getSlow(StatsLua, 0, 0, false), "Slow|4|0|0|20000\ng_game:onTick|6000|first\n");
}

TEST(Stats, LongNamesAreCutInPrettyReports)
{
    TestClock clock(0);
    Stats stats;
    const std::string name(60, 'n');
    stats.add(StatsRender, record(2000, name));
    clock.setMillis(2);
    const std::string report = stats.get(StatsRender, 1, true);
    // The line break before the 45 letters matters: without it, a name that was not cut would
    // match too.
    EXPECT_NE(report.find("\n" + std::string(45, 'n') + "    1         2       100       100\n"), std::string::npos) << report;
}

TEST(Stats, EmptyOrUnknownTablesGiveEmptyText)
{
    Stats stats;
    EXPECT_EQ(stats.types(), 7);
    EXPECT_EQ(stats.get(StatsLua, 10, true), "");
    // Seven types means that 6 is the last valid number, so this call must be ignored.
    stats.add(7, "x", "", 5000);
    EXPECT_EQ(stats.get(7, 10, true), "");
    EXPECT_EQ(stats.getSlow(-1, 10, 0, true), "");
}

TEST(Stats, ClearRestartsTheTableClearAllKeepsStarts)
{
    TestClock clock(0);
    Stats stats;
    stats.add(StatsLua, "a", "", 5000);
    clock.setMillis(100);
    stats.clear(StatsLua);
    EXPECT_EQ(stats.get(StatsLua, 10, false), "");
    EXPECT_NE(stats.getSlow(StatsLua, 10, 0, false).find("\na|5000|\n"), std::string::npos) << "the slow list stays";

    stats.add(StatsLua, "b", "", 500);
    clock.setMillis(150);
    // The table was cleared at 100 ms, so the last header field is 150 - 100 = 50 ms, while the
    // fourth remains the program time.
    EXPECT_EQ(stats.get(StatsLua, 10, false), "Stats|4|10|150000|500|50000\nb|1|500\n");

    stats.clearAll();
    EXPECT_EQ(stats.getSlow(StatsLua, 10, 0, false), "Slow|4|10|0|150000\n");
    stats.add(StatsLua, "c", "", 500);
    clock.setMillis(200);
    // clearAll at 150 ms did not move the start: the last field counts from 100 ms and gives
    // 100000, not 50000.
    EXPECT_EQ(stats.get(StatsLua, 10, false), "Stats|4|10|200000|500|100000\nc|1|500\n");

    stats.clearSlow(StatsLua);
}

TEST(Stats, SlowListIsBounded)
{
    Stats stats;
    for(int i = 0; i < 10005; ++i)
        stats.add(StatsEvents, "call" + std::to_string(i), "", 2000);
    const std::string report = stats.getSlow(StatsEvents, 20000, 0, false);
    // One header line and 10001 records. Of the 10005 calls the oldest four, call0 to call3, have
    // been dropped.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1 + 10001);
    EXPECT_NE(report.find("\ncall4|"), std::string::npos);
    EXPECT_EQ(report.find("\ncall3|"), std::string::npos);
}

TEST(Timers, MeasureProgramTime)
{
    TestClock clock(0);
    Timer timer;
    // Elapsed ticks are whole milliseconds, rounded down: 2999 microseconds give 2.
    clock.advanceMicros(2999);
    EXPECT_EQ(timer.ticksElapsed(), 2);
    timer.restart();
    EXPECT_EQ(timer.ticksElapsed(), 0);

    g_stats.clearAll();
    {
        // Records when it goes out of scope, so the block must close before the report is read.
        StatsScopeTimer scope(StatsPackets, "100", "login");
        clock.advanceMicros(1500);
    }
    EXPECT_NE(g_stats.getSlow(StatsPackets, 10, 0, false).find("\n100|1500|login\n"), std::string::npos);
}

// Consecutive calls of one name are timed as one run; a slow run of several
// calls is kept as one slow record that says how many calls it holds.
TEST(Stats, RunsOfOneNameAreTimedTogether)
{
    TestClock clock(0);
    g_stats.clear(StatsUnused5);
    // clear() leaves the slow list in place, so it has to be emptied separately.
    g_stats.clearSlow(StatsUnused5);
    {
        StatsRunTimer timer(StatsUnused5);
        timer.next("a");
        clock.advanceMicros(100);
        timer.next("a");
        clock.advanceMicros(200);
        timer.next("b");
        clock.advanceMicros(1500);
        timer.next("c");
        // Each call of c takes 600 microseconds, under the slow limit, but the run adds up to 1200
        // and is recorded as slow. The run of a, 100 + 200 = 300, is not.
        clock.advanceMicros(600);
        timer.next("c");
        clock.advanceMicros(600);
    } // the last run is recorded at the end
    clock.setMillis(10);
    EXPECT_EQ(g_stats.get(StatsUnused5, 10, false), "Stats|5|10|10000|3000|10000\nb|1|1500\nc|2|1200\na|2|300\n");
    EXPECT_EQ(g_stats.getSlow(StatsUnused5, 10, 0, false), "Slow|5|10|0|10000\nb|1500|\nc|1200|2 calls\n");

    StatsRunTimer idle(StatsUnused5);
    idle.finish(); // no calls: nothing recorded
    EXPECT_EQ(g_stats.get(StatsUnused5, 10, false), "Stats|5|10|10000|3000|10000\nb|1|1500\nc|2|1200\na|2|300\n");
    g_stats.clear(StatsUnused5);
    g_stats.clearSlow(StatsUnused5);
}
