/*
 * Registers the networking classes for scripts: a server, a connection and the protocol that works
 * over a connection. It then calls the functions that register messages, proxies and HTTP, so one
 * call sets up the whole group.
 */
#include "luafunctions.h"

#include <framework/lua/luabinder.h>

#include <framework/net/connection.h>
#include <framework/net/outputmessage.h>
#include <framework/net/protocol.h>
#include <framework/net/server.h>

#include <algorithm>
#include <chrono>

void registerNetLuaFunctions()
{
    // create is bound as a plain function because it is called before there is an object; the
    // other entries need one.
    luabinder::registerClass<Server>()
        .function("create", &Server::create)
        .method("close", &Server::close)
        .method("isOpen", &Server::isOpen)
        .method("acceptNext", &Server::acceptNext);

    // There is no create entry here; a script can get a connection from a protocol's
    // getConnection. The timeout belongs to the class and not to one connection, so setting it
    // affects them all. Values below 1 are raised to 1: 0 and -5 both become 1 ms, while 2500
    // stays.
    luabinder::registerClass<Connection>()
        .method("getIp", &Connection::getIp)
        // In milliseconds: how long a connect, a read or a write may take.
        .function("getTimeout", [] { return int64_t(Connection::timeout().count()); })
        .function("setTimeout", [](int64_t millis) { Connection::setTimeout(std::chrono::milliseconds(std::max<int64_t>(millis, 1))); });

    luabinder::registerClass<Protocol>()
        .function("create", [] { return stdext::make_shared_object<Protocol>(); })
        .method("connect", &Protocol::connect)
        .method("disconnect", &Protocol::disconnect)
        .method("isConnected", &Protocol::isConnected)
        .method("isConnecting", &Protocol::isConnecting)
        .method("getConnection", &Protocol::getConnection)
        .method("setConnection", &Protocol::setConnection)
        // Virtual: a derived protocol's send runs. A nil message is refused like a nil object.
        .function("send", [](const ProtocolPtr& protocol, const OutputMessagePtr& message, bool raw) {
            // Has to run before the call below, which dereferences the protocol.
            if(!protocol || !message)
                luabinder::throw_nil_object();
            protocol->send(message, raw);
        })
        .method("recv", &Protocol::recv)
        .method("setXteaKey", &Protocol::setXteaKey)
        .method("getXteaKey", &Protocol::getXteaKey)
        .method("generateXteaKey", &Protocol::generateXteaKey)
        .method("enableXteaEncryption", &Protocol::enableXteaEncryption)
        .method("enableChecksum", &Protocol::enableChecksum)
        .method("enableBigPackets", &Protocol::enableBigPackets);

    registerMessageLuaFunctions();
    registerProxyAndHttpLuaFunctions();
}
