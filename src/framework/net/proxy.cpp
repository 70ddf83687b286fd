/*
 * Runs a relay link as a state machine driven by a repeating tick: check connects a dropped link,
 * enforces the timeouts and sends pings, and every failure just sets the state back for a later
 * tick to pick up. Each connect makes a fresh Attempt, and completions compare themselves with the
 * current one before touching shared state. Incoming frames, read from TCP or split out of
 * WebSocket messages, end up in one body buffer that processPacket decodes. Outgoing frames pass
 * through one queue whose front is the frame in flight. The state, stamp, queue and buffers have
 * no lock, so this work has to stay on the I/O thread.
 */
#include <utility>

#include "proxy.h"
#include "proxyio.h"
#include "proxysession.h"
#include "websocketclient.h"

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <deque>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Timeouts and pings are only noticed on a tick, so they can act up to about half a second late.
constexpr auto checkInterval = std::chrono::milliseconds(500);
// Limits both a connect step and an unanswered ping, each measured from m_stamp.
constexpr int64_t linkTimeoutMillis = 120000;
constexpr int64_t pingIntervalMillis = 5000;
constexpr auto handshakeTimeout = std::chrono::seconds(30);
constexpr int socketBufferSize = 65536;

int64_t elapsedMillis(int64_t since) { return (programNanos() - since) / 1000000; }

} // namespace

// One connection attempt: its resolver, its socket and, on a WebSocket link,
// the WebSocket client that takes the socket over once it is connected.
// Every pending operation holds the attempt, so nothing it uses goes away
// under it; an attempt that is no longer the link's current one is stale and
// its completions do nothing.
struct Proxy::Attempt
{
    explicit Attempt(asio::io_context& context) : resolver(context), socket(context) {}
    ~Attempt() { close(); }

    tcp::resolver resolver;
    tcp::socket socket;
    std::shared_ptr<WebSocketClient> webSocket;
    // Kept in the attempt because the pending read writes here, and its handler keeps the attempt
    // alive.
    uint8_t lengthField[2] = {0, 0};

    // No close frame, no TLS shutdown.
    void close()
    {
        error_code ignored;
        socket.close(ignored);
        if(webSocket)
            webSocket->abort();
    }
};

// What outlasts a single attempt: the tick timer, the queue and the parsed address stay while
// attempts are replaced.
struct Proxy::Link
{
    explicit Link(asio::io_context& context) : context(context), checkTimer(context) {}

    asio::io_context& context;
    ProxyTimer checkTimer;
    std::shared_ptr<Attempt> attempt;
    // WebSocket bytes that do not yet make a whole frame; raw TCP reads exact lengths and leaves
    // this empty.
    proxywire::Bytes frameStream;
    // The front stays queued until its write completes, so a non-empty queue means a write is
    // running or waiting for the link.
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
    // The set holds strong references, so a started proxy lives at least until terminate erases
    // it.
    static std::set<ProxyPtr> proxies;
    return proxies;
}

void Proxy::start()
{
    // Posting keeps the set and the link on the I/O thread whichever thread calls. The state
    // starts as Disconnected, so this first check connects at once.
    m_io.post([self = shared_from_this()] {
        liveProxies().insert(self);
        self->check(false);
    });
}

