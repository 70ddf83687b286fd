#pragma once

#include "nettest.h"

#include <framework/core/tempdir.h>
#include <framework/net/http.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// A test CA and a certificate for "localhost" signed by it, plus a CA that
// signed nothing; made once per test program with the openssl tool.
struct TestCertificates
{
    static const TestCertificates& get();
    std::string caFile;
    std::string otherCaFile;
    std::string certFile;
    std::string keyFile;
};

// httptestserver.py on a free loopback port, stopped with the object.
class TestServer
{
public:
    // mode "http" or "ws"; tls serves the localhost certificate.
    TestServer(const std::string& mode, bool tls);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return m_port; }
    // scheme://host:port + path
    std::string url(const std::string& scheme, const std::string& path, const std::string& host = "127.0.0.1") const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// An Http of its own for each test, and a
// g_http script table whose functions record every call as "name|arg|arg...".
class HttpTest : public testing::Test
{
protected:
    static constexpr std::chrono::milliseconds timeoutSecond{100};

    void SetUp() override;
    void TearDown() override;
    // Time-out seconds of timeoutSecond until the end of the test.
    void shortenTimeouts();

    // The calls recorded so far (events are run first).
    std::vector<std::string> events();
    // Runs the processing step until count calls are recorded; the calls.
    std::vector<std::string> waitEvents(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs until a recorded call begins with prefix; the calls.
    std::vector<std::string> waitEvent(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(10));

    Http http;
};

// The calls that begin with prefix.
std::vector<std::string> eventsStartingWith(const std::vector<std::string>& events, const std::string& prefix);
