#include <utility>

#include "websocketconnection.h"
#include "connection.h"
#include "iocontext.h"
#include "websocketurl.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <deque>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

using PlainStream = websocket::stream<tcp::socket>;
using SecureStream = websocket::stream<beast::ssl_stream<tcp::socket>>;
using Message = std::shared_ptr<std::vector<uint8_t>>;

constexpr int socketBufferSize = 524288;
constexpr auto idleTimeout = std::chrono::seconds(1800);
// How long a close waits for the peer's answer to its close frame.
constexpr auto closeTimeout = std::chrono::seconds(1);

bool isAborted(const error_code& ec) { return ec == asio::error::operation_aborted; }

// One connect attempt: its stream and everything its pending operations use.
// Every handler holds the link, so it outlives them; a handler whose link is
// no longer the connection's current one has nothing left to do.
struct Link
{
    Link(bool tls, ssl::context& tlsContext) : closeTimer(g_ioContext)
    {
        if(tls)
            secure = std::make_unique<SecureStream>(g_ioContext, tlsContext);
        else
            plain = std::make_unique<PlainStream>(g_ioContext);
    }

    tcp::socket& socket() { return secure ? beast::get_lowest_layer(*secure) : plain->next_layer(); }
    template<class F>
    void visit(F&& f)
    {
        if(secure)
            f(*secure);
        else
            f(*plain);
    }
    bool isOpen()
    {
        bool open = false;
        visit([&](auto& ws) { open = ws.is_open(); });
        return open;
    }

    void tearDown()
    {
        if(tornDown)
            return;
        tornDown = true;
        closeTimer.cancel();
        error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }

    std::unique_ptr<PlainStream> plain;
    std::unique_ptr<SecureStream> secure;
    beast::flat_buffer receiveBuffer;
    asio::steady_timer closeTimer;
    bool tornDown = false;
};

using LinkPtr = std::shared_ptr<Link>;

bool isIpAddress(const std::string& host)
{
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

} // namespace

struct WebSocketConnection::Io
{
    Io() : resolver(g_ioContext), tlsContext(ssl::context::tls_client), connectTimer(g_ioContext)
    {
        SSL_CTX* context = tlsContext.native_handle();
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
        tlsContext.set_options(ssl::context::default_workarounds | ssl::context::no_compression | ssl::context::no_sslv2 |
                               ssl::context::no_sslv3);
        error_code ignored;
        tlsContext.set_default_verify_paths(ignored);
        tlsContext.set_verify_mode(ssl::verify_peer);
    }

    std::deque<Message> writeQueue;
    bool writing = false;
    tcp::resolver resolver;
    ssl::context tlsContext;
    LinkPtr link;
    std::vector<uint8_t> messageCopy;
    asio::steady_timer connectTimer;
    std::string host;
    std::string port;
    std::string path;
    bool secure = false;
    error_code lastError;

    using Self = stdext::shared_object_ptr<WebSocketConnection>;

    static bool isCurrent(WebSocketConnection& c, const LinkPtr& link) { return c.m_io->link == link; }

    static void onResolve(WebSocketConnection& c, const LinkPtr& link, const error_code& ec, const tcp::resolver::results_type& results)
    {
        if(!isCurrent(c, link))
            return;
        if(ec) {
            onError(c, ec);
            return;
        }
        if(results.empty()) {
            onError(c, asio::error::host_unreachable);
            return;
        }
        const tcp::endpoint endpoint = results.begin()->endpoint();
        error_code openError;
        if(!link->socket().is_open())
            link->socket().open(endpoint.protocol(), openError);
        if(openError) {
            onError(c, openError);
            return;
        }
        link->socket().async_connect(endpoint, [self = Self(&c), link](const error_code& ec) { onConnect(*self, link, ec); });
    }

