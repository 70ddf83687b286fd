#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace boost::asio {
class io_context;
}

// The proxy I/O context and the thread that runs it. Every handler of the
// relay links and sessions runs on that thread; posting is the only way in.
class ProxyIo
{
public:
    ProxyIo();
    ~ProxyIo();
    ProxyIo(const ProxyIo&) = delete;
    ProxyIo& operator=(const ProxyIo&) = delete;

    // Starts the thread (taking the keep-alive work again after a stop).
    void start();
    // Releases the keep-alive work and waits until the thread has run every
    // pending handler and returned.
    void stop();
    bool running() const { return m_thread.joinable(); }
    bool onIoThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    void post(std::function<void()> work);
    boost::asio::io_context& context();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::thread m_thread;
};

// A steady timer of the proxy I/O context.
class ProxyTimer
{
public:
    // The callback gets true when the wait was cancelled.
    using Handler = std::function<void(bool cancelled)>;

    explicit ProxyTimer(boost::asio::io_context& context);
    ~ProxyTimer();

    void wait(std::chrono::milliseconds delay, Handler handler);
    void cancel();
    bool pending() const { return m_pending; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_pending = false;
};
