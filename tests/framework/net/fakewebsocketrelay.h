#pragma once

#include "nettest.h"

#include <chrono>
#include <optional>
#include <string>

// A relay proxy on 127.0.0.1 that speaks WebSocket: it answers the opening
// handshake and exchanges binary messages (the client's arrive masked).
class FakeWebSocketRelay
{
public:
    uint16_t port() const { return m_peer.port(); }
    // Accepts a link and answers its handshake; gives the request's head.
    std::optional<std::string> acceptHandshake();
    std::optional<std::string> readMessage(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void sendMessage(const std::string& payload);
    bool linkClosed(std::chrono::milliseconds limit = std::chrono::seconds(5)) { return m_peer.waitClosed(limit); }

private:
    LoopbackPeer m_peer;
};
