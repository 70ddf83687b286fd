#pragma once

#include "transport.h"

#include <framework/lua/declarations.h>

#include <atomic>

// A protocol's messages over a session of the relay proxies (g_proxy). Each
// delivered packet is one whole frame; the session's callbacks come from the
// proxy I/O thread. Counts as connected until the protocol disconnects.
class RelayTransport final : public Transport, public std::enable_shared_from_this<RelayTransport>
{
public:
    // owner is the protocol behind sink; the session's callbacks hold it.
    RelayTransport(TransportSink& sink, LuaObject& owner);

    void open(uint16_t port);

    void send(const uint8_t* bytes, size_t size) override;
    void receive() override {}
    void close() override;
    bool isConnected() const override { return !m_sink.isDisconnected(); }
    bool isConnecting() const override { return false; }
    int64_t idleMillis() const override;

    // Relay data frames carry a 16-bit message size; a 4-byte size field cannot pass.
    static NetError bigPacketsRefused();

private:
    TransportSink& m_sink;
    LuaObject& m_owner;
    uint32_t m_sessionId = 0;
    std::atomic<int64_t> m_lastReceive{0};
};
