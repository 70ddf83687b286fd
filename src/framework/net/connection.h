#pragma once

#include "neterror.h"

#include <framework/lua/luaobject.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A TCP connection driven by the one I/O context of the program, which
// Connection::poll runs on the processing thread: every callback runs there.
// Writes made in one processing step leave in one socket write.
class Connection : public LuaObject
{
public:
    using ConnectCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const NetError&)>;
    using RecvCallback = std::function<void(const uint8_t* bytes, uint32_t size)>;

    Connection();
    ~Connection() override;

    // Runs ready handlers of the I/O context without waiting, until none is
    // ready or the poll's share is used up: PollReadBudget bytes read (a read
    // is never split) or PollHandlerBudget handlers run. The rest waits for
    // the next poll, so a peer that never pauses cannot hold the thread.
    static void poll();
    static constexpr size_t PollReadBudget = 16 * 1024;
    static constexpr int PollHandlerBudget = 1024;
    // Stops the I/O context and empties the pool of output buffers (program end).
    static void terminate();

    // Runs work on the processing thread during a later poll; any thread may post.
    static void post(std::function<void()> work);

    // How long resolve, connect, a read or a write may take (30 s). A read
    // that times out says in words what came: nothing since the connect,
    // nothing since the last message, or part of a message.
    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout);

    void connect(const std::string& host, uint16_t port, ConnectCallback connectCallback);
    void close();

    void write(const uint8_t* bytes, size_t size);
    // Reads exactly size bytes, then calls the callback with them.
    void read(uint32_t size, RecvCallback callback);

    void setErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }

    // The read in progress: the bytes it waits for and those already arrived (0 and 0 when none).
    struct ReadProgress
    {
        uint32_t expected = 0;
        size_t received = 0;
    };
    ReadProgress readProgress() const;
    // The bytes that arrived since the connect: those of the reads that
    // completed, and those of the read in progress (kept after a close).
    struct Received
    {
        size_t whole = 0;
        size_t partial = 0;
    };
    Received received() const;

    // The peer's IPv4 address, its first byte in the lowest bits; 0 when unknown.
    uint32_t getIp();
    const NetError& getError() const { return m_error; }
    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }

private:
    friend class Server;
    struct Io;

    // A peer the server accepted: this connection takes over its socket.
    void markConnecting() { m_connecting = true; }
    void adoptAcceptedSocket(int nativeSocket);

    void handleError(const NetError& error);
    void startGatheredWrite();

    ConnectCallback m_connectCallback;
    ErrorCallback m_errorCallback;
    RecvCallback m_recvCallback;
    std::unique_ptr<Io> m_io;
    bool m_connected = false;
    bool m_connecting = false;
    bool m_writing = false;
    uint32_t m_readSize = 0;
    size_t m_bytesRead = 0;
    bool m_accepted = false;
    NetError m_error;
};

using ConnectionPtr = stdext::shared_object_ptr<Connection>;
