#pragma once

#include "transport.h"
#include "websocketconnection.h"

#include <framework/lua/declarations.h>

#include <string>
#include <vector>

// A protocol's messages over a WebSocket. WebSocket messages cut the byte
// stream anywhere: they are buffered and the frames are read from the buffer.
class WebSocketTransport final : public Transport, public std::enable_shared_from_this<WebSocketTransport>
{
public:
    // owner is the protocol behind sink; pending operations hold it.
    WebSocketTransport(TransportSink& sink, LuaObject& owner);

    void connect(const std::string& url);

    void send(const uint8_t* bytes, size_t size) override;
    void receive() override;
    void close() override;
    bool isConnected() const override { return m_webSocket && m_webSocket->isConnected(); }
    bool isConnecting() const override { return m_webSocket && m_webSocket->isConnecting(); }
    int64_t idleMillis() const override;
    const char* name() const override { return "websocket"; }

private:
    void receiveHeader();
    void receiveBody(uint32_t size);
    // False when the WebSocket has gone: the read chain then ends.
    bool append(const uint8_t* bytes, uint32_t size);
    void clearBuffer();

    TransportSink& m_sink;
    LuaObject& m_owner;
    WebSocketConnectionPtr m_webSocket;
    std::vector<uint8_t> m_buffer;
    size_t m_offset = 0;
    bool m_delivering = false;
    int64_t m_lastReceive = 0;
};
