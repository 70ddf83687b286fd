/*
 * Carries one request through a chain of asynchronous steps, each started when the one before
 * completes: resolving or the connector, connecting, the TLS handshake for encrypted URLs,
 * sending, the header, then the body piece by piece. A failing step ends in on_error(), a complete
 * body in onRead(); both set finished in the shared record before the callback runs, and that flag
 * keeps the final call from happening twice. Pending handlers hold shared_from_this(), so the
 * session lives as long as one of them is waiting. A redirect hands the record and the callback on
 * to a new session.
 */
#include <utility>

#include "httpsession.h"
#include "httptimeout.h"
#include "tlsclient.h"
#include "httpurl.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <climits>

#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr uint32_t headerLimit = 4194304;
constexpr uint64_t bodyLimit = 536870912;
constexpr uint64_t translationBodyLimit = 16384;
constexpr size_t readBufferLimit = 536870912;
// The count is kept in the record that the sessions of a redirect chain share, and start() refuses
// once it is 10: nine redirects are followed, the tenth ends the operation.
constexpr int maxRedirects = 10;

// The leading decimal number of a header value: white space, one sign, digits.
int32_t leadingNumber(std::string_view text)
{
    size_t pos = text.find_first_not_of(" \t");
    if(pos == std::string_view::npos)
        return 0;
    bool negative = false;
    if(text[pos] == '+' || text[pos] == '-')
        negative = text[pos++] == '-';
    int64_t value = 0;
    // Stops at the first other character and holds the value at INT32_MAX in each round, so a long
    // run of digits cannot overflow the 64-bit product: "42, 42" gives 42, "99999999999" gives
    // 2147483647.
    for(; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        value = std::min<int64_t>(value * 10 + (text[pos] - '0'), INT32_MAX);
    return static_cast<int32_t>(negative ? -value : value);
}

// Must be owned by a shared_ptr, as create() arranges, because the steps call shared_from_this().
// The members have no lock and belong to the thread that runs the context.
class BeastHttpSession final : public HttpSession, public std::enable_shared_from_this<BeastHttpSession>
{
public:
    BeastHttpSession(asio::io_context& context, std::string url, std::string userAgent, int timeoutSeconds, bool isJson,
                     HttpResultPtr record, CompletionCallback callback, SocketConnector connector)
        : m_context(context), m_url(std::move(url)), m_userAgent(std::move(userAgent)), m_socket(context),
          m_resolver(context), m_callback(std::move(callback)), m_record(std::move(record)), m_timer(context),
          m_timeout(timeoutSeconds), m_isJson(isJson), m_connector(std::move(connector)), m_buffer(readBufferLimit)
    {
    }

    // Early failures are posted, not reported directly, so the callback does not run before
    // start() has returned.
    void start() override
    {
        if(m_record->redirects >= maxRedirects) {
            postError("Too many redirects", "");
            return;
        }
        const ParsedURI uri = stdext::parseUri(m_url);
        if(uri.domain.empty()) {
            postError("Invalid url", m_url);
            return;
        }
        m_host = uri.domain;
        m_port = httpurl::port(uri, "https");
        // The parsed scheme is in lower case, so "Https://" is encrypted as well.
        m_secure = uri.protocol == "https";
        // This one period covers resolving, connecting, the handshake, sending, the header and the
        // first piece of the body; onRead() starts a new one whenever more is to come.
        armTimer();

        m_request.version(11);
        m_request.method(http::verb::get);
        m_request.target(uri.query);
        m_request.set(http::field::host, m_host);
        m_request.set(http::field::user_agent, m_userAgent);
        if(!m_record->postData.empty()) {
            m_request.method(http::verb::post);
            m_request.body() = m_record->postData;
            m_request.set(http::field::content_length, std::to_string(m_request.body().size()));
            if(m_isJson)
                m_request.set(http::field::content_type, "application/json");
        }
        m_record->session = shared_from_this();

        if(m_connector) {
            connectThroughConnector();
            return;
        }
        m_resolver.async_resolve(m_host, std::to_string(m_port),
                                 [self = shared_from_this()](const error_code& ec, tcp::resolver::results_type results) {
                                     self->onResolve(ec, results);
                                 });
    }

    // Closing the socket and cancelling the resolver makes pending handlers come back with an
    // error, and they call this method again; the finished test stops them, so the first error is
    // the one kept. With details the text reads "Invalid http status code (404)", without them
    // just "canceled".
    void on_error(const std::string& err, const std::string& details) override
    {
        error_code ignored;
        m_socket.close(ignored);
        m_resolver.cancel();
        m_timer.cancel();
        ++m_timerArming;
        if(m_record->finished)
            return;
        m_record->finished = true;
        m_record->error = details.empty() ? err : err + " (" + details + ")";
        m_callback(m_record);
    }

private:
    void postError(std::string err, std::string details)
    {
        asio::post(m_context, [self = shared_from_this(), err = std::move(err), details = std::move(details)] {
            self->on_error(err, details);
        });
    }

    // Restarts the time-out. Cancelling cannot recall a wait handler that has expired and is
    // already queued, so each handler compares the number it was given with the current one, and a
    // stale one does nothing.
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

    // Runs f with the stream of the request: the TLS stream when there is one, else the socket.
    template<class F>
    void withStream(F&& f)
    {
        if(m_tls)
            f(*m_tls);
        else
            f(m_socket);
    }

    void onResolve(const error_code& ec, const tcp::resolver::results_type& results)
    {
        if(ec) {
            on_error("resolve error", ec.message());
            return;
        }
        // A successful resolve passes at least one endpoint; the first is the one tried, and the
        // socket is opened for its protocol, IPv4 or IPv6.
        const tcp::endpoint endpoint = *results.begin();
        error_code openError;
        if(!m_socket.is_open())
            m_socket.open(endpoint.protocol(), openError);
        if(openError) {
            on_error("connection error", openError.message());
            return;
        }
        m_socket.async_connect(endpoint, [self = shared_from_this()](const error_code& ec) { self->onConnect(ec); });
    }

    void connectThroughConnector()
    {
        const int handle = m_connector(m_host, uint16_t(m_port));
        // Stands when the connector returns a negative handle; otherwise assign() overwrites it
        // with its own result.
        error_code ec = asio::error::connection_refused;
        if(handle >= 0) {
            m_socket.assign(tcp::v4(), handle, ec);
            // The socket owns the descriptor just when assign() succeeds; after a failure it has
            // to be closed here.
            if(ec)
                ::close(handle);
        }
        asio::post(m_context, [self = shared_from_this(), ec] { self->onConnect(ec); });
    }

    void onConnect(const error_code& ec)
    {
        if(ec) {
            on_error("connection error", ec.message());
            return;
        }
        if(m_secure)
            startTls();
        else
            writeRequest();
    }

    void startTls()
    {
        m_tlsContext = tlsclient::makeContext();
        if(!m_tlsContext) {
            on_error(std::string("HTTPS ") + tlsclient::TrustStoreUnavailable, "");
            return;
        }
        // The stream works on m_socket by reference, so closing that socket also ends the TLS
        // operations pending on it.
        m_tls = std::make_shared<ssl::stream<tcp::socket&>>(m_socket, *m_tlsContext);
        if(!tlsclient::checkPeer(m_tls->native_handle(), m_host, true)) {
            on_error("HTTPS error", tlsclient::lastError());
            return;
        }
        m_tls->async_handshake(ssl::stream_base::client, [self = shared_from_this()](const error_code& ec) {
            if(ec) {
                self->on_error("HTTPS handshake error", ec.message());
                return;
            }
            self->writeRequest();
        });
    }

    void writeRequest()
    {
        withStream([this](auto& stream) {
            // The write refers to m_request without copying it; the request is a member, and self
            // keeps it alive until onWrite().
            http::async_write(stream, m_request, [self = shared_from_this()](const error_code& ec, size_t) { self->onWrite(ec); });
        });
    }

    void onWrite(const error_code& ec)
    {
        if(ec) {
            on_error("request sending error", ec.message());
            return;
        }
        if(m_record->canceled) {
            on_error("canceled", "");
            return;
        }
        // The limits have to be in the parser before the first read; an answer beyond them ends
        // the read with an error.
        m_parser.body_limit(m_url == translationServiceEndpoint ? translationBodyLimit : bodyLimit);
        m_parser.header_limit(headerLimit);
        withStream([this](auto& stream) {
            http::async_read_header(stream, m_buffer, m_parser,
                                    [self = shared_from_this()](const error_code& ec, size_t) { self->onReadHeader(ec); });
        });
    }

    void onReadHeader(const error_code& ec)
    {
        if(ec) {
            on_error("read header error", ec.message());
            return;
        }
        if(m_record->canceled) {
            on_error("canceled", "");
            return;
        }
        const auto& header = m_parser.get();
        m_record->status = static_cast<int32_t>(header.result_int());
        const auto contentLength = header[http::field::content_length];
        m_record->size = leadingNumber(std::string_view(contentLength.data(), contentLength.size()));

        const auto location = header[http::field::location];
        // Tested before the status, as a redirect's 3xx would otherwise end as an invalid status
        // code. The callback is not called here: the new session, which shares the record, makes
        // the final call.
        if(!location.empty()) {
            if(m_url == translationServiceEndpoint) {
                on_error("Translation API redirects are forbidden", "");
                return;
            }
            ++m_record->redirects;
            create(m_context, std::string(location), m_userAgent, m_timeout, m_isJson, m_record, m_callback, m_connector)->start();
            close();
            return;
        }
        if(m_record->status < 200 || m_record->status >= 300) {
            on_error("Invalid http status code", std::to_string(m_record->status));
            return;
        }
        // An answer without a body is complete with its header, so there is nothing left to wait
        // for.
        if(m_parser.is_done())
            onRead({});
        else
            readBody();
    }

    void readBody()
    {
        // Reads one piece at a time, so that onRead() can report progress and renew the time-out
        // in between.
        withStream([this](auto& stream) {
            http::async_read_some(stream, m_buffer, m_parser,
                                  [self = shared_from_this()](const error_code& ec, size_t) { self->onRead(ec); });
        });
    }

    void onRead(const error_code& ec)
    {
        if(m_record->canceled) {
            on_error("canceled", "");
            return;
        }
        const bool endOfStream = ec == http::error::end_of_stream;
        if(ec && !endOfStream) {
            on_error("read error", ec.message());
            return;
        }
        const auto& body = m_parser.get().body();
        if(endOfStream || m_parser.is_done()) {
            if(!m_record->finished) {
                // The flag, the progress and the response are filled in before the callback, which
                // uses finished to tell the last call from a progress step. The body may lie in
                // several buffers and is joined into one string.
                m_record->finished = true;
                m_record->progress = 100;
                std::string& response = m_record->response;
                response.reserve(body.size());
                const auto pieces = body.data();
                for(const auto piece : beast::buffers_range_ref(pieces))
                    response.append(static_cast<const char*>(piece.data()), piece.size());
                m_callback(m_record);
            }
            close();
            return;
        }
        if(m_record->size > 0) {
            // Whole percent in 64-bit arithmetic: 500 of 2000 bytes give 25. The callback runs
            // just when the figure changes, so small pieces within the same percent cause no
            // further event.
            const int64_t percent = std::min<int64_t>(int64_t(body.size()) * 100 / m_record->size, 100);
            if(percent != m_record->progress && !m_record->finished) {
                m_record->progress = static_cast<int32_t>(percent);
                m_callback(m_record);
            }
        }
        armTimer();
        readBody();
    }

    // Ends the session without touching the record. A plain connection is closed at once; TLS
    // first exchanges its shutdown, with the timer reused as a limit. Raising m_timerArming keeps
    // a time-out that is already queued from being reported as an error.
    void close()
    {
        m_timer.cancel();
        ++m_timerArming;
        if(!m_tls) {
            error_code ignored;
            m_socket.close(ignored);
            return;
        }
        // A peer that never answers the shutdown is cut off after one time-out period.
        m_timer.expires_after(httptimeout::duration(std::max(m_timeout, 1)));
        m_timer.async_wait([self = shared_from_this()](const error_code& ec) {
            if(!ec) {
                error_code ignored;
                self->m_socket.close(ignored);
            }
        });
        m_tls->async_shutdown([self = shared_from_this()](const error_code&) {
            error_code ignored;
            self->m_socket.close(ignored);
            self->m_timer.cancel();
        });
    }

    asio::io_context& m_context;
    std::string m_url;
    std::string m_userAgent;
    int32_t m_port = 0;
    tcp::socket m_socket;
    tcp::resolver m_resolver;
    CompletionCallback m_callback;
    HttpResultPtr m_record;
    asio::steady_timer m_timer;
    uint64_t m_timerArming = 0;
    int32_t m_timeout;
    bool m_isJson;
    SocketConnector m_connector;
    std::string m_host;
    bool m_secure = false;
    std::shared_ptr<ssl::context> m_tlsContext; // outlives the stream made from it
    // Refers to m_socket and so is declared after it, to be destroyed first.
    std::shared_ptr<ssl::stream<tcp::socket&>> m_tls;
    // Bytes read beyond the header stay here for the body reads, so both must use the same buffer.
    beast::flat_buffer m_buffer;
    http::request<http::string_body> m_request;
    http::response_parser<http::dynamic_body> m_parser;
};

} // namespace

std::shared_ptr<HttpSession> HttpSession::create(asio::io_context& context, const std::string& url,
                                                 const std::string& userAgent, int timeoutSeconds, bool isJson,
                                                 const HttpResultPtr& record, const CompletionCallback& callback,
                                                 const SocketConnector& connector)
{
    return std::make_shared<BeastHttpSession>(context, url, userAgent, timeoutSeconds, isJson, record, callback, connector);
}
