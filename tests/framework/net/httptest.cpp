/*
 * Provides the certificates, the server process and the recording script table behind the HTTP
 * tests. The client's events wait in the dispatcher's queue until events() polls it; the g_http
 * functions then append each call to a Lua table, which is read back as one joined string and
 * split. The wait functions repeat this until their condition holds. The list is not emptied by
 * reading, so every look returns all calls since SetUp.
 */
#include "httptest.h"
#include "support/serverprocess.h"

#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/net/httptimeout.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <stdexcept>

namespace {

// The output is thrown away, so a failure shows only as the exception with the command line.
void runCommand(const std::string& command)
{
    if(std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

// Runs a chunk with no arguments and at most one result. A script error fails the test but does
// not stop it.
std::string runLua(const std::string& chunk)
{
    auto error = std::make_shared<std::string>();
    luaInterface.loadBuffer(chunk, "@httptest.lua");
    const int results = luaInterface.protectedCall(0, 1, error);
    EXPECT_TRUE(error->empty()) << *error;
    return results > 0 ? luaInterface.popString() : std::string();
}

} // namespace

const TestCertificates& TestCertificates::get()
{
    // Declared before the certificates and static like them, so the files stay until the program
    // ends.
    static TempDir dir;
    static const TestCertificates certificates = [] {
        TestCertificates made{dir.file("ca.pem"), dir.file("other-ca.pem"), dir.file("server.pem"), dir.file("server.key")};
        // -nodes leaves the keys without a passphrase, so neither openssl nor the server has to
        // ask for one.
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        runCommand("openssl req -x509 " + key + " -keyout " + dir.file("ca.key") + " -out " + made.caFile +
                   " -days 2 -subj /CN=VkTestCA");
        runCommand("openssl req -x509 " + key + " -keyout " + dir.file("other-ca.key") + " -out " + made.otherCaFile +
                   " -days 2 -subj /CN=VkOtherCA");
        runCommand("openssl req " + key + " -keyout " + made.keyFile + " -out " + dir.file("server.csr") +
                   " -subj /CN=localhost");
        FILE* ext = std::fopen(dir.file("ext.cnf").c_str(), "w");
        std::fputs("subjectAltName=DNS:localhost\n", ext);
        // Closing writes out the buffered line, which the next command reads.
        std::fclose(ext);
        runCommand("openssl x509 -req -in " + dir.file("server.csr") + " -CA " + made.caFile + " -CAkey " +
                   dir.file("ca.key") + " -CAcreateserial -out " + made.certFile + " -days 2 -extfile " +
                   dir.file("ext.cnf"));
        return made;
    }();
    return certificates;
}

TestServer::TestServer(const std::string& mode, bool tls)
{
    std::vector<std::string> args = {"/usr/bin/python3", VK_HTTP_TEST_SERVER, mode};
    if(tls) {
        const auto& certificates = TestCertificates::get();
        args.push_back(certificates.certFile);
        args.push_back(certificates.keyFile);
    }
    const ServerProcess server = startServerProcess(std::move(args));
    m_pid = server.pid;
    m_port = server.port;
}

TestServer::~TestServer() { stopServerProcess(m_pid); }

std::string TestServer::url(const std::string& scheme, const std::string& path, const std::string& host) const
{
    return scheme + "://" + host + ":" + std::to_string(m_port) + path;
}

void HttpTest::SetUp()
{
    ::setenv("SSL_CERT_FILE", TestCertificates::get().caFile.c_str(), 1);
    // select('#', ...) counts nil arguments too; they are recorded as "nil", so later fields keep
    // their places.
    runLua(R"(
        recorded = {}
        g_http = {}
        for _, name in ipairs({'onGet', 'onGetProgress', 'onPost', 'onPostProgress', 'onDownload', 'onDownloadProgress',
                               'onWsOpen', 'onWsMessage', 'onWsError', 'onWsClose'}) do
            g_http[name] = function(...)
                local parts = {name}
                for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                recorded[#recorded + 1] = table.concat(parts, '|')
            end
        end
    )");
    http.init();
}

void HttpTest::TearDown()
{
    // The order matters: the client ends first, then the poll runs what it left queued while
    // g_http still exists, and only then is the table removed.
    http.terminate();
    g_dispatcher.poll();
    runLua("g_http = nil recorded = nil");
    // The length is kept outside the fixture and would otherwise carry over to the next test.
    httptimeout::setSecondLength(std::chrono::seconds(1));
}

void HttpTest::shortenTimeouts()
{
    httptimeout::setSecondLength(timeoutSecond);
}

std::vector<std::string> HttpTest::events()
{
    g_dispatcher.poll();
    // Lua's \255 is byte 0xFF, which UTF-8 text never contains and the test pattern, at most 250,
    // does not either.
    const std::string joined = runLua("return table.concat(recorded, '\\255')");
    std::vector<std::string> result;
    // Without this, no calls would come back as one empty call.
    if(joined.empty())
        return result;
    size_t begin = 0;
    for(;;) {
        const size_t end = joined.find('\xff', begin);
        // For the last call end is npos, and the count then reaches past the end, so substr takes
        // the rest.
        result.push_back(joined.substr(begin, end - begin));
        if(end == std::string::npos)
            return result;
        begin = end + 1;
    }
}

std::vector<std::string> HttpTest::waitEvents(size_t count, std::chrono::milliseconds limit)
{
    std::vector<std::string> seen;
    // Calls of every kind count, progress included, and the result may hold more than count.
    pumpUntil([&] { return (seen = events()).size() >= count; }, limit);
    return seen;
}

std::vector<std::string> HttpTest::waitEvent(const std::string& prefix, std::chrono::milliseconds limit)
{
    std::vector<std::string> seen;
    // The prefix decides only when to stop; all calls are returned.
    pumpUntil([&] { return !eventsStartingWith(seen = events(), prefix).empty(); }, limit);
    return seen;
}

std::vector<std::string> eventsStartingWith(const std::vector<std::string>& events, const std::string& prefix)
{
    std::vector<std::string> matching;
    std::copy_if(events.begin(), events.end(), std::back_inserter(matching),
                 [&](const std::string& event) { return event.starts_with(prefix); });
    return matching;
}
