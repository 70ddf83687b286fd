/*
 * Builds the TLS client context for a given host and turns the library's error queue into text.
 */
#include <utility>

#include "httptls.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

#include <openssl/err.h>

namespace ssl = boost::asio::ssl;

std::shared_ptr<ssl::context> makeClientTlsContext(const std::string& host)
{
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_2_VERSION);

    boost::system::error_code ec;
    context->set_default_verify_paths(ec);
    // Loading the trust store can leave entries in the error queue; ec already holds the outcome,
    // so they are dropped lest a later lastTlsError() report them.
    ERR_clear_error();
    if(ec)
        return nullptr;
    context->set_verify_mode(ssl::verify_peer);
    context->set_verify_callback(ssl::host_name_verification(host));
    return context;
}

std::string lastTlsError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if(code == 0)
        return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}
