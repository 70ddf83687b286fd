/*
 * A one-client websocket server for tests, run by its own thread, along with helpers that create
 * certificates and choose the trusted CA. A connection passes through accept, an optional TLS
 * handshake, reading of the upgrade request and the websocket accept, after which a read loop
 * collects messages. Test calls that act on the connection are posted to the server's io_context,
 * so the streams are used on that thread alone. Results travel back through fields guarded by a
 * mutex, which the wait methods poll while pumping.
 */
#include <utility>

#include "wstestserver.h"
#include "nettest.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Fields declared above the mutex belong to the io thread once it runs, apart from those fixed
// before start(), such as port. Fields below the mutex are shared with the test thread and need
// the lock.
struct WsTestServer::Impl
{
    explicit Impl(bool useTls) : tls(useTls), acceptorV4(io), acceptorV6(io), tlsContext(ssl::context::tls_server)
    {
        acceptorV4.open(tcp::v4());
        acceptorV4.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        acceptorV4.listen();
        // Binding to port 0 lets the system choose a free port; the IPv6 acceptor then asks for
        // the same number, so one URL fits both families.
        port = acceptorV4.local_endpoint().port();
        // "localhost" may resolve to either address family.
        error_code ec;
        acceptorV6.open(tcp::v6(), ec);
        if(!ec)
            acceptorV6.bind(tcp::endpoint(asio::ip::make_address("::1"), port), ec);
        if(!ec)
            acceptorV6.listen(asio::socket_base::max_listen_connections, ec);
        // IPv6 is optional: a failure at any of its steps only leaves this acceptor closed, and
        // start() then skips it.
        if(ec)
            acceptorV6.close(ec);
    }

    template<class F>
    void visit(F&& f)
    {
        // Before a client has been accepted neither stream exists, and f is not called at all.
        if(secure)
            f(*secure);
        else if(plain)
            f(*plain);
    }

    void start()
    {
        accept(acceptorV4);
        if(acceptorV6.is_open())
            accept(acceptorV6);
        thread = std::thread([this] { io.run(); });
    }

    void accept(tcp::acceptor& acceptor)
    {
        acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
            // Neither acceptor is armed again, so each takes one connection at most. If the other
            // family has already delivered the client, this socket is closed as it goes out of
            // scope.
            if(ec || plain || secure)
                return;
            if(tls) {
                secure = std::make_unique<websocket::stream<beast::ssl_stream<tcp::socket>>>(std::move(socket), tlsContext);
                secure->next_layer().async_handshake(ssl::stream_base::server, [this](const error_code& ec) {
                    if(ec)
                        finish(ec);
                    else
                        readRequest(*secure);
                });
            } else {
                plain = std::make_unique<websocket::stream<tcp::socket>>(std::move(socket));
                readRequest(*plain);
            }
        });
    }

    template<class Stream>
    void readRequest(Stream& ws)
    {
        // The request is read here, not by the websocket stream, so that host and target can be
        // recorded; the same request is then passed to async_accept. It is a member because it has
        // to outlive both operations.
        http::async_read(ws.next_layer(), httpBuffer, request, [this, &ws](const error_code& ec, size_t) {
            if(ec) {
                finish(ec);
                return;
            }
            {
                std::lock_guard lock(mutex);
                host = std::string(request[http::field::host]);
                target = std::string(request.target());
            }
            ws.async_accept(request, [this, &ws](const error_code& ec) {
                if(ec) {
                    finish(ec);
                    return;
                }
                {
                    std::lock_guard lock(mutex);
                    handshaken = true;
                }
                // A test that sees handshaken may post an action before this line is reached. The
                // action still waits for this handler to return, because one thread runs the
                // io_context, and so finds open set.
                open = true;
                for(auto& action : untilOpen)
                    action();
                untilOpen.clear();
                read(ws);
            });
        });
    }

    template<class Stream>
    void read(Stream& ws)
    {
        ws.async_read(readBuffer, [this, &ws](const error_code& ec, size_t) {
            if(ec) {
                std::lock_guard lock(mutex);
                // This error means a close handshake took place, so a code is available. Any other
                // end of the connection leaves closeCode at -1.
                if(ec == websocket::error::closed)
                    closeCode = ws.reason().code;
                clientGone = true;
                return;
            }
            {
                std::lock_guard lock(mutex);
                received.push_back(Received{beast::buffers_to_string(readBuffer.data()), ws.got_binary()});
            }
            // async_read appends to the buffer, so without this the next message would begin with
            // the bytes of this one.
            readBuffer.consume(readBuffer.size());
            read(ws);
        });
    }

    // The test may send as soon as its client is connected, which can be
    // before this side's accept has completed: such actions wait for it.
    void whenOpen(std::function<void()> action)
    {
        if(open)
            action();
        else
            untilOpen.push_back(std::move(action));
    }

    void writeNext()
    {
        // A websocket stream allows one write at a time. A send during a write only queues its
        // text, and the completion handler starts the next.
        if(writing || outgoing.empty())
            return;
        writing = true;
        visit([this](auto& ws) {
            ws.binary(true);
            // The text stays at the front of the deque until the write completes, because the
            // buffer only points at it. Appending to a deque does not move its existing elements.
            ws.async_write(asio::buffer(outgoing.front()), [this](const error_code& ec, size_t) {
                outgoing.pop_front();
                writing = false;
                if(!ec)
                    writeNext();
            });
        });
    }

    void finish(const error_code&)
    {
        std::lock_guard lock(mutex);
        clientGone = true;
    }

    bool tls;
    asio::io_context io;
    // Keeps run() from returning while no operation is pending; the destructor releases it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(io)};
    tcp::acceptor acceptorV4;
    tcp::acceptor acceptorV6;
    ssl::context tlsContext;
    uint16_t port = 0;
    std::unique_ptr<websocket::stream<tcp::socket>> plain;
    std::unique_ptr<websocket::stream<beast::ssl_stream<tcp::socket>>> secure;
    beast::flat_buffer httpBuffer;
    http::request<http::string_body> request;
    beast::flat_buffer readBuffer;
    std::deque<std::string> outgoing;
    bool writing = false;
    bool open = false;
    std::vector<std::function<void()>> untilOpen;
    std::thread thread;

    mutable std::mutex mutex;
    bool handshaken = false;
    bool clientGone = false;
    int closeCode = -1;
    std::string host;
    std::string target;
    std::vector<Received> received;
};

