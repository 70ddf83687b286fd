/*
 * Carries one numbered message stream over several relay links at once. start posts the first
 * check, which picks links and then repeats on a timer; send numbers and keeps frames, and
 * onPacket frees the acknowledged ones and delivers what is in order. State apart from the atomic
 * end flag is changed on the proxy I/O thread once the session has started, so calls from
 * elsewhere are posted there. The posted handlers and the timer hold the session alive until it
 * ends.
 */
#include "proxysession.h"
#include "proxyio.h"

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/core/programclockorigin.h>
#include <framework/stdext/format.h>

namespace {

constexpr auto checkInterval = std::chrono::milliseconds(250);
constexpr int64_t sessionTimeoutMillis = 120000;
// A link in use is replaced only by one better than this.
constexpr uint64_t replaceMargin = 20;

std::map<uint32_t, std::weak_ptr<Session>>& registry()
{
    static std::map<uint32_t, std::weak_ptr<Session>> sessions;
    return sessions;
}

uint32_t newSessionId()
{
    const auto id = static_cast<uint32_t>(steadyClockNanos());
    // Id 0 is the link control session on the wire, so it is never given out.
    return id != 0 ? id : 1;
}

// The lowest score wins: priority 10 with ping 45 scores 55. The sum is made in 64 bits so that it
// cannot overflow a signed int.
uint32_t score(const Proxy& proxy) { return static_cast<uint32_t>(int64_t(proxy.getPriority()) + proxy.getPing()); }

} // namespace

Session::Session(ProxyIo& io, uint16_t port, PacketCallback packetCallback, DisconnectCallback disconnectCallback)
    : m_io(io), m_checkTimer(std::make_unique<ProxyTimer>(io.context())), m_id(newSessionId()), m_port(port),
      m_packetCallback(std::move(packetCallback)), m_disconnectCallback(std::move(disconnectCallback))
{
}

Session::~Session() = default;

SessionPtr Session::find(uint32_t id)
{
    const auto it = registry().find(id);
    return it != registry().end() ? it->second.lock() : nullptr;
}

NetError Session::timedOut() { return NetError{neterror::TimedOut, "Connection timed out"}; }

void Session::start(uint32_t maximumProxies)
{
    m_maximumProxies = maximumProxies;
    m_io.post([self = shared_from_this()] {
        registry()[self->m_id] = self;
        // Counts the timeout from the start, since no packet has arrived yet.
        self->m_lastReceive = programNanos();
        self->check(false);
    });
}

void Session::check(bool cancelled)
{
    if(cancelled || m_terminated)
        return;
    const int64_t elapsed = (programNanos() - m_lastReceive) / 1000000;
    if(elapsed > sessionTimeoutMillis) {
        g_logger.info(stdext::format("Proxy session %u timed out after %u ms without packets.", m_id, static_cast<uint32_t>(elapsed)));
        disconnect(timedOut());
        return;
    }
    update();
    // The handler's reference keeps the session alive between checks. A terminated session returns
    // above without waiting again, which lets that reference go.
    m_checkTimer->wait(checkInterval, [self = shared_from_this()](bool cancelled) { self->check(cancelled); });
}

void Session::update()
{
    ProxyPtr best, worst, candidate;
    // One pass drops links that are no longer ready, finds the best and worst of those in use, and
    // takes the best ready link not in use as the candidate.
    for(const ProxyPtr& proxy : Proxy::liveProxies()) {
        const bool inUse = m_proxiesInUse.count(proxy) > 0;
        if(proxy->getState() != Proxy::Ready) {
            m_proxiesInUse.erase(proxy);
        } else if(inUse) {
            if(!best || score(*proxy) < score(*best))
                best = proxy;
            if(!worst || score(*proxy) > score(*worst))
                worst = proxy;
        } else if(!candidate || score(*proxy) < score(*candidate)) {
            candidate = proxy;
        }
    }
    std::erase_if(m_proxiesInUse, [](const ProxyPtr& proxy) { return Proxy::liveProxies().count(proxy) == 0; });

    if(!candidate)
        return;
    // With a worst score of 100, a candidate of 79 replaces it (100 > 99) but one of 80 does not.
    // The margin stops links of similar score from swapping at every check. A single link in use
    // is both best and worst, so it is not replaced for its score.
    const bool replace = worst && worst != best && uint64_t(score(*worst)) > uint64_t(score(*candidate)) + replaceMargin;
    if(m_proxiesInUse.size() != m_maximumProxies || replace)
        addProxy(candidate);
    // The new link is opened and given the kept frames before the worst is closed, so a
    // replacement leaves no gap without a link.
    if(m_proxiesInUse.size() > m_maximumProxies && worst) {
        worst->closeSession(m_id);
        m_proxiesInUse.erase(worst);
    }
}

