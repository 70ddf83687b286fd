#pragma once

#include "connection.h"

#include <framework/lua/luaobject.h>

#include <cstdint>
#include <memory>

class Server;
using ServerPtr = stdext::shared_object_ptr<Server>;

// A TCP listener for scripts on all IPv4 addresses. Each acceptNext accepts
// one peer and raises "onAccept" with (connection, error text, error value).
class Server : public LuaObject
{
public:
    ~Server() override;

    // Null (and an error line) when the port cannot be opened.
    static ServerPtr create(uint16_t port);

    void close();
    bool isOpen() const { return m_isOpen; }
    void acceptNext();

private:
    struct Io;

    Server();

    bool m_isOpen = true;
    std::unique_ptr<Io> m_io;
};
