// The main of every bench program: Google Benchmark's own, with a reporter
// that adds each goal's ratio to the measured run (see benchgoal.h). A
// measured run whose baseline has not run yet is held back until it has.
// The report goes to standard output; whatever the code under test writes
// there goes to standard error instead, so a JSON report stays valid.
#include "benchgoal.h"

#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Run = benchmark::BenchmarkReporter::Run;
// Name, run type, aggregate name, repetition.
using RunKey = std::tuple<std::string, int, std::string, int64_t>;

// Builds the key under which a run is stored, or, given a baseline's name, the key of its
// counterpart. Aggregates use repetition 0, since their aggregate name already tells mean from
// median.
RunKey keyOf(const Run& run, const std::string& name)
{
    return {name, int(run.run_type), run.aggregate_name, run.run_type == Run::RT_Aggregate ? 0 : run.repetition_index};
}

double secondsPerIteration(const Run& run, benchgoal::Clock clock)
{
    const double time = clock == benchgoal::CpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
    // The adjusted times are per iteration in the run's own unit, and the multiplier is that
    // unit's count per second: 250 ns / 1e9 gives 2.5e-7 s. This lets a pair with different units
    // be compared.
    return time / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// measured / baseline: per item when both count items, else per iteration.
double ratioOf(const Run& measured, const Run& baseline, benchgoal::Clock clock)
{
    const auto measuredItems = measured.counters.find("items_per_second");
    const auto baselineItems = baseline.counters.find("items_per_second");
    // Rates are the inverse of times, so the quotient is turned round: 50 items/s measured against
    // 100 for the baseline gives 2.0, twice the time per item. The check for a positive rate
    // guards the division.
    if(measuredItems != measured.counters.end() && baselineItems != baseline.counters.end() && measuredItems->second.value > 0)
        return baselineItems->second.value / measuredItems->second.value;
    const double baselineTime = secondsPerIteration(baseline, clock);
    // A baseline without measurable time yields 0.0 instead of a division by zero.
    return baselineTime > 0 ? secondsPerIteration(measured, clock) / baselineTime : 0.0;
}

// Wraps a real reporter and passes everything on to it. Batches go through ReportRuns, which
// stores the runs, holds back those that wait for a baseline and adds ratios to the rest; Finalize
// hands over what is still held. Display and file each get their own instance, so neither shares
// its stored runs with the other.
class GoalReporter : public benchmark::BenchmarkReporter
{
public:
    explicit GoalReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner) : m_inner(std::move(inner)) {}

    bool ReportContext(const Context& context) override
    {
        // The streams are set on this wrapper, but the inner reporter does the writing, so it
        // needs them before it prints the context.
        m_inner->SetOutputStream(&GetOutputStream());
        m_inner->SetErrorStream(&GetErrorStream());
        return m_inner->ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& reports) override
    {
        // Stored before any readiness check, so a baseline in the same batch as its measured run
        // is found. emplace keeps the first run for a key and ignores a later duplicate.
        for(const Run& run : reports)
            m_seen.emplace(keyOf(run, run.run_name.str()), run);
        // The new batch joins the end of the queue, so when a baseline frees several batches at
        // once they come out in order of arrival.
        m_held.push_back(reports);
        std::vector<std::vector<Run>> waiting;
        for(std::vector<Run>& batch : m_held) {
            // A batch is passed on whole or not at all: one run lacking its baseline holds back
            // the others reported with it.
            if(ready(batch)) {
                addRatios(batch);
                m_inner->ReportRuns(batch);
            } else {
                waiting.push_back(std::move(batch));
            }
        }
        m_held = std::move(waiting);
    }

    void Finalize() override
    {
        // What is left here lacks at least one baseline, for instance because a filter excluded
        // it. The runs are still reported, after a message for each missing pair.
        for(const std::vector<Run>& batch : m_held) {
            for(const Run& run : batch) {
                for(const benchgoal::Goal* goal : goalsOf(run)) {
                    if(hasRatio(run) && !baselineOf(run, *goal))
                        std::fprintf(stderr, "benchgoal: %s ran, its baseline %s did not\n", run.benchmark_name().c_str(),
                                     goal->baseline.c_str());
                }
            }
            m_inner->ReportRuns(batch);
        }
        m_held.clear();
        m_inner->Finalize();
    }

private:
    // The goals whose ratio this reporter computes from a baseline run (reported: those the run gives itself).
    static std::vector<const benchgoal::Goal*> goalsOf(const Run& run, bool reported = false)
    {
        // The run name carries no aggregate suffix, so the mean and median of "BM_Decode" match
        // the goal for "BM_Decode" as well.
        const std::string name = run.run_name.str();
        std::vector<const benchgoal::Goal*> found;
        for(const benchgoal::Goal& goal : benchgoal::goals()) {
            if(goal.measured == name && goal.reported == reported)
                found.push_back(&goal);
        }
        return found;
    }

    // Single repetitions, means and medians are times that can be divided by one another; other
    // aggregates, such as the standard deviation, are left out.
    static bool hasRatio(const Run& run)
    {
        return run.run_type != Run::RT_Aggregate || run.aggregate_name == "mean" || run.aggregate_name == "median";
    }

    const Run* baselineOf(const Run& run, const benchgoal::Goal& goal) const
    {
        // Like is paired with like: the mean with the baseline's mean, repetition 2 with
        // repetition 2. The pointer returned stays valid as more runs are stored, because map
        // insertions do not move existing elements.
        const auto it = m_seen.find(keyOf(run, goal.baseline));
        return it == m_seen.end() ? nullptr : &it->second;
    }

    // Runs without a goal never delay a batch. A baseline that ended in an error counts as
    // present, so its measured run is not held until the end; addRatios then skips the pair.
    bool ready(const std::vector<Run>& batch) const
    {
        for(const Run& run : batch) {
            // Spread statistics get no ratio.
            if(!hasRatio(run))
                continue;
            for(const benchgoal::Goal* goal : goalsOf(run)) {
                if(!baselineOf(run, *goal))
                    return false;
            }
        }
        return true;
    }

    void addRatios(std::vector<Run>& batch) const
    {
        for(Run& run : batch) {
            if(run.error_occurred || !hasRatio(run))
                continue;
            for(const benchgoal::Goal* goal : goalsOf(run)) {
                const Run* baseline = baselineOf(run, *goal);
                if(!baseline || baseline->error_occurred)
                    continue;
                // Assignment replaces a counter of the same name. Only the batch changes; the copy
                // in m_seen was taken earlier and keeps its original counters.
                run.counters[goal->counter] = benchmark::Counter(ratioOf(run, *baseline, goal->clock));
                // The five letters of "ratio" are cut off and the rest kept: "ratio" gives "goal",
                // "ratio_BM_Memcpy" gives "goal_BM_Memcpy". A goal of 0 stands for none and adds
                // no counter.
                if(goal->ratio > 0)
                    run.counters["goal" + goal->counter.substr(5)] = benchmark::Counter(goal->ratio);
            }
            // These runs set their ratio themselves, so no baseline is looked up, and the goal is
            // added only if the counter is there. The counter's name needs at least five
            // characters, or substr throws.
            for(const benchgoal::Goal* goal : goalsOf(run, true)) {
                if(goal->ratio > 0 && run.counters.count(goal->counter))
                    run.counters["goal" + goal->counter.substr(5)] = benchmark::Counter(goal->ratio);
            }
        }
    }

    std::unique_ptr<benchmark::BenchmarkReporter> m_inner;
    // Every run seen so far, kept until the end because a later batch may name it as its baseline.
    std::map<RunKey, Run> m_seen;
    // Batches not yet passed to m_inner, in order of arrival.
    std::vector<std::vector<Run>> m_held;
};

