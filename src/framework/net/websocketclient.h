#pragma once

#include "neterror.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

// One WebSocket client link over TCP, or TLS when secure, on an I/O context:
// resolve (the first address only), connect, TLS with the peer checks, the
// handshake, ordered writes of whole messages, message reads, and the close
// frame with a bounded wait for the answer. Events run on the context's
// thread; none comes after close(), abort() or the first failure, which ends
// the link. Each connect attempt uses a new client.
class WebSocketClient
{
public:
    // TrustStore: the trusted certificates could not be loaded; TlsSetup: the
    // peer check or server name was refused; Tls: the TLS handshake failed.
    enum class Step { Resolve, Connect, TrustStore, TlsSetup, Tls, Handshake, Read, Write, Timeout };

    struct Failure
    {
        Step step = Step::Connect;
        NetError error;
        // The library's own text of the error.
        std::string detail;
        // The peer closed the WebSocket (a read), with this close code.
        bool peerClosed = false;
        int closeCode = 0;
    };

    struct Options
    {
        bool secure = false;
        // Send the host as the TLS server name.
        bool serverName = true;
        // Messages leave as text, else as binary.
        bool text = false;
        // Zero durations mean no limit.
        // Resolve, connect, TLS and handshake together.
        std::chrono::milliseconds connectTimeout{0};
        // The WebSocket layer's own limits; idle with keep-alive pings.
        std::chrono::milliseconds handshakeTimeout{0};
        std::chrono::milliseconds idleTimeout{0};
        // Since the connect or the last received message.
        std::chrono::milliseconds activityTimeout{0};
        // How long a close waits for the peer's answer to its close frame.
        std::chrono::milliseconds closeWait{1000};
        // Buffer sizes of the socket, set with no-delay and keep-alive; 0 leaves the socket as it is.
        int socketBufferSize = 0;
    };

    struct Events
    {
        std::function<void()> opened;
        std::function<void(const uint8_t* bytes, size_t size)> message;
        std::function<void(size_t size)> written;
        std::function<void(const Failure& failure)> failed;
    };

    static std::shared_ptr<WebSocketClient> create(boost::asio::io_context& context, const Options& options, Events events);
    virtual ~WebSocketClient() = default;

    // host is resolved and is the name the certificate must carry; hostValue
    // is the handshake's Host value and target its request target.
    virtual void connect(const std::string& host, const std::string& port, const std::string& hostValue, const std::string& target) = 0;
    // The same over a TCP socket that is already connected (its native handle, taken over).
    virtual void connectOver(int nativeSocket, bool ipv6, const std::string& host, const std::string& hostValue, const std::string& target) = 0;
    // Reads the next message; one read at a time.
    virtual void read() = 0;
    // Queued until the handshake is done; messages leave one at a time in call order.
    virtual void write(std::shared_ptr<const std::vector<uint8_t>> message) = 0;
    // Sends the close frame when the handshake is done, else stops at once.
    virtual void close() = 0;
    // Drops the socket without a close frame.
    virtual void abort() = 0;
    // The handshake is done and the link has not ended.
    virtual bool isOpen() const = 0;
};
