#pragma once

// What a game server sends, written from the wire layouts for the client's
// tests: little-endian integers, strings as a u16 length and the bytes,
// positions as u16 x, u16 y, u8 z, doubles as a u8 precision and a u32 value
// offset by 0x7fffffff. The caller writes each command's opcode and fields.

#include <client/things/position.h>

#include <framework/net/inputmessage.h>

#include <cmath>
#include <cstdint>
#include <string>

class ServerMessageWriter
{
public:
    ServerMessageWriter& u8(uint32_t value) { return integer(value, 1); }
    ServerMessageWriter& u16(uint32_t value) { return integer(value, 2); }
    ServerMessageWriter& u32(uint32_t value) { return integer(value, 4); }
    ServerMessageWriter& u64(uint64_t value) { return integer(value, 8); }
    // A command starts with its opcode.
    ServerMessageWriter& opcode(uint8_t value) { return u8(value); }
    ServerMessageWriter& string(const std::string& text)
    {
        u16(static_cast<uint32_t>(text.size()));
        m_bytes += text;
        return *this;
    }
    ServerMessageWriter& position(const Position& position)
    {
        u16(static_cast<uint32_t>(position.x));
        u16(static_cast<uint32_t>(position.y));
        return u8(static_cast<uint32_t>(position.z));
    }
    // value = (raw - 0x7fffffff) / 10^precision
    ServerMessageWriter& doubleValue(double value, uint8_t precision)
    {
        u8(precision);
        const auto scaled = static_cast<int64_t>(std::llround(value * std::pow(10.0, precision)));
        return u32(static_cast<uint32_t>(scaled + 0x7fffffff));
    }
    ServerMessageWriter& raw(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }

    const std::string& bytes() const { return m_bytes; }
    // The bytes as a received message, its read position at the first byte.
    InputMessagePtr message() const
    {
        const auto input = stdext::make_shared_object<InputMessage>();
        input->setBuffer(m_bytes);
        return input;
    }

private:
    ServerMessageWriter& integer(uint64_t value, int width)
    {
        for(int i = 0; i < width; ++i)
            m_bytes += static_cast<char>(value >> (8 * i) & 0xFF);
        return *this;
    }

    std::string m_bytes;
};
