#pragma once

#include <framework/net/connection.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Log lines of the program while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    // The delivered lines that contain part.
    int count(const std::string& part) const;
    const std::vector<std::string>& lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};

// Runs the processing step (connections, then events) until done() or the
// time is up; gives done().
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Runs processing steps for a while.
void pumpFor(std::chrono::milliseconds duration);

// A port on 127.0.0.1 held by a bound socket that does not listen, for the
// object's life: a connect to it is refused and no other socket is given it.
// A server of the test may still open it, as both allow address reuse.
class ReservedLoopbackPort
{
public:
    ReservedLoopbackPort();
    ~ReservedLoopbackPort();
    ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
    ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;

    uint16_t port() const { return m_port; }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

// A peer on 127.0.0.1 that accepts one client and speaks raw bytes.
class LoopbackPeer
{
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t port() const { return m_port; }
    // Accepts the client while the program's steps run.
    bool accept(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void send(const std::string& bytes);
    // Collects exactly size bytes while the program's steps run; fewer on timeout.
    std::string receive(size_t size, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // True once the client has closed its side (pending bytes are dropped).
    bool waitClosed(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void closeClient();

private:
    int m_listener = -1;
    int m_client = -1;
    uint16_t m_port = 0;
};

// Timeouts of the connections shortened for the test's life.
class ShortTimeouts
{
public:
    explicit ShortTimeouts(std::chrono::milliseconds timeout) : m_saved(Connection::timeout()) { Connection::setTimeout(timeout); }
    ~ShortTimeouts() { Connection::setTimeout(m_saved); }

private:
    std::chrono::milliseconds m_saved;
};

