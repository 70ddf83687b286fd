#pragma once

#include <client/protocol/protocolgame.h>

// The members of a protocol that only its connection sets, for tests.
class ProtocolGameAccess
{
public:
    static LocalPlayerPtr& localPlayer(ProtocolGame& protocol) { return protocol.m_localPlayer; }
};
