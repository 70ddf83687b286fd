/*
 * Loads a recording into memory and plays its received packets back on the dispatcher. The
 * constructor reads and decodes the file, start fixes the time origin and schedules process, and
 * process delivers what is due and schedules itself for the next packet. When no packet is left it
 * reports the end and stops. Each scheduled event holds a reference to the player, which keeps it
 * alive until the event is dropped.
 */
#include "packetplayer.h"
#include "recordsdirectory.h"

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <fstream>
#include <limits>

namespace {

int hexDigit(char c)
{
    if(c >= '0' && c <= '9')
        return c - '0';
    if(c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if(c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, the high half first: "1f" gives 1 * 16 + 15 = 31. Either letter case
// is accepted.
PacketPlayer::Packet decodeHex(const std::string& text)
{
    if(text.size() % 2 != 0)
        stdext::throw_exception(stdext::format("record has hex data of odd length %d", text.size()));
    auto bytes = std::make_shared<std::vector<uint8_t>>(text.size() / 2);
    for(size_t i = 0; i < bytes->size(); ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if(high < 0 || low < 0)
            stdext::throw_exception("record has a non-hex digit in its data");
        (*bytes)[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

} // namespace

PacketPlayer::PacketPlayer(const std::string& name)
{
    std::ifstream file(std::string(RecordsDirectory) + "/" + name, std::ios::binary);
    std::string direction, hex;
    int64_t time = 0;
    // Reading ends at the end of the file or at the first time that is not a number. Entries with
    // another direction mark are decoded but not kept.
    while(file >> direction >> time >> hex) {
        Packet bytes = decodeHex(hex);
        if(direction == "<")
            m_inputPackets.emplace_back(time, std::move(bytes));
        else if(direction == ">")
            m_outputPackets.emplace_back(time, std::move(bytes));
    }
}

PacketPlayer::~PacketPlayer() { stop(); }

void PacketPlayer::start(PacketCallback packetCallback, DisconnectCallback disconnectCallback)
{
    m_start = g_clock.millis();
    m_packetCallback = std::move(packetCallback);
    m_disconnectCallback = std::move(disconnectCallback);
    m_playing = true;
    m_event = g_dispatcher.scheduleEvent("PacketPlayer::start", [self = PacketPlayerPtr(this)] { self->process(); }, 50);
}

void PacketPlayer::stop()
{
    // Clearing the flag ends the loop in process when a packet callback calls stop; cancelling the
    // event alone would not, as process has already dropped it.
    m_playing = false;
    if(m_event) {
        m_event->cancel();
        m_event = nullptr;
    }
}

void PacketPlayer::process()
{
    // The finished event is dropped: it holds this player.
    m_event = nullptr;
    int64_t wait = 0;
    while(m_playing && !m_inputPackets.empty()) {
        const TimedPacket& next = m_inputPackets.front();
        // Recorded times count from the start of the recording. With a start at 10000, a packet at
        // 1200 and the clock at 10900, 300 ms remain. Packets play in file order, so a late one
        // holds back those behind it.
        wait = m_start + next.first - g_clock.millis();
        if(wait > 1)
            break;
        // The copy is needed because next refers to the queue's front, which pop_front destroys
        // before the callback runs.
        const Packet packet = next.second;
        m_inputPackets.pop_front();
        if(m_packetCallback)
            m_packetCallback(packet);
    }
    if(!m_playing)
        return;
    if(m_inputPackets.empty()) {
        if(const DisconnectCallback callback = m_disconnectCallback)
            callback(neterror::recordingEnded());
        stop();
        return;
    }
    // A wait beyond the range of int is cut to 2147483647 ms; process then works out the rest and
    // schedules again.
    const int delay = static_cast<int>(std::min<int64_t>(wait, std::numeric_limits<int>::max()));
    m_event = g_dispatcher.scheduleEvent("PacketPlayer::process", [self = PacketPlayerPtr(this)] { self->process(); }, delay);
}
