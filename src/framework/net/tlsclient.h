#pragma once

#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}
struct ssl_st;

// The TLS client set-up of every encrypted link (HTTP, WebSocket, relay proxy).
namespace tlsclient {

// What every caller reports when the system's trusted certificates cannot be loaded.
inline constexpr const char* TrustStoreUnavailable = "trust store unavailable";

// A client context limited to TLS 1.2, without compression, that trusts the
// system's root certificates and verifies the peer's chain. Null (after an
// error line in the log) when the trust store cannot be loaded.
std::shared_ptr<boost::asio::ssl::context> makeContext();

// Makes the handshake of one connection require a certificate that names
// host: an IP address is matched against the certificate's IP entries, any
// other text against its DNS names (no partial wildcards). With serverName
// a host that is not empty also goes out as the TLS server name (SNI).
// False when the TLS library refused the settings.
bool checkPeer(ssl_st* connection, const std::string& host, bool serverName);

// The text of the TLS library's last error (empty when there is none); clears the queue.
std::string lastError();

} // namespace tlsclient
