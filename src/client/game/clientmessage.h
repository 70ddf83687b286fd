#pragma once

#include <framework/net/outputmessage.h>

#include <cstdint>

// A client message that so far holds only its opcode.
inline OutputMessagePtr newClientMessage(uint8_t opcode)
{
    const auto message = stdext::make_shared_object<OutputMessage>();
    message->addU8(opcode);
    return message;
}
