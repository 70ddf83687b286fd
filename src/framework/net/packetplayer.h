#pragma once

#include "neterror.h"

#include <framework/core/scheduledevent.h>
#include <framework/lua/luaobject.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Replays the received messages of a recording from "records" at their
// recorded times, as dispatcher events; the end of the recording is reported
// with the end of file's value.
class PacketPlayer : public LuaObject
{
public:
    using Packet = std::shared_ptr<std::vector<uint8_t>>;
    using PacketCallback = std::function<void(const Packet&)>;
    using DisconnectCallback = std::function<void(const NetError&)>;

    // A missing file gives a player without packets; malformed hex data fails.
    explicit PacketPlayer(const std::string& name);
    ~PacketPlayer() override;

    void start(PacketCallback packetCallback, DisconnectCallback disconnectCallback);
    void stop();

private:
    using TimedPacket = std::pair<int64_t, Packet>;

    void process();

    int64_t m_start = 0;
    ScheduledEventPtr m_event;
    std::deque<TimedPacket> m_inputPackets;
    std::deque<TimedPacket> m_outputPackets;
    PacketCallback m_packetCallback;
    DisconnectCallback m_disconnectCallback;
    bool m_playing = false;
};

using PacketPlayerPtr = stdext::shared_object_ptr<PacketPlayer>;
