/*
 * Sets up verified TLS in two stages. makeContext fixes what all connections of a context share:
 * the protocol version, the trust store and chain verification. checkPeer then binds one
 * connection to the expected host and has to run before its handshake. OpenSSL keeps its errors in
 * a queue per thread, which lastError turns into text and empties.
 */
#include "tlsclient.h"

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace ssl = boost::asio::ssl;

namespace tlsclient {

std::shared_ptr<ssl::context> makeContext()
{
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_2_VERSION);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_compression | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3);

    boost::system::error_code ec;
    context->set_default_verify_paths(ec);
    if(ec) {
        const std::string detail = lastError();
        g_logger.error(stdext::format("TLS: the system's trusted certificates could not be loaded: %s", detail.empty() ? ec.message() : detail));
        return nullptr;
    }
    // A load that succeeds can still leave entries in the queue, and a later lastError would
    // report them as its own.
    ERR_clear_error();
    context->set_verify_mode(ssl::verify_peer);
    return context;
}

bool checkPeer(SSL* connection, const std::string& host, bool serverName)
{
    X509_VERIFY_PARAM* verify = SSL_get0_param(connection);
    X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    boost::system::error_code notAnAddress;
    boost::asio::ip::make_address(host, notAnAddress);
    // The parse serves as a test only: a literal IPv4 or IPv6 address gives no error and is
    // matched as an IP, while a host name sets the error and is matched as DNS text.
    const bool isAddress = !notAnAddress;
    const int set = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(verify, host.c_str()) : X509_VERIFY_PARAM_set1_host(verify, host.c_str(), host.size());
    if(set != 1)
        return false;
    if(serverName && !host.empty())
        return SSL_set_tlsext_host_name(connection, host.c_str()) == 1;
    return true;
}

std::string lastError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if(code == 0)
        return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

} // namespace tlsclient
