/*
 * Builds an outgoing message in a fixed buffer that grows in both directions. Payload writes
 * advance the write position, while prepend moves the header position down into the 12 bytes kept
 * free in front; both add to the message size. Writes are checked against the capacity before any
 * byte is stored, so a refused write leaves the message as it was. Payload has to be complete
 * before the frame fields go in front, because the size field records the size at that moment.
 */
#include "outputmessage.h"

#include <framework/core/crypt.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <cstring>

namespace {
const char* const maxSizeReached = "OutputMessage max buffer size reached";
constexpr uint32_t maxStringLength = 65535;
}

void OutputMessage::setBuffer(const std::string& buffer)
{
    // The reset comes before the size check, so a buffer that is too large leaves an empty
    // message, not the former one. The largest that fits is 327680 - 12 = 327668 bytes.
    reset();
    if(uint64_t(buffer.size()) + MessageBuffer::PayloadStart > MessageBuffer::Capacity)
        stdext::throw_exception(maxSizeReached);
    std::memcpy(m_buffer + MessageBuffer::PayloadStart, buffer.data(), buffer.size());
    m_writePos = MessageBuffer::PayloadStart + static_cast<uint32_t>(buffer.size());
    m_messageSize = static_cast<uint32_t>(buffer.size());
}

std::string OutputMessage::getBuffer() const
{
    // Starts at the header position, so frame fields already written are part of the result.
    const uint32_t size = std::min(m_messageSize, MessageBuffer::Capacity - m_headerPos);
    return std::string(reinterpret_cast<const char*>(m_buffer) + m_headerPos, size);
}

void OutputMessage::reset()
{
    m_headerPos = MessageBuffer::PayloadStart;
    m_writePos = MessageBuffer::PayloadStart;
    m_messageSize = 0;
    m_keptOutOfRecords = false;
}

// The message (header position + size) may not outgrow the buffer either: a
// size set by hand and then written on would make the frame reach past it.
void OutputMessage::checkWrite(uint64_t bytes) const
{
    if(m_writePos + bytes > MessageBuffer::Capacity || uint64_t(m_headerPos) + m_messageSize + bytes > MessageBuffer::Capacity)
        stdext::throw_exception(maxSizeReached);
}

template<typename T>
void OutputMessage::write(T value)
{
    checkWrite(sizeof(T));
    // Lowest byte first whatever the machine's byte order: the u16 0x1234 is stored as 34 12.
    for(size_t i = 0; i < sizeof(T); ++i)
        m_buffer[m_writePos + i] = static_cast<uint8_t>(value >> (8 * i));
    m_writePos += sizeof(T);
    m_messageSize += sizeof(T);
}

void OutputMessage::addString(const std::string& text)
{
    if(text.size() > maxStringLength)
        stdext::throw_exception(stdext::format("string length > %d", maxStringLength));
    // Checks length field and text together. Otherwise a text that does not fit would fail with
    // its length already written.
    checkWrite(2 + uint64_t(text.size()));
    addU16(static_cast<uint16_t>(text.size()));
    std::memcpy(m_buffer + m_writePos, text.data(), text.size());
    m_writePos += static_cast<uint32_t>(text.size());
    m_messageSize += static_cast<uint32_t>(text.size());
}

void OutputMessage::addPaddingBytes(int count, uint8_t byte)
{
    if(count <= 0)
        return;
    checkWrite(static_cast<uint64_t>(count));
    std::memset(m_buffer + m_writePos, byte, static_cast<size_t>(count));
    m_writePos += static_cast<uint32_t>(count);
    m_messageSize += static_cast<uint32_t>(count);
}

void OutputMessage::encryptRsa()
{
    const int size = g_crypt.rsaGetSize();
    if(size <= 0)
        stdext::throw_exception("rsa key not set");
    // The key size is the block size: the caller pads the block to exactly that many bytes before
    // this call, since it ends at the write position and begins that far before it.
    if(m_messageSize < static_cast<uint32_t>(size))
        stdext::throw_exception("insufficient bytes in buffer to encrypt");
    if(uint32_t(size) > m_writePos || !g_crypt.rsaEncrypt(m_buffer + m_writePos - size, size))
        stdext::throw_exception("rsa encryption failed");
}

void OutputMessage::setMessageSize(uint32_t size)
{
    if(uint64_t(m_headerPos) + size > MessageBuffer::Capacity)
        stdext::throw_exception(maxSizeReached);
    m_messageSize = size;
}

// Moves only the position; the message size stays, so a caller that goes back to overwrite bytes
// has to set the size itself.
void OutputMessage::setWritePos(uint32_t writePos)
{
    if(writePos > MessageBuffer::Capacity)
        stdext::throw_exception(maxSizeReached);
    m_writePos = writePos;
}

void OutputMessage::prepend(uint32_t value, uint32_t width)
{
    // The 12 free bytes hold three u32 fields, as many as an enciphered big packet needs: inner
    // length, check word and outer size. A further field is refused.
    if(m_headerPos < width)
        stdext::throw_exception(maxSizeReached);
    m_headerPos -= width;
    for(uint32_t i = 0; i < width; ++i)
        m_buffer[m_headerPos + i] = static_cast<uint8_t>(value >> (8 * i));
    m_messageSize += width;
}

void OutputMessage::writeMessageSize(bool bigPackets)
{
    // The value is taken before the field is added, so it does not count itself: a 10-byte message
    // gets the value 10 and is then 12 bytes long.
    prepend(m_messageSize, bigPackets ? 4 : 2);
}

void OutputMessage::writeHeaderU32(uint32_t value)
{
    prepend(value, 4);
}

// The add methods in the header call write from other source files, while its body is only here;
// without these instantiations they would not link.
template void OutputMessage::write<uint8_t>(uint8_t);
template void OutputMessage::write<uint16_t>(uint16_t);
template void OutputMessage::write<uint32_t>(uint32_t);
template void OutputMessage::write<uint64_t>(uint64_t);
