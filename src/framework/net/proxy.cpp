#include <utility>

#include "proxy.h"
#include "proxyio.h"
#include "proxysession.h"

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <cstring>
#include <deque>

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto checkInterval = std::chrono::milliseconds(500);
constexpr int64_t linkTimeoutMillis = 120000;
constexpr int64_t pingIntervalMillis = 5000;
constexpr int socketBufferSize = 65536;

int64_t elapsedMillis(int64_t since) { return (programNanos() - since) / 1000000; }

std::shared_ptr<ssl::context> makeTlsContext()
{
    auto context = std::make_shared<ssl::context>(ssl::context::tlsv12_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_options(ssl::context::no_compression);
    error_code ignored;
    context->set_default_verify_paths(ignored);
    context->set_verify_mode(ssl::verify_peer);
    return context;
}

} // namespace

// One connection attempt: its resolver, socket and streams. Every pending
// operation holds the attempt, so nothing it uses goes away under it; an
// attempt that is no longer the link's current one is stale and its
// completions do nothing.
struct Proxy::Attempt
{
    using PlainStream = websocket::stream<tcp::socket&>;
    using SecureStream = websocket::stream<ssl::stream<tcp::socket&>>;

    explicit Attempt(asio::io_context& context) : resolver(context), socket(context) {}
    ~Attempt()
    {
        plain.reset();
        secure.reset();
    }

    tcp::resolver resolver;
    tcp::socket socket;
    std::unique_ptr<PlainStream> plain;
    std::unique_ptr<SecureStream> secure;
    boost::beast::flat_buffer messageBuffer;
    uint8_t lengthField[2] = {0, 0};

    void close()
    {
        error_code ignored;
        socket.close(ignored);
    }

    template<class Stream>
    static void configure(Stream& stream)
    {
        stream.binary(true);
        stream.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
    }
};

struct Proxy::Link
{
    explicit Link(asio::io_context& context) : context(context), checkTimer(context), tls(makeTlsContext()) {}

    asio::io_context& context;
    ProxyTimer checkTimer;
    std::shared_ptr<ssl::context> tls;
    std::shared_ptr<Attempt> attempt;
    proxywire::Bytes frameStream;
    std::deque<proxywire::BytesPtr> sendQueue;
    proxywire::WebSocketAddress webSocket;

    bool isWebSocket() const { return webSocket.valid; }
};

Proxy::Proxy(ProxyIo& io, const std::string& host, uint16_t port, int32_t priority)
    : m_io(io), m_link(std::make_unique<Link>(io.context())), m_host(host), m_port(port), m_body(proxywire::MaxBodySize), m_priority(priority)
{
}

Proxy::~Proxy() = default;

std::set<ProxyPtr>& Proxy::liveProxies()
{
    static std::set<ProxyPtr> proxies;
    return proxies;
}

void Proxy::start()
{
    m_io.post([self = shared_from_this()] {
        liveProxies().insert(self);
        self->check(false);
    });
}

void Proxy::terminate()
{
    if(m_terminated.exchange(true))
        return;
    m_io.post([self = shared_from_this()] {
        liveProxies().erase(self);
        self->disconnect();
        // The attempt goes once its pending operations have ended, and with it
        // the timers of its streams.
        if(const std::shared_ptr<Attempt> attempt = std::move(self->m_link->attempt))
            attempt->resolver.cancel();
        if(self->m_link->checkTimer.pending())
            self->m_link->checkTimer.cancel();
    });
}

