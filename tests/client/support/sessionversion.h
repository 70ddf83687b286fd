#pragma once

// The protocol version of the session without the game controller: what the
// parser and the message-mode bytes follow.

#include <client/protocol/messagemodes.h>
#include <client/things/sessionstate.h>

inline void setSessionProtocolVersion(int version)
{
    g_session.protocolVersion = version;
    initMessageModeTable(version);
}
