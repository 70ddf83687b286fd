// Events per second through g_dispatcher (with per-event statistics) against
// the same loop over a bare queue of std::function.
#include <framework/core/eventdispatcher.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <functional>

namespace {

constexpr int batch = 1000;

void dispatcherLoop(int& counter)
{
    for(int i = 0; i < batch; ++i)
        g_dispatcher.addEvent("Bench::event", [&counter] { ++counter; });
    g_dispatcher.poll();
}

void bareQueueLoop(std::deque<std::function<void()>>& queue, int& counter)
{
    for(int i = 0; i < batch; ++i)
        queue.emplace_back([&counter] { ++counter; });
    while(!queue.empty()) {
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        task();
    }
}

void BM_Dispatcher(benchmark::State& state)
{
    int counter = 0;
    for(auto _ : state)
        dispatcherLoop(counter);
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_Dispatcher);

void BM_BareQueue(benchmark::State& state)
{
    std::deque<std::function<void()>> queue;
    int counter = 0;
    for(auto _ : state)
        bareQueueLoop(queue, counter);
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_BareQueue);

// Both loops in turn; "ratio" is the bare queue's rate over the dispatcher's.
void BM_DispatcherCostRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    std::deque<std::function<void()>> queue;
    int counter = 0;
    Clock::duration dispatcherTime{}, bareTime{};
    for(auto _ : state) {
        const auto start = Clock::now();
        dispatcherLoop(counter);
        const auto middle = Clock::now();
        bareQueueLoop(queue, counter);
        bareTime += Clock::now() - middle;
        dispatcherTime += middle - start;
    }
    benchmark::DoNotOptimize(counter);
    const double events = static_cast<double>(state.iterations()) * batch;
    const double dispatcherRate = events / std::chrono::duration<double>(dispatcherTime).count();
    const double bareRate = events / std::chrono::duration<double>(bareTime).count();
    state.counters["dispatcher_events_per_s"] = dispatcherRate;
    state.counters["bare_events_per_s"] = bareRate;
    state.counters["ratio"] = bareRate / dispatcherRate;
}
BENCHMARK(BM_DispatcherCostRatio);

} // namespace
