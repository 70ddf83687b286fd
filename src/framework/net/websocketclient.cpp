/*
 * Runs one WebSocket link as a chain of asynchronous steps on an I/O context: resolve, connect,
 * optional TLS, handshake, then reads and writes. Each handler holds the client through
 * shared_from_this and starts the next step or reports a failure. A plain or a secure stream is
 * made at the start, and visit runs the same code on whichever exists. The link ends in two
 * stages: finish silences the events and cancels the waits, and tearDown drops the socket, which a
 * graceful close delays until the peer answers.
 */
#include <utility>

#include "websocketclient.h"
#include "tlsclient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

using PlainStream = websocket::stream<tcp::socket>;
using SecureStream = websocket::stream<beast::ssl_stream<tcp::socket>>;
using Message = std::shared_ptr<const std::vector<uint8_t>>;
using Step = WebSocketClient::Step;

// Zero or less becomes Beast's "none" value, as a plain zero duration would be a limit that is
// already over. A limit of 30000 ms passes through as 30 seconds.
websocket::stream_base::duration orNone(std::chrono::milliseconds limit)
{
    return limit.count() > 0 ? websocket::stream_base::duration(limit) : websocket::stream_base::none();
}

// Serves a single attempt: m_ended is never reset, so a client that has closed or failed cannot
// connect again. It has to be owned by a shared_ptr, since the handlers call shared_from_this.
class BeastWebSocketClient final : public WebSocketClient, public std::enable_shared_from_this<BeastWebSocketClient>
{
public:
    BeastWebSocketClient(asio::io_context& context, const Options& options, Events events)
        : m_context(context), m_options(options), m_events(std::move(events)), m_resolver(context), m_connectTimer(context),
          m_activityTimer(context), m_closeTimer(context)
    {
    }

    void connect(const std::string& host, const std::string& port, const std::string& hostValue, const std::string& target) override
    {
        if(!prepare(host, hostValue, target))
            return;
        // Both limits start with the attempt. The connect limit is cancelled by the handshake,
        // while the activity limit runs on and is renewed by each message.
        armTimer(m_connectTimer, m_options.connectTimeout);
        armTimer(m_activityTimer, m_options.activityTimeout);
        m_resolver.async_resolve(host, port, [self = shared_from_this()](const error_code& ec, const tcp::resolver::results_type& results) {
            self->onResolve(ec, results);
        });
    }

    void connectOver(int nativeSocket, bool ipv6, const std::string& host, const std::string& hostValue, const std::string& target) override
    {
        if(!prepare(host, hostValue, target))
            return;
        armTimer(m_connectTimer, m_options.connectTimeout);
        armTimer(m_activityTimer, m_options.activityTimeout);
        error_code ec;
        // The protocol given here has to match the family of the socket behind the handle. From
        // here on the steps are those of a link that connected by itself.
        socket().assign(ipv6 ? tcp::v6() : tcp::v4(), nativeSocket, ec);
        if(ec) {
            fail(Step::Connect, ec);
            return;
        }
        startTls();
    }

    void read() override
    {
        // A call before the handshake, after the end or during a pending read does nothing. The
        // owner therefore asks for its first read from the opened event or later.
        if(!m_open || m_reading)
            return;
        m_reading = true;
        visit([this](auto& ws) {
            ws.async_read(m_receiveBuffer, [self = shared_from_this()](const error_code& ec, size_t) { self->onRead(ec); });
        });
    }

    void write(Message message) override
    {
        // Null and empty messages are dropped, as is everything after the end. Messages written
        // before the handshake wait in the queue until onHandshake starts them.
        if(m_ended || !message || message->empty())
            return;
        m_writeQueue.push_back(std::move(message));
        if(m_open && !m_writing)
            writeFront();
    }

