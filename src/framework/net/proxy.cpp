#include <utility>

#include "proxy.h"
#include "proxyio.h"
#include "proxysession.h"

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <boost/asio/connect.hpp>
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

struct Proxy::Link
{
    using PlainStream = websocket::stream<tcp::socket&>;
    using SecureStream = websocket::stream<ssl::stream<tcp::socket&>>;

    explicit Link(asio::io_context& context) : context(context), checkTimer(context), socket(context), tls(makeTlsContext()) {}

    asio::io_context& context;
    ProxyTimer checkTimer;
    tcp::socket socket;
    std::unique_ptr<tcp::resolver> resolver;
    std::shared_ptr<ssl::context> tls;
    std::unique_ptr<PlainStream> plain;
    std::unique_ptr<SecureStream> secure;
    boost::beast::flat_buffer messageBuffer;
    proxywire::Bytes frameStream;
    std::deque<proxywire::BytesPtr> sendQueue;
    proxywire::WebSocketAddress webSocket;
    uint8_t lengthField[2] = {0, 0};
    // Completions of an earlier attempt carry an older generation and do nothing.
    uint32_t generation = 0;

    bool isWebSocket() const { return webSocket.valid; }

    void releaseStreams()
    {
        error_code ignored;
        if(plain)
            plain->next_layer().close(ignored);
        if(secure)
            secure->next_layer().next_layer().close(ignored);
        plain.reset();
        secure.reset();
    }

    template<class Stream>
    void configure(Stream& stream)
    {
        stream.binary(true);
        stream.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
    }

    template<class Handler>
    void readMessage(Handler&& handler)
    {
        if(plain)
            plain->async_read(messageBuffer, std::forward<Handler>(handler));
        else
            secure->async_read(messageBuffer, std::forward<Handler>(handler));
    }

    template<class Handler>
    void writeMessage(const proxywire::Bytes& frame, Handler&& handler)
    {
        if(plain)
            plain->async_write(asio::buffer(frame), std::forward<Handler>(handler));
        else if(secure)
            secure->async_write(asio::buffer(frame), std::forward<Handler>(handler));
        else
            asio::async_write(socket, asio::buffer(frame), std::forward<Handler>(handler));
    }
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
        if(self->m_link->resolver)
            self->m_link->resolver->cancel();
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
    link.messageBuffer.clear();
    link.releaseStreams();

    m_pingPending = false;
    m_state = Connecting;
    m_stamp = programNanos();
    ++m_connectionAttempts;
    m_sessionsOpened = 0;
    const uint32_t generation = ++link.generation;

    link.resolver = std::make_unique<tcp::resolver>(link.context);
    const std::string name = link.isWebSocket() ? link.webSocket.host : m_host;
    const std::string service = link.isWebSocket() ? link.webSocket.port : "http";
    link.resolver->async_resolve(name, service, [self = shared_from_this(), name, generation](const error_code& ec, const tcp::resolver::results_type& results) {
        Link& link = *self->m_link;
        if(self->m_terminated || generation != link.generation)
            return;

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

        link.socket = tcp::socket(link.context);
        self->m_stamp = programNanos();
        error_code openError;
        link.socket.open(endpoint.protocol(), openError);
        if(openError) {
            asio::post(link.context, [self, openError, generation] {
                if(generation == self->m_link->generation)
                    self->m_state = Disconnected;
            });
            return;
        }
        link.socket.async_connect(endpoint, [self, generation](const error_code& ec) {
            Link& link = *self->m_link;
            if(self->m_terminated || generation != link.generation)
                return;
            if(ec) {
                self->m_state = Disconnected;
                return;
            }
            error_code ignored;
            link.socket.set_option(tcp::no_delay(true), ignored);
            link.socket.set_option(asio::socket_base::send_buffer_size(socketBufferSize), ignored);
            link.socket.set_option(asio::socket_base::receive_buffer_size(socketBufferSize), ignored);
            if(!link.isWebSocket()) {
                self->m_state = Connected;
                self->startRead();
                self->ping();
                return;
            }
            self->startWebSocket(generation);
        });
    });
}

