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

// Events per second of one loop on its own.
template<class Loop>
void measureLoop(benchmark::State& state, Loop loop)
{
    int counter = 0;
    for(auto _ : state)
        loop(counter);
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * batch);
}

void BM_Dispatcher(benchmark::State& state) { measureLoop(state, dispatcherLoop); }
BENCHMARK(BM_Dispatcher);

void BM_BareQueue(benchmark::State& state)
{
    std::deque<std::function<void()>> queue;
    measureLoop(state, [&](int& counter) { bareQueueLoop(queue, counter); });
}
BENCHMARK(BM_BareQueue);

void BM_LockedEventQueue(benchmark::State& state)
{
    LockedQueue queue;
    measureLoop(state, [&](int& counter) { lockedQueueLoop(queue, counter); });
}
BENCHMARK(BM_LockedEventQueue);

// The dispatcher's loop and another one in turn; "ratio" is the other loop's
// rate over the dispatcher's.
template<class Loop>
void compareWithDispatcher(benchmark::State& state, const char* rateName, Loop otherLoop)
{
    using Clock = std::chrono::steady_clock;
    int counter = 0;
    Clock::duration dispatcherTime{}, otherTime{};
    for(auto _ : state) {
        const auto start = Clock::now();
        dispatcherLoop(counter);
        const auto middle = Clock::now();
        otherLoop(counter);
        otherTime += Clock::now() - middle;
        dispatcherTime += middle - start;
    }
    benchmark::DoNotOptimize(counter);
    const double events = static_cast<double>(state.iterations()) * batch;
    const double dispatcherRate = events / std::chrono::duration<double>(dispatcherTime).count();
    const double otherRate = events / std::chrono::duration<double>(otherTime).count();
    state.counters["dispatcher_events_per_s"] = dispatcherRate;
    state.counters[rateName] = otherRate;
    state.counters["ratio"] = otherRate / dispatcherRate;
}

// Against the locked queue of event objects (the goal: a ratio of at most 2).
void BM_DispatcherOverLockedQueue(benchmark::State& state)
{
    LockedQueue queue;
    compareWithDispatcher(state, "locked_queue_events_per_s", [&](int& counter) { lockedQueueLoop(queue, counter); });
}
BENCHMARK(BM_DispatcherOverLockedQueue);

// Against the bare queue (no lock, no event object).
void BM_DispatcherCostRatio(benchmark::State& state)
{
    std::deque<std::function<void()>> queue;
    compareWithDispatcher(state, "bare_events_per_s", [&](int& counter) { bareQueueLoop(queue, counter); });
}
BENCHMARK(BM_DispatcherCostRatio);

} // namespace