    void close() override
    {
        if(m_ended)
            return;
        // Has to be read before finish, which clears m_open. The stream is asked too, because it
        // may have closed already while m_open is still set.
        const bool handshakeDone = m_open && isStreamOpen();
        finish();
        // Without a finished handshake there is no WebSocket to send a close frame on, so the
        // socket goes at once.
        if(!handshakeDone) {
            tearDown();
            return;
        }
        // The close frame leaves now (a pending read ends with it); the socket
        // goes once the peer answers or the wait is over.
        visit([this](auto& ws) {
            ws.async_close(websocket::close_code::normal, [self = shared_from_this()](const error_code&) { self->tearDown(); });
        });
        // The timer and the close handler both lead to tearDown. The first to arrive closes the
        // socket and the other finds m_tornDown set. Their handlers also keep the client alive
        // during the wait, even when its owner has let go of it.
        m_closeTimer.expires_after(m_options.closeWait);
        m_closeTimer.async_wait([self = shared_from_this()](const error_code& ec) {
            if(!ec)
                self->tearDown();
        });
    }

    void abort() override
    {
        if(m_ended)
            return;
        finish();
        tearDown();
    }

    bool isOpen() const override { return m_open; }

private:
    // Makes exactly one of the two streams, or none when the trust store fails. On false the
    // failure is already scheduled, so the callers just return without arming a timer.
    bool prepare(const std::string& host, const std::string& hostValue, const std::string& target)
    {
        m_host = host;
        m_hostValue = hostValue;
        m_target = target;
        if(!m_options.secure) {
            m_plain = std::make_unique<PlainStream>(m_context);
            return true;
        }
        m_tlsContext = tlsclient::makeContext();
        if(!m_tlsContext) {
            failWith(Step::TrustStore, NetError{neterror::BadMessage, std::string("TLS ") + tlsclient::TrustStoreUnavailable}, "");
            return false;
        }
        m_secure = std::make_unique<SecureStream>(m_context, *m_tlsContext);
        return true;
    }

    // Needs a stream from prepare; with neither made there is no socket to return.
    tcp::socket& socket() { return m_secure ? beast::get_lowest_layer(*m_secure) : m_plain->next_layer(); }

    // f has to compile for both stream types, hence the generic lambdas at the calls. Nothing runs
    // when no stream exists.
    template<class F>
    void visit(F&& f)
    {
        if(m_secure)
            f(*m_secure);
        else if(m_plain)
            f(*m_plain);
    }

    bool isStreamOpen()
    {
        bool open = false;
        visit([&](auto& ws) { open = ws.is_open(); });
        return open;
    }

    void armTimer(asio::steady_timer& timer, std::chrono::milliseconds limit)
    {
        if(limit.count() <= 0)
            return;
        // Setting a new expiry cancels the wait that was pending, whose handler then gets an error
        // and does nothing. Arming again thus moves the limit instead of adding a second one.
        timer.expires_after(limit);
        timer.async_wait([self = shared_from_this()](const error_code& ec) {
            if(!ec)
                self->fail(Step::Timeout, asio::error::timed_out);
        });
    }

    void onResolve(const error_code& ec, const tcp::resolver::results_type& results)
    {
        // A close may have come while the lookup was under way; the later handlers make the same
        // check for the same reason.
        if(m_ended)
            return;
        if(ec) {
            fail(Step::Resolve, ec);
            return;
        }
        if(results.empty()) {
            fail(Step::Resolve, asio::error::host_unreachable);
            return;
        }
        const tcp::endpoint endpoint = results.begin()->endpoint();
        error_code openError;
        socket().open(endpoint.protocol(), openError);
        if(openError) {
            fail(Step::Connect, openError);
            return;
        }
        socket().async_connect(endpoint, [self = shared_from_this()](const error_code& ec) { self->onConnect(ec); });
    }

