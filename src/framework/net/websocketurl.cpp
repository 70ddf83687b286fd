#include "websocketurl.h"

namespace websocketurl {

WebSocketUrl parse(const std::string& url)
{
    WebSocketUrl result;
    result.path = "/";
    const size_t schemeEnd = url.find("://");
    if(schemeEnd == std::string::npos) {
        result.host = url;
        result.port = "80";
        return result;
    }
    result.secure = url.compare(0, schemeEnd, "wss") == 0 && schemeEnd == 3;
    result.port = result.secure ? "443" : "80";

    const size_t authorityStart = schemeEnd + 3;
    const size_t slash = url.find('/', authorityStart);
    std::string authority;
    if(slash != std::string::npos) {
        result.path = url.substr(slash);
        authority = url.substr(authorityStart, slash - authorityStart);
    } else
        authority = url.substr(authorityStart);

    const size_t colon = authority.find(':');
    if(colon != std::string::npos) {
        result.host = authority.substr(0, colon);
        result.port = authority.substr(colon + 1);
    } else
        result.host = authority;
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
    const size_t schemeEnd = url.find("://");
    const size_t start = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const size_t slash = url.find('/', start);
    const size_t colon = url.find(':', start);
    const size_t authorityEnd = slash == std::string::npos ? url.size() : slash;
    if(colon != std::string::npos && colon < authorityEnd)
        return url.substr(0, colon + 1) + port + url.substr(authorityEnd);
    return url.substr(0, authorityEnd) + ":" + port + url.substr(authorityEnd);
}

} // namespace websocketurl
