// Events per second through g_dispatcher (with per-event statistics) against
// the same loop over a bare queue of std::function, and against the fair
// baseline: a mutex-guarded queue of heap-allocated event objects, taken one
// at a time and run with the lock released, as the dispatcher does.
#include <framework/core/eventdispatcher.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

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

struct QueuedEvent
{
    std::function<void()> callback;
};

class LockedQueue
{
public:
    void add(std::function<void()> callback)
    {
        auto event = std::make_unique<QueuedEvent>(QueuedEvent{std::move(callback)});
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    void poll()
    {
        for(;;) {
            std::unique_ptr<QueuedEvent> event;
            {
                std::lock_guard lock(m_mutex);
                if(m_events.empty())
                    return;
                event = std::move(m_events.front());
                m_events.pop_front();
            }
            event->callback();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::unique_ptr<QueuedEvent>> m_events;
};

void lockedQueueLoop(LockedQueue& queue, int& counter)
{
    for(int i = 0; i < batch; ++i)
        queue.add([&counter] { ++counter; });
    queue.poll();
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

void BM_LockedEventQueue(benchmark::State& state)
{
    LockedQueue queue;
    int counter = 0;
    for(auto _ : state)
        lockedQueueLoop(queue, counter);
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_LockedEventQueue);

// The dispatcher and the locked queue in turn; "ratio" is the locked queue's
// rate over the dispatcher's (the goal: at most 2).
void BM_DispatcherOverLockedQueue(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    LockedQueue queue;
    int counter = 0;
    Clock::duration dispatcherTime{}, queueTime{};
    for(auto _ : state) {
        const auto start = Clock::now();
        dispatcherLoop(counter);
        const auto middle = Clock::now();
        lockedQueueLoop(queue, counter);
        queueTime += Clock::now() - middle;
        dispatcherTime += middle - start;
    }
    benchmark::DoNotOptimize(counter);
    const double events = static_cast<double>(state.iterations()) * batch;
    const double dispatcherRate = events / std::chrono::duration<double>(dispatcherTime).count();
    const double queueRate = events / std::chrono::duration<double>(queueTime).count();
    state.counters["dispatcher_events_per_s"] = dispatcherRate;
    state.counters["locked_queue_events_per_s"] = queueRate;
    state.counters["ratio"] = queueRate / dispatcherRate;
}
BENCHMARK(BM_DispatcherOverLockedQueue);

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
