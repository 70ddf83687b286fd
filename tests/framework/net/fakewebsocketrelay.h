#pragma once

#include "nettest.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// The server side of a WebSocket over some byte stream: it answers the opening
// handshake and exchanges binary messages (the client's arrive masked).
struct WebSocketServerSide
{
    // Exactly size bytes, or fewer when the stream ended or the time ran out.
    std::function<std::string(size_t size, std::chrono::milliseconds limit)> receive;
    std::function<void(const std::string& bytes)> send;

    // Answers the handshake; gives the request's head.
    std::optional<std::string> handshake();
    std::optional<std::string> readMessage(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void sendMessage(const std::string& payload);
};

// A relay proxy on 127.0.0.1 that speaks WebSocket over plain TCP.
class FakeWebSocketRelay
{
public:
    FakeWebSocketRelay();
    uint16_t port() const { return m_peer.port(); }
    // Accepts a link and answers its handshake; gives the request's head.
    std::optional<std::string> acceptHandshake();
    std::optional<std::string> readMessage(std::chrono::milliseconds limit = std::chrono::seconds(5)) { return m_side.readMessage(limit); }
    void sendMessage(const std::string& payload) { m_side.sendMessage(payload); }
    bool linkClosed(std::chrono::milliseconds limit = std::chrono::seconds(5)) { return m_peer.waitClosed(limit); }

private:
    LoopbackPeer m_peer;
    WebSocketServerSide m_side;
};
