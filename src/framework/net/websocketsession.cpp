/*
 * Runs one script WebSocket session on top of WebSocketClient: start() parses the address and
 * connects, the client's events come back through weak pointers, and the script's callback hears
 * of them. Messages sent before the handshake wait in m_pending and go out from onOpen(). Failures
 * and cancellation pass through on_error(), which ends in close(), and m_closed keeps close() from
 * reporting CLOSE twice. The shared record carries the connected, finished and canceled flags.
 */
#include <utility>

#include "websocketsession.h"
#include "httptimeout.h"
#include "httpurl.h"
#include "websocketclient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <deque>

namespace {

// How long the server may take to answer our close frame.
constexpr std::chrono::seconds closeAnswerLimit{5};

using Step = WebSocketClient::Step;

// The text of the error a failed step reports to the script.
std::string stepError(Step step)
{
    // There is no default label, so a compiler that checks enum switches can point out a new Step
    // without a text; the return below covers values outside the enum.
    switch(step) {
    case Step::Resolve: return "resolve error";
    case Step::Connect: return "connection error";
    case Step::TrustStore: // the trust store's failure is in the log
    case Step::TlsSetup: return "WSS error";
    case Step::Tls: return "WSS handshake error";
    case Step::Handshake: return "handshake error";
    case Step::Read: return "read error";
    case Step::Write: return "send error";
    case Step::Timeout: return "timeout";
    }
    return "error";
}

// Must be owned by a shared_ptr before start() runs, because start() calls shared_from_this() and
// weak_from_this(); create() sees to that.
class ScriptWebsocketSession final : public WebsocketSession, public std::enable_shared_from_this<ScriptWebsocketSession>
{
public:
    ScriptWebsocketSession(boost::asio::io_context& context, std::string url, std::string userAgent, int timeoutSeconds,
                           HttpResultPtr record, Callback callback, SocketConnector connector)
        : m_context(context), m_url(std::move(url)), m_userAgent(std::move(userAgent)), m_callback(std::move(callback)),
          m_record(std::move(record)), m_timeout(timeoutSeconds), m_connector(std::move(connector))
    {
    }

    void start() override
    {
        const ParsedURI uri = stdext::parseUri(m_url);
        if(uri.domain.empty()) {
            // Posted, not called directly, so the script hears of the error after start() has
            // returned; the captured self keeps the session alive until then.
            boost::asio::post(m_context, [self = shared_from_this()] { self->on_error("Invalid url", self->m_url); });
            return;
        }
        m_closed = false;
        WebSocketClient::Options options;
        // The parsed scheme is in lower case, so "Wss://" is encrypted as well.
        options.secure = uri.protocol == "wss";
        options.text = true;
        options.activityTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(httptimeout::duration(m_timeout));
        options.closeWait = closeAnswerLimit;
        WebSocketClient::Events events;
        // The session owns the client, so a strong pointer in the events would form a cycle for as
        // long as m_client is set.
        const std::weak_ptr<ScriptWebsocketSession> weak = weak_from_this();
        events.opened = [weak] {
            if(const auto self = weak.lock())
                self->onOpen();
        };
        events.message = [weak](const uint8_t* bytes, size_t size) {
            // The locked pointer also keeps the session alive for the whole call, even if the
            // script drops its last reference inside the callback.
            if(const auto self = weak.lock())
                self->onMessage(std::string(reinterpret_cast<const char*>(bytes), size));
        };
        events.failed = [weak](const WebSocketClient::Failure& failure) {
            if(const auto self = weak.lock())
                self->on_error(stepError(failure.step), failure.step == Step::Timeout ? std::string() : failure.detail);
        };
        m_client = WebSocketClient::create(m_context, options, std::move(events));
        const int32_t port = httpurl::port(uri, "wss");
        if(!m_connector) {
            m_client->connect(uri.domain, std::to_string(port), uri.domain, uri.query);
            return;
        }
        const int handle = m_connector(uri.domain, uint16_t(port));
        // A negative handle means that no connection was made. The client was created but not
        // started, and on_error() lets go of it through close().
        if(handle < 0) {
            boost::asio::post(m_context, [self = shared_from_this()] { self->on_error("connection error", ""); });
            return;
        }
        m_client->connectOver(handle, false, uri.domain, uri.domain, uri.query);
    }

    void send(const std::string& message) override
    {
        if(m_closed)
            return;
        // connected becomes true in onOpen(); until then messages are queued in the order they
        // were sent.
        if(m_record->connected && m_client)
            m_client->write(std::make_shared<std::vector<uint8_t>>(message.begin(), message.end()));
        else
            m_pending.push_back(message);
    }

    void close() override
    {
        // m_closed is set before the callback, so a script that calls close() or send() while
        // handling CLOSE neither repeats the event nor queues anything.
        if(!m_closed) {
            m_closed = true;
            m_callback(WEBSOCKET_CLOSE, "");
        }
        m_pending.clear();
        if(const std::shared_ptr<WebSocketClient> client = std::move(m_client))
            client->close();
        m_client = nullptr;
    }

    void on_error(const std::string& err, const std::string& details) override
    {
        m_record->connected = false;
        if(!m_record->finished) {
            m_record->finished = true;
            // The error "read error" with the detail "reset" becomes "read error (reset)"; without
            // a detail the error stands alone.
            const std::string text = details.empty() ? err : err + " (" + details + ")";
            if(!m_closed)
                m_callback(WEBSOCKET_ERROR, text);
        }
        // Reached for later errors too, after finished has suppressed their report.
        close();
    }

private:
    void onOpen()
    {
        if(m_closed)
            return;
        m_record->connected = true;
        m_callback(WEBSOCKET_OPEN, "");
        // The script may have closed the session inside the OPEN callback, which leaves m_client
        // empty.
        if(!m_client)
            return;
        // Starts the first read; onMessage() asks for each further one.
        m_client->read();
        for(const std::string& message : m_pending)
            m_client->write(std::make_shared<std::vector<uint8_t>>(message.begin(), message.end()));
        m_pending.clear();
    }

    void onMessage(const std::string& message)
    {
        // Cancellation is noticed when the next message arrives: that message is dropped and the
        // session ends.
        if(m_record->canceled) {
            on_error("canceled", "");
            return;
        }
        if(m_closed)
            return;
        m_callback(WEBSOCKET_MESSAGE, message);
        // Asked for after the callback has returned, so messages reach the script one by one; the
        // callback may also have closed the session.
        if(m_client)
            m_client->read();
    }

    boost::asio::io_context& m_context;
    std::string m_url;
    std::string m_userAgent; // kept for the record; the handshake does not send it
    Callback m_callback;
    HttpResultPtr m_record;
    int32_t m_timeout;
    SocketConnector m_connector;
    bool m_closed = false;
    std::shared_ptr<WebSocketClient> m_client;
    std::deque<std::string> m_pending;
};

} // namespace

std::shared_ptr<WebsocketSession> WebsocketSession::create(boost::asio::io_context& context, const std::string& url,
                                                           const std::string& userAgent, int timeoutSeconds,
                                                           const HttpResultPtr& record, const Callback& callback,
                                                           const SocketConnector& connector)
{
    return std::make_shared<ScriptWebsocketSession>(context, url, userAgent, timeoutSeconds, record, callback, connector);
}
