#include "event.h"

Event::Event(std::string name, std::function<void()> callback)
    : m_name(std::move(name)), m_callback(std::move(callback))
{
}

void Event::execute()
{
    // Moved out first: the callback may cancel its own event while it runs.
    std::function<void()> callback = std::move(m_callback);
    m_callback = nullptr;
    if(!isCanceled() && !isExecuted() && callback) {
        callback();
        // Release, not a full fence: the flag is only ever read with relaxed loads.
        m_executed.store(true, std::memory_order_release);
    }
}

void Event::cancel()
{
    m_canceled = true;
    m_callback = nullptr;
}