// The value of --name=value among the arguments, or fallback.
std::string option(int argc, char** argv, const std::string& name, const std::string& fallback)
{
    // The "=" belongs to the prefix so that asking for benchmark_out does not match
    // --benchmark_out_format=json.
    const std::string prefix = "--" + name + "=";
    std::string value = fallback;
    for(int i = 1; i < argc; ++i) {
        // There is no early exit, so the last of several equal options wins.
        if(std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            value = argv[i] + prefix.size();
    }
    return value;
}

std::unique_ptr<benchmark::BenchmarkReporter> reporterFor(const std::string& format, int consoleFd)
{
    if(format == "json")
        return std::make_unique<benchmark::JSONReporter>();
    if(format == "console") {
        // Colour depends on the descriptor the report is written to, not on descriptor 1, which
        // main has redirected by then. A file passes -1 and gets none.
        const bool color = consoleFd >= 0 && isatty(consoleFd);
        return std::make_unique<benchmark::ConsoleReporter>(color ? benchmark::ConsoleReporter::OO_Color
                                                                  : benchmark::ConsoleReporter::OO_None);
    }
    return nullptr; // csv and unknown formats: the library's own reporter
}

// Gives texts such as "BM_Memcpy <= 3x (real time)", or "BM_Memcpy, no goal (real time)" for a
// ratio of 0.
std::string goalText(const benchgoal::Goal& goal)
{
    const std::string clock = std::string(" (") + (goal.clock == benchgoal::CpuTime ? "cpu" : "real") + " time)";
    if(goal.ratio <= 0)
        return goal.baseline + ", no goal" + clock;
    char ratio[32];
    std::snprintf(ratio, sizeof(ratio), "%g", goal.ratio);
    return goal.baseline + " <= " + ratio + "x" + clock;
}

} // namespace

int main(int argc, char** argv)
{
    // Read before Initialize, which removes the flags it recognises from argv.
    const std::string format = option(argc, argv, "benchmark_format", "console");
    const std::string out = option(argc, argv, "benchmark_out", "");
    const std::string outFormat = option(argc, argv, "benchmark_out_format", "json");
    benchmark::Initialize(&argc, argv);
    if(benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // "goal <counter> <measured>": "<baseline> <= <goal>x (<clock> time)", read by scripts/bench.
    for(const benchgoal::Goal& goal : benchgoal::goals())
        benchmark::AddCustomContext("goal " + goal.counter + " " + goal.measured, goalText(goal));

    // Text still buffered must leave before the descriptor changes, or it would end up on standard
    // error.
    std::fflush(stdout);
    // The duplicate keeps the original standard output reachable for the report; dup2 then points
    // descriptor 1 at standard error. The order matters, as dup2 closes the old descriptor 1.
    const int reportFd = dup(STDOUT_FILENO);
    if(reportFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("bench: standard output");
        return 1;
    }
    // The buffer takes over reportFd and closes it when destroyed. It and the stream are declared
    // before the reporters, so they outlive them.
    __gnu_cxx::stdio_filebuf<char> reportBuffer(reportFd, std::ios::out);
    std::ostream report(&reportBuffer);

    std::unique_ptr<benchmark::BenchmarkReporter> display, file;
    if(auto inner = reporterFor(format, reportFd)) {
        display = std::make_unique<GoalReporter>(std::move(inner));
        display->SetOutputStream(&report);
    }
    // The library accepts a file reporter only together with --benchmark_out and opens that file
    // itself, so none is made without it.
    if(!out.empty()) {
        if(auto inner = reporterFor(outFormat, -1))
            file = std::make_unique<GoalReporter>(std::move(inner));
    }
    benchmark::RunSpecifiedBenchmarks(display.get(), file.get());
    report.flush();
    benchmark::Shutdown();
    return 0;
}
