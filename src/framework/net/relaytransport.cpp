/*
 * Sends a protocol's messages through a g_proxy session and passes packets and the session's end
 * back to its sink. open must come first, because session id 0 means there is no session: until
 * then, and after close, messages are dropped.
 */
#include "relaytransport.h"
#include "proxymanager.h"

#include <framework/core/clock.h>
#include <framework/lua/luaobject.h>

namespace {

constexpr int messageTooLong = 10040;

// What the session's callbacks hold on the proxy I/O thread. The holder that
// goes last hands it back, so the protocol is never released on that thread.
struct Held
{
    std::shared_ptr<RelayTransport> transport;
    LuaObjectPtr owner;
};

std::shared_ptr<const Held> holdForProxyThread(Held held)
{
    return std::shared_ptr<const Held>(new Held(std::move(held)), [](const Held* held) {
        const std::shared_ptr<const Held> last(held);
        Connection::post([last] {});
    });
}

} // namespace

RelayTransport::RelayTransport(TransportSink& sink, LuaObject& owner) : m_sink(sink), m_owner(owner) {}

NetError RelayTransport::bigPacketsRefused() { return NetError{messageTooLong, "big packets cannot travel over a relay proxy session"}; }

void RelayTransport::open(uint16_t port)
{
    m_lastReceive = programNanos();
    // m_sink and m_owner are plain references, so the callbacks hold the owner as well as the
    // transport; a late packet could otherwise reach a destroyed protocol.
    const auto held = holdForProxyThread({shared_from_this(), LuaObjectPtr(&m_owner)});
    m_sessionId = g_proxy.createSession(
        port,
        [held](const std::shared_ptr<std::vector<uint8_t>>& packet) {
            held->transport->m_lastReceive = programNanos();
            held->transport->m_sink.receiveRelayFrame(packet);
        },
        [held](const NetError& error) { held->transport->m_sink.transportEnded(error); });
}

void RelayTransport::send(const uint8_t* bytes, size_t size)
{
    if(m_sink.sizeFieldWidth() > 2) {
        m_sink.transportError(bigPacketsRefused());
        return;
    }
    // The bytes are copied because the session sends them later, on the proxy I/O thread.
    if(m_sessionId != 0)
        g_proxy.send(m_sessionId, std::make_shared<std::vector<uint8_t>>(bytes, bytes + size));
}

void RelayTransport::close()
{
    if(m_sessionId == 0)
        return;
    g_proxy.endSession(m_sessionId);
    m_sessionId = 0;
}

// Time counts from open until the first packet arrives; -1 means not connected.
int64_t RelayTransport::idleMillis() const { return isConnected() ? (programNanos() - m_lastReceive) / 1000000 : -1; }
