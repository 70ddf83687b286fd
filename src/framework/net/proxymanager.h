#pragma once

#include "proxyio.h"
#include "proxysession.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

// The relay-proxy system: the proxy I/O thread, the configured proxies (each
// a link kept open) and the sessions that carry game connections over them.
// Called on the processing thread; the lists hold weak references only.
class ProxyManager
{
public:
    ProxyManager();
    ~ProxyManager();

    void init();
    void terminate();

    void addProxy(const std::string& host, uint16_t port, int32_t priority);
    void removeProxy(const std::string& host, uint16_t port);
    // Ends every session and removes every proxy.
    void clear();
    void setMaxActiveProxies(int32_t count) { m_maxActiveProxies = count > 0 ? count : 1; }
    int32_t getMaxActiveProxies() const { return m_maxActiveProxies; }

    // Key text "host:port" of each live proxy to its ping, or to its debug line.
    std::map<std::string, uint32_t> getProxies();
    std::map<std::string, std::string> getProxiesDebugInfo();
    // The smallest non-zero ping of the live proxies; 0 when none has one.
    int32_t getPing();
    // Entries of the proxy list, expired ones included.
    size_t getProxyCount() const { return m_proxies.size(); }

    // Both callbacks are called on the proxy I/O thread.
    uint32_t createSession(uint16_t port, Session::PacketCallback packetCallback, Session::DisconnectCallback disconnectCallback);
    void send(uint32_t sessionId, const proxywire::BytesPtr& message);
    void endSession(uint32_t sessionId);

private:
    template<class Visit>
    void forEachLiveProxy(Visit visit);

    ProxyIo m_io;
    bool m_running = false;
    int32_t m_maxActiveProxies = 2;
    std::list<std::weak_ptr<Proxy>> m_proxies;
    std::list<std::weak_ptr<Session>> m_sessions;
};

extern ProxyManager g_proxy;
