/*
 * Listens on an IPv4 port and hands accepted connections to the script's onAccept field. create
 * returns a listening server or null, and each acceptNext takes one connection, so it must be
 * called again for the next.
 */
#include <utility>

#include "server.h"
#include "iocontext.h"

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/stdext/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <unistd.h>

namespace asio = boost::asio;
using asio::ip::tcp;

struct Server::Io
{
    Io() : acceptor(g_ioContext) {}

    tcp::acceptor acceptor;
};

Server::Server() : m_io(std::make_unique<Io>()) {}

Server::~Server() = default;

ServerPtr Server::create(uint16_t port)
{
    ServerPtr server(new Server);
    tcp::acceptor& acceptor = server->m_io->acceptor;
    boost::system::error_code ec;
    // Names the call being tried, so that the logged error tells which one failed; later steps are
    // skipped after an error.
    const char* step = "open";
    acceptor.open(tcp::v4(), ec);
    if(!ec) {
        step = "set_option";
        // Has to be set before bind to have an effect on it.
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if(!ec) {
        step = "bind";
        acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
    }
    if(!ec) {
        step = "listen";
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if(ec) {
        g_logger.error(stdext::format("Failed to initialize server: %s", boost::system::system_error(ec, step).what()));
        return nullptr;
    }
    return server;
}

void Server::close()
{
    m_isOpen = false;
    boost::system::error_code ec;
    // A waiting accept completes with an aborted error, so its handler still runs and reports it
    // to onAccept.
    m_io->acceptor.cancel(ec);
    if(ec)
        throw boost::system::system_error(ec, "cancel");
    m_io->acceptor.close(ec);
    if(ec)
        throw boost::system::system_error(ec, "close");
}

void Server::acceptNext()
{
    const ConnectionPtr connection = stdext::make_shared_object<Connection>();
    connection->markConnecting();
    auto socket = std::make_shared<tcp::socket>(g_ioContext);
    // The handler holds the server, connection and socket, since all three must last until the
    // accept completes.
    m_io->acceptor.async_accept(*socket, [self = ServerPtr(this), connection, socket](const boost::system::error_code& ec) {
        boost::system::error_code result = ec;
        if(!result) {
            // The connection owns a socket of its own: it takes a copy of the accepted one.
            const int handle = ::dup(socket->native_handle());
            if(handle < 0)
                result.assign(errno, boost::system::system_category());
            else
                connection->adoptAcceptedSocket(handle);
        }
        boost::system::error_code ignored;
        // Closes only the original descriptor; the duplicate held by the connection keeps the TCP
        // connection open.
        socket->close(ignored);
        // Undoes markConnecting when the accept or the dup failed. onAccept is called in either
        // case and has to look at the error.
        if(result)
            connection->m_connecting = false;
        const NetError error = neterror::fromErrorCode(result);
        self->callLuaField("onAccept", connection, error.message, error.value);
    });
}
