#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A WebSocket server on the loopback addresses that takes one client, on a
// thread of its own. Its waits run the program's steps meanwhile.
class WsTestServer
{
public:
    struct Received
    {
        std::string bytes;
        bool binary = false;
    };

    // With a certificate chain and key the server speaks TLS.
    WsTestServer();
    WsTestServer(const std::string& certificateFile, const std::string& keyFile);
    ~WsTestServer();
    WsTestServer(const WsTestServer&) = delete;
    WsTestServer& operator=(const WsTestServer&) = delete;

    uint16_t port() const;

    // Waits until the client has completed its handshake.
    bool waitHandshake();
    // The Host value and target of the client's handshake request.
    std::string requestHost() const;
    std::string requestTarget() const;

    // One binary message each.
    void send(const std::string& bytes);
    // Waits until count messages have arrived; gives what has.
    std::vector<Received> waitMessages(size_t count);
    // Sends a close frame with the code.
    void close(uint16_t code);
    // Waits until the client's side is gone; its close code, or -1 without one.
    bool waitClientGone();
    int clientCloseCode() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A test CA and a server certificate it signed, for the given names
// (e.g. "DNS:localhost"), made with the openssl tool in a temporary folder.
class TestCertificates
{
public:
    explicit TestCertificates(const std::string& subjectAltNames);
    ~TestCertificates();

    std::string caFile() const { return m_dir + "/ca.pem"; }
    std::string certificateFile() const { return m_dir + "/server.pem"; }
    std::string keyFile() const { return m_dir + "/server.key"; }
    bool ok() const { return m_ok; }

private:
    std::string m_dir;
    bool m_ok = false;
};

// Points the system trust store at a file while it lives.
class TrustStore
{
public:
    explicit TrustStore(const std::string& caFile);
    ~TrustStore();

private:
    std::string m_saved;
    bool m_hadValue = false;
};
