/*
 * Writes the plain payloads of a session as lines of text that PacketPlayer can read back. Both
 * add methods find the payload within their message and pass it to writeLine, which stamps it with
 * the time since construction.
 */
#include "packetrecorder.h"
#include "recordsdirectory.h"

#include <framework/core/clock.h>

#include <filesystem>
#include <system_error>

PacketRecorder::PacketRecorder(const std::string& name) : m_startTime(g_clock.millis())
{
    std::error_code ignored;
    // The error code is dropped on purpose: if the directory cannot be made, the file does not
    // open, and writeLine then writes nothing.
    std::filesystem::create_directory(RecordsDirectory, ignored);
    m_stream.open(std::string(RecordsDirectory) + "/" + name, std::ios::out | std::ios::trunc | std::ios::binary);
}

void PacketRecorder::addInputPacket(const InputMessagePtr& message)
{
    const std::string bytes = message->getBuffer();
    // The payload starts at index 12, behind the room of the frame fields.
    const size_t frameRoom = MessageBuffer::PayloadStart - message->getHeaderPos();
    // With a 2-byte size field and a 4-byte check word the header position is 12 - 6 = 6, so the
    // first 6 bytes are skipped.
    if(bytes.size() > frameRoom)
        writeLine('<', reinterpret_cast<const uint8_t*>(bytes.data()) + frameRoom, bytes.size() - frameRoom);
    else
        writeLine('<', nullptr, 0);
}

void PacketRecorder::addOutputPacket(const OutputMessagePtr& message)
{
    if(message->isKeptOutOfRecords())
        return;
    // Protocol::send calls this before enciphering and framing, so the header pointer still points
    // at the payload.
    writeLine('>', message->headerPointer(), message->getMessageSize());
}

void PacketRecorder::writeLine(char direction, const uint8_t* bytes, size_t size)
{
    if(!m_stream.is_open())
        return;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for(size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    m_stream << direction << ' ' << (g_clock.millis() - m_startTime) << ' ' << hex << '\n';
}