void Proxy::check(bool cancelled)
{
    if(cancelled || m_terminated)
        return;
    const int64_t elapsed = elapsedMillis(m_stamp);
    switch(m_state) {
    case Disconnected:
        connect();
        break;
    case Connecting:
        if(elapsed > linkTimeoutMillis) {
            g_logger.info(stdext::format("Proxy %s:%d connect timeout after %d ms.", m_host, m_port, static_cast<int>(elapsed)));
            disconnect();
        }
        break;
    default:
        if(m_pingPending) {
            if(elapsed > linkTimeoutMillis) {
                g_logger.info(stdext::format("Proxy %s:%d ping timeout after %d ms.", m_host, m_port, static_cast<int>(elapsed)));
                disconnect();
            }
        } else if(m_state == Ready && elapsed >= pingIntervalMillis) {
            ping();
        }
        break;
    }
    m_link->checkTimer.wait(checkInterval, [self = shared_from_this()](bool cancelled) { self->check(cancelled); });
}

void Proxy::connect()
{
    Link& link = *m_link;
    link.webSocket = proxywire::parseWebSocketAddress(m_host, m_port);
    link.sendQueue.clear();
    link.frameStream.clear();
    if(link.attempt)
        link.attempt->close();

    m_pingPending = false;
    m_state = Connecting;
    m_stamp = programNanos();
    ++m_connectionAttempts;
    m_sessionsOpened = 0;

    const auto attempt = std::make_shared<Attempt>(link.context);
    link.attempt = attempt;
    const std::string name = link.isWebSocket() ? link.webSocket.host : m_host;
    const std::string service = link.isWebSocket() ? link.webSocket.port : "http";
    attempt->resolver.async_resolve(name, service, [self = shared_from_this(), attempt, name](const error_code& ec, const tcp::resolver::results_type& results) {
        if(self->isStale(*attempt))
            return;
        const Link& link = *self->m_link;
        tcp::endpoint endpoint;
        if(!ec && !results.empty()) {
            endpoint = results.begin()->endpoint();
            if(!link.isWebSocket())
                endpoint.port(self->m_port);
        } else {
            error_code parseError;
            const asio::ip::address_v4 address = asio::ip::make_address_v4(name, parseError);
            if(parseError) {
                self->m_state = Disconnected;
                return;
            }
            uint16_t port = self->m_port;
            if(link.isWebSocket()) {
                const std::string& text = link.webSocket.port;
                char* end = nullptr;
                const long number = std::strtol(text.c_str(), &end, 10);
                if(!text.empty() && *end == '\0' && number >= 1 && number <= 65535)
                    port = static_cast<uint16_t>(number);
            }
            endpoint = tcp::endpoint(address, port);
        }
        self->setResolvedAddress(endpoint.address().to_string());

        self->m_stamp = programNanos();
        error_code openError;
        attempt->socket.open(endpoint.protocol(), openError);
        if(openError) {
            asio::post(self->m_link->context, [self, attempt] {
                if(!self->isStale(*attempt))
                    self->m_state = Disconnected;
            });
            return;
        }
        attempt->socket.async_connect(endpoint, [self, attempt](const error_code& ec) {
            if(self->isStale(*attempt))
                return;
            if(ec) {
                self->m_state = Disconnected;
                return;
            }
            error_code ignored;
            attempt->socket.set_option(tcp::no_delay(true), ignored);
            attempt->socket.set_option(asio::socket_base::send_buffer_size(socketBufferSize), ignored);
            attempt->socket.set_option(asio::socket_base::receive_buffer_size(socketBufferSize), ignored);
            if(!self->m_link->isWebSocket()) {
                self->m_state = Connected;
                self->startRead();
                self->ping();
                return;
            }
            self->startWebSocket(attempt);
        });
    });
}

// A dropped link's attempt stays current until the next tick replaces it;
// what its operations still deliver (a pong read before the drop) is ignored.
bool Proxy::isStale(const Attempt& attempt) const { return m_terminated || m_state == Disconnected || m_link->attempt.get() != &attempt; }

