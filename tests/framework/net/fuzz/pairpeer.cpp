/*
 * Answers clients over local socket pairs, with no thread of its own: the work is done by handlers
 * on the caller's context. A connector call makes a pair, gives one end away as a bare descriptor
 * and starts either the answer or the wait for a request. From then on the connection is kept
 * alive by its pending handlers, and all connectors share one State with the stop flag.
 */
#include <utility>

#include "pairpeer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <string>

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
using error_code = boost::system::error_code;

namespace {

// One connection: the answer, the end of sending, then reads until the client ends.
struct Connection : std::enable_shared_from_this<Connection>
{
    explicit Connection(asio::io_context& context) : socket(context) {}
    void send(std::string bytes)
    {
        // The write refers to these bytes until it completes, so they stay in the connection,
        // which the handler holds.
        answer = std::move(bytes);
        asio::async_write(socket, asio::buffer(answer), [self = shared_from_this()](const error_code& ec, size_t) {
            error_code ignored;
            self->socket.shutdown(local::socket::shutdown_send, ignored);
            if(!ec)
                self->drain();
        });
    }
    // Each read overwrites the last. Without a pending read nothing would hold the connection, and
    // its socket would close while the client may still be writing.
    void drain()
    {
        socket.async_read_some(asio::buffer(sink), [self = shared_from_this()](const error_code& ec, size_t) {
            if(!ec)
                self->drain();
        });
    }
    local::socket socket;
    asio::streambuf request;
    std::string answer;
    char sink[4096];
};

} // namespace

struct PairPeer::State
{
    State(asio::io_context& context, Answer answer, bool answerAtOnce)
        : context(context), answer(std::move(answer)), answerAtOnce(answerAtOnce)
    {
    }

    int connect()
    {
        if(stopped)
            return -1;
        auto connection = std::make_shared<Connection>(context);
        local::socket client(context);
        error_code ec;
        asio::local::connect_pair(client, connection->socket, ec);
        if(ec)
            return -1;
        if(answerAtOnce) {
            connection->send(answer(""));
        } else {
            // The handler holds the connection but only a bare pointer to this State, so the peer
            // or a connector must live as long as the context runs.
            asio::async_read_until(connection->socket, connection->request, "\r\n\r\n",
                                   [this, connection](const error_code& ec, size_t length) {
                                       if(ec)
                                           return;
                                       const auto data = connection->request.data();
                                       // length ends just after the blank line; the buffer may
                                       // hold more, which is left out of the request.
                                       const std::string request(asio::buffers_begin(data), asio::buffers_begin(data) + std::ptrdiff_t(length));
                                       connection->send(answer(request));
                                   });
        }
        // The caller now owns the descriptor; without release() the local socket would close it on
        // return.
        return client.release();
    }

    asio::io_context& context;
    Answer answer;
    bool answerAtOnce;
    bool stopped = false;
};

PairPeer::PairPeer(asio::io_context& context, Answer answer, bool answerAtOnce)
    : m_state(std::make_shared<State>(context, std::move(answer), answerAtOnce))
{
}

SocketConnector PairPeer::connector()
{
    return [state = m_state](const std::string&, uint16_t) { return state->connect(); };
}

void PairPeer::stop() { m_state->stopped = true; }
