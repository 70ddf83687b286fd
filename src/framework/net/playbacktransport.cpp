/*
 * Stands in for a server connection while a recording plays. Packets from the player go to the
 * sink, outgoing messages are swallowed by takeUnframed, and the end of the recording or a logout
 * is reported to the sink as a transport error.
 */
#include "playbacktransport.h"

#include <framework/core/clock.h>
#include <framework/lua/luaobject.h>

namespace {
constexpr uint8_t logoutOpcode = 20;
} // namespace

PlaybackTransport::PlaybackTransport(TransportSink& sink, LuaObject& owner) : m_sink(sink), m_owner(owner) {}

void PlaybackTransport::play(const PacketPlayerPtr& player)
{
    m_player = player;
    m_lastReceive = programNanos();
    // m_sink is a plain reference, so the callbacks also hold the owner; otherwise a late event
    // could reach a destroyed protocol.
    player->start(
        [self = shared_from_this(), owner = LuaObjectPtr(&m_owner)](const PacketPlayer::Packet& packet) {
            self->m_lastReceive = programNanos();
            self->m_sink.receivePlayback(packet);
        },
        [self = shared_from_this(), owner = LuaObjectPtr(&m_owner)](const NetError& error) { self->m_sink.transportEnded(error); });
}

bool PlaybackTransport::takeUnframed(const OutputMessagePtr& message)
{
    // Index of the first payload byte counted from the header position: 0 for a message without
    // frame fields.
    const uint32_t payloadIndex = MessageBuffer::PayloadStart - message->getHeaderPos();
    if(message->getWritePos() > MessageBuffer::PayloadStart && message->headerPointer()[payloadIndex] == logoutOpcode) {
        m_sink.transportEnded(neterror::recordingEnded());
        if(m_player)
            m_player->stop();
    }
    // True tells Protocol::send that the message is dealt with, so it is neither recorded, framed
    // nor reset.
    return true;
}

void PlaybackTransport::close()
{
    if(const PacketPlayerPtr player = std::move(m_player)) {
        // Cleared before the stop, so a second close finds no player.
        m_player = nullptr;
        player->stop();
    }
}

int64_t PlaybackTransport::idleMillis() const { return isConnected() ? (programNanos() - m_lastReceive) / 1000000 : -1; }
