#pragma once

#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

// A client context limited to TLS 1.2 that trusts the system's root
// certificates and requires the peer's chain to verify and its certificate to
// match host. Null when the trust store cannot be loaded.
std::shared_ptr<boost::asio::ssl::context> makeClientTlsContext(const std::string& host);

// The text of the TLS library's last error (empty when there is none); clears the queue.
std::string lastTlsError();