    static void onConnect(WebSocketConnection& c, const LinkPtr& link, const error_code& ec)
    {
        if(!isCurrent(c, link))
            return;
        if(ec) {
            onError(c, ec);
            return;
        }
        tcp::socket& socket = link->socket();
        error_code optionError;
        socket.set_option(tcp::no_delay(true), optionError);
        if(!optionError)
            socket.set_option(asio::socket_base::send_buffer_size(socketBufferSize), optionError);
        if(!optionError)
            socket.set_option(asio::socket_base::receive_buffer_size(socketBufferSize), optionError);
        if(!optionError)
            socket.set_option(asio::socket_base::keep_alive(true), optionError);
        if(optionError) {
            onError(c, optionError);
            return;
        }

        websocket::stream_base::timeout timeouts;
        timeouts.handshake_timeout = Connection::timeout();
        timeouts.idle_timeout = idleTimeout;
        timeouts.keep_alive_pings = true;
        link->visit([&](auto& ws) { ws.set_option(timeouts); });

        Io& io = *c.m_io;
        if(link->secure) {
            SSL* tls = link->secure->next_layer().native_handle();
            X509_VERIFY_PARAM* verify = SSL_get0_param(tls);
            X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            if(isIpAddress(io.host))
                X509_VERIFY_PARAM_set1_ip_asc(verify, io.host.c_str());
            else
                X509_VERIFY_PARAM_set1_host(verify, io.host.c_str(), io.host.size());
            if(!io.host.empty())
                SSL_set_tlsext_host_name(tls, io.host.c_str());
            link->secure->next_layer().async_handshake(ssl::stream_base::client,
                [self = Self(&c), link](const error_code& ec) { onSSLHandshake(*self, link, ec); });
        } else
            startHandshake(c, link);
    }

    static void onSSLHandshake(WebSocketConnection& c, const LinkPtr& link, const error_code& ec)
    {
        if(!isCurrent(c, link))
            return;
        if(ec) {
            onError(c, ec);
            return;
        }
        startHandshake(c, link);
    }

    static void startHandshake(WebSocketConnection& c, const LinkPtr& link)
    {
        Io& io = *c.m_io;
        const std::string hostValue = websocketurl::hostValue({io.host, io.port, io.path, io.secure});
        link->visit([&](auto& ws) {
            ws.async_handshake(hostValue, io.path, [self = Self(&c), link](const error_code& ec) { onWebSocketHandshake(*self, link, ec); });
        });
    }

    static void onWebSocketHandshake(WebSocketConnection& c, const LinkPtr& link, const error_code& ec)
    {
        if(!isCurrent(c, link))
            return;
        if(ec) {
            onError(c, ec);
            return;
        }
        c.m_io->connectTimer.cancel();
        c.m_connected = true;
        c.m_connecting = false;
        link->visit([](auto& ws) {
            ws.binary(true);
            ws.auto_fragment(false);
        });
        if(c.m_connectCallback) {
            ConnectCallback callback = std::move(c.m_connectCallback);
            c.m_connectCallback = nullptr;
            g_dispatcher.addEvent("WebSocketConnection::onWebSocketHandshake", [self = Self(&c), callback] { callback(); });
        }
    }

    static void onRead(WebSocketConnection& c, const LinkPtr& link, const error_code& ec)
    {
        Io& io = *c.m_io;
        const bool current = isCurrent(c, link);
        // A read that our own close ended.
        if(!current && ec == websocket::error::closed)
            return;
        if(ec == websocket::error::closed) {
            int code = 0;
            link->visit([&](auto& ws) { code = ws.reason().code; });
            g_logger.info(stdext::format("WebSocket peer initiated close (%s:%s), code=%d", io.host, io.port, code));
            if(current && (c.m_connected || c.m_connecting))
                onError(c, ec);
            return;
        }
        if(ec) {
            const NetError error = neterror::fromErrorCode(ec);
            g_logger.warning(stdext::format("WebSocket read error from peer (%s:%s): %s (%d)", io.host, io.port, error.message, error.value));
            if(current && (c.m_connected || c.m_connecting))
                onError(c, ec);
            return;
        }
        if(!current || !c.m_connected)
            return;
        const auto data = link->receiveBuffer.data();
        io.messageCopy.assign(static_cast<const uint8_t*>(data.data()), static_cast<const uint8_t*>(data.data()) + data.size());
        link->receiveBuffer.consume(link->receiveBuffer.size());
        ReadCallback callback = std::move(c.m_readCallback);
        c.m_readCallback = nullptr;
        // An empty message is delivered too, so the owner's read chain goes on.
        if(callback)
            callback(io.messageCopy.data(), static_cast<uint32_t>(io.messageCopy.size()));
    }

