/*
 * Cuts a byte stream that arrives in WebSocket messages back into frames for the sink. receive()
 * reads until the size field is buffered, receiveHeader() has the sink decode it, and
 * receiveBody() waits for the rest and hands the body over. m_offset marks the first unread byte,
 * so one message with several frames is served without further reads. Callbacks hold the owner as
 * well as the transport, because the sink is kept only as a reference.
 */
#include "websockettransport.h"
#include "connection.h"

#include <framework/core/clock.h>
#include <framework/lua/luaobject.h>

namespace {
constexpr size_t compactionOffset = 65537;
// Reported when a WebSocket closes while the body of a frame is awaited.
constexpr int closedInBody = 106;
} // namespace

WebSocketTransport::WebSocketTransport(TransportSink& sink, LuaObject& owner) : m_sink(sink), m_owner(owner) {}

void WebSocketTransport::connect(const std::string& url)
{
    clearBuffer();
    m_webSocket = stdext::make_shared_object<WebSocketConnection>();
    m_webSocket->setErrorCallback([self = shared_from_this(), owner = LuaObjectPtr(&m_owner)](const NetError& error) { self->m_sink.transportError(error); });
    m_webSocket->connect(url, [self = shared_from_this(), owner = LuaObjectPtr(&m_owner)] {
        // close() may have run before this event arrives.
        if(!self->m_webSocket)
            return;
        self->m_lastReceive = programNanos();
        self->m_sink.transportConnected();
    });
}

void WebSocketTransport::send(const uint8_t* bytes, size_t size)
{
    if(m_webSocket)
        m_webSocket->write(bytes, size);
}

void WebSocketTransport::close()
{
    clearBuffer();
    // The member is emptied before the socket is closed, so code reached from that close() already
    // sees the transport as closed.
    if(const WebSocketConnectionPtr webSocket = std::move(m_webSocket)) {
        m_webSocket = nullptr;
        webSocket->close();
    }
}

int64_t WebSocketTransport::idleMillis() const { return isConnected() ? (programNanos() - m_lastReceive) / 1000000 : -1; }

void WebSocketTransport::receive()
{
    if(!m_webSocket)
        return;
    m_sink.beginFrame();
    // Asked from inside a delivery: one WebSocket message may hold any number
    // of frames, so the next one is read from a fresh call, not a deeper one.
    if(m_delivering) {
        Connection::post([self = shared_from_this(), owner = LuaObjectPtr(&m_owner)] {
            if(self->m_webSocket)
                self->m_sink.receiveNext();
        });
        return;
    }
    if(!m_webSocket->isConnected() || m_webSocket->isReading())
        return;
    // Both values are unsigned, so an offset past the end would make the subtraction below wrap to
    // a huge count.
    if(m_offset > m_buffer.size()) {
        clearBuffer();
        receive();
        return;
    }
    if(m_offset == m_buffer.size())
        clearBuffer();
    if(m_buffer.size() - m_offset < m_sink.sizeFieldWidth()) {
        m_webSocket->read_some([self = shared_from_this(), owner = LuaObjectPtr(&m_owner)](const uint8_t* bytes, uint32_t size) {
            if(self->append(bytes, size))
                self->m_sink.receiveNext();
        });
        return;
    }
    receiveHeader();
}

void WebSocketTransport::receiveHeader()
{
    const uint32_t width = m_sink.sizeFieldWidth();
    const int64_t bodySize = m_sink.receiveFrameSize(m_buffer.data() + m_offset, width);
    // A negative size ends the read chain with nothing consumed.
    if(bodySize < 0)
        return;
    m_offset += width;
    receiveBody(static_cast<uint32_t>(bodySize));
}

void WebSocketTransport::receiveBody(uint32_t size)
{
    if(!m_webSocket)
        return;
    // With a 2-byte size field and 10 buffered bytes, a body of 5 is delivered from offset 2 and
    // m_offset moves to 7, leaving 3 bytes for the next frame.
    if(m_buffer.size() - m_offset >= size) {
        const uint8_t* body = m_buffer.data() + m_offset;
        m_offset += size;
        m_delivering = true;
        m_sink.receiveFrameBody(body, size);
        m_delivering = false;
        return;
    }
    if(!m_webSocket->isConnected()) {
        m_sink.transportError(NetError{closedInBody, "WebSocket closed while a message body was awaited"});
        return;
    }
    m_webSocket->read_some([self = shared_from_this(), owner = LuaObjectPtr(&m_owner), size](const uint8_t* bytes, uint32_t received) {
        if(self->append(bytes, received))
            self->receiveBody(size);
    });
}

bool WebSocketTransport::append(const uint8_t* bytes, uint32_t size)
{
    if(!m_webSocket || !m_webSocket->isConnected())
        return false;
    m_lastReceive = programNanos();
    if(size > 0) {
        if(m_offset >= m_buffer.size())
            clearBuffer();
        else if(m_offset >= compactionOffset && 2 * m_offset >= m_buffer.size()) {
            // Moves the unread tail to the front once at least half the buffer is consumed, so no
            // more bytes are moved than dropped: offset 70000 of 100000 moves 30000 bytes, while
            // offset 70000 of 200000 waits.
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset));
            m_offset = 0;
        }
        m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    }
    return true;
}

void WebSocketTransport::clearBuffer()
{
    m_buffer.clear();
    m_offset = 0;
}
