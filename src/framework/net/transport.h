#pragma once

#include "connection.h"
#include "neterror.h"
#include "outputmessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a transport hands the protocol it carries. Called on the processing
// thread unless marked otherwise.
class TransportSink
{
public:
    using Packet = std::shared_ptr<std::vector<uint8_t>>;

    virtual uint32_t sizeFieldWidth() const = 0;
    // The local transports (relay session, playback) count as connected until this is set.
    virtual bool isDisconnected() const = 0;
    // Rewinds the input message for the next frame.
    virtual void beginFrame() = 0;
    // The size field of a frame: the size of its body, or -1 when the frame was refused.
    virtual int64_t receiveFrameSize(const uint8_t* bytes, uint32_t size) = 0;
    virtual void receiveFrameBody(const uint8_t* bytes, uint32_t size) = 0;
    // Starts the reception of the next message, as the receiver would.
    virtual void receiveNext() = 0;
    // One framed message, its size field first; any thread.
    virtual void receiveRelayFrame(const Packet& packet) = 0;
    // One recorded payload, without a frame.
    virtual void receivePlayback(const Packet& packet) = 0;
    virtual void transportConnected() = 0;
    virtual void transportError(const NetError& error) = 0;
    // The end of a local transport; any thread.
    virtual void transportEnded(const NetError& error) = 0;

protected:
    ~TransportSink() = default;
};

// The byte transport under a protocol: a TCP connection, a WebSocket, a relay
// session or a playback. A closed transport delivers nothing more.
class Transport
{
public:
    virtual ~Transport() = default;

    // One framed message leaves.
    virtual void send(const uint8_t* bytes, size_t size) = 0;
    // A transport that takes messages as they stand (playback) answers them
    // here and returns true: they are then neither framed, recorded nor reset.
    virtual bool takeUnframed(const OutputMessagePtr&) { return false; }
    // Starts the reception of the next message; transports that push their messages ignore it.
    virtual void receive() = 0;
    virtual void close() = 0;
    virtual bool isConnected() const = 0;
    virtual bool isConnecting() const = 0;
    // Milliseconds since the transport connected or last received data; -1 when it is not connected.
    virtual int64_t idleMillis() const = 0;
    // The TCP connection under the transport, when there is one.
    virtual ConnectionPtr connection() const { return nullptr; }
    // The transport's name in the protocol's log lines.
    virtual const char* name() const { return "tcp"; }
};

using TransportPtr = std::shared_ptr<Transport>;
