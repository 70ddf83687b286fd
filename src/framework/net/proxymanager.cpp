/*
 * Starts and stops the proxy thread and turns calls by host, port or session id into calls on
 * Proxy and Session objects. Sessions do their work on that thread, so createSession, send and
 * endSession return before it is done. Each lookup locks a weak entry and passes over those that
 * have expired.
 */
#include "proxymanager.h"

#include <framework/stdext/globalorder.h>

VK_GLOBAL(Proxy) ProxyManager g_proxy;

namespace {
// Set once the manager is gone: a protocol released later during program exit
// (by the processing thread's I/O context) must not reach its lists.
constinit bool managerDestroyed = false;
} // namespace

ProxyManager::ProxyManager()
{
    proxywire::clientInstanceNumber();
    // The live-proxy set and the session registry are made first, so that they
    // outlive the manager and the handlers its termination still runs.
    Proxy::liveProxies();
    // The result is not used: the call makes the registry, a function-local static. Being complete
    // before this constructor ends, it is destroyed after the manager.
    Session::find(0);
}

ProxyManager::~ProxyManager()
{
    terminate();
    managerDestroyed = true;
}

void ProxyManager::init()
{
    if(m_running)
        return;
    m_running = true;
    m_io.start();
}

void ProxyManager::terminate()
{
    if(!m_running)
        return;
    m_running = false;
    // Must come before the stop: disconnect only posts its work, and stop then waits until the
    // disconnect callbacks have run. The wait also lasts until each session's check timer has
    // fired, up to about 250 ms.
    clear();
    m_io.stop();
}

void ProxyManager::addProxy(const std::string& host, uint16_t port, int32_t priority)
{
    // Only an equal host, port and priority make a duplicate; the same address with another
    // priority becomes a second proxy, and removeProxy takes out both.
    for(const auto& entry : m_proxies) {
        const ProxyPtr proxy = entry.lock();
        if(proxy && proxy->getHost() == host && proxy->getPort() == port && proxy->getPriority() == priority)
            return;
    }
    const auto proxy = std::make_shared<Proxy>(m_io, host, port, priority);
    proxy->start();
    m_proxies.push_back(proxy);
}

void ProxyManager::removeProxy(const std::string& host, uint16_t port)
{
    std::erase_if(m_proxies, [&](const std::weak_ptr<Proxy>& entry) {
        const ProxyPtr proxy = entry.lock();
        // Expired entries are swept out on the way, whatever address was asked for.
        if(!proxy)
            return true;
        if(proxy->getHost() != host || proxy->getPort() != port)
            return false;
        proxy->terminate();
        return true;
    });
}

void ProxyManager::clear()
{
    for(const auto& entry : m_sessions)
        if(const SessionPtr session = entry.lock())
            session->disconnect(neterror::endOfFile());
    m_sessions.clear();
    for(const auto& entry : m_proxies)
        if(const ProxyPtr proxy = entry.lock())
            proxy->terminate();
    m_proxies.clear();
}

template<class Visit>
void ProxyManager::forEachLiveProxy(Visit visit)
{
    for(const auto& entry : m_proxies)
        if(const ProxyPtr proxy = entry.lock())
            visit(*proxy);
}

std::map<std::string, uint32_t> ProxyManager::getProxies()
{
    std::map<std::string, uint32_t> pings;
    // Two proxies with the same address share one key, and the later one in the list wins.
    forEachLiveProxy([&](const Proxy& proxy) { pings[proxy.getHost() + ":" + std::to_string(proxy.getPort())] = static_cast<uint32_t>(proxy.getPing()); });
    return pings;
}

std::map<std::string, std::string> ProxyManager::getProxiesDebugInfo()
{
    std::map<std::string, std::string> lines;
    forEachLiveProxy([&](const Proxy& proxy) { lines[proxy.getHost() + ":" + std::to_string(proxy.getPort())] = proxy.getDebugInfo(); });
    return lines;
}

int32_t ProxyManager::getPing()
{
    int32_t best = 0;
    forEachLiveProxy([&](const Proxy& proxy) {
        const int32_t ping = proxy.getPing();
        // A ping of 0 counts as not measured and must not win: pings of 0, 80 and 45 give 45.
        if(ping != 0 && (best == 0 || ping < best))
            best = ping;
    });
    return best;
}

uint32_t ProxyManager::createSession(uint16_t port, Session::PacketCallback packetCallback, Session::DisconnectCallback disconnectCallback)
{
    const auto session = std::make_shared<Session>(m_io, port, std::move(packetCallback), std::move(disconnectCallback));
    // start posts a handler that holds the session. The list keeps only a weak reference, so
    // without that handler the session would die when this function returns.
    session->start(static_cast<uint32_t>(m_maxActiveProxies));
    m_sessions.push_back(session);
    return session->getId();
}

void ProxyManager::send(uint32_t sessionId, const proxywire::BytesPtr& message)
{
    for(const auto& entry : m_sessions) {
        const SessionPtr session = entry.lock();
        // A message for an id that is not in the list is dropped silently.
        if(session && session->getId() == sessionId) {
            session->send(message);
            return;
        }
    }
}

void ProxyManager::endSession(uint32_t sessionId)
{
    if(managerDestroyed)
        return;
    std::erase_if(m_sessions, [&](const std::weak_ptr<Session>& entry) {
        const SessionPtr session = entry.lock();
        if(!session)
            return true;
        if(session->getId() != sessionId)
            return false;
        session->disconnect(neterror::endOfFile());
        return true;
    });
}
