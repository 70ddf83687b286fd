#pragma once

#include "httpresult.h"
#include "socketconnector.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

// The HTTPS endpoint of the translation service: its answers are limited to
// 16 KiB and it may not redirect.
inline constexpr std::string_view translationServiceEndpoint = "https://translate.veldagame.net/v1/translate";

// One HTTP or HTTPS request of an Http operation, run on the HTTP I/O thread:
// resolve, connect, TLS for "https" URLs, send, read the header and the body,
// follow a redirect in a new session. Every outcome lands in the record; the
// completion callback runs once per progress step and once at the end.
class HttpSession
{
public:
    using CompletionCallback = std::function<void(const HttpResultPtr& record)>;

    // Nothing starts until start(). With a connector, it makes the connections
    // of the request and of its redirects.
    static std::shared_ptr<HttpSession> create(boost::asio::io_context& context, const std::string& url,
                                               const std::string& userAgent, int timeoutSeconds, bool isJson,
                                               const HttpResultPtr& record, const CompletionCallback& callback,
                                               const SocketConnector& connector = {});
    virtual ~HttpSession() = default;

    virtual void start() = 0;
    // Ends the request: the record gets "err (details)" unless it has finished already.
    virtual void on_error(const std::string& err, const std::string& details) = 0;
};