void Proxy::startWebSocket(const std::shared_ptr<Attempt>& attempt)
{
    const Link& link = *m_link;
    const std::string hostValue = link.webSocket.host + ":" + link.webSocket.port;
    const std::string path = link.webSocket.path;
    auto onHandshake = [self = shared_from_this(), attempt](const error_code& ec) {
        if(self->isStale(*attempt))
            return;
        if(ec) {
            self->m_state = Disconnected;
            return;
        }
        self->m_state = Connected;
        self->startRead();
        self->ping();
    };

    if(!link.webSocket.secure) {
        attempt->plain = std::make_unique<Attempt::PlainStream>(attempt->socket);
        Attempt::configure(*attempt->plain);
        attempt->plain->async_handshake(hostValue, path, std::move(onHandshake));
        return;
    }

    attempt->secure = std::make_unique<Attempt::SecureStream>(attempt->socket, *link.tls);
    Attempt::configure(*attempt->secure);
    attempt->secure->next_layer().set_verify_callback(ssl::host_name_verification(link.webSocket.host));
    attempt->secure->next_layer().async_handshake(ssl::stream_base::client, [self = shared_from_this(), attempt, hostValue, path, onHandshake](const error_code& ec) mutable {
        if(self->isStale(*attempt))
            return;
        if(ec) {
            self->m_state = Disconnected;
            return;
        }
        attempt->secure->async_handshake(hostValue, path, std::move(onHandshake));
    });
}

void Proxy::startRead()
{
    const std::shared_ptr<Attempt> attempt = m_link->attempt;

    if(m_link->isWebSocket()) {
        auto onMessage = [self = shared_from_this(), attempt](const error_code& ec, size_t) {
            if(self->isStale(*attempt))
                return;
            if(ec) {
                self->disconnect();
                return;
            }
            Link& link = *self->m_link;
            const auto data = attempt->messageBuffer.data();
            const auto* bytes = static_cast<const uint8_t*>(data.data());
            link.frameStream.insert(link.frameStream.end(), bytes, bytes + data.size());
            attempt->messageBuffer.clear();

            size_t consumed = 0;
            while(link.frameStream.size() - consumed >= proxywire::LengthSize) {
                const uint32_t length = proxywire::readU16(link.frameStream.data() + consumed);
                if(length < proxywire::HeaderSize) {
                    self->disconnect();
                    return;
                }
                if(link.frameStream.size() - consumed < length + proxywire::LengthSize)
                    break;
                ++self->m_packetsIn;
                self->m_bytesIn += proxywire::LengthSize;
                std::memcpy(self->m_body.data(), link.frameStream.data() + consumed + proxywire::LengthSize, length);
                consumed += length + proxywire::LengthSize;
                if(!self->processPacket(length) || self->m_state == Disconnected || self->isStale(*attempt))
                    return;
            }
            link.frameStream.erase(link.frameStream.begin(), link.frameStream.begin() + static_cast<std::ptrdiff_t>(consumed));
            self->startRead();
        };
        if(attempt->plain)
            attempt->plain->async_read(attempt->messageBuffer, std::move(onMessage));
        else
            attempt->secure->async_read(attempt->messageBuffer, std::move(onMessage));
        return;
    }

    asio::async_read(attempt->socket, asio::buffer(attempt->lengthField), [self = shared_from_this(), attempt](const error_code& ec, size_t) {
        if(self->isStale(*attempt))
            return;
        if(ec) {
            self->disconnect();
            return;
        }
        ++self->m_packetsIn;
        self->m_bytesIn += proxywire::LengthSize;
        const uint32_t length = proxywire::readU16(attempt->lengthField);
        if(length < proxywire::HeaderSize) {
            self->disconnect();
            return;
        }
        asio::async_read(attempt->socket, asio::buffer(self->m_body.data(), length), [self, attempt, length](const error_code& ec, size_t size) {
            if(self->isStale(*attempt))
                return;
            if(ec || size < proxywire::HeaderSize) {
                self->disconnect();
                return;
            }
            if(self->processPacket(length) && self->m_state != Disconnected)
                self->startRead();
        });
    });
}

