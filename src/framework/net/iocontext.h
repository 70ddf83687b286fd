#pragma once

// The one I/O context of the connections, polled by Connection::poll.
namespace boost::asio {
class io_context;
}

extern boost::asio::io_context g_ioContext;
