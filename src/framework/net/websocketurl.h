#pragma once

#include <cstdint>
#include <string>

// The parts of a "ws://" or "wss://" address a WebSocket connection uses.
struct WebSocketUrl
{
    std::string host;
    std::string port;   // "443" over TLS and "80" otherwise when none is given
    std::string path;   // "/" when none is given
    bool secure = false; // the scheme is "wss" in any case
};

namespace websocketurl {

WebSocketUrl parse(const std::string& url);
// The Host value of the handshake: the port is left out when it is the
// default (80, and over TLS also 443).
std::string hostValue(const WebSocketUrl& url);
// The address a protocol opens for a game server address: its port is always
// replaced by 8080 when the game port is 7172, else by 8880.
std::string withGamePort(const std::string& url, uint16_t gamePort);

} // namespace websocketurl