bool Proxy::processPacket(uint32_t length)
{
    m_bytesIn += length;
    const proxywire::FrameHeader header = proxywire::readHeader(m_body.data());

    if(header.sessionId == proxywire::ControlSession) {
        // The measured ping is in place before the link shows as ready.
        m_ping = static_cast<int32_t>(elapsedMillis(m_stamp));
        m_pingPending = false;
        if(m_state == Connected)
            m_state = Ready;
        return true;
    }

    if(header.packetId == proxywire::ClosePacketId) {
        if(const SessionPtr session = Session::find(header.sessionId))
            session->disconnect(neterror::endOfFile());
        return true;
    }

    const uint32_t messageSize = proxywire::readU16(m_body.data() + proxywire::HeaderSize);
    if(length < proxywire::HeaderSize + proxywire::LengthSize + messageSize) {
        disconnect();
        return false;
    }
    const uint8_t* message = m_body.data() + proxywire::HeaderSize;
    auto data = std::make_shared<proxywire::Bytes>(message, message + proxywire::LengthSize + messageSize);
    if(const SessionPtr session = Session::find(header.sessionId))
        session->onPacket(header.packetId, header.thirdWord, data);
    return true;
}

void Proxy::ping()
{
    m_stamp = programNanos();
    m_pingPending = true;
    send(proxywire::pingFrame(proxywire::clientInstanceNumber(), static_cast<uint32_t>(m_ping.load())));
}

void Proxy::send(const proxywire::BytesPtr& frame)
{
    Link& link = *m_link;
    const bool idle = link.sendQueue.empty();
    link.sendQueue.push_back(frame);
    if(idle)
        writeFront();
}

void Proxy::writeFront()
{
    Link& link = *m_link;
    const proxywire::BytesPtr frame = link.sendQueue.front();
    auto onWritten = [self = shared_from_this(), attempt = link.attempt, frame](const error_code& ec, size_t written) {
        if(self->isStale(*attempt))
            return;
        if(ec) {
            self->disconnect();
            return;
        }
        ++self->m_packetsOut;
        self->m_bytesOut += static_cast<uint32_t>(written);
        Link& link = *self->m_link;
        link.sendQueue.pop_front();
        if(!link.sendQueue.empty())
            self->writeFront();
    };
    // Before the first attempt the frame waits; that attempt empties the queue.
    if(!link.attempt)
        return;
    Attempt& attempt = *link.attempt;
    if(attempt.plain)
        attempt.plain->async_write(asio::buffer(*frame), std::move(onWritten));
    else if(attempt.secure)
        attempt.secure->async_write(asio::buffer(*frame), std::move(onWritten));
    else
        asio::async_write(attempt.socket, asio::buffer(*frame), std::move(onWritten));
}

void Proxy::openSession(uint32_t sessionId, uint16_t port)
{
    send(proxywire::openSessionFrame(sessionId, port));
    ++m_sessionsOpened;
}

void Proxy::closeSession(uint32_t sessionId)
{
    send(proxywire::closeSessionFrame(sessionId));
    --m_sessionsOpened;
}

void Proxy::disconnect()
{
    // State and ping first: whoever sees the socket close (the relay, or a
    // thread woken by it) then reads the dropped link.
    m_ping = DroppedPing;
    m_state = Disconnected;
    Link& link = *m_link;
    link.frameStream.clear();
    if(link.attempt)
        link.attempt->close();
}

void Proxy::setResolvedAddress(const std::string& address)
{
    std::lock_guard lock(m_resolvedMutex);
    m_resolvedAddress = address;
}

std::string Proxy::getDebugInfo() const
{
    std::string resolved;
    {
        std::lock_guard lock(m_resolvedMutex);
        resolved = m_resolvedAddress;
    }
    const int32_t ping = m_ping;
    return stdext::format("P: %d RP: %d In: %u (%u)  Out: %u (%u) Conns: %u Sess: %u R: %s", m_priority + ping, ping, m_packetsIn.load(),
                          m_bytesIn.load(), m_packetsOut.load(), m_bytesOut.load(), m_connectionAttempts.load(), m_sessionsOpened.load(), resolved);
}