    static void flushWriteQueue(WebSocketConnection& c)
    {
        Io& io = *c.m_io;
        if(!c.m_connected || io.writing || io.writeQueue.empty())
            return;
        io.writing = true;
        Message message = std::move(io.writeQueue.front());
        io.writeQueue.pop_front();
        if(!message || message->empty()) {
            io.writing = false;
            return;
        }
        const LinkPtr link = io.link;
        link->visit([&](auto& ws) {
            ws.async_write(asio::buffer(*message), [self = Self(&c), link, message](const error_code& ec, size_t) {
                if(!isCurrent(*self, link))
                    return;
                self->m_io->writing = false;
                if(ec)
                    onError(*self, ec);
                else if(!self->m_io->writeQueue.empty())
                    flushWriteQueue(*self);
            });
        });
    }

    static void onError(WebSocketConnection& c, const error_code& ec)
    {
        if(isAborted(ec))
            return;
        const Self self(&c);
        Io& io = *c.m_io;
        if(ec == io.lastError && !c.m_connected && !c.m_connecting)
            return;
        const NetError error = neterror::fromErrorCode(ec);
        g_logger.warning(stdext::format("WebSocket error: %s (%d)", error.message, error.value));
        io.lastError = ec;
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
    close();
}

void WebSocketConnection::connect(const std::string& url, ConnectCallback connectCallback)
{
    Io& io = *m_io;
    m_connected = false;
    m_connecting = true;
    io.lastError = {};
    m_connectCallback = std::move(connectCallback);

    const WebSocketUrl parts = websocketurl::parse(url);
    io.host = parts.host;
    io.port = parts.port;
    io.path = parts.path;
    io.secure = parts.secure;

    // A connect that replaces a live one drops the old socket; its handlers see
    // that their link is gone and report nothing.
    if(io.link)
        io.link->tearDown();
    const LinkPtr link = std::make_shared<Link>(io.secure, io.tlsContext);
    io.link = link;

    io.connectTimer.expires_after(Connection::timeout());
    io.connectTimer.async_wait([self = Io::Self(this), link](const error_code& ec) {
        if(isAborted(ec) || !Io::isCurrent(*self, link) || !self->m_connecting)
            return;
        Io::onError(*self, asio::error::timed_out);
    });

    io.resolver.async_resolve(io.host, io.port, [self = Io::Self(this), link](const error_code& ec, const tcp::resolver::results_type& results) {
        Io::onResolve(*self, link, ec, results);
    });
}

void WebSocketConnection::read_some(ReadCallback callback)
{
    if(!m_connected || m_readCallback)
        return;
    m_readCallback = std::move(callback);
    const LinkPtr link = m_io->link;
    link->visit([&](auto& ws) {
        ws.async_read(link->receiveBuffer, [self = Io::Self(this), link](const error_code& ec, size_t) { Io::onRead(*self, link, ec); });
    });
}

void WebSocketConnection::write(const uint8_t* bytes, size_t size)
{
    if(!m_connected || size == 0)
        return;
    m_io->writeQueue.push_back(std::make_shared<std::vector<uint8_t>>(bytes, bytes + size));
    if(!m_io->writing)
        Io::flushWriteQueue(*this);
}

void WebSocketConnection::close()
{
    if(!m_connected && !m_connecting)
        return;
    m_connected = false;
    m_connecting = false;
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_readCallback = nullptr;

    Io& io = *m_io;
    io.resolver.cancel();
    io.connectTimer.cancel();
    if(LinkPtr link = std::move(io.link)) {
        io.link = nullptr;
        if(link->socket().is_open()) {
            if(link->isOpen()) {
                // The close frame leaves now (a pending read ends with it); the
                // socket goes once the peer answers or the wait is over.
                link->visit([&](auto& ws) { ws.async_close(websocket::close_code::normal, [link](const error_code&) { link->tearDown(); }); });
                link->closeTimer.expires_after(closeTimeout);
                link->closeTimer.async_wait([link](const error_code&) { link->tearDown(); });
            } else {
                error_code ignored;
                link->socket().cancel(ignored);
                link->tearDown();
            }
        }
    }

    io.writeQueue.clear();
    io.writing = false;
    io.host.clear();
    io.port.clear();
    io.path.clear();
}
