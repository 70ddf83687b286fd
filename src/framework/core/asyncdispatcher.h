#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

// Runs background tasks on a worker thread, in the order they were queued.
class AsyncDispatcher
{
public:
    void init();
    // Stops and joins the worker; tasks still queued are dropped.
    void terminate();

    // A task's result or exception reaches the caller through the future.
    template<class F>
    std::shared_future<std::invoke_result_t<F>> schedule(F&& task)
    {
        using Result = std::invoke_result_t<F>;
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(task));
        std::lock_guard lock(m_mutex);
        m_tasks.emplace_back([packaged] { (*packaged)(); });
        m_condition.notify_all();
        return packaged->get_future().share();
    }

    // The task must not throw.
    void dispatch(std::function<void()> task);

private:
    void workerLoop();

    std::list<std::function<void()>> m_tasks;
    std::list<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_running = false;
};

extern AsyncDispatcher g_asyncDispatcher;
