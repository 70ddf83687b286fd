/*
 * Drives TCP connections with asynchronous operations on one shared I/O context, whose handlers
 * run a bounded number at a time inside poll. Connecting goes from resolving to opening the socket
 * to the connect callback; after that, reads are requested one by one and writes are gathered in a
 * buffer. Each pending handler holds a pointer to its connection, which keeps it alive until the
 * operation ends. Failures and timeouts meet in handleError, which informs the owner and then
 * closes.
 */
#include <utility>

#include "connection.h"
#include "iocontext.h"

#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/core/stats.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <string>

#include <unistd.h>

namespace asio = boost::asio;
using asio::ip::tcp;
using OutputStream = std::shared_ptr<asio::streambuf>;

VK_GLOBAL(ConnectionsIoContext) asio::io_context g_ioContext;

namespace {

// Buffers in this pool are empty: both places that return one drain it first, so write can append
// to it at once.
VK_GLOBAL(ConnectionsOutputBuffers) std::list<OutputStream> outputStreamPool;

// Atomic, so the timeout can be changed and read from different threads.
std::atomic<int64_t> timeoutMillis{30000};

constexpr int socketBufferSize = 524288;

// The bytes that reads delivered during the poll running now.
size_t bytesReadThisPoll = 0;

bool isAborted(const boost::system::error_code& ec) { return ec == asio::error::operation_aborted; }

// "30 s" for whole seconds, else "50 ms".
std::string durationText(std::chrono::milliseconds duration)
{
    if(duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

// Why a read timed out, in words: whether anything came before it and
// whether the awaited message had begun.
std::string readTimeoutText(size_t bytesBefore, size_t partial, bool accepted)
{
    const std::string peer = accepted ? "the peer" : "the server";
    const std::string after = durationText(Connection::timeout());
    // Bytes of the unfinished read are not in bytesBefore, so both counts must be 0 before the
    // peer can be called silent.
    if(bytesBefore == 0 && partial == 0)
        return accepted ? peer + " sent nothing in " + after : peer + " accepted the connection but did not answer in " + after;
    if(partial > 0)
        return peer + " sent part of a message, then nothing for " + after;
    return peer + " sent nothing for " + after;
}

} // namespace

// Keeps the asio types out of the header. Being nested in Connection, its static handlers can
// reach the private state of the connection they are given.
struct Connection::Io
{
    Io() : readTimer(g_ioContext), writeTimer(g_ioContext), delayedWriteTimer(g_ioContext), resolver(g_ioContext), socket(g_ioContext) {}

    asio::steady_timer readTimer;
    asio::steady_timer writeTimer;
    asio::steady_timer delayedWriteTimer;
    tcp::resolver resolver;
    tcp::socket socket;
    OutputStream outputStream;
    asio::streambuf inputStream;

    // A timer that guards an operation; its expiry is the far future while disarmed,
    // so a wait that completed just before the operation did is not taken for a timeout.
    // A read's timer (awaited > 0) tells how much of the read had arrived.
    static void arm(Connection& connection, asio::steady_timer& timer, uint32_t awaited = 0)
    {
        // Setting the expiry also cancels a wait still pending on this timer, so arming again
        // replaces the earlier guard.
        timer.expires_after(Connection::timeout());
        // The captured pointer also keeps the timer reference valid, since the timer lives inside
        // the connection.
        timer.async_wait([self = ConnectionPtr(&connection), &timer, awaited](const boost::system::error_code& ec) {
            if(isAborted(ec) || timer.expiry() > std::chrono::steady_clock::now())
                return;
            NetError error = neterror::fromErrorCode(asio::error::timed_out);
            // Resolve, connect and write pass no size and keep the general timeout message.
            if(awaited > 0)
                error.message = readTimeoutText(self->m_bytesRead, std::min<size_t>(self->m_io->inputStream.size(), awaited),
                                                self->m_accepted);
            self->handleError(error);
        });
    }
    static void disarm(asio::steady_timer& timer) { timer.expires_at(asio::steady_timer::time_point::max()); }

    static void onResolve(Connection& c, const boost::system::error_code& ec, const tcp::resolver::results_type& results)
    {
        Io& io = *c.m_io;
        disarm(io.readTimer);
        if(isAborted(ec))
            return;
        // A lookup that succeeds with no addresses is reported as host not found, so the owner
        // hears of it either way.
        if(ec || results.empty()) {
            c.handleError(neterror::fromErrorCode(ec ? ec : asio::error::host_not_found));
            return;
        }
        // Only the first address is tried; the others are not used as a fallback.
        const tcp::endpoint endpoint = results.begin()->endpoint();
        boost::system::error_code openError;
        if(!io.socket.is_open())
            io.socket.open(endpoint.protocol(), openError);
        if(openError) {
            c.handleError(neterror::fromErrorCode(openError));
            return;
        }
        io.socket.async_connect(endpoint, [self = ConnectionPtr(&c)](const boost::system::error_code& ec) { onConnect(*self, ec); });
        // Connecting gets a full period of its own: at 30 s, a lookup of 20 s followed by a
        // connect of 20 s does not time out.
        arm(c, io.readTimer);
    }

    static void onConnect(Connection& c, const boost::system::error_code& ec)
    {
        Io& io = *c.m_io;
        disarm(io.readTimer);
        if(isAborted(ec))
            return;
        if(ec) {
            c.handleError(neterror::fromErrorCode(ec));
            c.m_connecting = false;
            return;
        }
        c.m_connected = true;
        boost::system::error_code optionError;
        io.socket.set_option(tcp::no_delay(true), optionError);
        if(optionError) {
            c.handleError(neterror::fromErrorCode(optionError));
            return;
        }
        // Failure to set these sizes is ignored, unlike no_delay above, whose failure ends the
        // connection.
        io.socket.set_option(asio::socket_base::send_buffer_size(socketBufferSize), optionError);
        io.socket.set_option(asio::socket_base::receive_buffer_size(socketBufferSize), optionError);
        // Copied because the callback may call close, which clears the stored one while it runs.
        if(ConnectCallback callback = c.m_connectCallback)
            callback();
        c.m_connecting = false;
    }

    static void onRead(Connection& c, const boost::system::error_code& ec, size_t size)
    {
        Io& io = *c.m_io;
        disarm(io.readTimer);
        // A read can complete just before close and have its handler run after it; the connected
        // test drops such late data.
        if(isAborted(ec) || !c.m_connected)
            return;
        if(ec) {
            c.handleError(neterror::fromErrorCode(ec));
            return;
        }
        // Cleared before the callback, because the callback may start the next read, which sets it
        // again.
        c.m_readSize = 0;
        c.m_bytesRead += size;
        bytesReadThisPoll += size;
        // A copy: the callback may close the connection, which drops the stored one.
        if(RecvCallback callback = c.m_recvCallback)
            callback(static_cast<const uint8_t*>(io.inputStream.data().data()), static_cast<uint32_t>(size));
        // The callback gets a pointer into this buffer, so the bytes are released only after it
        // returns and the pointer must not be kept.
        io.inputStream.consume(size);
    }

    static void onWrite(Connection& c, const boost::system::error_code& ec, const OutputStream& stream)
    {
        Io& io = *c.m_io;
        disarm(io.writeTimer);
        c.m_writing = false;
        if(isAborted(ec))
            return;
        // Drained and pooled before the connected test, so the buffer is reused even when the
        // connection has closed meanwhile.
        stream->consume(stream->size());
        outputStreamPool.push_back(stream);
        if(!c.m_connected)
            return;
        // Bytes gathered during this write had to wait for it; they go out now.
        if(ec)
            c.handleError(neterror::fromErrorCode(ec));
        else if(io.outputStream)
            c.startGatheredWrite();
    }
};

Connection::Connection() : m_io(std::make_unique<Io>()) {}

Connection::~Connection()
{
    // No handler holds this connection any more, so nothing may be started now.
    m_connected = false;
    m_connecting = false;
    // Errors are discarded because a destructor must not throw, whereas close() throws when the
    // socket fails to close.
    boost::system::error_code ignored;
    m_io->resolver.cancel();
    if(m_io->socket.is_open()) {
        m_io->socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_io->socket.close(ignored);
    }
}

void Connection::poll()
{
    StatsScopeTimer timer(StatsProcessing, "PollConnection");
    // A context that ran out of work counts as stopped, and poll_one would run nothing until it is
    // restarted.
    g_ioContext.restart();
    bytesReadThisPoll = 0;
    // The budget is checked between handlers. With 16384 bytes allowed, two reads of 10000 both
    // run, since the count is 10000 before the second, and the loop ends at 20000.
    for(int handlers = 0; handlers < PollHandlerBudget && bytesReadThisPoll < PollReadBudget; ++handlers)
        if(g_ioContext.poll_one() == 0)
            break;
}

void Connection::terminate()
{
    g_ioContext.stop();
    outputStreamPool.clear();
}

// The work never runs inside this call, so when posted from the processing thread it waits until
// the current handler has returned.
void Connection::post(std::function<void()> work) { asio::post(g_ioContext, std::move(work)); }

std::chrono::milliseconds Connection::timeout() { return std::chrono::milliseconds(timeoutMillis.load()); }

// Takes effect when a timer is next armed; one already running keeps its period.
void Connection::setTimeout(std::chrono::milliseconds timeout) { timeoutMillis = timeout.count(); }

// Since close() drops the error callback, an owner that reuses a connection must set it again.
void Connection::connect(const std::string& host, uint16_t port, ConnectCallback connectCallback)
{
    m_connected = false;
    m_connecting = true;
    m_bytesRead = 0;
    m_error = NetError();
    m_connectCallback = std::move(connectCallback);
    // Discards bytes left by an earlier use, which would otherwise count towards the first read.
    m_io->inputStream.consume(m_io->inputStream.size());

    m_io->resolver.async_resolve(host, std::to_string(port),
        [self = ConnectionPtr(this)](const boost::system::error_code& ec, const tcp::resolver::results_type& results) {
            Io::onResolve(*self, ec, results);
        });
    Io::arm(*this, m_io->readTimer);
}

void Connection::close()
{
    // Bytes still gathered are given to the socket first, unless an error was recorded. If a write
    // is already running, nothing starts and the buffer is emptied below. A second close returns
    // early.
    if(m_connected) {
        if(!m_error.failed() && m_io->outputStream)
            startGatheredWrite();
    } else if(!m_connecting)
        return;

    m_connected = false;
    m_connecting = false;
    // Handlers that finish later find nothing to call, and whatever the callbacks captured is
    // released.
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_recvCallback = nullptr;
    m_readSize = 0;

    m_io->resolver.cancel();
    // Must follow the write started above, which arms writeTimer: left armed, that timer would
    // hold the connection and report a timeout after the close.
    Io::disarm(m_io->readTimer);
    Io::disarm(m_io->writeTimer);
    m_io->delayedWriteTimer.cancel();
    if(m_io->outputStream) {
        m_io->outputStream->consume(m_io->outputStream->size());
        outputStreamPool.push_back(std::move(m_io->outputStream));
    }
    m_io->inputStream.consume(m_io->inputStream.size());

    if(m_io->socket.is_open()) {
        boost::system::error_code ec;
        m_io->socket.shutdown(tcp::socket::shutdown_both, ec);
        m_io->socket.close(ec);
        // The result of close replaces that of shutdown, so only a failed close throws, after the
        // state has been reset.
        if(ec)
            throw boost::system::system_error(ec, "close");
    }
}

void Connection::write(const uint8_t* bytes, size_t size)
{
    if(!m_connected)
        return;
    Io& io = *m_io;
    // The first write of a step takes a buffer and sets a timer of zero length; later ones just
    // append. Writes of 2 and 5 bytes before that timer's handler runs leave as one write of 7.
    if(!io.outputStream) {
        if(outputStreamPool.empty())
            io.outputStream = std::make_shared<asio::streambuf>();
        else {
            io.outputStream = std::move(outputStreamPool.front());
            outputStreamPool.pop_front();
        }
        io.delayedWriteTimer.cancel();
        io.delayedWriteTimer.expires_after(std::chrono::milliseconds(0));
        io.delayedWriteTimer.async_wait([self = ConnectionPtr(this)](const boost::system::error_code& ec) {
            if(!isAborted(ec) && self->m_connected)
                self->startGatheredWrite();
        });
    }
    const auto room = io.outputStream->prepare(size);
    std::memcpy(room.data(), bytes, size);
    io.outputStream->commit(size);
}

// One socket write at a time: bytes written meanwhile wait for its completion.
void Connection::startGatheredWrite()
{
    Io& io = *m_io;
    if(m_writing || !io.outputStream)
        return;
    // Moved out so that new writes go to another buffer while the socket uses this one; the
    // handler's copy keeps it alive until completion.
    OutputStream stream = std::move(io.outputStream);
    m_writing = true;
    asio::async_write(io.socket, *stream,
        [self = ConnectionPtr(this), stream](const boost::system::error_code& ec, size_t) { Io::onWrite(*self, ec, stream); });
    Io::arm(*this, io.writeTimer);
}

// One read at a time: callback, size and timer have a single place each, so the next read belongs
// in or after the callback. Without a connection the request is dropped and the callback is not
// called.
void Connection::read(uint32_t size, RecvCallback callback)
{
    if(!m_connected)
        return;
    m_recvCallback = std::move(callback);
    m_readSize = size;
    asio::async_read(m_io->socket, m_io->inputStream, asio::transfer_exactly(size),
        [self = ConnectionPtr(this)](const boost::system::error_code& ec, size_t bytes) { Io::onRead(*self, ec, bytes); });
    Io::arm(*this, m_io->readTimer, size);
}

Connection::Received Connection::received() const { return {m_bytesRead, m_io->inputStream.size()}; }

Connection::ReadProgress Connection::readProgress() const
{
    // The input holds only the bytes of the read in progress: each read takes exactly its size.
    if(m_readSize == 0 || !m_connected)
        return {};
    return {m_readSize, m_io->inputStream.size()};
}

void Connection::handleError(const NetError& error)
{
    // Cancelled operations are the result of closing, not a failure to report.
    if(error.value == neterror::OperationAborted)
        return;
    // Keeps the connection alive if the callback releases the owner's last pointer to it.
    const ConnectionPtr self(this);
    // Stored before the callback so that getError already answers there, and so that close skips
    // the final write.
    m_error = error;
    if(ErrorCallback callback = m_errorCallback)
        callback(error);
    // The callback may have closed the connection already.
    if(m_connected || m_connecting)
        close();
}

void Connection::adoptAcceptedSocket(int nativeSocket)
{
    boost::system::error_code ec;
    m_accepted = true;
    m_io->socket.assign(tcp::v4(), nativeSocket, ec);
    m_connecting = false;
    // A failed assign leaves the descriptor with this function, which must close it. Both state
    // flags are false by then, so handleError informs the owner without calling close.
    if(ec) {
        ::close(nativeSocket);
        handleError(neterror::fromErrorCode(ec));
        return;
    }
    m_connected = true;
}

uint32_t Connection::getIp()
{
    boost::system::error_code ec;
    const tcp::endpoint endpoint = m_io->socket.remote_endpoint(ec);
    if(ec) {
        g_logger.error("Getting remote ip");
        return 0;
    }
    const auto bytes = endpoint.address().to_v4().to_bytes();
    // Bytes 1, 2, 3, 4 give 0x04030201. The casts keep a last byte of 128 or more from being
    // shifted into the sign bit of an int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
