#include <utility>

#include "websocketsession.h"
#include "httptimeout.h"
#include "httptls.h"
#include "httpurl.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <deque>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr size_t readBufferLimit = 16777216;
// How long the server may take to answer our close frame.
constexpr std::chrono::seconds closeAnswerLimit{5};

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

class BeastWebsocketSession final : public WebsocketSession, public std::enable_shared_from_this<BeastWebsocketSession>
{
public:
    BeastWebsocketSession(asio::io_context& context, std::string url, std::string userAgent, int timeoutSeconds,
                          HttpResultPtr record, Callback callback)
        : m_context(context), m_url(std::move(url)), m_userAgent(std::move(userAgent)), m_resolver(context),
          m_callback(std::move(callback)), m_record(std::move(record)), m_timer(context), m_closeGuard(context),
          m_timeout(timeoutSeconds), m_buffer(readBufferLimit)
    {
    }

    void start() override
    {
        const ParsedURI uri = stdext::parseUri(m_url);
        if(uri.domain.empty()) {
            asio::post(m_context, [self = shared_from_this()] { self->on_error("Invalid url", self->m_url); });
            return;
        }
        m_host = uri.domain;
        m_port = httpurl::port(uri, "wss");
        m_path = uri.query;
        m_closed = false;
        armTimer();

        // The parsed scheme is in lower case, so "Wss://" is encrypted as well.
        if(uri.protocol == "wss") {
            m_tlsContext = makeClientTlsContext(m_host);
            if(!m_tlsContext) {
                on_error("WSS error", "");
                return;
            }
            m_tls = std::make_shared<TlsStream>(m_context, *m_tlsContext);
            if(!SSL_set_tlsext_host_name(m_tls->next_layer().native_handle(), m_host.c_str())) {
                on_error("WSS error", lastTlsError());
                return;
            }
        } else {
            m_plain = std::make_shared<PlainStream>(m_context);
        }

        m_resolver.async_resolve(m_host, std::to_string(m_port),
                                 [self = shared_from_this()](const error_code& ec, tcp::resolver::results_type results) {
                                     self->onResolve(ec, results);
                                 });
    }

    void send(const std::string& message) override
    {
        if(m_closed)
            return;
        const bool writeNow = m_record->connected && m_queue.empty();
        m_queue.push_back(message);
        if(writeNow)
            writeFront();
    }

    void close() override
    {
        m_timer.cancel();
        ++m_timerArming;
        if(!m_closed) {
            m_closed = true;
            m_callback(WEBSOCKET_CLOSE, "");
        }
        if(m_closeStarted)
            return;
        m_closeStarted = true;
        if(!m_opened) {
            // Nothing to say goodbye to yet: stop whatever step is running.
            m_resolver.cancel();
            withStream([](auto& stream) { beast::get_lowest_layer(stream).close(); });
            return;
        }
        m_closeGuard.expires_after(closeAnswerLimit);
        m_closeGuard.async_wait([self = shared_from_this()](const error_code& ec) {
            if(!ec)
                self->withStream([](auto& stream) { beast::get_lowest_layer(stream).close(); });
        });
        withStream([this](auto& stream) {
            stream.async_close(websocket::close_code::normal,
                               [self = shared_from_this()](const error_code&) { self->m_closeGuard.cancel(); });
        });
    }

    void on_error(const std::string& err, const std::string& details) override
    {
        m_record->connected = false;
        if(!m_record->finished) {
            m_record->finished = true;
            const std::string text = details.empty() ? err : err + " (" + details + ")";
            if(!m_closed)
                m_callback(WEBSOCKET_ERROR, text);
        }
        close();
    }

private:
    template<class F>
    void withStream(F&& f)
    {
        if(m_tls)
            f(*m_tls);
        else if(m_plain)
            f(*m_plain);
    }

