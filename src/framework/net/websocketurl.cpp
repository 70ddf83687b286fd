/*
 * Splits WebSocket addresses into the parts a connection needs and builds the Host value and the
 * game server's address from them.
 */
#include "websocketurl.h"

#include <framework/stdext/uri.h>

namespace websocketurl {

WebSocketUrl parse(const std::string& url)
{
    WebSocketUrl result;
    result.path = "/";
    const stdext::UrlPieces pieces = stdext::splitUrl(url, "/");
    if(!pieces.hasScheme) {
        // Without a scheme the whole text is taken as the host, even if it holds a colon or a
        // slash.
        result.host = url;
        result.port = "80";
        return result;
    }
    // The scheme is compared in lower case: "WSS://" is encrypted as well.
    result.secure = pieces.scheme == "wss";
    result.port = result.secure ? "443" : "80";
    if(!pieces.rest.empty())
        result.path = pieces.rest;

    const size_t colon = pieces.authority.find(':');
    result.host = pieces.authority.substr(0, colon);
    if(colon != std::string_view::npos)
        result.port = pieces.authority.substr(colon + 1);
    return result;
}

std::string hostValue(const WebSocketUrl& url)
{
    const bool defaultPort = url.port.empty() || url.port == "80" || (url.secure && url.port == "443");
    return defaultPort ? url.host : url.host + ":" + url.port;
}

std::string withGamePort(const std::string& url, uint16_t gamePort)
{
    const std::string port = gamePort == 7172 ? "8080" : "8880";
    const stdext::UrlPieces pieces = stdext::splitUrl(url, "/");
    const std::string_view prefix = pieces.hasScheme ? std::string_view(url).substr(0, pieces.schemeText.size() + 3) : std::string_view();
    const std::string_view host = pieces.authority.substr(0, pieces.authority.find(':'));
    return std::string(prefix) + std::string(host) + ":" + port + std::string(pieces.rest);
}

} // namespace websocketurl