void Session::addProxy(const ProxyPtr& proxy)
{
    // The open frame goes ahead of the data, and the map then yields the kept frames in packet
    // order.
    proxy->openSession(m_id, m_port);
    m_proxiesInUse.insert(proxy);
    for(const auto& [packetId, frame] : m_unacknowledged)
        proxy->send(frame);
}

void Session::send(const proxywire::BytesPtr& message)
{
    // MaxMessageSize is 65535 - 12 - 2 = 65521 bytes. A message outside the limits ends the
    // session instead of being skipped.
    if(!message || message->empty() || message->size() > MaxMessageSize) {
        disconnect(neterror::endOfFile());
        return;
    }
    m_io.post([self = shared_from_this(), message] {
        if(self->m_terminated)
            return;
        if(self->m_unacknowledged.size() >= MaxUnacknowledged) {
            self->disconnect(NetError{10055, "too many unacknowledged relay packets"});
            return;
        }
        const uint32_t packetId = self->m_nextOutgoing++;
        // The acknowledgement is the last packet delivered in order, or 0 before the first. With
        // no link in use the frame is still kept, and addProxy sends it later.
        const proxywire::BytesPtr frame = proxywire::dataFrame(self->m_id, packetId, self->m_nextExpected - 1, *message);
        self->m_unacknowledged[packetId] = frame;
        for(const ProxyPtr& proxy : self->m_proxiesInUse)
            proxy->send(frame);
    });
}

void Session::onPacket(uint32_t packetId, uint32_t acknowledgement, const proxywire::BytesPtr& data)
{
    // With 5 expected, 4 is a repeat and 1030 is too far ahead, while 1029 still passes. The first
    // test also keeps the unsigned subtraction from wrapping. Dropped packets do not put off the
    // timeout.
    if(packetId < m_nextExpected || packetId - m_nextExpected > ReorderWindow)
        return;
    // Acknowledgements are cumulative: 7 frees every kept frame up to and including 7.
    m_unacknowledged.erase(m_unacknowledged.begin(), m_unacknowledged.upper_bound(acknowledgement));
    m_lastReceive = programNanos();
    m_reorder.emplace(packetId, data);
    if(packetId != m_nextExpected)
        return;
    // If 4 and 5 are waiting, the arrival of 3 delivers 3, 4 and 5 in one go.
    while(!m_reorder.empty() && m_reorder.begin()->first == m_nextExpected) {
        ++m_nextExpected;
        const proxywire::BytesPtr message = std::move(m_reorder.begin()->second);
        m_reorder.erase(m_reorder.begin());
        if(m_packetCallback)
            m_packetCallback(message);
    }
}

void Session::disconnect(const NetError& error)
{
    // Of several calls, from whatever threads, only the first goes on, so the callback runs once
    // and gets the first error.
    if(m_terminated.exchange(true))
        return;
    m_io.post([self = shared_from_this(), error] {
        const auto it = registry().find(self->m_id);
        if(it != registry().end()) {
            const SessionPtr registered = it->second.lock();
            // The entry may by now belong to another live session with the same id, which must
            // stay registered.
            if(!registered || registered == self)
                registry().erase(it);
        }
        if(self->m_disconnectCallback)
            self->m_disconnectCallback(error);
        for(const ProxyPtr& proxy : self->m_proxiesInUse)
            proxy->closeSession(self->m_id);
        self->m_proxiesInUse.clear();
    });
}
