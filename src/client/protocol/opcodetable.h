#pragma once

#include "messagelayout.h"

#include <framework/net/inputmessage.h>

#include <array>
#include <cstdint>

class ProtocolGame;

// What the parser does with one server opcode: run a handler, read a body
// of a known layout and keep nothing, or read nothing at all. An opcode
// whose condition does not hold reads nothing; one without an entry is an
// error of the message.
struct OpcodeEntry
{
    using Handler = void (ProtocolGame::*)(const InputMessagePtr&);
    enum class Action : uint8_t { Unhandled, Handle, Discard, ReadNothing };

    Action action = Action::Unhandled;
    Handler handler = nullptr;
    messagelayout::Layout body;
    // A game feature the entry needs (-1: none).
    int feature = -1;
};

// The dispatch from server opcode to handling; each group of handlers adds its rows.
class OpcodeTable
{
public:
    void handle(uint8_t opcode, OpcodeEntry::Handler handler, int feature = -1)
    {
        m_entries[opcode] = {OpcodeEntry::Action::Handle, handler, {}, feature};
        m_plainSizes[opcode] = 0;
    }
    void discard(uint8_t opcode, messagelayout::Layout body)
    {
        const uint32_t fixed = messagelayout::fixedSize(body);
        m_plainSizes[opcode] = body.empty() ? 1 : (fixed > 0 && fixed < UINT8_MAX ? uint8_t(1 + fixed) : 0);
        m_entries[opcode] = {OpcodeEntry::Action::Discard, nullptr, std::move(body), -1};
    }
    void readNothing(uint8_t opcode)
    {
        m_entries[opcode] = {OpcodeEntry::Action::ReadNothing, nullptr, {}, -1};
        m_plainSizes[opcode] = 1;
    }

    const OpcodeEntry& at(uint8_t opcode) const { return m_entries[opcode]; }
    // The bytes of a command, its opcode included, that keeps nothing and
    // whose body is integers always present; 0 for any other command.
    uint8_t plainSize(uint8_t opcode) const { return m_plainSizes[opcode]; }

private:
    std::array<OpcodeEntry, 256> m_entries{};
    std::array<uint8_t, 256> m_plainSizes{};
};
