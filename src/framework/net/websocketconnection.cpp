/*
 * Turns the events of a WebSocketClient into the one-shot callbacks of a WebSocketConnection. Each
 * connect makes a new client; its handshake moves the state from connecting to connected and
 * queues the connect callback on the dispatcher. After that each read_some takes one message. The
 * flags m_connected and m_connecting gate reads, writes and close. A failure reaches the error
 * callback first and then close, which drops the callbacks and the client.
 */
#include <utility>

#include "websocketconnection.h"
#include "connection.h"
#include "iocontext.h"
#include "websocketclient.h"
#include "websocketurl.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

namespace {

// 512 KiB. Being above zero, it also makes the client turn on no-delay and keep-alive for the
// socket.
constexpr int socketBufferSize = 524288;
constexpr auto idleTimeout = std::chrono::seconds(1800);
// How long a close waits for the peer's answer to its close frame.
constexpr auto closeTimeout = std::chrono::seconds(1);

} // namespace

struct WebSocketConnection::Io
{
    using Self = stdext::shared_object_ptr<WebSocketConnection>;

    std::shared_ptr<WebSocketClient> client;
    std::string host;
    std::string port;
    std::string path;
    NetError lastError;

    static void onOpened(WebSocketConnection& c)
    {
        c.m_connected = true;
        c.m_connecting = false;
        if(c.m_connectCallback) {
            ConnectCallback callback = std::move(c.m_connectCallback);
            c.m_connectCallback = nullptr;
            // The captured reference keeps the connection alive until the dispatcher has run the
            // callback.
            g_dispatcher.addEvent("WebSocketConnection::onWebSocketHandshake", [self = Self(&c), callback] { callback(); });
        }
    }

    static void onMessage(WebSocketConnection& c, const uint8_t* bytes, size_t size)
    {
        if(!c.m_connected)
            return;
        // The callback may drop the last outside reference to the connection; this one holds it
        // until the call returns.
        const Self self(&c);
        // Moved out and cleared before the call, because read_some refuses a new read while a
        // callback is set. The owner can thus ask for the next message from inside this one.
        ReadCallback callback = std::move(c.m_readCallback);
        c.m_readCallback = nullptr;
        // An empty message is delivered too, so the owner's read chain goes on.
        if(callback)
            callback(bytes, static_cast<uint32_t>(size));
    }

    static void onFailure(WebSocketConnection& c, const WebSocketClient::Failure& failure)
    {
        const Self self(&c);
        Io& io = *c.m_io;
        // Logged before onError, whose close clears the host and port used in these lines.
        if(failure.step == WebSocketClient::Step::Read) {
            if(failure.peerClosed)
                g_logger.info(stdext::format("WebSocket peer initiated close (%s:%s), code=%d", io.host, io.port, failure.closeCode));
            else
                g_logger.warning(stdext::format("WebSocket read error from peer (%s:%s): %s (%d)", io.host, io.port, failure.error.message, failure.error.value));
        }
        onError(c, failure.error);
    }

    static void onError(WebSocketConnection& c, const NetError& error)
    {
        Io& io = *c.m_io;
        // A repeat of the last error is dropped only when the link is already down. The same error
        // on a link that is up or still connecting is reported again.
        if(error.value == io.lastError.value && error.message == io.lastError.message && !c.m_connected && !c.m_connecting)
            return;
        g_logger.warning(stdext::format("WebSocket error: %s (%d)", error.message, error.value));
        io.lastError = error;
        // Called through a copy, since the callback may close the connection and close clears the
        // member. The flags are then read again, so a link closed that way is not closed twice.
        if(ErrorCallback callback = c.m_errorCallback)
            callback(error);
        if(c.m_connected || c.m_connecting)
            c.close();
    }
};

WebSocketConnection::WebSocketConnection() : m_io(std::make_unique<Io>()) {}

WebSocketConnection::~WebSocketConnection()
{
    m_connectCallback = nullptr;
    // The client's events hold a bare pointer to this object, so the client has to be ended before
    // the object goes.
    close();
}

void WebSocketConnection::connect(const std::string& url, ConnectCallback connectCallback)
{
    Io& io = *m_io;
    m_connected = false;
    // Set before the client starts, so that a failure of any step finds a connecting link and
    // closes it.
    m_connecting = true;
    io.lastError = {};
    m_connectCallback = std::move(connectCallback);

    const WebSocketUrl parts = websocketurl::parse(url);
    io.host = parts.host;
    io.port = parts.port;
    io.path = parts.path;

    // A connect that replaces a live one drops the old socket; the old link
    // reports nothing.
    if(io.client)
        io.client->abort();

    WebSocketClient::Options options;
    options.secure = parts.secure;
    options.connectTimeout = Connection::timeout();
    options.handshakeTimeout = Connection::timeout();
    options.idleTimeout = idleTimeout;
    options.closeWait = closeTimeout;
    options.socketBufferSize = socketBufferSize;
    WebSocketClient::Events events;
    // The client reports nothing once this connection has closed it, so the
    // events may hold the connection itself.
    events.opened = [this] { Io::onOpened(*this); };
    events.message = [this](const uint8_t* bytes, size_t size) { Io::onMessage(*this, bytes, size); };
    events.failed = [this](const WebSocketClient::Failure& failure) { Io::onFailure(*this, failure); };
    io.client = WebSocketClient::create(g_ioContext, options, std::move(events));
    io.client->connect(io.host, io.port, websocketurl::hostValue(parts), io.path);
}

void WebSocketConnection::read_some(ReadCallback callback)
{
    // A second read while one is pending is ignored, and its callback is never called.
    if(!m_connected || m_readCallback)
        return;
    m_readCallback = std::move(callback);
    m_io->client->read();
}

void WebSocketConnection::write(const uint8_t* bytes, size_t size)
{
    if(!m_connected || size == 0)
        return;
    // The bytes are copied, so the caller may reuse its buffer at once while the message waits to
    // leave.
    m_io->client->write(std::make_shared<std::vector<uint8_t>>(bytes, bytes + size));
}

void WebSocketConnection::close()
{
    if(!m_connected && !m_connecting)
        return;
    // The flags drop first, so a nested close returns at once.
    m_connected = false;
    m_connecting = false;
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_readCallback = nullptr;

    Io& io = *m_io;
    // Ending the client here stops its events. After a finished handshake it lives on by its own
    // handlers until the peer answers or closeTimeout is over.
    if(const std::shared_ptr<WebSocketClient> client = std::move(io.client))
        client->close();
    io.client = nullptr;
    io.host.clear();
    io.port.clear();
    io.path.clear();
}