    void armTimer()
    {
        const uint64_t arming = ++m_timerArming;
        m_timer.expires_after(httptimeout::duration(m_timeout));
        m_timer.async_wait([self = shared_from_this(), arming](const error_code& ec) {
            if(ec || arming != self->m_timerArming)
                return;
            self->on_error("timeout", "");
        });
    }

    void onResolve(const error_code& ec, const tcp::resolver::results_type& results)
    {
        if(ec) {
            on_error("resolve error", ec.message());
            return;
        }
        const tcp::endpoint endpoint = *results.begin();
        withStream([this, &endpoint](auto& stream) {
            beast::get_lowest_layer(stream).async_connect(
                endpoint, [self = shared_from_this()](const error_code& ec) { self->onConnect(ec); });
        });
    }

    void onConnect(const error_code& ec)
    {
        if(ec) {
            on_error("connection error", ec.message());
            return;
        }
        if(!m_tls) {
            handshake();
            return;
        }
        m_tls->next_layer().async_handshake(ssl::stream_base::client, [self = shared_from_this()](const error_code& ec) {
            if(ec) {
                self->on_error("WSS handshake error", ec.message());
                return;
            }
            self->handshake();
        });
    }

    void handshake()
    {
        withStream([this](auto& stream) {
            stream.async_handshake(m_host, m_path, [self = shared_from_this()](const error_code& ec) { self->onHandshake(ec); });
        });
    }

    void onHandshake(const error_code& ec)
    {
        if(ec) {
            on_error("handshake error", ec.message());
            return;
        }
        if(m_closed)
            return;
        m_opened = true;
        m_record->connected = true;
        withStream([](auto& stream) { stream.text(true); });
        m_callback(WEBSOCKET_OPEN, "");
        read();
        if(!m_queue.empty())
            writeFront();
    }

    void read()
    {
        withStream([this](auto& stream) {
            stream.async_read(m_buffer, [self = shared_from_this()](const error_code& ec, size_t) { self->onRead(ec); });
        });
    }

    void onRead(const error_code& ec)
    {
        if(m_record->canceled) {
            on_error("canceled", "");
            return;
        }
        if(ec) {
            on_error("read error", ec.message());
            return;
        }
        if(m_closed)
            return;
        armTimer();
        m_callback(WEBSOCKET_MESSAGE, beast::buffers_to_string(m_buffer.data()));
        m_buffer.consume(m_buffer.size());
        read();
    }

    void writeFront()
    {
        withStream([this](auto& stream) {
            stream.async_write(asio::buffer(m_queue.front()),
                               [self = shared_from_this()](const error_code& ec, size_t) { self->onWrite(ec); });
        });
    }

    void onWrite(const error_code& ec)
    {
        if(ec) {
            on_error("send error", ec.message());
            return;
        }
        m_queue.pop_front();
        if(!m_closed && !m_queue.empty())
            writeFront();
    }

    asio::io_context& m_context;
    std::string m_url;
    std::string m_userAgent; // kept for the record; the handshake does not send it
    tcp::resolver m_resolver;
    Callback m_callback;
    HttpResultPtr m_record;
    asio::steady_timer m_timer;
    asio::steady_timer m_closeGuard;
    uint64_t m_timerArming = 0;
    int32_t m_timeout;
    bool m_closed = false;
    bool m_opened = false;
    bool m_closeStarted = false;
    std::string m_host;
    std::string m_path;
    int32_t m_port = 0;
    std::shared_ptr<PlainStream> m_plain;
    std::shared_ptr<ssl::context> m_tlsContext; // outlives the stream made from it
    std::shared_ptr<TlsStream> m_tls;
    beast::flat_buffer m_buffer;
    std::deque<std::string> m_queue;
};

} // namespace

std::shared_ptr<WebsocketSession> WebsocketSession::create(asio::io_context& context, const std::string& url,
                                                           const std::string& userAgent, int timeoutSeconds,
                                                           const HttpResultPtr& record, const Callback& callback)
{
    return std::make_shared<BeastWebsocketSession>(context, url, userAgent, timeoutSeconds, record, callback);
}
