#pragma once

#include "proxywire.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class ProxyIo;

// The link to one relay proxy: kept open (reconnecting at the next tick when
// it drops), measured with its own pings, carrying the frames of the sessions
// and handing each received packet to the session it names. Raw TCP, or a
// WebSocket (ws:// or wss:// host text). Runs on the proxy I/O thread; start
// and terminate may be called from any thread.
class Proxy : public std::enable_shared_from_this<Proxy>
{
public:
    enum State : int32_t { Disconnected = 0, Connecting = 1, Connected = 2, Ready = 3 };

    static constexpr int32_t DroppedPing = 5000;

    Proxy(ProxyIo& io, const std::string& host, uint16_t port, int32_t priority);
    ~Proxy();

    // The started and not terminated proxies (proxy I/O thread only).
    static std::set<std::shared_ptr<Proxy>>& liveProxies();

    void start();
    void terminate();

    // Proxy I/O thread only.
    void send(const proxywire::BytesPtr& frame);
    void openSession(uint32_t sessionId, uint16_t port);
    void closeSession(uint32_t sessionId);

    std::string getDebugInfo() const;
    int32_t getState() const { return m_state; }
    int32_t getPing() const { return m_ping; }
    int32_t getPriority() const { return m_priority; }
    const std::string& getHost() const { return m_host; }
    uint16_t getPort() const { return m_port; }
    uint32_t getSessionsOpened() const { return m_sessionsOpened; }
    uint32_t getConnectionAttempts() const { return m_connectionAttempts; }
    bool isTerminated() const { return m_terminated; }

private:
    struct Attempt;
    struct Link;

    void check(bool cancelled);
    void connect();
    void startWebSocket(const std::shared_ptr<Attempt>& attempt);
    bool isStale(const Attempt& attempt) const;
    void failAttempt(const Attempt& attempt);
    void onWebSocketMessage(const Attempt& attempt, const uint8_t* bytes, size_t size);
    void startRead();
    void ping();
    void disconnect();
    void writeFront();
    void onWritten(size_t written);
    // The frame in the body buffer; false when it broke the link.
    bool processPacket(uint32_t length);
    void setResolvedAddress(const std::string& address);

    ProxyIo& m_io;
    std::unique_ptr<Link> m_link;
    std::atomic<int32_t> m_state{Disconnected};
    const std::string m_host;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{false};
    proxywire::Bytes m_body;
    bool m_pingPending = false;
    std::atomic<int32_t> m_ping{0};
    const int32_t m_priority;
    int64_t m_stamp = 0;
    std::atomic<uint32_t> m_packetsIn{0};
    std::atomic<uint32_t> m_packetsOut{0};
    std::atomic<uint32_t> m_bytesIn{0};
    std::atomic<uint32_t> m_bytesOut{0};
    std::atomic<uint32_t> m_connectionAttempts{0};
    std::atomic<uint32_t> m_sessionsOpened{0};
    mutable std::mutex m_resolvedMutex;
    std::string m_resolvedAddress;
};

using ProxyPtr = std::shared_ptr<Proxy>;
