#pragma once

#include "packetplayer.h"
#include "transport.h"

#include <framework/lua/declarations.h>

// A recorded session played back instead of a server: recorded payloads
// arrive at their times, nothing is sent, and a sent logout ends the
// playback. Counts as connected until the protocol disconnects.
class PlaybackTransport final : public Transport, public std::enable_shared_from_this<PlaybackTransport>
{
public:
    // owner is the protocol behind sink; the player's callbacks hold it.
    PlaybackTransport(TransportSink& sink, LuaObject& owner);

    void play(const PacketPlayerPtr& player);

    void send(const uint8_t*, size_t) override {}
    bool takeUnframed(const OutputMessagePtr& message) override;
    void receive() override {}
    void close() override;
    const char* name() const override { return "recording"; }
    bool isConnected() const override { return !m_sink.isDisconnected(); }
    bool isConnecting() const override { return false; }
    int64_t idleMillis() const override;

private:
    TransportSink& m_sink;
    LuaObject& m_owner;
    PacketPlayerPtr m_player;
    int64_t m_lastReceive = 0;
};
