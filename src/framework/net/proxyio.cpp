/*
 * Runs one Asio context on a single thread and gives it a steady timer whose handler learns
 * whether the wait was cancelled. A work guard keeps run from returning while the queue is empty;
 * once stop drops it, run finishes what is pending and returns.
 */
#include <utility>

#include "proxyio.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <optional>

namespace asio = boost::asio;

struct ProxyIo::Impl
{
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workGuard{context.get_executor()};
};

ProxyIo::ProxyIo() : m_impl(std::make_unique<Impl>()) {}

ProxyIo::~ProxyIo() { stop(); }

void ProxyIo::start()
{
    if(m_thread.joinable())
        return;
    // The guard is empty only after a stop. A context that ran out of work stays stopped, so
    // without restart the next run would return at once.
    if(!m_impl->workGuard) {
        m_impl->context.restart();
        m_impl->workGuard.emplace(m_impl->context.get_executor());
    }
    m_thread = std::thread([this] { m_impl->context.run(); });
}

void ProxyIo::stop()
{
    m_impl->workGuard.reset();
    // A thread cannot join itself, so a stop made from a handler only drops the guard.
    if(m_thread.joinable() && !onIoThread())
        m_thread.join();
}

void ProxyIo::post(std::function<void()> work) { asio::post(m_impl->context, std::move(work)); }

asio::io_context& ProxyIo::context() { return m_impl->context; }

struct ProxyTimer::Impl
{
    explicit Impl(asio::io_context& context) : timer(context) {}
    asio::steady_timer timer;
};

ProxyTimer::ProxyTimer(asio::io_context& context) : m_impl(std::make_unique<Impl>(context)) {}

ProxyTimer::~ProxyTimer() = default;

void ProxyTimer::wait(std::chrono::milliseconds delay, Handler handler)
{
    m_pending = true;
    m_impl->timer.expires_after(delay);
    // The completion writes through this, so the handler must keep the timer's owner alive, as
    // Session::check does by capturing the session. m_pending is cleared first, so a handler that
    // waits again leaves it true.
    m_impl->timer.async_wait([this, handler = std::move(handler)](const boost::system::error_code& ec) {
        m_pending = false;
        handler(ec == asio::error::operation_aborted);
    });
}

void ProxyTimer::cancel() { m_impl->timer.cancel(); }