    void onConnect(const error_code& ec)
    {
        if(m_ended)
            return;
        if(ec) {
            fail(Step::Connect, ec);
            return;
        }
        // The options are set in turn and the first refusal ends the attempt. With a size of 0
        // none of them is touched, no-delay and keep-alive included.
        if(m_options.socketBufferSize > 0) {
            error_code optionError;
            socket().set_option(tcp::no_delay(true), optionError);
            if(!optionError)
                socket().set_option(asio::socket_base::send_buffer_size(m_options.socketBufferSize), optionError);
            if(!optionError)
                socket().set_option(asio::socket_base::receive_buffer_size(m_options.socketBufferSize), optionError);
            if(!optionError)
                socket().set_option(asio::socket_base::keep_alive(true), optionError);
            if(optionError) {
                fail(Step::Connect, optionError);
                return;
            }
        }
        startTls();
    }

    void startTls()
    {
        // Runs for plain links too, since the WebSocket limits have to be in place before either
        // handshake path goes on. Pings are on only with an idle limit, so a quiet but living peer
        // is not taken for a dead one.
        websocket::stream_base::timeout timeouts;
        timeouts.handshake_timeout = orNone(m_options.handshakeTimeout);
        timeouts.idle_timeout = orNone(m_options.idleTimeout);
        timeouts.keep_alive_pings = m_options.idleTimeout.count() > 0;
        visit([&](auto& ws) { ws.set_option(timeouts); });

        if(!m_secure) {
            startHandshake();
            return;
        }
        // Has to come before the TLS handshake, which is where the certificate is compared with
        // the host.
        if(!tlsclient::checkPeer(m_secure->next_layer().native_handle(), m_host, m_options.serverName)) {
            failWith(Step::TlsSetup, NetError{neterror::BadMessage, "the TLS peer check could not be set up"}, tlsclient::lastError());
            return;
        }
        m_secure->next_layer().async_handshake(ssl::stream_base::client, [self = shared_from_this()](const error_code& ec) {
            if(self->m_ended)
                return;
            if(ec) {
                self->fail(Step::Tls, ec);
                return;
            }
            self->startHandshake();
        });
    }

    void startHandshake()
    {
        visit([this](auto& ws) {
            ws.async_handshake(m_hostValue, m_target, [self = shared_from_this()](const error_code& ec) { self->onHandshake(ec); });
        });
    }

    void onHandshake(const error_code& ec)
    {
        if(m_ended)
            return;
        if(ec) {
            fail(Step::Handshake, ec);
            return;
        }
        // The connect limit covers the steps up to here; left running, it would end a working
        // link.
        m_connectTimer.cancel();
        m_open = true;
        visit([this](auto& ws) {
            if(m_options.text)
                ws.text(true);
            else
                ws.binary(true);
            ws.auto_fragment(false);
        });
        // Copies: an event may end the link, which drops the events.
        if(const auto opened = m_events.opened)
            opened();
        // The opened event may have written a message and so started the queue already; m_writing
        // keeps this from starting it again.
        if(!m_ended && !m_writing && !m_writeQueue.empty())
            writeFront();
    }

    void onRead(const error_code& ec)
    {
        // Cleared before the message event, so that the event can ask for the next read itself.
        m_reading = false;
        if(m_ended)
            return;
        // The peer's close arrives as a read error. It is reported with its code, so a normal
        // close gives peerClosed true and closeCode 1000.
        if(ec == websocket::error::closed) {
            Failure failure = makeFailure(Step::Read, ec);
            failure.peerClosed = true;
            visit([&](auto& ws) { failure.closeCode = ws.reason().code; });
            report(failure);
            return;
        }
        if(ec) {
            fail(Step::Read, ec);
            return;
        }
        armTimer(m_activityTimer, m_options.activityTimeout);
        const auto data = m_receiveBuffer.data();
        // The event gets a copy, so a read started inside it may reuse the receive buffer while
        // the bytes are still in use. Consuming the whole buffer matters as well: after a 300-byte
        // message the next one would otherwise be appended behind those 300 bytes.
        m_messageCopy.assign(static_cast<const uint8_t*>(data.data()), static_cast<const uint8_t*>(data.data()) + data.size());
        m_receiveBuffer.consume(m_receiveBuffer.size());
        if(const auto message = m_events.message)
            message(m_messageCopy.data(), m_messageCopy.size());
    }

