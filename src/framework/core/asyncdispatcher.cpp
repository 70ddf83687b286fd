/*
 * Queues tasks under a mutex and runs them on a worker that sleeps on the condition variable while
 * the list is empty.
 */
#include "asyncdispatcher.h"

void AsyncDispatcher::init()
{
    std::lock_guard lock(m_mutex);
    m_running = true;
    m_threads.emplace_back(&AsyncDispatcher::workerLoop, this);
}

void AsyncDispatcher::terminate()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_condition.notify_all();
    }
    // Joined without the mutex, which the worker needs in order to wake and see m_running.
    for(std::thread& thread : m_threads)
        thread.join();

    std::lock_guard lock(m_mutex);
    m_threads.clear();
    m_tasks.clear();
}

void AsyncDispatcher::dispatch(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_condition.notify_all();
}

void AsyncDispatcher::workerLoop()
{
    std::unique_lock lock(m_mutex);
    for(;;) {
        while(m_tasks.empty()) {
            if(!m_running)
                return;
            m_condition.wait(lock);
        }
        if(!m_running)
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Unlocked while the task runs, so a task can itself queue more work.
        lock.unlock();
        task();
        lock.lock();
    }
}
