/*
 * Serves one prepared answer per connection on a loopback port and steers the process's name
 * lookups to that port. The constructor opens the acceptor, publishes its port in a global and
 * starts a chain of asynchronous accepts; all further work happens while the caller runs the I/O
 * context. Pending handlers hold shared pointers to the state and the connections, which keeps
 * them alive after the LoopbackPeer is gone. The port is shared by the whole process, so one peer
 * at a time should exist.
 */
#include <utility>

#include "loopbackpeer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <string>

#include <dlfcn.h>
#include <netdb.h>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Zero stands for no peer. Atomic because Asio may resolve names on a thread of its own.
std::atomic<unsigned short> g_peerPort{0};

} // namespace

// Name resolution stays on this machine: every name is the peer while there
// is one, and no name resolves otherwise.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    using Resolve = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // RTLD_NEXT finds the definition after this one, the system's; a plain call by name would come
    // back here.
    static const auto real = reinterpret_cast<Resolve>(dlsym(RTLD_NEXT, "getaddrinfo"));
    (void)node;
    (void)service;
    const unsigned short port = g_peerPort.load();
    if(port == 0)
        return EAI_NONAME;
    // The peer's port replaces the service asked for, so a redirect to port 8080 lands here as
    // well.
    return real("127.0.0.1", std::to_string(port).c_str(), hints, result);
}

struct LoopbackPeer::State : std::enable_shared_from_this<State>
{
    State(asio::io_context& context, Answer answer, bool answerAtOnce)
        : acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), answer(std::move(answer)),
          answerAtOnce(answerAtOnce)
    {
    }

    // One connection: the answer, the end of sending, then reads until the client ends.
    struct Connection : std::enable_shared_from_this<Connection>
    {
        explicit Connection(tcp::socket socket) : socket(std::move(socket)) {}
        void send(std::string bytes)
        {
            // Kept in the connection because asio::buffer does not own its bytes, and they must
            // last until the write completes.
            answer = std::move(bytes);
            asio::async_write(socket, asio::buffer(answer), [self = shared_from_this()](const error_code& ec, size_t) {
                error_code ignored;
                // Ending the sending side lets the client see the end of a body that has no
                // length.
                self->socket.shutdown(tcp::socket::shutdown_send, ignored);
                if(!ec)
                    self->drain();
            });
        }
        void drain()
        {
            // The bytes are thrown away; reading them matters because closing a socket with unread
            // data can reset the connection and lose the answer.
            socket.async_read_some(asio::buffer(sink), [self = shared_from_this()](const error_code& ec, size_t) {
                if(!ec)
                    self->drain();
            });
        }
        tcp::socket socket;
        asio::streambuf request;
        std::string answer;
        char sink[4096];
    };

    void accept()
    {
        // Closing the acceptor completes this wait with an error, which ends the chain and
        // releases its hold on the state.
        acceptor.async_accept([self = shared_from_this()](const error_code& ec, tcp::socket socket) {
            if(ec)
                return;
            auto connection = std::make_shared<Connection>(std::move(socket));
            if(self->answerAtOnce) {
                connection->send(self->answer(""));
            } else {
                asio::async_read_until(connection->socket, connection->request, "\r\n\r\n",
                                       [self, connection](const error_code& ec, size_t length) {
                                           if(ec)
                                               return;
                                           const auto data = connection->request.data();
                                           // The read may take in more than the head. length stops
                                           // after the blank line, so a POST body is left out of
                                           // the request passed on.
                                           const std::string request(asio::buffers_begin(data), asio::buffers_begin(data) + std::ptrdiff_t(length));
                                           connection->send(self->answer(request));
                                       });
            }
            // Waits for the next client at once, while earlier connections are still being served.
            self->accept();
        });
    }

    tcp::acceptor acceptor;
    Answer answer;
    bool answerAtOnce;
};

LoopbackPeer::LoopbackPeer(asio::io_context& context, Answer answer, bool answerAtOnce)
    : m_state(std::make_shared<State>(context, std::move(answer), answerAtOnce))
{
    // The acceptor was bound to port 0, so the system's choice is read back here. accept() comes
    // after construction because shared_from_this needs an owner.
    g_peerPort = m_state->acceptor.local_endpoint().port();
    m_state->accept();
}

LoopbackPeer::~LoopbackPeer() { stop(); }

void LoopbackPeer::stop()
{
    // Cleared before the acceptor closes, so new lookups fail instead of naming a closed port. A
    // second call, as from the destructor, changes nothing more.
    g_peerPort = 0;
    error_code ignored;
    m_state->acceptor.close(ignored);
}
