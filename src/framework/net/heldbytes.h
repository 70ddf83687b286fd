#pragma once

#include "inputmessage.h"

#include <framework/stdext/littleendian.h>

#include <cstdint>

// The next bytes of a message, once it is known to hold them all: read with
// the message's readers' names but no checks, and taken from the message at
// once by commit(). The caller checks the count with canRead() first.
class HeldBytes
{
public:
    explicit HeldBytes(InputMessage& msg) : m_msg(msg), m_start(msg.readPointer()), m_at(m_start) {}
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    // Every read is within the checked count.
    static constexpr bool canRead(uint32_t) { return true; }

    uint8_t getU8() { return *m_at++; }
    uint16_t getU16() { return read<uint16_t>(); }
    uint32_t getU32() { return read<uint32_t>(); }
    uint16_t peekU16() const { return peek<uint16_t>(); }
    uint32_t peekU32() const { return peek<uint32_t>(); }
    void skipBytes(uint32_t bytes) { m_at += bytes; }

    // Moves the message's position past the bytes read.
    void commit() { m_msg.skipBytes(static_cast<uint32_t>(m_at - m_start)); }

private:
    template<typename T>
    T peek() const
    {
        return stdext::readLittleEndian<T>(m_at);
    }
    template<typename T>
    T read()
    {
        const T value = peek<T>();
        m_at += sizeof(T);
        return value;
    }

    InputMessage& m_msg;
    const uint8_t* const m_start;
    const uint8_t* m_at;
};
