/*
 * Records how the core's globals look during static initialisation and checks it once the tests
 * run. Probe objects get init priorities one step off a GlobalOrder row, so their constructors run
 * between those of the globals and copy what they find. The tests then read only those copies, as
 * other code may have changed the globals by then. The last test uses g_logger itself.
 */
#include <framework/core/adaptiverenderer.h>
#include <framework/core/asyncdispatcher.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/core/programclockorigin.h>
#include <framework/core/stats.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A lower init priority is constructed earlier, so the row's number plus one runs just after that
// row.
constexpr int after(GlobalOrder row) { return static_cast<int>(row) + 1; }

// Looks at the clock origin just before and just after its row.
struct OriginProbe
{
    OriginProbe() : originTaken(g_programClockOrigin.nanos != 0) {}
    bool originTaken;
};

// The state of the core's globals as the program finds it after load.
struct LoadedState
{
    LoadedState()
    {
        clockMillis = g_clock.millis();
        clockMicros = g_clock.micros();
        clockSeconds = g_clock.seconds();
        renderer = g_adaptiveRenderer.getDebugInfo();
        lastLog = g_logger.getLastLog();
        testMode = g_logger.isTestMode();
        for(const std::string& name : g_extras.getAll())
            if(g_extras.get(name))
                extrasOn.push_back(name);
        // With no type at all the flag stays true. A slow report counts as empty when its first
        // newline is its last character, a heading line with no entries below.
        for(int type = 0; type < g_stats.types(); ++type) {
            const std::string slow = g_stats.getSlow(type, 10, 0, false);
            statsEmpty = statsEmpty && g_stats.get(type, 10, false).empty() && slow.find('\n') == slow.size() - 1;
        }
    }
    int64_t clockMillis, clockMicros;
    float clockSeconds;
    std::string renderer, lastLog;
    bool testMode;
    std::vector<std::string> extrasOn;
    bool statsEmpty = true;
};

// One below the row, so it is constructed first and must still find the origin's nanos at zero.
__attribute__((init_priority(static_cast<int>(GlobalOrder::ClockOrigin) - 1))) OriginProbe beforeOrigin;
__attribute__((init_priority(after(GlobalOrder::ClockOrigin)))) OriginProbe afterOrigin;
__attribute__((init_priority(after(GlobalOrder::Stats)))) LoadedState loaded;

} // namespace

TEST(Globals, ClockOriginIsTakenInItsRow)
{
    EXPECT_FALSE(beforeOrigin.originTaken);
    EXPECT_TRUE(afterOrigin.originTaken);
}

TEST(Globals, StartEmpty)
{
    EXPECT_EQ(loaded.clockMillis, 0);
    EXPECT_EQ(loaded.clockMicros, 0);
    EXPECT_EQ(loaded.clockSeconds, 0.0f);
    EXPECT_EQ(loaded.renderer, "Frames: 0|0|-1");
    EXPECT_EQ(loaded.lastLog, "");
    EXPECT_FALSE(loaded.testMode);
    EXPECT_EQ(loaded.extrasOn, std::vector<std::string>{"limitedPolling"});
    EXPECT_TRUE(loaded.statsEmpty);
}

TEST(Globals, LoggerWritesOnlyToStdoutBeforeStartUp)
{
    testing::internal::CaptureStdout();
    g_logger.info("before start-up");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before start-up\n");
}
