#pragma once

#include "messagebuffer.h"

#include <framework/lua/luaobject.h>
#include <framework/stdext/littleendian.h>

#include <algorithm>
#include <cstdint>
#include <string>

// A received message, read in place from its fixed buffer. All integers are
// little-endian; strings are a u16 length and that many bytes.
class InputMessage : public LuaObject
{
public:
    InputMessage() = default;

    void setBuffer(const std::string& buffer);
    std::string getBuffer() const;

    // Any count: the position stops at the buffer's end rather than wrap.
    void skipBytes(uint32_t bytes)
    {
        m_readPos = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(m_readPos) + bytes, MessageBuffer::Capacity));
    }

    uint8_t getU8() { return read<uint8_t>(); }
    uint16_t getU16() { return read<uint16_t>(); }
    uint32_t getU32() { return read<uint32_t>(); }
    uint64_t getU64() { return read<uint64_t>(); }
    std::string getString();
    // A u8 precision p and a u32 value v: (v - 2147483647) * 10^-p.
    double getDouble();

    uint8_t peekU8() { return peek<uint8_t>(); }
    uint16_t peekU16() { return peek<uint16_t>(); }
    uint32_t peekU32() { return peek<uint32_t>(); }
    uint64_t peekU64() { return peek<uint64_t>(); }

    // Deciphers the next size bytes with the private RSA key, then reads one
    // byte; true when the block was deciphered and that byte is 0. Fails
    // without a key.
    bool decryptRsa(int size);

    int getReadSize() const { return static_cast<int>(m_readPos - m_headerPos); }
    int getUnreadSize() const { return static_cast<int>(m_messageSize + m_headerPos - m_readPos); }
    uint32_t getMessageSize() const { return m_messageSize; }
    bool eof() const { return int64_t(m_readPos) - m_headerPos >= int64_t(m_messageSize); }

    // Whether bytes more can be read.
    bool canRead(uint32_t bytes) const { return uint64_t(m_readPos) + bytes <= m_readEnd; }
    // Fails with "InputMessage eof reached" unless bytes more can be read.
    void checkRead(uint32_t bytes) const
    {
        if(!canRead(bytes)) [[unlikely]]
            throwEofReached();
    }

    // Copies bytes to the read position and counts them in the message,
    // leaving the read position where it is.
    void fillBuffer(const uint8_t* bytes, uint32_t size);

    // For the framing layer: the message starts empty at headerPos.
    void reset(uint32_t headerPos);
    uint32_t getHeaderPos() const { return m_headerPos; }
    uint32_t getReadPos() const { return m_readPos; }
    // Moves the read position within the message (kept between its first byte and its end).
    void setReadPos(uint32_t pos);
    // Sets the message size; the message may not reach past the buffer.
    void setMessageSize(uint32_t size);
    // Appends bytes at the end of the message; false when they do not fit.
    bool appendToMessage(const uint8_t* bytes, uint32_t size);
    // The unread bytes, to work on in place.
    uint8_t* readPointer() { return m_buffer + m_readPos; }

private:
    [[noreturn]] static void throwEofReached();
    void updateReadEnd()
    {
        m_readEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(m_headerPos) + m_messageSize, MessageBuffer::Capacity));
    }

    template<typename T>
    T peek() const
    {
        checkRead(sizeof(T));
        return stdext::readLittleEndian<T>(m_buffer + m_readPos);
    }
    template<typename T>
    T read()
    {
        T value = peek<T>();
        m_readPos += sizeof(T);
        return value;
    }

    uint32_t m_headerPos = MessageBuffer::PayloadStart;
    uint32_t m_readPos = MessageBuffer::PayloadStart;
    uint32_t m_messageSize = 0;
    // The message's end, within the buffer: kept with the header position and the size.
    uint32_t m_readEnd = MessageBuffer::PayloadStart;
    uint8_t m_buffer[MessageBuffer::Capacity];
};

using InputMessagePtr = stdext::shared_object_ptr<InputMessage>;
