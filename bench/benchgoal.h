#pragma once

// Pairs a benchmark with its baseline and the ratio it should stay under:
//   VK_BENCH_GOAL("BM_Decode", "BM_Memcpy", 3.0);
//   VK_BENCH_GOAL("BM_Frame", "BM_HandWritten", 1.5, benchgoal::CpuTime);
// The bench main reports measured / baseline as the counter "ratio" (and the
// goal as "goal") on the measured run; a further pair of the same measured
// run as "ratio_<baseline>" and "goal_<baseline>". Names are the run names without the
// aggregate suffix, e.g. "BM_Receive/64". When both runs count items, the
// ratio is per item; otherwise per iteration. Real time unless CpuTime is given.
// VK_BENCH_RATIO reports the ratio of a pair that has no goal.
// A run that times its own pair in turn reports the ratio itself:
//   VK_BENCH_REPORTED_GOAL("BM_GameIsOnline", "ratio", "a bare lua_CFunction", 1.2);
// names that counter, says what it compares with, and adds only the goal;
// CpuTime after the goal when the run times its pair on the thread's clock.

#include <string>
#include <vector>

namespace benchgoal {

enum Clock { RealTime, CpuTime };

struct Goal
{
    std::string measured;
    std::string baseline;
    double ratio; // 0: no goal
    Clock clock;
    std::string counter; // "ratio"; "ratio_<baseline>" for a further pair of the same measured run
    bool reported = false; // the run's own counter; the baseline only describes it
};

inline std::vector<Goal>& goals()
{
    static std::vector<Goal> all;
    return all;
}

inline int add(std::string measured, std::string baseline, double ratio, Clock clock = RealTime)
{
    std::string counter = "ratio";
    for(const Goal& goal : goals()) {
        if(goal.measured == measured)
            counter = "ratio_" + baseline;
    }
    goals().push_back({std::move(measured), std::move(baseline), ratio, clock, std::move(counter)});
    return 0;
}

inline int addReported(std::string measured, std::string counter, std::string against, double ratio, Clock clock = RealTime)
{
    goals().push_back({std::move(measured), std::move(against), ratio, clock, std::move(counter), true});
    return 0;
}

} // namespace benchgoal

#define VK_BENCH_GOAL_JOIN2(a, b) a##b
#define VK_BENCH_GOAL_JOIN(a, b) VK_BENCH_GOAL_JOIN2(a, b)
#define VK_BENCH_GOAL(measured, baseline, ...) \
    [[maybe_unused]] static const int VK_BENCH_GOAL_JOIN(vkBenchGoal, __LINE__) = ::benchgoal::add(measured, baseline, __VA_ARGS__)
#define VK_BENCH_REPORTED_GOAL(measured, counter, against, ...) \
    [[maybe_unused]] static const int VK_BENCH_GOAL_JOIN(vkBenchGoal, __LINE__) = \
        ::benchgoal::addReported(measured, counter, against, __VA_ARGS__)
#define VK_BENCH_RATIO(measured, baseline, ...) VK_BENCH_GOAL(measured, baseline, 0.0 __VA_OPT__(, ) __VA_ARGS__)
