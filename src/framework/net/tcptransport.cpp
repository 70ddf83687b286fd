/*
 * Carries a protocol's frames over a Connection with two chained reads per frame: the size field,
 * then as many body bytes as the sink reads out of it. A connection comes from connect or adopt,
 * and each receive fetches one frame, so the sink has to ask again for the next. The pending
 * callbacks hold both the transport and its owner, which keeps the sink alive, and they deliver
 * nothing once m_closed is set.
 */
#include "tcptransport.h"

#include <framework/core/clock.h>
#include <framework/lua/luaobject.h>

TcpTransport::TcpTransport(TransportSink& sink, LuaObject& owner) : m_sink(sink), m_owner(owner) {}

void TcpTransport::connect(const std::string& host, uint16_t port)
{
    m_connection = stdext::make_shared_object<Connection>();
    m_connection->setErrorCallback([self = shared_from_this(), owner = LuaObjectPtr(&m_owner)](const NetError& error) {
        if(!self->m_closed)
            self->m_sink.transportError(error);
    });
    m_connection->connect(host, port, [self = shared_from_this(), owner = LuaObjectPtr(&m_owner)] {
        if(self->m_closed)
            return;
        self->noteReceived();
        self->m_sink.transportConnected();
    });
}

void TcpTransport::adopt(const ConnectionPtr& connection)
{
    m_connection = connection;
    // No connect callback runs for an adopted connection, so the idle clock starts here.
    noteReceived();
}

void TcpTransport::send(const uint8_t* bytes, size_t size)
{
    if(m_connection)
        m_connection->write(bytes, size);
}

void TcpTransport::receive()
{
    if(!m_connection || m_closed)
        return;
    m_sink.beginFrame();
    m_connection->read(m_sink.sizeFieldWidth(), [self = shared_from_this(), owner = LuaObjectPtr(&m_owner)](const uint8_t* bytes, uint32_t size) {
        if(self->m_closed)
            return;
        self->noteReceived();
        const int64_t bodySize = self->m_sink.receiveFrameSize(bytes, size);
        // A negative size is a refused frame. The sink may also have closed the transport while it
        // looked at the size, which leaves m_connection null.
        if(bodySize < 0 || !self->m_connection || self->m_closed)
            return;
        self->m_connection->read(static_cast<uint32_t>(bodySize), [self, owner](const uint8_t* bytes, uint32_t size) {
            if(self->m_closed)
                return;
            self->noteReceived();
            self->m_sink.receiveFrameBody(bytes, size);
        });
    });
}

void TcpTransport::close()
{
    // Set before the connection closes, so a callback that runs during the close already finds the
    // transport closed.
    m_closed = true;
    if(const ConnectionPtr connection = std::move(m_connection)) {
        m_connection = nullptr;
        connection->close();
    }
}

bool TcpTransport::isConnected() const { return m_connection && m_connection->isConnected(); }

bool TcpTransport::isConnecting() const { return m_connection && m_connection->isConnecting(); }

int64_t TcpTransport::idleMillis() const { return isConnected() ? (programNanos() - m_lastReceive) / 1000000 : -1; }

void TcpTransport::noteReceived() { m_lastReceive = programNanos(); }
