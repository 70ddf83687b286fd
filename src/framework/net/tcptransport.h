#pragma once

#include "transport.h"

#include <framework/lua/declarations.h>

#include <string>

// A protocol's messages over a TCP connection: each frame is read as its
// size field, then its body.
class TcpTransport final : public Transport, public std::enable_shared_from_this<TcpTransport>
{
public:
    // owner is the protocol behind sink; pending operations hold it.
    TcpTransport(TransportSink& sink, LuaObject& owner);

    void connect(const std::string& host, uint16_t port);
    // Takes over a connection as it is, installing no callbacks on it.
    void adopt(const ConnectionPtr& connection);

    void send(const uint8_t* bytes, size_t size) override;
    void receive() override;
    void close() override;
    bool isConnected() const override;
    bool isConnecting() const override;
    int64_t idleMillis() const override;
    ConnectionPtr connection() const override { return m_connection; }

private:
    void noteReceived();

    TransportSink& m_sink;
    LuaObject& m_owner;
    ConnectionPtr m_connection;
    int64_t m_lastReceive = 0;
    bool m_closed = false;
};