void Proxy::terminate()
{
    // Only the first call goes on. The flag is raised before the post, so completions that run in
    // between already count as stale.
    if(m_terminated.exchange(true))
        return;
    m_io.post([self = shared_from_this()] {
        liveProxies().erase(self);
        // Must precede the move below: disconnect closes the socket through m_link->attempt, which
        // is empty afterwards.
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
    // Returning before the wait at the end is what stops the tick for good.
    if(cancelled || m_terminated)
        return;
    // The stamp is the start of the current connect step while connecting, and the time of the
    // last ping afterwards.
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
        // One ping is outstanding at a time. In Connected the first ping is already pending, so
        // regular pings need Ready and run from send to send: one sent at 0 ms is followed by the
        // next on the first tick at or after 5000 ms.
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
    // Frames meant for the old link are dropped. A leftover would also block sending, because send
    // starts a write only when it finds the queue empty.
    link.sendQueue.clear();
    // Half a frame from the old link would shift every frame boundary of the new one.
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
    // For raw TCP the service name only satisfies the resolver; its port is overwritten with
    // m_port below.
    const std::string service = link.isWebSocket() ? link.webSocket.port : "http";
    attempt->resolver.async_resolve(name, service, [self = shared_from_this(), attempt, name](const error_code& ec, const tcp::resolver::results_type& results) {
        if(self->isStale(*attempt))
            return;
        const Link& link = *self->m_link;
        tcp::endpoint endpoint;
        if(!ec && !results.empty()) {
            // Only the first address is tried; a failure waits for the next attempt, which
            // resolves again.
            endpoint = results.begin()->endpoint();
            if(!link.isWebSocket())
                endpoint.port(self->m_port);
        } else {
            // When resolving fails, a host that is itself an IPv4 literal can still be used.
            error_code parseError;
            const asio::ip::address_v4 address = asio::ip::make_address_v4(name, parseError);
            if(parseError) {
                self->failAttempt(*attempt);
                return;
            }
            uint16_t port = self->m_port;
            if(link.isWebSocket()) {
                const std::string& text = link.webSocket.port;
                char* end = nullptr;
                const long number = std::strtol(text.c_str(), &end, 10);
                // The whole text must be a number in range, otherwise m_port stays: "8080" gives
                // 8080, while "80x" stops at the x and "70000" is too large.
                if(!text.empty() && *end == '\0' && number >= 1 && number <= 65535)
                    port = static_cast<uint16_t>(number);
            }
            endpoint = tcp::endpoint(address, port);
        }
        self->setResolvedAddress(endpoint.address().to_string());

        // Restarts the timeout, so resolving and connecting get 120 seconds each.
        self->m_stamp = programNanos();
        error_code openError;
        attempt->socket.open(endpoint.protocol(), openError);
        if(openError) {
            asio::post(self->m_link->context, [self, attempt] { self->failAttempt(*attempt); });
            return;
        }
        attempt->socket.async_connect(endpoint, [self, attempt](const error_code& ec) {
            // Checked before the error: closing an old socket completes its connect with an error,
            // which must not count against the newer attempt.
            if(self->isStale(*attempt))
                return;
            if(ec) {
                self->failAttempt(*attempt);
                return;
            }
            // The link works without these options, so errors are ignored. Without no_delay, small
            // frames such as pings could be held back and inflate the measured time.
            error_code ignored;
            attempt->socket.set_option(tcp::no_delay(true), ignored);
            attempt->socket.set_option(asio::socket_base::send_buffer_size(socketBufferSize), ignored);
            attempt->socket.set_option(asio::socket_base::receive_buffer_size(socketBufferSize), ignored);
            if(!self->m_link->isWebSocket()) {
                // Connected means the transport is up but not yet measured; the answer to the ping
                // sent here raises it to Ready.
                self->m_state = Connected;
                self->startRead();
                self->ping();
                return;
            }
            // The state stays Connecting until the opened event, so the tick's connect timeout
            // covers the handshake too.
            self->startWebSocket(attempt);
        });
    });
}

// A dropped link's attempt stays current until the next tick replaces it;
// what its operations still deliver (a pong read before the drop) is ignored.
bool Proxy::isStale(const Attempt& attempt) const { return m_terminated || m_state == Disconnected || m_link->attempt.get() != &attempt; }

// Every failed step ends here and waits for the next tick: a dead proxy is
// tried at most twice a second.
void Proxy::failAttempt(const Attempt& attempt)
{
    // Unlike disconnect, this leaves the ping value alone and the socket open; the next connect
    // closes it.
    if(!isStale(attempt))
        m_state = Disconnected;
}

void Proxy::startWebSocket(const std::shared_ptr<Attempt>& attempt)
{
    const Link& link = *m_link;
    WebSocketClient::Options options;
    options.secure = link.webSocket.secure;
    options.serverName = false;
    options.handshakeTimeout = handshakeTimeout;

    // The client reports nothing once the attempt has aborted it.
    const std::weak_ptr<Proxy> weakSelf = weak_from_this();
    // The attempt owns the WebSocket client, which holds these callbacks, so strong captures would
    // form a cycle that keeps them all alive.
    const std::weak_ptr<Attempt> weakAttempt = attempt;
    // Gives strong references for the length of one callback, or an empty pair when the proxy or
    // attempt is gone or stale.
    auto current = [weakSelf, weakAttempt]() -> std::pair<ProxyPtr, std::shared_ptr<Attempt>> {
        ProxyPtr self = weakSelf.lock();
        std::shared_ptr<Attempt> attempt = weakAttempt.lock();
        if(!self || !attempt || self->isStale(*attempt))
            return {};
        return {self, attempt};
    };
    WebSocketClient::Events events;
    events.opened = [current] {
        if(const auto [self, attempt] = current(); self) {
            self->m_state = Connected;
            self->startRead();
            self->ping();
        }
    };
    events.message = [current](const uint8_t* bytes, size_t size) {
        if(const auto [self, attempt] = current(); self)
            self->onWebSocketMessage(*attempt, bytes, size);
    };
    events.written = [current](size_t size) {
        if(const auto [self, attempt] = current(); self)
            self->onWritten(size);
    };
    events.failed = [current](const WebSocketClient::Failure&) {
        const auto [self, attempt] = current();
        if(!self)
            return;
        // A failed connect chain waits for the tick; a broken link drops.
        if(self->m_state == Connecting)
            self->failAttempt(*attempt);
        else
            self->disconnect();
    };

    error_code socketError;
    // The address family is read before the release, since the socket object no longer has a
    // descriptor afterwards.
    const bool ipv6 = attempt->socket.local_endpoint(socketError).protocol() == tcp::v6();
    const int nativeSocket = socketError ? -1 : attempt->socket.release(socketError);
    if(socketError) {
        failAttempt(*attempt);
        return;
    }
    attempt->webSocket = WebSocketClient::create(link.context, options, std::move(events));
    attempt->webSocket->connectOver(nativeSocket, ipv6, link.webSocket.host, link.webSocket.host + ":" + link.webSocket.port, link.webSocket.path);
    // Frames queued meanwhile leave once the handshake is done.
    if(!link.sendQueue.empty())
        writeFront();
}

// Message boundaries need not match frame boundaries: if 22 of 27 buffered bytes are consumed, the
// last 5 wait for the next message.
void Proxy::onWebSocketMessage(const Attempt& attempt, const uint8_t* bytes, size_t size)
{
    Link& link = *m_link;
    link.frameStream.insert(link.frameStream.end(), bytes, bytes + size);
    const proxywire::SplitResult result = proxywire::splitFrames(link.frameStream.data(), link.frameStream.size(), [&](const uint8_t* body, uint32_t length) {
        ++m_packetsIn;
        // Counts the length field only; processPacket adds the body.
        m_bytesIn += proxywire::LengthSize;
        std::memcpy(m_body.data(), body, length);
        // Handling a packet can drop the link, and disconnect clears frameStream, the buffer being
        // walked here, so the walk must stop.
        return processPacket(length) && m_state != Disconnected && !isStale(attempt);
    });
    if(result.end == proxywire::SplitEnd::BadLength) {
        disconnect();
        return;
    }
    // No erase here: the stream may already be cleared, and the consumed count would no longer fit
    // it.
    if(result.end == proxywire::SplitEnd::Stopped)
        return;
    link.frameStream.erase(link.frameStream.begin(), link.frameStream.begin() + static_cast<std::ptrdiff_t>(result.consumed));
    startRead();
}

void Proxy::startRead()
{
    const std::shared_ptr<Attempt> attempt = m_link->attempt;

    if(attempt->webSocket) {
        attempt->webSocket->read();
        return;
    }

    // Two chained reads per frame, first the length field and then exactly that many body bytes.
    // The next frame is read only after this one is processed, because all share m_body.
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
        // A body too short for its header means the stream position can no longer be relied on, so
        // the link is dropped instead of resynchronised.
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

// Returns false only for a message that overruns its frame. A packet for an unknown session is
// dropped and the link goes on.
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
    // The inner size must fit the frame: a message of 100 bytes needs at least HeaderSize +
    // LengthSize + 100. Extra bytes after it are accepted and left out of the copy.
    if(length < proxywire::HeaderSize + proxywire::LengthSize + messageSize) {
        disconnect();
        return false;
    }
    const uint8_t* message = m_body.data() + proxywire::HeaderSize;
    // Copied because the next read reuses m_body. The copy starts with the size field, the form
    // Protocol::onProxyPacket takes.
    auto data = std::make_shared<proxywire::Bytes>(message, message + proxywire::LengthSize + messageSize);
    if(const SessionPtr session = Session::find(header.sessionId))
        session->onPacket(header.packetId, header.thirdWord, data);
    return true;
}

void Proxy::ping()
{
    // Stamped when queued, so the measured ping includes time spent behind earlier frames.
    m_stamp = programNanos();
    m_pingPending = true;
    // Carries the previous measurement, which is DroppedPing on the first ping after a drop.
    send(proxywire::pingFrame(proxywire::clientInstanceNumber(), static_cast<uint32_t>(m_ping.load())));
}

void Proxy::send(const proxywire::BytesPtr& frame)
{
    Link& link = *m_link;
    // Only an empty queue starts a write; otherwise onWritten reaches this frame in turn.
    // Overlapping async_write calls on one socket could interleave their bytes.
    const bool idle = link.sendQueue.empty();
    link.sendQueue.push_back(frame);
    if(idle)
        writeFront();
}

void Proxy::writeFront()
{
    Link& link = *m_link;
    // Before the first attempt the frame waits; that attempt empties the queue.
    if(!link.attempt)
        return;
    Attempt& attempt = *link.attempt;
    const proxywire::BytesPtr frame = link.sendQueue.front();
    if(link.isWebSocket()) {
        // Until the socket is connected the frame waits for the WebSocket client.
        if(attempt.webSocket)
            attempt.webSocket->write(frame);
        return;
    }
    // The handler holds the frame as well, since a reconnect may clear the queue while the write
    // is still pending.
    asio::async_write(attempt.socket, asio::buffer(*frame), [self = shared_from_this(), attempt = link.attempt, frame](const error_code& ec, size_t written) {
        if(self->isStale(*attempt))
            return;
        if(ec) {
            self->disconnect();
            return;
        }
        self->onWritten(written);
    });
}

void Proxy::onWritten(size_t written)
{
    ++m_packetsOut;
    m_bytesOut += static_cast<uint32_t>(written);
    Link& link = *m_link;
    // The front is still the frame just written: stale completions never get here, and only
    // connect clears the queue.
    link.sendQueue.pop_front();
    if(!link.sendQueue.empty())
        writeFront();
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

// Leaves the queue and the timer alone: the next tick finds Disconnected and connect resets the
// rest. Calling it on a dropped link changes nothing further.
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
    // The string is written on the I/O thread, while getDebugInfo may read it from another.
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
    // Read once so both figures agree: priority 10 and ping 45 show as "P: 55 RP: 45".
    const int32_t ping = m_ping;
    return stdext::format("P: %d RP: %d In: %u (%u)  Out: %u (%u) Conns: %u Sess: %u R: %s", m_priority + ping, ping, m_packetsIn.load(),
                          m_bytesIn.load(), m_packetsOut.load(), m_bytesOut.load(), m_connectionAttempts.load(), m_sessionsOpened.load(), resolved);
}