WsTestServer::WsTestServer() : m_impl(std::make_unique<Impl>(false)) { m_impl->start(); }

WsTestServer::WsTestServer(const std::string& certificateFile, const std::string& keyFile) : m_impl(std::make_unique<Impl>(true))
{
    // Certificate and key are loaded before start(), since a client may be accepted as soon as the
    // thread runs.
    m_impl->tlsContext.use_certificate_chain_file(certificateFile);
    m_impl->tlsContext.use_private_key_file(keyFile, ssl::context::pem);
    m_impl->start();
}

WsTestServer::~WsTestServer()
{
    // Closing happens on the io thread, where the sockets are in use, and cancels pending
    // operations. With the work guard gone, run() returns after their handlers finish, and join()
    // ensures that this happens before the Impl is destroyed.
    asio::post(m_impl->io, [impl = m_impl.get()] {
        error_code ignored;
        impl->acceptorV4.close(ignored);
        impl->acceptorV6.close(ignored);
        impl->visit([&](auto& ws) { beast::get_lowest_layer(ws).close(ignored); });
        impl->work.reset();
    });
    m_impl->thread.join();
}

uint16_t WsTestServer::port() const { return m_impl->port; }

bool WsTestServer::waitHandshake()
{
    // The lock is taken anew for each check, which lets the io thread update the flag in between.
    return pumpUntil([this] {
        std::lock_guard lock(m_impl->mutex);
        return m_impl->handshaken;
    });
}

std::string WsTestServer::requestHost() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->host;
}

std::string WsTestServer::requestTarget() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->target;
}

void WsTestServer::send(const std::string& bytes)
{
    // The bytes are copied into the handler, as the caller's string may be gone when it runs.
    asio::post(m_impl->io, [impl = m_impl.get(), bytes] {
        impl->whenOpen([impl, bytes] {
            impl->outgoing.push_back(bytes);
            impl->writeNext();
        });
    });
}

std::vector<WsTestServer::Received> WsTestServer::waitMessages(size_t count)
{
    pumpUntil([&] {
        std::lock_guard lock(m_impl->mutex);
        return m_impl->received.size() >= count;
    });
    // The outcome of the wait is not passed on: when it gives up, the caller receives fewer than
    // count messages and has to check the size.
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received;
}

void WsTestServer::close(uint16_t code)
{
    asio::post(m_impl->io, [impl = m_impl.get(), code] {
        impl->whenOpen([impl, code] { impl->visit([&](auto& ws) { ws.async_close(websocket::close_reason(code), [](const error_code&) {}); }); });
    });
}

bool WsTestServer::waitClientGone()
{
    return pumpUntil([this] {
        std::lock_guard lock(m_impl->mutex);
        return m_impl->clientGone;
    });
}

int WsTestServer::clientCloseCode() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->closeCode;
}

TestCertificates::TestCertificates(const std::string& subjectAltNames)
{
    static int counter = 0;
    // The process id separates test programs running at once, and the counter separates objects
    // within one program.
    m_dir = (std::filesystem::temp_directory_path() / ("vk_net_certs_" + std::to_string(::getpid()) + "_" + std::to_string(counter++))).string();
    std::filesystem::create_directories(m_dir);
    const std::string d = "'" + m_dir + "'";
    // Creates a self-signed CA, then a server certificate signed by it with the caller's
    // alternative names. The steps are chained with &&, so the first failure skips the rest and
    // makes ok() false.
    const std::string commands =
        "cd " + d + " && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=VeldaTestCA "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=velda-test-server && "
        "printf 'subjectAltName=" + subjectAltNames + "\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf";
    m_ok = std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}

TestCertificates::~TestCertificates() { std::filesystem::remove_all(m_dir); }

TrustStore::TrustStore(const std::string& caFile)
{
    // OpenSSL takes its default CA file from this variable, which belongs to the whole process.
    // The old value is copied before being overwritten, and the flag tells an unset variable from
    // an empty one. Nested stores must end in reverse order to restore it properly.
    if(const char* value = std::getenv("SSL_CERT_FILE")) {
        m_saved = value;
        m_hadValue = true;
    }
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
}

TrustStore::~TrustStore()
{
    if(m_hadValue)
        ::setenv("SSL_CERT_FILE", m_saved.c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}