    void writeFront()
    {
        m_writing = true;
        // The handler holds the message too, because finish may clear the queue while the socket
        // still reads from these bytes.
        const Message message = m_writeQueue.front();
        visit([&](auto& ws) {
            ws.async_write(asio::buffer(*message), [self = shared_from_this(), message](const error_code& ec, size_t size) { self->onWritten(ec, size); });
        });
    }

    void onWritten(const error_code& ec, size_t size)
    {
        m_writing = false;
        if(m_ended)
            return;
        if(ec) {
            fail(Step::Write, ec);
            return;
        }
        // The message stays at the front until its write has succeeded.
        m_writeQueue.pop_front();
        if(const auto written = m_events.written)
            written(size);
        if(!m_ended && !m_writeQueue.empty())
            writeFront();
    }

    static Failure makeFailure(Step step, const error_code& ec) { return Failure{step, neterror::fromErrorCode(ec), ec.message(), false, 0}; }

    void fail(Step step, const error_code& ec)
    {
        // An aborted operation is the result of a cancel or a closed socket, not a failure of the
        // link.
        if(ec == asio::error::operation_aborted)
            return;
        report(makeFailure(step, ec));
    }

    void failWith(Step step, const NetError& error, const std::string& detail)
    {
        // Reported from a fresh handler: the caller of connect is not re-entered.
        asio::post(m_context, [self = shared_from_this(), failure = Failure{step, error, detail, false, 0}] { self->report(failure); });
    }

    void report(const Failure& failure)
    {
        // Only the first failure counts. This also drops a posted one when the link was closed
        // before its handler ran.
        if(m_ended)
            return;
        // Taken out first, because finish empties m_events. The callback runs last, when the link
        // has fully ended, so a close or abort inside it has no effect.
        const std::function<void(const Failure&)> failed = std::move(m_events.failed);
        finish();
        tearDown();
        if(failed)
            failed(failure);
    }

    // No event from here on.
    void finish()
    {
        // Handlers still under way come back later and stop at this flag. Emptying the events also
        // releases whatever they captured. The close timer is left alone here, as close arms it
        // after this call.
        m_ended = true;
        m_open = false;
        m_events = {};
        m_writeQueue.clear();
        m_resolver.cancel();
        m_connectTimer.cancel();
        m_activityTimer.cancel();
    }

    void tearDown()
    {
        if(m_tornDown)
            return;
        m_tornDown = true;
        m_closeTimer.cancel();
        // A client closed before any connect has no stream, and socket() would have nothing to
        // refer to.
        if(!m_plain && !m_secure)
            return;
        error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }

    // Held by reference, so the context has to outlive the client.
    asio::io_context& m_context;
    const Options m_options;
    Events m_events;
    tcp::resolver m_resolver;
    asio::steady_timer m_connectTimer;
    asio::steady_timer m_activityTimer;
    asio::steady_timer m_closeTimer;
    std::shared_ptr<ssl::context> m_tlsContext; // outlives the stream made from it
    std::unique_ptr<PlainStream> m_plain;
    std::unique_ptr<SecureStream> m_secure;
    beast::flat_buffer m_receiveBuffer;
    std::vector<uint8_t> m_messageCopy;
    std::deque<Message> m_writeQueue;
    std::string m_host;
    std::string m_hostValue;
    std::string m_target;
    bool m_open = false;
    bool m_reading = false;
    bool m_writing = false;
    bool m_ended = false;
    // Separate from m_ended: between the two lies the wait for the peer's close frame, when events
    // are off but the socket is still open.
    bool m_tornDown = false;
};

} // namespace

std::shared_ptr<WebSocketClient> WebSocketClient::create(asio::io_context& context, const Options& options, Events events)
{
    return std::make_shared<BeastWebSocketClient>(context, options, std::move(events));
}
