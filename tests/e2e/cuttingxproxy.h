#pragma once

#include <atomic>
#include <string>
#include <thread>

// An X server for the test's clients that is really a relay to another one,
// and that goes away at a chosen request: the first time a client sends the
// given bytes (an extension or atom name that its request carries) for the
// `occurrence`th time, every
// connection is cut and no new one is taken, as when the server dies. The
// loss then lands inside the call that made the request, at the same step
// in every run.
class CuttingXProxy
{
public:
    // `server` is the real server's DISPLAY value (":N").
    CuttingXProxy(const std::string& server, std::string cutAt, int occurrence = 1);
    ~CuttingXProxy();
    CuttingXProxy(const CuttingXProxy&) = delete;
    CuttingXProxy& operator=(const CuttingXProxy&) = delete;

    // ":M", the value of DISPLAY for its clients; empty when it could not listen.
    const std::string& name() const { return m_name; }
    // Whether it has cut the connections.
    bool hasCut() const { return m_cut.load(); }

private:
    void relay();

    std::string m_serverSocket;
    std::string m_cutAt;
    int m_occurrencesLeft = 1;
    std::string m_name;
    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<bool> m_cut{false};
    std::thread m_thread;
};
