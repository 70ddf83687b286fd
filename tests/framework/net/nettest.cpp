/*
 * Gives the network tests their Lua state, the stepping loop, a log capture and raw loopback
 * sockets. Test and program share one thread, so a blocking call would keep the program from ever
 * answering. The peer's sockets are therefore non-blocking, and each of its waits goes through
 * pumpUntil, which alternates one attempt with one processing step.
 */
#include "nettest.h"
#include "testprotocol.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/api/luafunctions.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/net/outputmessage.h>
#include <framework/net/server.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// Script events need the Lua state and the classes they are raised on.
class NetEnvironment : public testing::Environment
{
public:
    // The order matters: the state first, then the network classes, then TestProtocol, which is
    // registered as derived from Protocol.
    void SetUp() override
    {
        luaInterface.init();
        registerNetLuaFunctions();
        luaInterface.registerClass<TestProtocol, Protocol>();
    }
    void TearDown() override
    {
        // Runs pending connection work while the Lua state still exists.
        Connection::poll();
        luaInterface.terminate();
    }
};

// The initializer registers the environment before main runs the tests. GoogleTest takes
// ownership, so it is not deleted here.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new NetEnvironment);

using Clock = std::chrono::steady_clock;

void step()
{
    Connection::poll();
    g_dispatcher.poll();
}

} // namespace

LogCapture::LogCapture()
{
    // The callback keeps a pointer to this object, so it has to be removed before the object is
    // gone.
    g_logger.setOnLog([this](Fw::LogLevel, const std::string& text, int64_t) { m_lines.push_back(text); });
}

LogCapture::~LogCapture()
{
    // Delivers queued lines while m_lines still exists.
    g_dispatcher.poll();
    g_logger.setOnLog(nullptr);
}

int LogCapture::count(const std::string& part) const
{
    // Lines arrive through the dispatcher, so those just logged are fetched first. This also runs
    // any other event that is due.
    g_dispatcher.poll();
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    // Checked before the time, so a condition that already holds succeeds even with a limit of
    // zero.
    while(!done()) {
        if(Clock::now() > deadline)
            return false;
        step();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // One more step after success, so that events the last one queued are run too. The condition
    // is not checked again.
    step();
    return true;
}

void pumpFor(std::chrono::milliseconds duration)
{
    pumpUntil([] { return false; }, duration);
}

ReservedLoopbackPort::ReservedLoopbackPort()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, which lets the system pick a free one; getsockname then reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if(m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
       ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved before close can overwrite it. The socket is closed here because a throwing
        // constructor runs no destructor.
        const int error = errno;
        ::close(m_socket);
        throw std::runtime_error(std::string("no loopback port to reserve: ") + std::strerror(error));
    }
    m_port = ntohs(address.sin_port);
}

ReservedLoopbackPort::~ReservedLoopbackPort() { ::close(m_socket); }

LoopbackPeer::LoopbackPeer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(m_listener, 4);
    socklen_t length = sizeof(address);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    ::fcntl(m_listener, F_SETFL, O_NONBLOCK);
}

LoopbackPeer::~LoopbackPeer()
{
    closeClient();
    ::close(m_listener);
}

bool LoopbackPeer::accept(std::chrono::milliseconds limit)
{
    pumpUntil([this] {
        m_client = ::accept(m_listener, nullptr, nullptr);
        return m_client >= 0;
    }, limit);
    // On Linux an accepted socket does not inherit the listener's non-blocking mode.
    if(m_client >= 0)
        ::fcntl(m_client, F_SETFL, O_NONBLOCK);
    return m_client >= 0;
}

void LoopbackPeer::send(const std::string& bytes)
{
    size_t sent = 0;
    // Goes on after partial writes and while the send buffer is full; any other error ends the
    // loop without a report. MSG_NOSIGNAL turns a write to a closed client into an error instead
    // of a signal that would end the process.
    pumpUntil([&] {
        const ssize_t n = ::send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if(n > 0)
            sent += static_cast<size_t>(n);
        return sent == bytes.size() || (n < 0 && errno != EAGAIN);
    });
}

std::string LoopbackPeer::receive(size_t size, std::chrono::milliseconds limit)
{
    std::string bytes;
    char chunk[65536];
    pumpUntil([&] {
        // Asks for no more than is still missing, so later bytes stay in the socket for the next
        // call.
        const ssize_t n = ::recv(m_client, chunk, std::min(sizeof(chunk), size - bytes.size()), 0);
        if(n > 0)
            bytes.append(chunk, static_cast<size_t>(n));
        // A result of 0 means the client has closed, so the wait ends early with what was
        // collected.
        return bytes.size() == size || n == 0;
    }, limit);
    return bytes;
}

bool LoopbackPeer::waitClosed(std::chrono::milliseconds limit)
{
    char chunk[4096];
    return pumpUntil([&] {
        const ssize_t n = ::recv(m_client, chunk, sizeof(chunk), 0);
        // A reset connection counts as closed too; EAGAIN just means nothing has come yet.
        return n == 0 || (n < 0 && errno != EAGAIN);
    }, limit);
}

void LoopbackPeer::closeClient()
{
    if(m_client >= 0)
        ::close(m_client);
    // Makes a second call harmless, as the destructor calls this again.
    m_client = -1;
}
