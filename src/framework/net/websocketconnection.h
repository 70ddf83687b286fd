#pragma once

#include "neterror.h"

#include <framework/lua/luaobject.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A WebSocket client over TCP or TLS ("wss"), driven by the program's I/O
// context. Each write leaves as one binary message; each read delivers one
// whole received message. Errors reach the error callback and close the
// connection; cancelled operations are never reported.
class WebSocketConnection : public LuaObject
{
public:
    using ConnectCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const NetError&)>;
    using ReadCallback = std::function<void(const uint8_t* bytes, uint32_t size)>;

    WebSocketConnection();
    ~WebSocketConnection() override;

    // The connect callback runs as a dispatcher event once the handshake is done.
    void connect(const std::string& url, ConnectCallback connectCallback);
    void setErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }
    // One-shot: the callback receives the next message (size 0 for an empty one).
    // Ignored when not connected or while a callback is pending.
    void read_some(ReadCallback callback);
    void write(const uint8_t* bytes, size_t size);
    void close();

    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }
    bool isReading() const { return static_cast<bool>(m_readCallback); }

private:
    struct Io;

    ConnectCallback m_connectCallback;
    ErrorCallback m_errorCallback;
    ReadCallback m_readCallback;
    std::unique_ptr<Io> m_io;
    bool m_connected = false;
    bool m_connecting = false;
};

using WebSocketConnectionPtr = stdext::shared_object_ptr<WebSocketConnection>;
