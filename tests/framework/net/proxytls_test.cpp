/*
 * Checks that a wss link comes up only when the relay's certificate can be verified against the
 * configured trusted root. Each test writes a self-signed certificate to a PEM file, has a relay
 * thread present it, and points SSL_CERT_FILE either at that certificate or at an unrelated one
 * before the proxy starts. The tests drive the client by pumping, while the relay runs on its own
 * thread and reports progress through atomic counters. Those counters separate a completed TLS
 * handshake from an answered relay ping, so a refusal can be placed before either.
 */
#include "fakerelay.h"
#include "fakewebsocketrelay.h"
#include "linkfixture.h"
#include "nettest.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A self-signed certificate for 127.0.0.1 and its key, made by the test.
struct TestCertificate
{
    explicit TestCertificate(long serial)
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        // The stored version is zero-based, so 2 means X.509 v3, which the extensions added below
        // require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        // Offsets are in seconds from now: valid from one hour ago until 24 hours ahead, so a
        // slight clock difference does not matter.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        // Issuer equals subject, so the certificate can act as its own root when a client is told
        // to trust it.
        X509_set_issuer_name(cert, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        for(const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // Signing comes last because the signature covers every field and extension set above; a
        // later change would invalidate it.
        X509_sign(cert, key, EVP_sha256());

        // The process id keeps parallel test runs apart, and the serial separates two certificates
        // alive in one test.
        path = (std::filesystem::temp_directory_path() / ("proxytls-" + std::to_string(::getpid()) + "-" + std::to_string(serial) + ".pem")).string();
        FILE* file = std::fopen(path.c_str(), "w");
        PEM_write_X509(file, cert);
        std::fclose(file);
    }
    ~TestCertificate()
    {
        std::filesystem::remove(path);
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string path;
};

// A WebSocket relay over TLS on 127.0.0.1, served from its own thread: every
// link gets the TLS and WebSocket handshakes and its first ping answered.
class TlsWebSocketRelay
{
public:
    explicit TlsWebSocketRelay(const TestCertificate& certificate) : m_context(SSL_CTX_new(TLS_server_method()))
    {
        // The client drops links whose certificate it refuses; writing to them must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        SSL_CTX_use_certificate(m_context, certificate.cert);
        SSL_CTX_use_PrivateKey(m_context, certificate.key);
        m_listener = listenOnLoopback(m_port);
        // Started last, since serve() uses the context and the listener without a lock.
        m_thread = std::thread([this] { serve(); });
    }
    ~TlsWebSocketRelay()
    {
        // The thread must be joined before the listener and the context are released, because it
        // uses both until it leaves its loop.
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
        SSL_CTX_free(m_context);
    }

    uint16_t port() const { return m_port; }
    int tlsHandshakes() const { return m_tlsHandshakes; }
    int pingsAnswered() const { return m_pingsAnswered; }

private:
    void serve()
    {
        while(!m_stop) {
            // Waiting at most 50 ms at a time lets the loop notice m_stop even when no client
            // connects.
            pollfd waiting{m_listener, POLLIN, 0};
            if(::poll(&waiting, 1, 50) <= 0)
                continue;
            const int link = ::accept(m_listener, nullptr, nullptr);
            // A receive timeout of 200000 microseconds, or 200 ms, keeps a silent peer from
            // blocking the thread for good in a TLS read.
            const timeval timeout{0, 200000};
            ::setsockopt(link, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, link);
            // The server side succeeds only once the client has finished its part of the
            // handshake, so a client that rejects the certificate is not counted.
            if(SSL_accept(ssl) == 1) {
                ++m_tlsHandshakes;
                serveWebSocket(ssl);
            }
            SSL_free(ssl);
            ::close(link);
        }
    }
    void serveWebSocket(SSL* ssl)
    {
        WebSocketServerSide side;
        // Gathers up to size bytes over several TLS reads. The result is shorter when the limit
        // passes, the relay stops or the link ends, so callers must check its length.
        side.receive = [this, ssl](size_t size, std::chrono::milliseconds limit) {
            std::string bytes;
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while(bytes.size() < size && !m_stop && std::chrono::steady_clock::now() < deadline) {
                char chunk[4096];
                const int n = SSL_read(ssl, chunk, static_cast<int>(std::min(sizeof(chunk), size - bytes.size())));
                if(n > 0)
                    bytes.append(chunk, static_cast<size_t>(n));
                else if(SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ && errno != EAGAIN)
                    break;
            }
            return bytes;
        };
        side.send = [ssl](const std::string& bytes) { SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())); };
        if(!side.handshake() || !side.readMessage())
            return;
        side.sendMessage(relayFrame(0, 0, 0));
        ++m_pingsAnswered;
        while(!m_stop && side.readMessage(200ms)) {
        }
        while(!m_stop && side.receive(1, 200ms).size() == 1) {
        }
    }

    SSL_CTX* m_context;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_tlsHandshakes{0};
    std::atomic<int> m_pingsAnswered{0};
    std::thread m_thread;
};

// The trusted roots of the link are read from the file the environment names.
class TrustedRoots
{
public:
    explicit TrustedRoots(const std::string& file) { ::setenv("SSL_CERT_FILE", file.c_str(), 1); }
    ~TrustedRoots() { ::unsetenv("SSL_CERT_FILE"); }
};

class SecureLinkTest : public ProxyLinkFixture
{
protected:
    void startProxy()
    {
        proxy = std::make_shared<Proxy>(io, "wss://127.0.0.1:" + std::to_string(relay.port()) + "/", 0, 0);
        proxy->start();
    }

    // Must stay declared before relay: members are built in this order, and the relay takes its
    // certificate and key from here.
    TestCertificate serverCertificate{1};
    TlsWebSocketRelay relay{serverCertificate};
};

TEST_F(SecureLinkTest, TrustedCertificateNamingTheHostCarriesTheLink)
{
    TrustedRoots roots(serverCertificate.path);
    startProxy();
    EXPECT_TRUE(pumpUntil([&] { return proxy->getState() == Proxy::Ready; }));
    EXPECT_EQ(relay.tlsHandshakes(), 1);
    EXPECT_EQ(relay.pingsAnswered(), 1);
}

TEST_F(SecureLinkTest, UntrustedCertificateIsRefused)
{
    // Has the same names and validity as the relay's certificate but another key and serial, so
    // missing trust is what causes the refusal.
    TestCertificate other(2);
    TrustedRoots roots(other.path);
    startProxy();
    // Waiting for several attempts shows that the proxy keeps retrying while still completing no
    // handshake.
    EXPECT_TRUE(pumpUntil([&] { return proxy->getConnectionAttempts() >= 3; }, 3s));
    EXPECT_EQ(relay.tlsHandshakes(), 0);
    EXPECT_EQ(relay.pingsAnswered(), 0);
    EXPECT_NE(proxy->getState(), Proxy::Ready);
}

} // namespace