void Proxy::startWebSocket(uint32_t generation)
{
    Link& link = *m_link;
    const std::string hostValue = link.webSocket.host + ":" + link.webSocket.port;
    auto onHandshake = [self = shared_from_this(), generation](const error_code& ec) {
        if(self->m_terminated || generation != self->m_link->generation)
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
        link.plain = std::make_unique<Link::PlainStream>(link.socket);
        link.configure(*link.plain);
        link.plain->async_handshake(hostValue, link.webSocket.path, std::move(onHandshake));
        return;
    }

    link.secure = std::make_unique<Link::SecureStream>(link.socket, *link.tls);
    link.configure(*link.secure);
    link.secure->next_layer().set_verify_callback(ssl::host_name_verification(link.webSocket.host));
    link.secure->next_layer().async_handshake(ssl::stream_base::client, [self = shared_from_this(), generation, hostValue, onHandshake](const error_code& ec) mutable {
        Link& link = *self->m_link;
        if(self->m_terminated || generation != link.generation || !link.secure)
            return;
        if(ec) {
            self->m_state = Disconnected;
            return;
        }
        link.secure->async_handshake(hostValue, link.webSocket.path, std::move(onHandshake));
    });
}

void Proxy::startRead()
{
    Link& link = *m_link;
    const uint32_t generation = link.generation;
    auto stale = [this, generation] { return m_terminated || generation != m_link->generation; };

    if(link.isWebSocket()) {
        link.readMessage([self = shared_from_this(), stale](const error_code& ec, size_t) {
            if(stale())
                return;
            Link& link = *self->m_link;
            if(ec) {
                self->disconnect();
                return;
            }
            const auto data = link.messageBuffer.data();
            const auto* bytes = static_cast<const uint8_t*>(data.data());
            link.frameStream.insert(link.frameStream.end(), bytes, bytes + data.size());
            link.messageBuffer.clear();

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
                if(!self->processPacket(length) || self->m_state == Disconnected || self->m_terminated)
                    return;
            }
            link.frameStream.erase(link.frameStream.begin(), link.frameStream.begin() + static_cast<std::ptrdiff_t>(consumed));
            self->startRead();
        });
        return;
    }

    asio::async_read(link.socket, asio::buffer(link.lengthField), [self = shared_from_this(), stale](const error_code& ec, size_t) {
        if(stale())
            return;
        if(ec) {
            self->disconnect();
            return;
        }
        ++self->m_packetsIn;
        self->m_bytesIn += proxywire::LengthSize;
        const uint32_t length = proxywire::readU16(self->m_link->lengthField);
        if(length < proxywire::HeaderSize) {
            self->disconnect();
            return;
        }
        asio::async_read(self->m_link->socket, asio::buffer(self->m_body.data(), length), [self, stale, length](const error_code& ec, size_t size) {
            if(stale())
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
        if(m_state == Connected)
            m_state = Ready;
        m_pingPending = false;
        m_ping = static_cast<int32_t>(elapsedMillis(m_stamp));
        return true;
    }

    if(header.packetId == proxywire::ClosePacketId) {
        if(const SessionPtr session = Session::find(header.sessionId))
            session->disconnect(Session::endOfFile());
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
    const uint32_t generation = link.generation;
    link.writeMessage(*link.sendQueue.front(), [self = shared_from_this(), generation](const error_code& ec, size_t written) {
        Link& link = *self->m_link;
        if(self->m_terminated || generation != link.generation)
            return;
        if(ec) {
            self->disconnect();
            return;
        }
        ++self->m_packetsOut;
        self->m_bytesOut += static_cast<uint32_t>(written);
        link.sendQueue.pop_front();
        if(!link.sendQueue.empty())
            self->writeFront();
    });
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
    Link& link = *m_link;
    link.releaseStreams();
    error_code ignored;
    link.socket.close(ignored);
    link.frameStream.clear();
    link.messageBuffer.clear();
    m_state = Disconnected;
    m_ping = DroppedPing;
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
