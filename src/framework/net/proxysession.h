#pragma once

#include "neterror.h"
#include "proxy.h"
#include "proxywire.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

class ProxyIo;
class ProxyTimer;
class Session;
using SessionPtr = std::shared_ptr<Session>;

// One game connection carried through the relay proxies. Outgoing messages are
// numbered, sent through every link in use and kept until acknowledged; kept
// ones are resent through every link that is added. Incoming packets are put
// back in order and delivered once. Every 250 ms the links are chosen again
// among the ready proxies, ranked by priority plus ping. Runs on the proxy I/O
// thread; start, send and disconnect may be called from any thread.
class Session : public std::enable_shared_from_this<Session>
{
public:
    using PacketCallback = std::function<void(const proxywire::BytesPtr& message)>;
    using DisconnectCallback = std::function<void(const NetError& error)>;

    // Packets further than this ahead of the next expected one are dropped.
    static constexpr uint32_t ReorderWindow = 1024;
    // More sent frames than this waiting for an acknowledgement end the session.
    static constexpr size_t MaxUnacknowledged = 4096;
    // The largest game message a data frame can carry.
    static constexpr size_t MaxMessageSize = proxywire::MaxBodySize - proxywire::HeaderSize - proxywire::LengthSize;

    Session(ProxyIo& io, uint16_t port, PacketCallback packetCallback, DisconnectCallback disconnectCallback);
    ~Session();

    // The live session with this id (proxy I/O thread only).
    static SessionPtr find(uint32_t id);
    static NetError timedOut();

    void start(uint32_t maximumProxies);
    // message is one framed game message, its u16 size field first.
    void send(const proxywire::BytesPtr& message);
    void disconnect(const NetError& error);
    // A data packet for this session (proxy I/O thread only).
    void onPacket(uint32_t packetId, uint32_t acknowledgement, const proxywire::BytesPtr& data);

    uint32_t getId() const { return m_id; }
    bool isTerminated() const { return m_terminated; }

private:
    void check(bool cancelled);
    void update();
    void addProxy(const ProxyPtr& proxy);

    ProxyIo& m_io;
    std::unique_ptr<ProxyTimer> m_checkTimer;
    const uint32_t m_id;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{false};
    PacketCallback m_packetCallback;
    DisconnectCallback m_disconnectCallback;
    std::set<ProxyPtr> m_proxiesInUse;
    uint32_t m_maximumProxies = 1;
    std::map<uint32_t, proxywire::BytesPtr> m_reorder;
    std::map<uint32_t, proxywire::BytesPtr> m_unacknowledged;
    uint32_t m_nextExpected = 1;
    uint32_t m_nextOutgoing = 1;
    int64_t m_lastReceive = 0;
};
