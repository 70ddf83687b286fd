#pragma once

#include "messagebuffer.h"

#include <framework/lua/luaobject.h>

#include <cstdint>
#include <string>

// A message being written, in place in its fixed buffer. The frame fields
// go in front of the payload by moving the header position down, so the
// message is always the bytes from the header position to the write position.
class OutputMessage : public LuaObject
{
public:
    OutputMessage() = default;

    void setBuffer(const std::string& buffer);
    std::string getBuffer() const;
    void reset();

    void addU8(uint8_t value) { write(value); }
    void addU16(uint16_t value) { write(value); }
    void addU32(uint32_t value) { write(value); }
    void addU64(uint64_t value) { write(value); }
    void addString(const std::string& text);
    void addPaddingBytes(int count, uint8_t byte);

    // Enciphers the last rsa-size bytes written with the public RSA key.
    void encryptRsa();

    uint32_t getMessageSize() const { return m_messageSize; }
    void setMessageSize(uint32_t size);
    uint32_t getWritePos() const { return m_writePos; }
    void setWritePos(uint32_t writePos);

    // Writes the message size in front of the message, as 4 bytes when
    // bigPackets is set, else 2; the size grows by that width.
    void writeMessageSize(bool bigPackets);
    // Writes a u32 in front of the message.
    void writeHeaderU32(uint32_t value);

    uint32_t getHeaderPos() const { return m_headerPos; }
    uint8_t* headerPointer() { return m_buffer + m_headerPos; }

    // A message that carries login secrets; recorders leave it out. Cleared by reset.
    void keepOutOfRecords() { m_keptOutOfRecords = true; }
    bool isKeptOutOfRecords() const { return m_keptOutOfRecords; }

private:
    template<typename T>
    void write(T value);
    void checkWrite(uint64_t bytes) const;
    void prepend(uint32_t value, uint32_t width);

    uint32_t m_headerPos = MessageBuffer::PayloadStart;
    uint32_t m_writePos = MessageBuffer::PayloadStart;
    uint32_t m_messageSize = 0;
    bool m_keptOutOfRecords = false;
    uint8_t m_buffer[MessageBuffer::Capacity];
};

using OutputMessagePtr = stdext::shared_object_ptr<OutputMessage>;
