#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Gives a session a connected stream socket to host:port in place of
// resolving and connecting: its native handle, taken over, or -1 when no
// connection can be made.
using SocketConnector = std::function<int(const std::string& host, uint16_t port)>;
