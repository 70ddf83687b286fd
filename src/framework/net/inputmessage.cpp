/*
 * Fills a fixed buffer with a message and reads typed values from it. The methods that change the
 * header position or the size finish with updateReadEnd(), so the end of the readable part follows
 * them; the readers check how many bytes they need before they move m_readPos.
 */
#include "inputmessage.h"

#include <framework/core/crypt.h>
#include <framework/stdext/exception.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const char* const eofReached = "InputMessage eof reached";
const char* const maxSizeReached = "InputMessage max buffer size reached";
}

void InputMessage::setBuffer(const std::string& buffer)
{
    if(uint64_t(buffer.size()) + MessageBuffer::PayloadStart > MessageBuffer::Capacity)
        stdext::throw_exception(maxSizeReached);
    std::memcpy(m_buffer + MessageBuffer::PayloadStart, buffer.data(), buffer.size());
    m_headerPos = MessageBuffer::PayloadStart;
    m_readPos = MessageBuffer::PayloadStart;
    m_messageSize = static_cast<uint32_t>(buffer.size());
    updateReadEnd();
}

void InputMessage::setReadPos(uint32_t pos)
{
    m_readPos = static_cast<uint32_t>(std::clamp<uint64_t>(pos, m_headerPos, m_readEnd));
}

std::string InputMessage::getBuffer() const
{
    const uint32_t size = std::min(m_messageSize, MessageBuffer::Capacity - m_headerPos);
    return std::string(reinterpret_cast<const char*>(m_buffer) + m_headerPos, size);
}

void InputMessage::throwEofReached() { stdext::throw_exception(eofReached); }

std::string InputMessage::getString()
{
    // The length is peeked and checked together with the text, so a string that is cut short fails
    // before the read position moves.
    const uint16_t length = peekU16();
    checkRead(2u + length);
    m_readPos += 2;
    std::string text(reinterpret_cast<const char*>(m_buffer) + m_readPos, length);
    m_readPos += length;
    return text;
}

double InputMessage::getDouble()
{
    checkRead(5);
    const uint8_t precision = getU8();
    // The value carries an offset of 2147483647: precision 2 and raw 2147483772 give 125 and so
    // 1.25; a raw value below the offset gives a negative number.
    const int32_t value = static_cast<int32_t>(getU32() - 2147483647u);
    return value / std::pow(10.0, precision);
}

bool InputMessage::decryptRsa(int size)
{
    checkRead(static_cast<uint32_t>(size));
    if(g_crypt.rsaGetSize() <= 0)
        stdext::throw_exception("rsa key not set");
    // The block is decrypted in place, and its first byte must be 0; reading goes on right after
    // that byte.
    if(size != g_crypt.rsaGetSize() || !g_crypt.rsaDecrypt(m_buffer + m_readPos, size))
        return false;
    return getU8() == 0;
}

void InputMessage::fillBuffer(const uint8_t* bytes, uint32_t size)
{
    if(uint64_t(m_readPos) + size > MessageBuffer::Capacity)
        stdext::throw_exception(maxSizeReached);
    std::memcpy(m_buffer + m_readPos, bytes, size);
    m_messageSize += size;
    updateReadEnd();
}

void InputMessage::reset(uint32_t headerPos)
{
    m_headerPos = headerPos;
    m_readPos = headerPos;
    m_messageSize = 0;
    updateReadEnd();
}

void InputMessage::setMessageSize(uint32_t size)
{
    if(uint64_t(m_headerPos) + size > MessageBuffer::Capacity)
        stdext::throw_exception(maxSizeReached);
    m_messageSize = size;
    updateReadEnd();
}

// Copies behind the end of the message, wherever the reading stands, and answers a lack of room
// with false and nothing copied, where fillBuffer() throws.
bool InputMessage::appendToMessage(const uint8_t* bytes, uint32_t size)
{
    const uint64_t end = uint64_t(m_headerPos) + m_messageSize;
    if(end + size > MessageBuffer::Capacity)
        return false;
    std::memcpy(m_buffer + end, bytes, size);
    m_messageSize += size;
    updateReadEnd();
    return true;
}

