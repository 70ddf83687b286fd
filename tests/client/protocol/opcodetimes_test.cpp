#include <client/protocol/opcodetimes.h>

#include "framework/core/testclock.h"

#include <framework/core/stats.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

// The rows of a kind's report after its header, as "name|calls|total" or "name|time|description".
std::vector<std::string> rows(const std::string& report)
{
    std::vector<std::string> lines;
    std::istringstream in(report);
    std::string line;
    std::getline(in, line);
    while(std::getline(in, line))
        lines.push_back(line);
    return lines;
}

class OpcodeTimesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_stats.clear(StatsPackets);
        g_stats.clearSlow(StatsPackets);
    }
    void TearDown() override
    {
        g_stats.clear(StatsPackets);
        g_stats.clearSlow(StatsPackets);
    }
    std::vector<std::string> totals() { return rows(g_stats.get(StatsPackets, 100, false)); }
    std::vector<std::string> slow() { return rows(g_stats.getSlow(StatsPackets, 100, 0, false)); }

    TestClock clock;
};

TEST_F(OpcodeTimesTest, AloneCommandsKeepTheirOwnTimeAndSlowOnesTheirRecord)
{
    {
        OpcodeTimes times;
        clock.advanceMicros(3); // before the first command: counted with it
        times.startAlone(10);
        clock.advanceMicros(5);
        times.end();
        times.startAlone(10);
        clock.advanceMicros(1500);
        times.end();
        // Three of 600: more than the slow limit together, never one slow record.
        for(int i = 0; i < 3; ++i) {
            times.startAlone(30);
            clock.advanceMicros(600);
            times.end();
        }
    }
    EXPECT_THAT(totals(), UnorderedElementsAre("10|2|1508", "30|3|1800"));
    EXPECT_THAT(slow(), ElementsAre("10|1500|"));
}

TEST_F(OpcodeTimesTest, RunsShareTheirTimeEvenly)
{
    {
        OpcodeTimes times;
        for(uint8_t opcode : {99, 204, 99}) {
            times.startInRun(opcode);
            times.end();
        }
        clock.advanceMicros(7);
        // The next alone command closes the run: 3, 2 and 2 microseconds.
        times.startAlone(130);
        clock.advanceMicros(1);
        times.end();
        // A run longer than the limit is closed at the limit, with its own reading.
        for(int i = 0; i < 300; ++i) {
            times.startInRun(154);
            times.end();
        }
    }
    EXPECT_THAT(totals(), UnorderedElementsAre("99|2|5", "204|1|2", "130|1|1", "154|300|0"));
    EXPECT_THAT(slow(), ElementsAre());
}

TEST_F(OpcodeTimesTest, ACommandUnderWayAtTheEndIsCounted)
{
    {
        OpcodeTimes times;
        times.startInRun(99);
        times.end();
        times.startAlone(21);
        clock.advanceMicros(4);
        // A failing handler: no end() for it.
    }
    EXPECT_THAT(totals(), UnorderedElementsAre("21|1|4", "99|1|0"));
}

} // namespace
