#pragma once

#include "httpresult.h"
#include "socketconnector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

enum WebsocketCallbackType : int32_t {
    WEBSOCKET_OPEN = 0,
    WEBSOCKET_MESSAGE = 1,
    WEBSOCKET_ERROR = 2,
    WEBSOCKET_CLOSE = 3,
};

// One script WebSocket connection ("ws" or "wss") on the HTTP I/O thread. The
// callback sees OPEN once the handshake succeeds, each MESSAGE, at most one
// ERROR, then exactly one CLOSE. Messages are written one at a time from a queue.
class WebsocketSession
{
public:
    using Callback = std::function<void(WebsocketCallbackType type, const std::string& message)>;

    // With a connector, it makes the connection.
    static std::shared_ptr<WebsocketSession> create(boost::asio::io_context& context, const std::string& url,
                                                    const std::string& userAgent, int timeoutSeconds,
                                                    const HttpResultPtr& record, const Callback& callback,
                                                    const SocketConnector& connector = {});
    virtual ~WebsocketSession() = default;

    virtual void start() = 0;
    // Dropped once the session has closed; written after the handshake when sent before it.
    virtual void send(const std::string& message) = 0;
    virtual void close() = 0;
    virtual void on_error(const std::string& err, const std::string& details) = 0;
};
