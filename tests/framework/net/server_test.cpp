/*
 * Tests the listening server through its script event: a Lua onAccept handler stores its arguments
 * in globals, which the C++ side reads back while pumping. Real loopback sockets act as clients.
 * The handler has to be installed before acceptNext(), because success, cancellation and failure
 * are all reported through it.
 */
#include "nettest.h"

#include <framework/lua/luainterface.h>
#include <framework/net/neterror.h>
#include <framework/net/server.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What "onAccept" handed the script, kept in globals.
struct Accepts
{
    // Calling the loaded chunk leaves the inner function on the Lua stack, and setField() stores
    // it as the server's onAccept.
    explicit Accepts(const ServerPtr& server)
    {
        luaInterface.loadBuffer("return function(self, connection, message, value)\n"
                                "  accepted = (accepted or 0) + 1\n"
                                "  acceptedConnection, acceptMessage, acceptValue = connection, message, value\n"
                                "end",
                                "@server_test.lua");
        luaInterface.call(0, 1);
        server->setField("onAccept");
    }
    ~Accepts()
    {
        // The globals would otherwise keep the last connection alive into the next test;
        // collecting afterwards lets Lua release it at once.
        luaInterface.loadBuffer("accepted, acceptedConnection, acceptMessage, acceptValue = nil, nil, nil, nil", "@server_test.lua");
        luaInterface.call();
        luaInterface.collectGarbage();
    }

    template<class T>
    static T global(const char* name)
    {
        luaInterface.getGlobal(name);
        return luaInterface.popValue<T>();
    }
    // The global is nil until the first accept, and the tests rely on that reading as 0.
    static int count() { return global<int>("accepted"); }
};

int connectClient(uint16_t port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return client;
}

TEST(Server, PortInUseLogsTheFailingStep)
{
    LogCapture log;
    // Holds the port open, so creating a server on it fails at the bind step named in the log
    // line.
    LoopbackPeer listener;
    EXPECT_FALSE(Server::create(listener.port()));
    ASSERT_EQ(log.count("ERROR: Failed to initialize server: bind: "), 1) << (log.lines().empty() ? "" : log.lines().back());
}

TEST(Server, AcceptedPeerReachesOnAcceptConnected)
{
    const ReservedLoopbackPort reserved;
    const uint16_t port = reserved.port();
    const ServerPtr server = Server::create(port);
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->isOpen());
    Accepts accepts(server);
    server->acceptNext();
    pumpFor(std::chrono::milliseconds(5));
    EXPECT_EQ(Accepts::count(), 0);

    const int client = connectClient(port);
    ASSERT_TRUE(pumpUntil([] { return Accepts::count() == 1; }));
    EXPECT_EQ(Accepts::global<int>("acceptValue"), 0);
    const ConnectionPtr connection = Accepts::global<ConnectionPtr>("acceptedConnection");
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());
    // The address is kept in network byte order: bytes 7F 00 00 01 read as a little-endian number
    // give 0x0100007F.
    EXPECT_EQ(connection->getIp(), 0x0100007Fu);

    // The accepted connection carries bytes.
    const std::string greeting = "hi";
    ASSERT_EQ(::send(client, greeting.data(), greeting.size(), 0), 2);
    std::string received;
    // The callback writes to a local by reference, so the test pumps until the bytes have arrived
    // before going on.
    connection->read(2, [&](const uint8_t* bytes, uint32_t size) { received.assign(reinterpret_cast<const char*>(bytes), size); });
    ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, "hi");
    connection->close();
    ::close(client);
}

TEST(Server, CloseEndsAPendingAcceptWithTheCancellation)
{
    const ReservedLoopbackPort reserved;
    const ServerPtr server = Server::create(reserved.port());
    ASSERT_TRUE(server);
    Accepts accepts(server);
    server->acceptNext();
    // No client has connected, so the accept is still pending and closing is what completes it.
    server->close();
    EXPECT_FALSE(server->isOpen());
    ASSERT_TRUE(pumpUntil([] { return Accepts::count() == 1; }));
    EXPECT_EQ(Accepts::global<int>("acceptValue"), neterror::OperationAborted);
    EXPECT_FALSE(Accepts::global<std::string>("acceptMessage").empty());
    // A connection object is passed even on failure, but it is neither connected nor connecting.
    EXPECT_FALSE(Accepts::global<ConnectionPtr>("acceptedConnection")->isConnected());
    EXPECT_FALSE(Accepts::global<ConnectionPtr>("acceptedConnection")->isConnecting());

    // Accepting after the close fails the same way, through the event.
    server->acceptNext();
    // The handler's counter continues from the cancelled accept, so 2 means exactly one further
    // event.
    ASSERT_TRUE(pumpUntil([] { return Accepts::count() == 2; }));
    EXPECT_NE(Accepts::global<int>("acceptValue"), 0);
}

} // namespace
